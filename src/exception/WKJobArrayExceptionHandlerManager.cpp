/*
 * Acts on the exceptions of job arrays: it matches each event by its definition text against the
 * handlers entered for the arrays, then reruns or kills the array or lets the event through.
 * passedFilter decides under m_lock and collects the work in lists; flow instances are stored,
 * rerun and killed after the lock is released. A rerun with a delay waits on a timer, which comes
 * back through the routing table to processTimeEvent. While m_recovering is set, reruns already
 * due are gathered in m_recoveryReruns instead of being started.
 */
#include "exception/WKJobArrayExceptionHandlerManager.h"

#include "calendar/WKCalendarEvent.h"
#include "common/LockRank.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKEventStorage.h"
#include "event/WKExceptionType.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobArrayExceptionEventDef.h"
#include "exception/WKHandlerActions.h"
#include "flow/WKEvent.h"
#include "flow/WKJob.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKJobArrayExceptionHandlerManager";

WKEventRouter<WKJobArrayExceptionHandlerManager, WKCalendarEvent> g_timeRouter(
    &WKJobArrayExceptionHandlerManager::processTimeEvent);
// The pair of null pointers ends the table. Calendar events are routed here to processTimeEvent;
// the table below names the one of WKSubscriber as its parent.
const WKEventRoutingEntry g_entries[] = {{&WKCalendarEvent::runtimeClass, &g_timeRouter},
                                         {nullptr, nullptr}};

// Gives the text that serves as the key of m_handlers and m_timers. A null definition gives an
// empty string.
std::string textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    if (definition != nullptr) {
        definition->getDefinition(text);
    }
    return text;
}

}  // namespace

const WKEventRoutingTable WKJobArrayExceptionHandlerManager::routingTable = {
    &WKSubscriber::routingTable, g_entries};

WKJobArrayExceptionHandlerManager::WKJobArrayExceptionHandlerManager()
    : WKHandlerManagerBase("WKJobArrayExceptionHandlerManager", "job array",
                           "recoverRerunJobArrays", "recoverKillJobArrays") {}

WKJobArrayExceptionHandlerManager::~WKJobArrayExceptionHandlerManager() = default;

// An array without a record or job instance is passed over silently. The target keeps the job
// instance's name, by which rerunTarget and killTarget find the array again later.
void WKJobArrayExceptionHandlerManager::registerHandlers(const Ref<WKFlowInstance>& instance,
                                                         WKJobArrayInstanceInfo* record) {
    if (record != nullptr && record->m_jobInstance != nullptr) {
        const Ref<WKJobInstance>& job = record->m_jobInstance;
        enter(Target{instance, job->getName(), job}, job->getExceptionHandlers());
    }
}

// Returns true to let the event be published and false to hold it back. An event is held back when
// a rerun takes it over; without a handler for its exact text it passes.
bool WKJobArrayExceptionHandlerManager::passedFilter(const Ref<WKEvent>& event) {
    static const char* const kFn = "WKJobArrayExceptionHandlerManager::passedFilter";
    logMessage(kSource, 10, "%s: entered", kFn);
    if (event == nullptr || event->getEventDef() == nullptr) {
        return true;
    }
    const Ref<WKEventDef> definition = event->getEventDef();
    const std::string text = textOf(definition);
    logMessage(kSource, 10, "%s: event: \"%s\"", kFn, text.c_str());
    bool publish = true;
    std::list<Target> reruns;
    std::list<Target> kills;
    std::list<Ref<WKFlowInstance>> changed;
    // An underrun is raised by the array's END, which a rerun holds back with
    // the array's end: the run's end is recorded all the same.
    const auto* exception = dynamic_cast<const WKJobArrayExceptionEventDef*>(definition.get());
    const bool runEnded =
        exception != nullptr && exception->getExceptionType() == WKExceptionType::Underrun;
    std::list<Target> endsTaken;
    {
        MutexGuard guard(m_lock);
        const auto* arrayEvent = dynamic_cast<const WKJobArrayEventDef*>(definition.get());
        // A NEW event shows that the array has already started again, so a rerun gathered for it
        // during recovery must go, or the array would run twice.
        if (m_recovering && arrayEvent != nullptr &&
            arrayEvent->getEventType() == WKJobDepConstants::NEW) {
            logMessage(kSource, 10,
                       "%s: in recovery mode, received NEW event, checking and removing from "
                       "rerun map",
                       kFn);
            m_recoveryReruns.erase(definition->getItemName());
        }
        auto found = m_handlers.find(text);
        if (found == m_handlers.end()) {
            logMessage(kSource, 10, "%s: finished, event not found", kFn);
            return true;
        }
        // Taken once, so that each entry measures its delay against the same moment.
        const WKDateTime now = WKDateTime::now();
        for (HandlerInfo& entry : found->second.m_entries) {
            const Ref<WKJobInstance>& job = entry.m_target.m_job;
            const std::string& name = entry.m_target.m_name;
            // A rerun claims the item under the lock; whether it runs at once.
            auto rerun = [&](HandlerInfo&) {
                bool runNow = false;
                publish = false;
                if (m_recovering && entry.m_timer != nullptr) {
                    // The array's end read again from the batch log after the
                    // replay: its rerun was counted and waits already.
                    logMessage(kSource, 10, "%s: rerun of job array \"%s\" waits already", kFn,
                               name.c_str());
                    return runNow;
                }
                // A fresh exception is checked against the limit here. One replayed during
                // recovery was counted when it first came, so the other branch takes the count it
                // carries instead of counting it again.
                if (!m_recovering || !event->isReplayed()) {
                    const bool valid = entry.m_handler.isStillValid();
                    // The count goes into the event log with the exception:
                    // a restart before the instance is stored with it takes
                    // it from there.
                    event->setProperty(kCountProperty, std::to_string(entry.m_handler.getTimes()));
                    // Past the limit the event is published as if no rerun handler had claimed it,
                    // and the entry is left before any history, timer or stored count is touched.
                    if (!valid) {
                        logMessage(kSource, 9, "%s: exceeded retrys", kFn);
                        publish = true;
                        return runNow;
                    }
                    // A restart replays it, so a rerun still waiting is taken
                    // up again; a snapshot carries it over (waitingReruns).
                    WKEventService::getEventService()->getEventStorage().logCarriedEvent(event);
                } else {
                    // The count as it was when the exception was logged; the
                    // instance may have been stored before it was.
                    const int carried = carriedNumber(*event, kCountProperty);
                    // The count is only raised. With 1 in the stored instance and 2 carried, it
                    // becomes 2; with 2 stored and 1 carried, it stays 2.
                    if (carried > entry.m_handler.getTimes()) {
                        entry.m_handler.setRetryCount(carried);
                    }
                    // With a limit of 3, a carried count of 4 means the exception had been let
                    // through when it came, so it is let through again; a carried 3 still leads to
                    // a rerun.
                    if (carried > entry.m_handler.getTimesLimit()) {
                        logMessage(kSource, 9, "%s: exceeded retrys when it came", kFn);
                        publish = true;
                        return runNow;
                    }
                }
                logMessage(kSource, 9, "%s: retried = %d %s", kFn, entry.m_handler.getTimes(),
                           text.c_str());
                // Gives the job instance the new count before its flow is queued for storing. This
                // comes ahead of the timer check, so an exception that meets a running delay is
                // still counted and stored.
                job->updateHandlerInfo(definition, entry.m_handler.getTimes());
                changed.push_back(entry.m_target.m_flow);
                if (runEnded) {
                    endsTaken.push_back(entry.m_target);
                }
                // One timer serves the entry at a time: a further exception during the delay is
                // held back but neither restarts nor prolongs the wait.
                if (entry.m_timer != nullptr) {
                    logMessage(kSource, 10, "%s: delay already set to rerun job array", kFn);
                    return runNow;
                }
                const int delay = entry.m_handler.getDelay();
                // A replayed exception wrote its record when it first came.
                if (!event->isReplayed()) {
                    WKFlowUtils::logHistoryForJob(
                        job, "Exception handler triggered",
                        "Delayed job rerun with delay of " + std::to_string(delay) + " minutes");
                }
                // The delay runs from the event's own time, not from now, so a restart does not
                // lengthen it. An exception of 10:00 with a delay of 5 minutes is due at 10:05:
                // handled at 10:03 it gets a timer, handled at 10:07 it is already past.
                const long due = static_cast<long>(event->getTime().getTime()) + delay * 60L;
                if (due >= static_cast<long>(now.getTime())) {
                    armTimer(entry, text, event->getTime());
                    job->setState(WKJobState::Waiting);
                    logMessage(kSource, 10, "%s: rerunning job array \"%s\" after \"%d\" minutes",
                               kFn, name.c_str(), delay);
                } else {
                    logMessage(kSource, 10,
                               "%s: delay of %d minutes already past, rerunning job array "
                               "\"%s\" immediately",
                               kFn, delay, name.c_str());
                    WKFlowUtils::logHistoryForJob(job, "Rerun Job",
                                                  "Exception Handler Delay Already Past");
                    if (m_recovering) {
                        logMessage(kSource, 10,
                                   "%s: in recovery mode, adding to recovery rerun map", kFn);
                        // Keyed by name, so several overdue exceptions of one array leave a single
                        // rerun. runNow stays false, because the array may still show a NEW event
                        // later in the recovery.
                        m_recoveryReruns[name] = entry.m_target;
                    } else {
                        runNow = true;
                    }
                }
                return runNow;
            };
            act(entry, *event, kFn, rerun, reruns, kills);
        }
    }
    // Done before the flows are stored below, so that the run's end is in the instance when it is
    // written.
    for (const Target& target : endsTaken) {
        if (target.m_flow != nullptr) {
            target.m_flow->recordJobArrayRunEnd(
                target.m_flow->findJobArrayInfoByNameRecursive(target.m_name));
        }
    }
    // The count is stored before the rerun starts. A flow appears once per claimed rerun, so it
    // may be stored more than once here.
    for (const Ref<WKFlowInstance>& flow : changed) {
        WKHandlerActions::storeFlowInstance(flow, kFn);
    }
    runAndKill(reruns, kills, kFn);
    logMessage(kSource, 10, "%s: finished: publish? \"%s\"", kFn, publish ? "Yes" : "No");
    return publish;
}

// Looks the array up by name at the moment of the run, since a delay may have passed since the
// target was taken. An array that has gone meanwhile is logged and skipped.
void WKJobArrayExceptionHandlerManager::rerunTarget(const Target& target, const char* caller) {
    WKJobArrayInstanceInfo* record =
        target.m_flow != nullptr ? target.m_flow->findJobArrayInfoByNameRecursive(target.m_name)
                                 : nullptr;
    if (record == nullptr) {
        logMessage(kSource, 7, "%s: job array \"%s\" no longer exists", caller,
                   target.m_name.c_str());
        return;
    }
    target.m_flow->runJobArray(record);
}

// Does nothing when the flow, the array's record or its job instance is missing.
void WKJobArrayExceptionHandlerManager::killTarget(const Target& target) {
    WKJobArrayInstanceInfo* record =
        target.m_flow != nullptr ? target.m_flow->findJobArrayInfoByNameRecursive(target.m_name)
                                 : nullptr;
    if (record != nullptr && record->m_jobInstance != nullptr) {
        target.m_flow->killJobInstance(record->m_jobInstance, record);
    }
}

// Ends a rerun's delay. The timer's text leads through m_timers to the exception's text, and that
// through m_handlers to the entries that waited; if either step finds nothing, no array is rerun.
void WKJobArrayExceptionHandlerManager::processTimeEvent(WKCalendarEvent* event) {
    static const char* const kFn = "WKJobArrayExceptionHandlerManager::processTimeEvent";
    logMessage(kSource, 10, "%s: entered", kFn);
    if (event == nullptr || event->getEventDef() == nullptr) {
        return;
    }
    const std::string timerText = textOf(event->getEventDef());
    logMessage(kSource, 10, "%s: received event: \"%s\"", kFn, timerText.c_str());
    std::list<Target> reruns;
    {
        MutexGuard guard(m_lock);
        auto mapped = m_timers.find(timerText);
        if (mapped == m_timers.end()) {
            logMessage(kSource, 7, "%s: finished, unknown time event", kFn);
            return;
        }
        // Copied before the erase, which makes the iterator invalid.
        const std::string exceptionText = mapped->second;
        m_timers.erase(mapped);
        auto found = m_handlers.find(exceptionText);
        if (found == m_handlers.end()) {
            logMessage(kSource, 7, "%s: No handler for exception mapped to time event.", kFn);
            return;
        }
        // Every entry of the exception lets its timer go, whatever its
        // action; the array reruns once.
        bool collected = false;
        for (HandlerInfo& entry : found->second.m_entries) {
            // passedFilter reads a timer still set as a rerun that is waiting, so it has to be let
            // go before a later exception can start a new delay.
            disarmTimer(entry);
            if (entry.m_handler.getAction() == WKExceptionHandler::Rerun && !collected) {
                reruns.push_back(entry.m_target);
                collected = true;
            } else if (entry.m_handler.getAction() != WKExceptionHandler::Rerun) {
                logMessage(kSource, 10, "%s: time event for delay received, but action not rerun",
                           kFn);
            }
        }
    }
    for (const Target& target : reruns) {
        logMessage(kSource, 10, "%s: rerunning job array \"%s\"", kFn, target.m_name.c_str());
        WKFlowUtils::logHistoryForJob(target.m_job, "Rerun Job", "Exception Handler Delay Timeout");
    }
    // The kill list is empty because only reruns wait on a delay. The call comes after m_lock is
    // released, as in passedFilter.
    runAndKill(reruns, {}, kFn);
    logMessage(kSource, 10, "%s: finished", kFn);
}
