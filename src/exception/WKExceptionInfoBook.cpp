/*
 * Maps each item name to one shared record, in which timed exceptions are keyed by their
 * definition text and Misschedule watches are kept in a list. Adding makes the record on demand;
 * removing finds it, drops the entry and then erases the record once both collections are empty.
 * Timed exceptions are matched by text, but timers and Misschedule watches by object identity, so
 * a caller must pass the same definition object it registered.
 */
#include "exception/WKExceptionInfoBook.h"

#include "common/logMessage.h"
#include "exception/WKTimeWatches.h"

namespace {

// A null definition gives the empty text, so all null definitions share one key.
std::string textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    if (definition != nullptr) {
        definition->getDefinition(text);
    }
    return text;
}

}  // namespace

Ref<WKJobExceptionInfo> WKExceptionInfoBook::add(const std::string& name) {
    // A new name first gets a null slot, filled at once because find treats a null slot as
    // missing.
    Ref<WKJobExceptionInfo>& slot = m_infos[name];
    if (slot == nullptr) {
        slot = new WKJobExceptionInfo();
    }
    return slot;
}

Ref<WKJobExceptionInfo> WKExceptionInfoBook::find(const std::string& name,
                                                  const char* caller) const {
    auto found = m_infos.find(name);
    if (found == m_infos.end() || found->second == nullptr) {
        if (caller == nullptr) {
            return Ref<WKJobExceptionInfo>();
        }
        logMessage(m_logName, 7, "%s::%s: <%s> not found", m_logName, caller, name.c_str());
        return Ref<WKJobExceptionInfo>();
    }
    return found->second;
}

void WKExceptionInfoBook::addException(const std::string& name, const Ref<WKEventDef>& eventDef) {
    Ref<WKJobExceptionInfo> info = add(name);
    const std::string text = textOf(eventDef);
    // The first definition of a text stays, along with any timer already set for it.
    if (info->m_timedExceptions.count(text) != 0) {
        logMessage(m_logName, 7, "%s::addException: %s already added", m_logName, text.c_str());
        return;
    }
    info->m_timedExceptions.emplace(text, WKJobExceptionInfo::TimedException{eventDef, nullptr});
}

void WKExceptionInfoBook::removeException(const std::string& name, const Ref<WKEventDef>& eventDef,
                                          WKTimeWatches& watches) {
    Ref<WKJobExceptionInfo> info = find(name, "removeException");
    if (info == nullptr) {
        return;
    }
    auto found = info->m_timedExceptions.find(textOf(eventDef));
    if (found != info->m_timedExceptions.end()) {
        // The watch goes first, while the entry still holds the timer; after the erase the
        // iterator is invalid.
        if (found->second.m_timer != nullptr) {
            watches.remove(found->second.m_timer, name);
        }
        info->m_timedExceptions.erase(found);
    }
    removeIfNoExceptions(name);
}

void WKExceptionInfoBook::removeIfNoExceptions(const std::string& name) {
    Ref<WKJobExceptionInfo> info = find(name, "removeIfNoExceptions");
    // With its last timed exception gone but one Misschedule watch left, an item keeps its record.
    if (info != nullptr && info->m_timedExceptions.empty() && info->m_misscheduleEvents.empty()) {
        m_infos.erase(name);
    }
}

void WKExceptionInfoBook::addMisscheduleEvent(const std::string& name,
                                              const Ref<WKEventDef>& timeEventDef) {
    add(name)->m_misscheduleEvents.push_back(timeEventDef);
}

void WKExceptionInfoBook::removeMisscheduleEvent(const std::string& name,
                                                 const Ref<WKEventDef>& timeEventDef) {
    Ref<WKJobExceptionInfo> info = find(name, "removeMisscheduleEvent");
    if (info == nullptr) {
        return;
    }
    auto& events = info->m_misscheduleEvents;
    for (auto it = events.begin(); it != events.end(); ++it) {
        // A definition added twice needs two removals, since the loop stops after one erase, which
        // also invalidates the iterator.
        if (it->get() == timeEventDef.get()) {
            events.erase(it);
            break;
        }
    }
    removeIfNoExceptions(name);
}

Ref<WKEventDef> WKExceptionInfoBook::getExceptionByTime(const std::string& name,
                                                        const Ref<WKEventDef>& timeEventDef) const {
    Ref<WKJobExceptionInfo> info = find(name, "getExceptionByTime");
    if (info == nullptr) {
        return Ref<WKEventDef>();
    }
    for (const auto& entry : info->m_timedExceptions) {
        // Without the null check, a null time definition would match an exception whose timer is
        // not set yet.
        if (entry.second.m_timer != nullptr && entry.second.m_timer.get() == timeEventDef.get()) {
            return entry.second.m_exceptionDef;
        }
    }
    return Ref<WKEventDef>();
}
