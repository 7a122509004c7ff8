/*
 * Files handler entries under the text of their exception definition, indexes those texts by item
 * name, and turns an exception that reaches an entry into a rerun, a kill or an alarm. enter fills
 * both maps and unregisterHandlers empties them for one item, while act sorts the outcome of one
 * entry into lists of targets. The work follows one pattern: decide and collect under m_lock, then
 * register, run or kill from local lists once it is released. In recovery mode kills are parked in
 * a member list, and endRecovery carries out what was parked.
 */
#include "exception/WKHandlerManagerBase.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/LockRank.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "exception/WKHandlerActions.h"
#include "flow/WKEvent.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"

namespace {

// This text is the key that ties the maps together, so two definition objects with equal text
// count as one definition. A null definition gives an empty text.
std::string textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    if (definition != nullptr) {
        definition->getDefinition(text);
    }
    return text;
}

const char* actionName(int action) {
    switch (action) {
        case WKExceptionHandler::Rerun:
            return "Rerun";
        case WKExceptionHandler::Alarm:
            return "Alarm";
        default:
            return "Kill";
    }
}

bool isFinished(int state) {
    return state == WKJobState::Done || state == WKJobState::Killed || state == WKJobState::Exit;
}

}  // namespace

WKHandlerManagerBase::WKHandlerManagerBase(const char* className, const char* itemWord,
                                           const char* recoverReruns, const char* recoverKills)
    : m_className(className),
      m_itemWord(itemWord),
      m_recoverReruns(recoverReruns),
      m_recoverKills(recoverKills),
      m_lock(LockRank::kGenerator) {}

WKHandlerManagerBase::~WKHandlerManagerBase() = default;

// The whole text has to be a number from 0 to INT_MAX: "12" gives 12, while "12x", "-3" and an
// empty text give -1. errno is cleared first because strtol sets it on overflow but never resets
// it.
int WKHandlerManagerBase::carriedNumber(const WKEvent& event, const char* property) {
    const std::string text = event.getProperty(property);
    char* end = nullptr;
    errno = 0;
    const long count = text.empty() ? -1 : strtol(text.c_str(), &end, 10);
    // The empty test has to come before *end is read: strtol is not called for an empty text, so
    // end is still null then.
    if (text.empty() || errno != 0 || *end != '\0' || count < 0 || count > INT_MAX) {
        return -1;
    }
    return static_cast<int>(count);
}

std::list<Ref<WKEvent>> WKHandlerManagerBase::waitingReruns() {
    std::list<Ref<WKEvent>> events;
    MutexGuard guard(m_lock);
    for (const auto& handlers : m_handlers) {
        if (handlers.second.m_eventDef == nullptr) {
            continue;
        }
        // One event per definition: its replay reaches every entry of it.
        for (const HandlerInfo& entry : handlers.second.m_entries) {
            // Only an entry whose timer is armed is waiting. A Rerun entry that has not fired, or
            // whose timer is gone, adds no event.
            if (entry.m_handler.getAction() == WKExceptionHandler::Rerun &&
                entry.m_timer != nullptr) {
                Ref<WKEvent> event = handlers.second.m_eventDef->createEvent();
                event->setTime(entry.m_timerBase);
                event->setProperty(kCountProperty, std::to_string(entry.m_handler.getTimes()));
                // A run of 0 is not known and is left out, so carriedNumber answers -1 for it
                // instead of passing 0 off as a job id.
                if (entry.m_claimedRun > 0) {
                    event->setProperty(kRunProperty, std::to_string(entry.m_claimedRun));
                }
                events.push_back(event);
                break;
            }
        }
    }
    return events;
}

std::string WKHandlerManagerBase::fullName(const char* operation) const {
    return std::string(m_className) + "::" + operation;
}

void WKHandlerManagerBase::startRecovery() {
    setRecoveryMode(true);
}

// Recovery mode ends before anything collected is carried out, so a Kill that act handles from
// then on goes to its caller's list and no longer to m_recoveryKills. Reruns go ahead of kills,
// and both run without the lock.
void WKHandlerManagerBase::endRecovery() {
    setRecoveryMode(false);
    const std::string reruns = fullName(m_recoverReruns);
    logMessage(m_className, 10, "%s: entered...", reruns.c_str());
    std::list<Target> due;
    std::list<Target> kills;
    {
        MutexGuard guard(m_lock);
        for (const auto& entry : m_recoveryReruns) {
            due.push_back(entry.second);
        }
        m_recoveryReruns.clear();
        // The swap hands over the kills and empties the member in one step under the lock, so a
        // second call would find none of them.
        kills.swap(m_recoveryKills);
    }
    runAndKill(due, {}, reruns.c_str());
    logMessage(m_className, 10, "%s: finished.", reruns.c_str());
    // A kill asked for by a replayed exception whose item has ended since
    // (its end read in recovery) has nothing left to stop.
    std::list<Target> running;
    // The state is judged now and not when the kill was collected, since the replay may have
    // brought the item's end in between. The history record is also written only here, because act
    // leaves it out while recovering and a dropped kill must not show up as done.
    for (const Target& target : kills) {
        if (target.m_flow != nullptr && target.m_job != nullptr &&
            !isFinished(target.m_job->getState())) {
            WKFlowUtils::logHistoryForJob(target.m_job, "Exception handler triggered", "Kill job");
            running.push_back(target);
        } else {
            logMessage(m_className, 9, "%s: %s \"%s\" has ended, not killed",
                       fullName(m_recoverKills).c_str(), m_itemWord, target.m_name.c_str());
        }
    }
    runAndKill({}, running, fullName(m_recoverKills).c_str());
}

void WKHandlerManagerBase::setRecoveryMode(bool recovering) {
    MutexGuard guard(m_lock);
    m_recovering = recovering;
    logMessage(m_className, 10, "%s, In Recovery? %s", fullName("setRecoveryMode").c_str(),
               recovering ? "Yes" : "No");
}

void WKHandlerManagerBase::enter(const Target& target, const WKExceptionHandlerList& handlers) {
    const std::string fn = fullName("registerHandlers");
    logMessage(m_className, 10, "%s: entered", fn.c_str());
    std::list<Ref<WKEventDef>> added;
    {
        MutexGuard guard(m_lock);
        for (const WKExceptionHandlerPair& pair : handlers) {
            if (pair.first == nullptr) {
                logMessage(m_className, 7, "%s: no event specified for exception handler",
                           fn.c_str());
                continue;
            }
            const std::string text = textOf(pair.first);
            logMessage(m_className, 10, "%s: for event: \"%s\", type: \"%s\", delay: \"%d\"",
                       fn.c_str(), text.c_str(), actionName(pair.second.getAction()),
                       pair.second.getDelay());
            HandlerInfo entry;
            entry.m_target = target;
            entry.m_handler = pair.second;
            // Several handlers may share one definition. With a Rerun and an Alarm on the same
            // text, the first pair creates the list and puts the definition into added, and the
            // second only appends its entry: one list, two entries, one registration with the
            // generator.
            auto found = m_handlers.find(text);
            if (found == m_handlers.end()) {
                found = m_handlers.emplace(text, HandlerList{pair.first, {}}).first;
                added.push_back(pair.first);
            }
            found->second.m_entries.push_back(entry);
            m_items.emplace(target.m_name, text);
        }
    }
    for (const Ref<WKEventDef>& definition : added) {
        WKFlowUtils::registerForEvent(definition);
    }
    logMessage(m_className, 10, "%s: finished", fn.c_str());
}

// Each definition's list goes as a whole, after the timers of its entries are disarmed. The
// definitions are copied to a local list first, because unregistering needs them after the map has
// let them go and the lock is released.
void WKHandlerManagerBase::unregisterHandlers(const std::string& name) {
    const std::string fn = fullName("unregisterHandlers");
    logMessage(m_className, 10, "%s: entered: %s= \"%s\"", fn.c_str(), m_itemWord, name.c_str());
    std::list<Ref<WKEventDef>> removed;
    {
        MutexGuard guard(m_lock);
        auto range = m_items.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) {
            auto found = m_handlers.find(it->second);
            // An item with two handlers on one definition has the same text twice in m_items. The
            // first round erases the list, so the second finds nothing and goes on.
            if (found == m_handlers.end()) {
                logMessage(m_className, 7, "%s: No handler entry found for event", fn.c_str());
                continue;
            }
            removed.push_back(found->second.m_eventDef);
            for (HandlerInfo& entry : found->second.m_entries) {
                if (entry.m_timer != nullptr) {
                    logMessage(m_className, 10, "%s: Removing active time event", fn.c_str());
                    // This has to happen before the list is erased: the entry holds the timer and
                    // the subscription id that disarming needs.
                    disarmTimer(entry);
                }
            }
            m_handlers.erase(found);
        }
        m_items.erase(name);
    }
    for (const Ref<WKEventDef>& definition : removed) {
        WKFlowUtils::unregisterForEvent(definition);
    }
    logMessage(m_className, 10, "%s: finished", fn.c_str());
}

void WKHandlerManagerBase::registerEventsAgain(const std::string& name) {
    std::list<Ref<WKEventDef>> definitions;
    {
        MutexGuard guard(m_lock);
        auto range = m_items.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) {
            auto found = m_handlers.find(it->second);
            if (found != m_handlers.end()) {
                definitions.push_back(found->second.m_eventDef);
            }
        }
    }
    for (const Ref<WKEventDef>& definition : definitions) {
        WKFlowUtils::registerForEvent(definition);
    }
}

// The locals are declared ahead of the guard and so destroyed after it. The flow instances, jobs
// and definitions they took over are therefore released without m_lock held, and whatever their
// destructors do cannot meet this lock.
void WKHandlerManagerBase::forgetAll() {
    std::map<std::string, HandlerList> handlers;
    std::map<std::string, Target> reruns;
    std::list<Target> kills;
    std::map<std::string, Target> due;
    MutexGuard guard(m_lock);
    handlers.swap(m_handlers);
    reruns.swap(m_recoveryReruns);
    kills.swap(m_recoveryKills);
    due.swap(m_dueWhileClaimed);
    m_claiming.clear();
    m_timers.clear();
    m_items.clear();
}

// Besides setting the timer this leaves two traces: the base time, which waitingReruns stamps on
// its event, and the way back from the timer's text to the exception's text. Both are written only
// after the timer was set, so an exception thrown while setting it leaves no m_timers pair behind.
void WKHandlerManagerBase::armTimer(HandlerInfo& entry, const std::string& exceptionText,
                                    const WKDateTime& base) {
    entry.m_timer = WKHandlerActions::armTimer(base, entry.m_handler.getDelay(),
                                               Ref<WKSubscriber>(this), entry.m_subscription);
    entry.m_timerBase = base;
    m_timers[textOf(entry.m_timer)] = exceptionText;
}

// The m_timers pair goes first because its key is read from the timer, which the next call clears.
// An entry without a timer is left alone, so disarming twice does no harm.
void WKHandlerManagerBase::disarmTimer(HandlerInfo& entry) {
    if (entry.m_timer == nullptr) {
        return;
    }
    m_timers.erase(textOf(entry.m_timer));
    WKHandlerActions::disarmTimer(entry.m_timer, entry.m_subscription);
}

// The target needs a job instance, as its owner is read from it without a test. A handler without
// an alarm job is still logged, with an empty name, and recorded in the history.
void WKHandlerManagerBase::raiseAlarm(const HandlerInfo& entry, const char* fn) {
    Ref<WKJob> alarm = entry.m_handler.getJob();
    logMessage(m_className, 10, "%s: Raising Alarm \"%s\"", fn,
               alarm != nullptr ? alarm->getName().c_str() : "");
    WKFlowUtils::logHistoryForJob(entry.m_target.m_job, "Exception handler triggered",
                                  "Raise alarm");
    WKHandlerActions::raiseAlarm(entry.m_handler, entry.m_target.m_flow,
                                 entry.m_target.m_job->getOwner());
}

size_t WKHandlerManagerBase::armedTimerCount() {
    MutexGuard guard(m_lock);
    return m_timers.size();
}

size_t WKHandlerManagerBase::handlerCount(const std::string& name) {
    MutexGuard guard(m_lock);
    size_t count = 0;
    auto range = m_items.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        auto found = m_handlers.find(it->second);
        if (found == m_handlers.end()) {
            continue;
        }
        for (const HandlerInfo& entry : found->second.m_entries) {
            count += entry.m_target.m_name == name ? 1 : 0;
        }
    }
    return count;
}

bool WKHandlerManagerBase::alarmOnly(const WKEvent& event) {
    return event.getProperty(kAlarmOnlyProperty) == "Yes";
}

bool WKHandlerManagerBase::raisedBefore(const WKEvent& event) {
    return event.isReplayed() || event.getProperty(kRaisedBeforeProperty) == "Yes";
}

// Carries out nothing but alarms itself. Reruns and kills are only noted in the caller's lists,
// which the caller passes to runAndKill after releasing m_lock.
void WKHandlerManagerBase::act(HandlerInfo& entry, const WKEvent& event, const char* fn,
                               const RerunStep& rerun, std::list<Target>& reruns,
                               std::list<Target>& kills) {
    // An event published again for its alarms alone stops here for Rerun and Kill entries, whose
    // action was already taken when it first came.
    if (alarmOnly(event) && entry.m_handler.getAction() != WKExceptionHandler::Alarm) {
        return;
    }
    switch (entry.m_handler.getAction()) {
        case WKExceptionHandler::Rerun:
            // A step that answers false adds no target, for instance when the rerun has to wait
            // for its delay.
            if (rerun(entry)) {
                reruns.push_back(entry.m_target);
            }
            return;
        case WKExceptionHandler::Kill:
            // No history record is written yet: endRecovery may still find that the item has ended
            // and drop this kill.
            if (m_recovering) {
                m_recoveryKills.push_back(entry.m_target);
                return;
            }
            logMessage(m_className, 10, "%s: killing %s \"%s\"", fn, m_itemWord,
                       entry.m_target.m_name.c_str());
            WKFlowUtils::logHistoryForJob(entry.m_target.m_job, "Exception handler triggered",
                                          "Kill job");
            kills.push_back(entry.m_target);
            return;
        case WKExceptionHandler::Alarm:
            if (raisedBefore(event)) {
                logMessage(m_className, 10, "%s: alarm of %s \"%s\" raised when it first came", fn,
                           m_itemWord, entry.m_target.m_name.c_str());
                return;
            }
            raiseAlarm(entry, fn);
            return;
        default:
            logMessage(m_className, 7, "%s: handler type not recognized", fn);
            return;
    }
}

void WKHandlerManagerBase::runAndKill(const std::list<Target>& reruns,
                                      const std::list<Target>& kills, const char* caller) {
    for (const Target& target : reruns) {
        // The try stands inside the loop so that a refused target ends only its own turn. Reruns
        // refused here are not kept for another attempt.
        try {
            rerunTarget(target, caller);
        } catch (const WKException& e) {
            // One item that cannot run (held meanwhile) must not cost the
            // others their rerun or kill.
            e.log();
            logMessage(m_className, 3, "%s: %s \"%s\" was not rerun", caller, m_itemWord,
                       target.m_name.c_str());
        }
    }
    for (const Target& target : kills) {
        killTarget(target);
    }
}
