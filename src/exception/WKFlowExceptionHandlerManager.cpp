/*
 * Applies the kill, rerun and alarm handlers of flows to the exceptions published for them, and
 * keeps waiting kills and reruns across a restart. passedFilter walks the handlers of a
 * definition, acts on the instances after the walk, and records what must wait in m_reruns and as
 * a mark on the instance. processRerunFlows stores the changed instances and then acts on the
 * entries that are due. After a restart registerHandlers takes the marks up again, and
 * endRecovery, which must follow it, releases the instances whose rerun could not be restored.
 */
#include "exception/WKFlowExceptionHandlerManager.h"

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "common/LockRank.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/logMessage.h"
#include "event/WKFlowHandlerFilter.h"
#include "exception/WKHandlerAlarm.h"
#include "exception/WKHandlerManagerBase.h"
#include "flow/WKEvent.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKInstanceDirectory.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKFlowExceptionHandlerManager";
// The words a waiting kill or rerun is stored with (WKFlowInstance::
// PendingHandler).
const char* const kKillAction = "kill";
const char* const kRerunAction = "rerun";

// What a walk over a definition's handlers leaves to do once the handler
// lock is released: instances act under their controllers' locks.
struct Recorded {
    std::string m_name;
    Ref<WKEventDef> m_definition;
    // Goes into m_reruns as it is; it also holds the instance, which keeps it alive between the
    // walk and the acting.
    WKRerunFlowInfo m_entry;
};

// Whether the flow manager holds the instance of that id suspended; none
// held (or no flow manager) is not.
bool managerHoldsSuspended(int id) {
    // A failing lookup counts as not suspended, so a waiting entry is not held up by it.
    try {
        Ref<WKFlowInstance> held = WKInstanceDirectory::get().getInstance(id);
        return held != nullptr && held->isSuspended();
    } catch (const WKException&) {
        return false;
    }
}

}  // namespace

WKFlowExceptionHandlerManager::WKFlowExceptionHandlerManager()
    : WKFlowHandlerBook(kSource, "WKFlowExceptionHandlerManager<>::processRerunFlows") {
    logMessage(kSource, 10, "WKFlowExceptionHandlerManager<>: Contructed");
    // Read through the singleton, so that a manager cleaned up is no longer
    // asked.
    WKFlowHandlerFilter::provide([]() -> WKEventFilter* { return getInstance(); });
}

WKFlowExceptionHandlerManager::~WKFlowExceptionHandlerManager() = default;

// The handlers are entered first because takeUpPending looks among them for the delay and count of
// a waiting rerun. A null instance has no mark to take up.
void WKFlowExceptionHandlerManager::registerHandlers(const Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowExceptionHandlerManager<>::registerHandlers";
    enterInstance(
        instance, kFn, "%s: register instance  Is Null? %s",
        [this](const std::string& text, const WKExceptionHandlerPair& pair, const std::string& name,
               Definitions& added) {
            const WKExceptionHandler& handler = pair.second;
            logMessage(kSource, 9,
                       "%s: for event: \"%s\", type: \"%s\", delay: \"%d\", "
                       "numRerun: \"%d\"",
                       kFn, text.c_str(),
                       handler.getAction() == WKExceptionHandler::Kill ? "Kill" : "Rerun",
                       handler.getDelay(), handler.getTimesLimit());
            auto found = m_handlers.find(text);
            if (found == m_handlers.end()) {
                // Several instances can share one definition text. Only the first brings the
                // definition into the list of added ones; the others just append their handlers.
                found = m_handlers.emplace(text, WKFlowHandlerEntry{pair.first, {}}).first;
                added.push_back(pair.first);
            }
            WKFlowHandlerInfo info;
            info.m_instanceName = name;
            info.m_handler = handler;
            // Appended in the order of registration, which is the order passedFilter walks and
            // which decides its verdict.
            found->second.m_handlers.push_back(info);
        });
    if (instance != nullptr) {
        takeUpPending(instance);
    }
}

// Turns the mark stored with an instance back into an entry of m_reruns. Without a mark there is
// nothing to do. A kill can always be restored, a rerun only if this instance still has a Rerun
// handler under the same definition text.
void WKFlowExceptionHandlerManager::takeUpPending(const Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowExceptionHandlerManager<>::registerHandlers";
    const WKFlowInstance::PendingHandler pending = instance->getPendingHandler();
    if (pending.m_action.empty()) {
        return;
    }
    const std::string name = instance->getName();
    const bool rerun = pending.m_action == kRerunAction;
    // Delay and count start at 0 and are filled in from the handler for a rerun. The closing true
    // sets the entry apart from those passedFilter builds, which leave that field at its default.
    WKRerunFlowInfo entry{
        instance,
        0,
        rerun ? WKRerunTable<WKFlowInstance>::kRerun : WKRerunTable<WKFlowInstance>::kKill,
        0,
        pending.m_definition,
        true};
    // A kill needs nothing of its handler; a rerun its delay, and the count
    // that the stored handler kept.
    bool found = pending.m_action == kKillAction;
    {
        MutexGuard guard(m_handlerLock);
        // A kill gets end() and so skips the search. The instance name is compared below because
        // the text may also carry handlers of other instances.
        auto handlers = rerun ? m_handlers.find(pending.m_definition) : m_handlers.end();
        if (handlers != m_handlers.end()) {
            for (const WKFlowHandlerInfo& info : handlers->second.m_handlers) {
                if (info.m_instanceName == name &&
                    info.m_handler.getAction() == WKExceptionHandler::Rerun) {
                    entry.m_delay = info.m_handler.getDelay();
                    entry.m_times = info.m_handler.getTimes();
                    found = true;
                    break;
                }
            }
        }
        // Only an instance read back at a start carries a mark that no
        // entry of this run stands for: endRecovery comes after.
        if (!found) {
            m_unrestored.push_back(instance);
        }
    }
    if (!found) {
        logMessage(kSource, 3, "%s: the %s of \"%s\" by <%s> cannot be taken up again", kFn,
                   pending.m_action.c_str(), name.c_str(), pending.m_definition.c_str());
        // The mark is cleared so that the next start does not try the same lost action again. The
        // instance itself stays in m_unrestored for endRecovery.
        instance->setPendingHandler({});
        return;
    }
    // An entry already waiting under the name is kept as it is.
    if (m_reruns.addIfAbsent(name, entry)) {
        logMessage(kSource, 9, "%s: the %s of \"%s\" by <%s> waits again", kFn,
                   pending.m_action.c_str(), name.c_str(), pending.m_definition.c_str());
    }
    if (rerun) {
        instance->setRerun();
    }
}

// Drops the instance's definitions together with its waiting entry, and then clears the mark on
// the instance that stood for that entry. Without this the next start would take up an action
// whose handlers are gone.
void WKFlowExceptionHandlerManager::unregisterHandlers(const std::string& name) {
    static const char* const kFn = "WKFlowExceptionHandlerManager<>::unregisterHandlers";
    const WKRerunFlowInfo dropped =
        dropInstance(name, kFn, [this](const Ref<WKEventDef>& definition, Definitions& removed) {
            auto found = m_handlers.find(textOf(definition));
            if (found == m_handlers.end()) {
                logMessage(kSource, 7, "%s: No handler entry found for event", kFn);
                return;
            }
            // The handlers of every instance registered under the text go with
            // it.
            removed.push_back(found->second.m_definition);
            m_handlers.erase(found);
        });
    forget(dropped);
}

// Returns true to publish the event, false to hold it back. The walk under the lock only collects;
// alarms, history, flags and records follow after it. An event without a text or an entry is
// published.
bool WKFlowExceptionHandlerManager::passedFilter(const Ref<WKEvent>& event) {
    static const char* const kFn = "WKFlowExceptionHandlerManager<>::passedFilter";
    std::string text;
    if (!eventText(event, kFn, text)) {
        return true;
    }
    // Done once the lock is released, in the order of the walk.
    std::vector<std::pair<Ref<WKFlowInstance>, Ref<WKJob>>> alarms;
    std::vector<Ref<WKFlowInstance>> kills;
    std::vector<Ref<WKFlowInstance>> toMark;
    // Keyed by instance name, so one instance gets one entry per exception: if its Kill handler is
    // followed by a Rerun handler, the rerun overwrites the kill.
    std::map<std::string, Recorded> recorded;
    // Becomes false when the walk is broken off. Then nothing is recorded and the event is
    // published, but alarms, kill history and rerun flags collected up to that point are still
    // carried out.
    bool complete = true;
    // Reset for each handler, so the last one walked decides. Kill then Rerun holds the event
    // back; Rerun then Kill, or Rerun then Alarm, lets it go out.
    bool lastRerun = false;
    // Asked before the handler lock is taken: the two are never held
    // together.
    const std::set<std::string> restored = m_reruns.restoredBy(text);
    {
        MutexGuard guard(m_handlerLock);
        WKFlowHandlerEntry* found = findEntry(text, kFn);
        if (found == nullptr) {
            return true;
        }
        // By reference, because the retry count and m_alarmRaised must last beyond this event.
        for (WKFlowHandlerInfo& info : found->m_handlers) {
            lastRerun = false;
            const int acting = info.m_handler.getAction();
            if (acting != WKExceptionHandler::Alarm && WKHandlerManagerBase::alarmOnly(*event)) {
                continue;
            }
            if (acting != WKExceptionHandler::Alarm && restored.count(info.m_instanceName) != 0) {
                // What this exception recorded before the stop waits again:
                // it was counted then, and is not a new one now.
                logMessage(kSource, 9, "%s: \"%s\" waits for what it recorded before the start",
                           kFn, info.m_instanceName.c_str());
                // The restored rerun still counts for the verdict: its event is held back as it
                // would be for a newly recorded one.
                lastRerun = acting == WKExceptionHandler::Rerun;
                continue;
            }
            // A used-up handler ends the whole walk, so handlers after it are not reached,
            // whichever instance they belong to.
            if (!info.m_handler.isStillValid()) {
                logMessage(kSource, 9, "%s: exceeded retries", kFn);
                complete = false;
                break;
            }
            const Ref<WKFlowInstance> instance = findInstance(info.m_instanceName, kFn);
            if (instance == nullptr) {
                complete = false;
                break;
            }
            // Starts as a rerun without delay; the branches below put in the delay or change the
            // mark to kill. The count is read after isStillValid, so it is the handler's state
            // following that check.
            Recorded entry{info.m_instanceName, found->m_definition,
                           WKRerunFlowInfo{instance, 0, WKRerunTable<WKFlowInstance>::kRerun,
                                           info.m_handler.getTimes(), text}};
            const int action = info.m_handler.getAction();
            if (action == WKExceptionHandler::Rerun) {
                lastRerun = true;
                logMessage(kSource, 9, "%s: rerunflow map size: %d, handler.getDelay(): %d", kFn,
                           static_cast<int>(m_reruns.size()), info.m_handler.getDelay());
                entry.m_entry.m_delay = info.m_handler.getDelay();
                toMark.push_back(instance);
            } else if (action == WKExceptionHandler::Alarm) {
                Ref<WKJob> job = info.m_handler.getJob();
                if (WKHandlerManagerBase::raisedBefore(*event)) {
                    logMessage(kSource, 10, "%s: alarm of \"%s\" raised when it first came", kFn,
                               info.m_instanceName.c_str());
                    continue;
                }
                logMessage(kSource, 9, "%s: Raising Alarm \"%s\"", kFn,
                           job != nullptr ? job->getName().c_str() : "");
                // An alarm goes out once per registered handler. A handler without a job leaves
                // the flag unset.
                if (!info.m_alarmRaised && job != nullptr) {
                    alarms.emplace_back(instance, job);
                    info.m_alarmRaised = true;
                }
                continue;
            } else if (action == WKExceptionHandler::Kill) {
                logMessage(kSource, 9, "%s: killing instance \"%s\"", kFn,
                           info.m_instanceName.c_str());
                entry.m_entry.m_mark = WKRerunTable<WKFlowInstance>::kKill;
                kills.push_back(instance);
            } else {
                logMessage(kSource, 7, "%s: handler type not recognized", kFn);
                complete = false;
                break;
            }
            // Reached by Kill and Rerun only: an alarm has gone on to the next handler, and an
            // unknown action has left the loop.
            recorded[info.m_instanceName] = entry;
        }
    }
    // A filter answers; what fails in acting on an instance is logged, not
    // thrown into the publishing generator.
    try {
        for (const auto& alarm : alarms) {
            WKFlowUtils::logHistory(*alarm.first, "Exception handler triggered", "Raise alarm",
                                    WKUser());
            (void)WKHandlerAlarm::raise(alarm.first->getName(), alarm.first->getOwner(),
                                        alarm.second);
        }
        for (const Ref<WKFlowInstance>& instance : kills) {
            WKFlowUtils::logHistory(*instance, "Exception handler triggered",
                                    "Kill " + instance->getTypeName(), WKUser());
        }
        // The flag is set for all collected reruns, before any entry is added to the table that
        // the periodic task works on.
        for (const Ref<WKFlowInstance>& instance : toMark) {
            instance->setRerun();
        }
        // The retry counts and the entries are taken over together, or not at all when the walk
        // was broken off.
        if (complete) {
            for (const auto& entry : recorded) {
                const Ref<WKFlowInstance>& instance = entry.second.m_entry.m_instance;
                // The count goes with the instance; its file is written at the
                // next pass, away from the locks the caller may hold.
                instance->updateHandlerInfo(entry.second.m_definition,
                                            entry.second.m_entry.m_times);
                {
                    MutexGuard guard(m_handlerLock);
                    // Keyed by id, so an instance hit by several exceptions between two passes is
                    // written once. The lock is taken anew for each instance and is not held while
                    // the instance itself is changed.
                    m_toStore[instance->getId()] = instance;
                }
                // If something already waits under the name, its entry and its mark both stay;
                // only the count has been updated.
                if (!m_reruns.addIfAbsent(entry.first, entry.second.m_entry)) {
                    continue;
                }
                // Stored with the instance at the next pass, or by a stop's
                // snapshot: the next start takes it up.
                instance->setPendingHandler(
                    {entry.second.m_entry.m_mark == WKRerunTable<WKFlowInstance>::kRerun
                         ? kRerunAction
                         : kKillAction,
                     text});
                // A kill has delay 0, so this announces reruns only.
                if (entry.second.m_entry.m_delay > 0) {
                    char data[160];
                    std::snprintf(
                        data, sizeof data,
                        "Exception Handler will be triggered|The flow will be run again, %d "
                        "minute(s) after the current flow completes",
                        entry.second.m_entry.m_delay);
                    WKFlowUtils::logHistory(
                        *instance, "Delayed " + instance->getTypeName() + " rerun", data, WKUser());
                }
            }
        }
    } catch (const WKException& e) {
        e.log();
        logMessage(kSource, 3, "%s: acting on <%s> failed", kFn, text.c_str());
    }
    // Held back only if the walk ran to its end and its last handler was a rerun. The value does
    // not depend on whether the steps above succeeded.
    const bool publish = !(complete && lastRerun);
    logMessage(kSource, 9, "%s: finished: publish? \"%s\"", kFn, publish ? "true" : "false");
    return publish;
}

// Writes out the instances whose counts passedFilter changed. The list is swapped out under the
// lock and the writing done without it, so exceptions arriving meanwhile go into a fresh list for
// the next pass.
void WKFlowExceptionHandlerManager::storeCounts() {
    std::map<int, Ref<WKFlowInstance>> toStore;
    {
        MutexGuard guard(m_handlerLock);
        toStore.swap(m_toStore);
    }
    for (const auto& entry : toStore) {
        bool stored = false;
        try {
            // What is written is the object the directory holds under the id now; the one from the
            // list only supplies the name for the message.
            Ref<WKFlowInstance> held = WKInstanceDirectory::get().getInstance(entry.first);
            stored = held != nullptr &&
                     WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(held);
        } catch (const WKException&) {
            stored = false;
        }
        // A failed instance is reported and not put back into the list; it is written again when a
        // later exception enters it anew.
        if (!stored) {
            WKI18NMsg message(26188, 3);
            message << entry.second->getName();
            logMessage(kSource, 3, "%s: %s", "WKFlowExceptionHandlerManager<>::processRerunFlows",
                       message.getText().c_str());
        }
    }
}

// Body of the periodic pass. The stored state is brought up to date before anything is killed or
// run again, so a rerun does not start ahead of its count being written.
void WKFlowExceptionHandlerManager::processRerunFlows() {
    storeCounts();
    const time_t now = WKDateTime::now().getTime();
    m_reruns.process(
        [now](const WKRerunFlowInfo& entry) {
            const Ref<WKFlowInstance>& instance = entry.m_instance;
            // Seconds again: finished at 1000 with a delay of 5 minutes, the entry is due from
            // 1300 on. A suspended flow keeps waiting after that; both the entry's own instance
            // and the one held under its id are asked.
            return now >= instance->getFinishTime().getTime() + entry.m_delay * 60L &&
                   !instance->isSuspended() && !managerHoldsSuspended(instance->getId());
        },
        [](const WKRerunFlowInfo& entry) {
            // The mark goes before the kill, so that what the kill sets off does not find it and
            // record the same action again.
            forget(entry);
            entry.m_instance->kill(WKUser(entry.m_instance->getOwner()), false);
        },
        [](const WKRerunFlowInfo& entry) {
            // Before the rerun, which registers the handlers again: a mark
            // left would record the rerun anew.
            forget(entry);
            WKFlowUtils::logHistory(*entry.m_instance, "Exception handler triggered",
                                    "Rerun " + entry.m_instance->getTypeName(), WKUser());
            entry.m_instance->rerun();
        });
}

// Clears the stored mark of an entry that is being carried out or dropped. An entry without an
// instance, as when nothing was waiting under the name, is passed over.
void WKFlowExceptionHandlerManager::forget(const WKRerunFlowInfo& entry) {
    if (entry.m_instance != nullptr) {
        entry.m_instance->setPendingHandler({});
    }
}

// To be called once the restored instances have registered their handlers, since that is when
// m_unrestored is filled. Each instance in it gets a history entry saying that its rerun is
// dropped, and then its held end is released.
void WKFlowExceptionHandlerManager::endRecovery() {
    std::vector<Ref<WKFlowInstance>> unrestored;
    {
        MutexGuard guard(m_handlerLock);
        // Taking the list over leaves it empty, so a further call does not release the same
        // instances twice, and the lock is free while they act.
        unrestored.swap(m_unrestored);
    }
    for (const Ref<WKFlowInstance>& instance : unrestored) {
        try {
            WKFlowUtils::logHistory(*instance,
                                    "Delayed " + instance->getTypeName() + " rerun dropped",
                                    "The rerun recorded before the restart cannot be taken up "
                                    "again: its exception handler is gone|The flow ends without it",
                                    WKUser());
            instance->releaseHeldEnd();
        } catch (const WKException& e) {
            // One instance must not keep the others' ends held.
            e.log();
        }
    }
}
