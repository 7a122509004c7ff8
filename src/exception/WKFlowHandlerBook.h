#pragma once

#include <list>
#include <map>
#include <string>

#include "common/LockRank.h"
#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/logMessage.h"
#include "exception/WKRerunTable.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKExceptionHandlerList.h"
#include "instance/WKFlowUtils.h"

// What the flow and the flow array handler managers keep alike: the handler
// entries by the exception definition's text, the instances that registered
// them with their definitions in order, the kills and reruns recorded, and
// the walks that enter and drop an instance's handlers and find the entry an
// event reaches. How an entry holds its handlers, and what an event does to
// them, is each manager's own. The log lines name the manager (source) and
// the operation.
//
// Two locks, never held together: the handler lock over the entries and
// instances, the rerun table's own. Registration with the generators happens
// after the handler lock is released.
template <class Instance, class Entry>
class WKFlowHandlerBook {
  protected:
    // A registered instance and the definitions it registered, in order.
    struct InstanceRecord {
        Ref<Instance> m_instance;
        std::list<Ref<WKEventDef>> m_definitions;
    };
    using Definitions = std::list<Ref<WKEventDef>>;

    WKFlowHandlerBook(const char* source, const char* rerunLog)
        : m_source(source), m_handlerLock(LockRank::kHandlerManager), m_reruns(rerunLog) {}
    ~WKFlowHandlerBook() = default;

    static std::string textOf(const Ref<WKEventDef>& definition) {
        std::string text;
        if (definition != nullptr) {
            definition->getDefinition(text);
        }
        return text;
    }

    // Enters the instance's handlers: enter(text, pair, name, added) files
    // one pair under the lock and adds to added what its generator is to
    // learn. An instance without handlers is not held: nothing could act on
    // it. firstLine, when given, is logged once the lock is taken.
    template <class Enter>
    void enterInstance(const Ref<Instance>& instance, const char* fn, const char* firstLine,
                       Enter enter) {
        if (instance == nullptr) {
            return;
        }
        const std::string name = instance->getName();
        logMessage(m_source, 9, "%s: entered for %s instance : \"%s\"", fn,
                   instance->getTypeName().c_str(), name.c_str());
        Definitions added;
        {
            MutexGuard guard(m_handlerLock);
            InstanceRecord record;
            record.m_instance = instance;
            if (firstLine != nullptr) {
                logMessage(m_source, 10, firstLine, fn, "No");
            }
            for (const WKExceptionHandlerPair& pair : instance->getExceptionHandlers()) {
                if (pair.first == nullptr) {
                    logMessage(m_source, 7, "%s: no event specified for exception handler", fn);
                    continue;
                }
                const std::string text = textOf(pair.first);
                enter(text, pair, name, added);
                record.m_definitions.push_back(pair.first);
            }
            if (!record.m_definitions.empty()) {
                m_instances[name] = record;
            }
            logMessage(m_source, 10, "%s: Map Size: %d", fn, static_cast<int>(m_instances.size()));
        }
        for (const Ref<WKEventDef>& definition : added) {
            WKFlowUtils::registerForEvent(definition);
        }
        logMessage(m_source, 9, "%s: finished for %s", fn, instance->getTypeName().c_str());
    }

    // Drops the handlers of the instance of the name: drop(definition,
    // removed) takes one registered definition's entry under the lock and
    // adds to removed what its generator is to forget. The instance's
    // recorded kill or rerun goes too: the one that went (no instance:
    // none).
    template <class Drop>
    typename WKRerunTable<Instance>::Entry dropInstance(const std::string& name, const char* fn,
                                                        Drop drop) {
        Definitions removed;
        {
            MutexGuard guard(m_handlerLock);
            logMessage(m_source, 9, "%s: entered, name: \"%s\"", fn, name.c_str());
            auto record = m_instances.find(name);
            if (record == m_instances.end()) {
                logMessage(m_source, 9, "%s: finished: not found", fn);
                return {};
            }
            for (const Ref<WKEventDef>& definition : record->second.m_definitions) {
                drop(definition, removed);
            }
            m_instances.erase(record);
        }
        for (const Ref<WKEventDef>& definition : removed) {
            WKFlowUtils::unregisterForEvent(definition);
        }
        typename WKRerunTable<Instance>::Entry pending = m_reruns.remove(name);
        logMessage(m_source, 9, "%s: finished", fn);
        return pending;
    }

    // The event's definition text; false for an event without a definition
    // (logged: such an event passes).
    bool eventText(const Ref<WKEvent>& event, const char* fn, std::string& text) const {
        if (event == nullptr || event->getEventDef() == nullptr) {
            logMessage(m_source, 7, "%s: Finished, event is NULL", fn);
            return false;
        }
        text = textOf(event->getEventDef());
        return true;
    }

    // Under the lock: the entry of the text, or none (logged).
    Entry* findEntry(const std::string& text, const char* fn) {
        logMessage(m_source, 10, "%s: Entered", fn);
        logMessage(m_source, 10, "%s: event: \"%s\"", fn, text.c_str());
        auto found = m_handlers.find(text);
        if (found == m_handlers.end()) {
            logMessage(m_source, 10, "%s: finished, event not found", fn);
            return nullptr;
        }
        return &found->second;
    }

    // Under the lock: the instance registered under the name, or none
    // (logged).
    Ref<Instance> findInstance(const std::string& name, const char* fn) {
        auto registered = m_instances.find(name);
        if (registered == m_instances.end() || registered->second.m_instance == nullptr) {
            logMessage(m_source, 7,
                       registered == m_instances.end()
                           ? "%s: Finished, instance information not found for exception "
                             "handler event"
                           : "%s: Finished, instance information has NULL instance pointer",
                       fn);
            return nullptr;
        }
        return registered->second.m_instance;
    }

    const char* const m_source;
    Mutex m_handlerLock;
    // By the definition's text.
    std::map<std::string, Entry> m_handlers;
    std::map<std::string, InstanceRecord> m_instances;
    WKRerunTable<Instance> m_reruns;
};
