/*
 * Decides for each flow array exception whether its event is published, and carries out the kills
 * and reruns that follow from it. passedFilter looks up the one handler of the definition, raises
 * an alarm at once, and enters a kill or rerun in m_reruns under the array's name.
 * processRerunFlows, run periodically, later acts on those entries. Handlers are read and changed
 * under m_handlerLock, while the work on instances is done after it is released.
 */
#include "exception/WKFlowArrayExceptionHandlerManager.h"

#include <cstdio>

#include "common/LockRank.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "exception/WKHandlerAlarm.h"
#include "exception/WKHandlerManagerBase.h"
#include "flow/WKEvent.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowUtils.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKFlowArrayExceptionHandlerManager";

}  // namespace

WKFlowArrayExceptionHandlerManager::WKFlowArrayExceptionHandlerManager()
    : WKFlowHandlerBook(kSource, "WKFlowArrayExceptionHandlerManager<>::processRerunFlows") {
    logMessage(kSource, 10, "WKFlowArrayExceptionHandlerManager<>: Contructed");
}

WKFlowArrayExceptionHandlerManager::~WKFlowArrayExceptionHandlerManager() = default;

void WKFlowArrayExceptionHandlerManager::registerHandlers(
    const Ref<WKFlowArrayInstance>& instance) {
    static const char* const kFn = "WKFlowArrayExceptionHandlerManager<>::registerHandlers";
    // A later registration of a text replaces the entry's one handler.
    enterInstance(instance, kFn, nullptr,
                  [this](const std::string& text, const WKExceptionHandlerPair& pair,
                         const std::string& name, Definitions& added) {
                      logMessage(
                          kSource, 9, "%s: for event: \"%s\", type: \"%s\", delay: \"%d\"", kFn,
                          text.c_str(),
                          pair.second.getAction() == WKExceptionHandler::Kill ? "Kill" : "Rerun",
                          pair.second.getDelay());
                      // The subscript creates the entry or finds the existing one, whose
                      // definition, name and handler are then all overwritten. A replaced handler
                      // takes its rerun count with it.
                      WKFlowArrayHandlerEntry& entry = m_handlers[text];
                      entry.m_definition = pair.first;
                      entry.m_info.m_instanceName = name;
                      entry.m_info.m_handler = pair.second;
                      added.push_back(pair.first);
                  });
}

void WKFlowArrayExceptionHandlerManager::unregisterHandlers(const std::string& name) {
    static const char* const kFn = "WKFlowArrayExceptionHandlerManager<>::unregisterHandlers";
    dropInstance(name, kFn, [this](const Ref<WKEventDef>& definition, Definitions& removed) {
        // The definition is handed back as removed before the lookup, so a missing handler entry
        // is logged but does not keep the definition out of the list.
        removed.push_back(definition);
        if (m_handlers.erase(textOf(definition)) == 0) {
            logMessage(kSource, 7, "%s: No handler entry found for event", kFn);
        }
    });
}

// Returns true to publish the event and false to hold it back, which happens for a Rerun handler
// that still has tries left. An event that cannot be matched to a handler or an instance is
// published unchanged, as is one whose handler raises an alarm or kills.
bool WKFlowArrayExceptionHandlerManager::passedFilter(const Ref<WKEvent>& event) {
    static const char* const kFn = "WKFlowArrayExceptionHandlerManager<>::passedFilter";
    std::string text;
    if (!eventText(event, kFn, text)) {
        return true;
    }
    std::string name;
    Ref<WKFlowArrayInstance> instance;
    Ref<WKJob> alarm;
    WKRerunFlowArrayInfo recorded;
    bool record = false;
    {
        // The block only looks up and copies what is needed. History, alarm and rerun flag wait
        // until the lock is released, so no instance is changed while the handlers are locked.
        MutexGuard guard(m_handlerLock);
        WKFlowArrayHandlerEntry* found = findEntry(text, kFn);
        if (found == nullptr) {
            return true;
        }
        // A reference into m_handlers, not a copy: the rerun count kept in the handler must carry
        // over to the next exception.
        WKFlowArrayHandlerInfo& info = found->m_info;
        name = info.m_instanceName;
        instance = findInstance(name, kFn);
        if (instance == nullptr) {
            return true;
        }
        recorded.m_instance = instance;
        // An event marked as alarm only leaves Kill and Rerun handlers untouched. The test comes
        // before isStillValid, so such an event never reaches the retry check.
        if (info.m_handler.getAction() != WKExceptionHandler::Alarm &&
            WKHandlerManagerBase::alarmOnly(*event)) {
            return true;
        }
        switch (info.m_handler.getAction()) {
            case WKExceptionHandler::Rerun:
                // Once the retries are used up the event goes out like any other, and no rerun is
                // recorded.
                if (!info.m_handler.isStillValid()) {
                    logMessage(kSource, 9, "%s: exceeded retries", kFn);
                    return true;
                }
                recorded.m_delay = info.m_handler.getDelay();
                recorded.m_mark = WKRerunTable<WKFlowArrayInstance>::kRerun;
                recorded.m_times = info.m_handler.getTimes();
                record = true;
                break;
            case WKExceptionHandler::Kill:
                logMessage(kSource, 9, "%s: killing instance \"%s\"", kFn, name.c_str());
                recorded.m_mark = WKRerunTable<WKFlowArrayInstance>::kKill;
                record = true;
                break;
            case WKExceptionHandler::Alarm:
                if (WKHandlerManagerBase::raisedBefore(*event)) {
                    logMessage(kSource, 10, "%s: alarm of \"%s\" raised when it first came", kFn,
                               name.c_str());
                    return true;
                }
                // Only the job is taken here. A handler without a job leaves alarm null, so
                // nothing is raised and the event is still published.
                alarm = info.m_handler.getJob();
                logMessage(kSource, 9, "%s: Raising Alarm \"%s\"", kFn,
                           alarm != nullptr ? alarm->getName().c_str() : "");
                break;
            default:
                logMessage(kSource, 7, "%s: handler type not recognized", kFn);
                return true;
        }
    }
    if (alarm != nullptr) {
        // The alarm agent answers for itself; nothing of it holds the event.
        (void)WKHandlerAlarm::raise(name, instance->getOwner(), alarm);
    }
    // Past this point only a Kill or a Rerun is left; an alarm has done its work and its event is
    // published.
    if (!record) {
        return true;
    }
    // What fails in recording is logged, not thrown into the publishing
    // generator.
    try {
        // A kill writes its history at each exception, even when the array already has an entry
        // waiting. The delayed rerun below is announced only when its entry is new and has a
        // delay.
        if (recorded.m_mark == WKRerunTable<WKFlowArrayInstance>::kKill) {
            WKFlowUtils::logFlowHistory(*instance, "Kill " + instance->getTypeName(),
                                        "Exception Handler triggered", WKUser());
        }
        if (m_reruns.addIfAbsent(name, recorded) && recorded.m_delay > 0 &&
            recorded.m_mark == WKRerunTable<WKFlowArrayInstance>::kRerun) {
            // The text comes to at most 118 characters even with the longest int, so it fits with
            // its terminator.
            char data[160];
            std::snprintf(data, sizeof data,
                          "Exception Handler will be triggered|The flow will be run again, %d "
                          "minute(s) after the current flow completes",
                          recorded.m_delay);
            WKFlowUtils::logFlowHistory(*instance, "Delayed " + instance->getTypeName() + " Rerun",
                                        data, WKUser());
        }
    } catch (const WKException& e) {
        e.log();
        logMessage(kSource, 3, "%s: recording for <%s> failed", kFn, name.c_str());
    }
    // The verdict follows the handler's action alone, so a second rerun exception is held back too
    // although addIfAbsent keeps the first entry.
    const bool rerun = recorded.m_mark == WKRerunTable<WKFlowArrayInstance>::kRerun;
    if (rerun) {
        logMessage(kSource, 9, "%s: Setting instance rerun flag", kFn);
        instance->setRerunFlag();
    }
    logMessage(kSource, 9, "%s: finished: publish? \"%s\"", kFn, rerun ? "false" : "true");
    return !rerun;
}

// Hands the table three callbacks: whether an entry is due, how to kill, and how to rerun. The
// time is read once, so all entries of a pass are measured against the same moment.
void WKFlowArrayExceptionHandlerManager::processRerunFlows() {
    const time_t now = WKDateTime::now().getTime();
    m_reruns.process(
        [now](const WKRerunFlowArrayInfo& entry) {
            // Times are in seconds and the delay in minutes: an array finished at 1000 with a
            // delay of 2 is due from 1120 on.
            return now >= entry.m_instance->getFinishTime().getTime() + entry.m_delay * 60L;
        },
        [](const WKRerunFlowArrayInfo& entry) {
            // The kill is done in the name of the array's owner, not of the empty user that the
            // history entries carry.
            entry.m_instance->kill(WKUser(entry.m_instance->getOwner()), false);
        },
        [](const WKRerunFlowArrayInfo& entry) {
            WKFlowUtils::logFlowHistory(*entry.m_instance,
                                        entry.m_instance->getTypeName() + " Rerun",
                                        "Exception Handler triggered", WKUser());
            entry.m_instance->rerun();
        });
}
