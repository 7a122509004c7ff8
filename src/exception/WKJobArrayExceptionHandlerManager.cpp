#include "exception/WKJobArrayExceptionHandlerManager.h"

#include "calendar/WKCalendarEvent.h"
#include "common/LockRank.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEvent.h"
#include "event/WKEventRouter.h"
#include "event/WKJobArrayEventDef.h"
#include "exception/WKFlowUtils.h"
#include "exception/WKHandlerActions.h"
#include "flow/WKJob.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKJobArrayExceptionHandlerManager";

WKEventRouter<WKJobArrayExceptionHandlerManager, WKCalendarEvent> g_timeRouter(
    &WKJobArrayExceptionHandlerManager::processTimeEvent);
const WKEventRoutingEntry g_entries[] = {{&WKCalendarEvent::runtimeClass, &g_timeRouter},
                                         {nullptr, nullptr}};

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

const WKEventRoutingTable WKJobArrayExceptionHandlerManager::routingTable = {
    &WKSubscriber::routingTable, g_entries};

WKJobArrayExceptionHandlerManager::WKJobArrayExceptionHandlerManager()
    : m_lock(LockRank::kGenerator) {}

WKJobArrayExceptionHandlerManager::~WKJobArrayExceptionHandlerManager() = default;

void WKJobArrayExceptionHandlerManager::startRecovery() {
    setRecoveryMode(true);
}

void WKJobArrayExceptionHandlerManager::endRecovery() {
    setRecoveryMode(false);
    recoverRerunJobArrays();
    recoverKillJobArrays();
}

void WKJobArrayExceptionHandlerManager::forgetAll() {
    std::map<std::string, HandlerList> handlers;
    std::map<std::string, Pair> reruns;
    std::list<Pair> kills;
    MutexGuard guard(m_lock);
    handlers.swap(m_handlers);
    reruns.swap(m_recoveryReruns);
    kills.swap(m_recoveryKills);
    m_timers.clear();
    m_jobArrays.clear();
}

void WKJobArrayExceptionHandlerManager::setRecoveryMode(bool recovering) {
    MutexGuard guard(m_lock);
    m_recovering = recovering;
    logMessage(kSource, 10, "WKJobArrayExceptionHandlerManager::setRecoveryMode, In Recovery? %s",
               recovering ? "Yes" : "No");
}

void WKJobArrayExceptionHandlerManager::registerHandlers(const Ref<WKFlowInstance>& instance,
                                                         WKJobArrayInstanceInfo* record) {
    static const char* const kFn = "WKJobArrayExceptionHandlerManager::registerHandlers";
    logMessage(kSource, 10, "%s: entered", kFn);
    if (record == nullptr || record->m_jobInstance == nullptr) {
        return;
    }
    const Ref<WKJobInstance> job = record->m_jobInstance;
    std::list<Ref<WKEventDef>> added;
    {
        MutexGuard guard(m_lock);
        const std::string name = job->getName();
        for (const WKExceptionHandlerPair& pair : job->getExceptionHandlers()) {
            if (pair.first == nullptr) {
                logMessage(kSource, 7, "%s: no event specified for exception handler", kFn);
                continue;
            }
            const std::string text = textOf(pair.first);
            logMessage(kSource, 10, "%s: for event: \"%s\", type: \"%s\", delay: \"%d\"", kFn,
                       text.c_str(), actionName(pair.second.getAction()), pair.second.getDelay());
            HandlerInfo entry;
            entry.m_flow = instance;
            entry.m_name = name;
            entry.m_job = job;
            entry.m_handler = pair.second;
            auto found = m_handlers.find(text);
            if (found == m_handlers.end()) {
                found = m_handlers.emplace(text, HandlerList{pair.first, {}}).first;
                added.push_back(pair.first);
            }
            found->second.m_entries.push_back(entry);
            m_jobArrays.emplace(name, text);
        }
    }
    for (const Ref<WKEventDef>& definition : added) {
        WKFlowUtils::registerForEvent(definition);
    }
    logMessage(kSource, 10, "%s: finished", kFn);
}

void WKJobArrayExceptionHandlerManager::unregisterHandlers(const std::string& name) {
    static const char* const kFn = "WKJobArrayExceptionHandlerManager::unregisterHandlers";
    logMessage(kSource, 10, "%s: entered: job array= \"%s\"", kFn, name.c_str());
    std::list<Ref<WKEventDef>> removed;
    {
        MutexGuard guard(m_lock);
        auto range = m_jobArrays.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) {
            auto found = m_handlers.find(it->second);
            if (found == m_handlers.end()) {
                logMessage(kSource, 7, "%s: No handler entry found for event", kFn);
                continue;
            }
            removed.push_back(found->second.m_eventDef);
            for (HandlerInfo& entry : found->second.m_entries) {
                if (entry.m_timer != nullptr) {
                    logMessage(kSource, 10, "%s: Removing active time event", kFn);
                    m_timers.erase(textOf(entry.m_timer));
                    WKHandlerActions::disarmTimer(entry.m_timer, entry.m_subscription);
                }
            }
            m_handlers.erase(found);
        }
        m_jobArrays.erase(name);
    }
    for (const Ref<WKEventDef>& definition : removed) {
        WKFlowUtils::unregisterForEvent(definition);
    }
    logMessage(kSource, 10, "%s: finished", kFn);
}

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
    std::list<Pair> reruns;
    std::list<Pair> kills;
    std::list<Ref<WKFlowInstance>> changed;
    {
        MutexGuard guard(m_lock);
        const auto* arrayEvent = dynamic_cast<const WKJobArrayEventDef*>(definition.get());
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
        const WKDateTime now = WKDateTime::now();
        for (HandlerInfo& entry : found->second.m_entries) {
            const Ref<WKJobInstance>& job = entry.m_job;
            const std::string& name = entry.m_name;
            enum { None, Rerun, Kill } pending = None;
            switch (entry.m_handler.getAction()) {
                case WKExceptionHandler::Rerun: {
                    publish = false;
                    if (!entry.m_handler.isStillValid()) {
                        logMessage(kSource, 9, "%s: exceeded retrys", kFn);
                        publish = true;
                        break;
                    }
                    logMessage(kSource, 9, "%s: retried = %d %s", kFn, entry.m_handler.getTimes(),
                               text.c_str());
                    job->updateHandlerInfo(definition, entry.m_handler.getTimes());
                    changed.push_back(entry.m_flow);
                    if (entry.m_timer != nullptr) {
                        logMessage(kSource, 10, "%s: delay already set to rerun job array", kFn);
                        break;
                    }
                    const int delay = entry.m_handler.getDelay();
                    WKFlowUtils::logHistoryForJob(
                        job, "Exception handler triggered",
                        "Delayed job rerun with delay of " + std::to_string(delay) + " minutes");
                    const long due = static_cast<long>(event->getTime().getTime()) + delay * 60L;
                    if (due >= static_cast<long>(now.getTime())) {
                        entry.m_timer = WKHandlerActions::armTimer(
                            event->getTime(), delay, Ref<WKSubscriber>(this), entry.m_subscription);
                        m_timers[textOf(entry.m_timer)] = text;
                        job->setState(WKJobState::Waiting);
                        logMessage(kSource, 10,
                                   "%s: rerunning job array \"%s\" after \"%d\" minutes", kFn,
                                   name.c_str(), delay);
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
                            m_recoveryReruns[name] = Pair(entry.m_flow, name);
                        } else {
                            pending = Rerun;
                        }
                    }
                    break;
                }
                case WKExceptionHandler::Kill:
                    if (m_recovering) {
                        m_recoveryKills.emplace_back(entry.m_flow, name);
                    } else {
                        logMessage(kSource, 10, "%s: killing job array \"%s\"", kFn, name.c_str());
                        WKFlowUtils::logHistoryForJob(job, "Exception handler triggered",
                                                      "Kill job");
                        pending = Kill;
                    }
                    break;
                case WKExceptionHandler::Alarm: {
                    Ref<WKJob> alarm = entry.m_handler.getJob();
                    logMessage(kSource, 10, "%s: Raising Alarm \"%s\"", kFn,
                               alarm != nullptr ? alarm->getName().c_str() : "");
                    WKFlowUtils::logHistoryForJob(job, "Exception handler triggered",
                                                  "Raise alarm");
                    WKHandlerActions::raiseAlarm(entry.m_handler, entry.m_flow, job->getOwner());
                    break;
                }
                default:
                    logMessage(kSource, 7, "%s: handler type not recognized", kFn);
                    break;
            }
            if (pending == Rerun) {
                reruns.emplace_back(entry.m_flow, name);
            } else if (pending == Kill) {
                kills.emplace_back(entry.m_flow, name);
            }
        }
    }
    for (const Ref<WKFlowInstance>& flow : changed) {
        WKHandlerActions::storeFlowInstance(flow, kFn);
    }
    runAndKill(reruns, kills, kFn);
    logMessage(kSource, 10, "%s: finished: publish? \"%s\"", kFn, publish ? "Yes" : "No");
    return publish;
}

void WKJobArrayExceptionHandlerManager::runAndKill(const std::list<Pair>& reruns,
                                                   const std::list<Pair>& kills,
                                                   const char* caller) {
    for (const Pair& pair : reruns) {
        WKJobArrayInstanceInfo* record =
            pair.first != nullptr ? pair.first->findJobArrayInfoByNameRecursive(pair.second)
                                  : nullptr;
        if (record == nullptr) {
            logMessage(kSource, 7, "%s: job array \"%s\" no longer exists", caller,
                       pair.second.c_str());
            continue;
        }
        try {
            pair.first->runJobArray(record);
        } catch (const WKException& e) {
            // One array that cannot run (held meanwhile) must not cost the
            // others their rerun or kill.
            e.log();
            logMessage(kSource, 3, "%s: job array \"%s\" was not rerun", caller,
                       pair.second.c_str());
        }
    }
    for (const Pair& pair : kills) {
        WKJobArrayInstanceInfo* record =
            pair.first != nullptr ? pair.first->findJobArrayInfoByNameRecursive(pair.second)
                                  : nullptr;
        if (record != nullptr && record->m_jobInstance != nullptr) {
            pair.first->killJobInstance(record->m_jobInstance, record);
        }
    }
}

void WKJobArrayExceptionHandlerManager::processTimeEvent(WKCalendarEvent* event) {
    static const char* const kFn = "WKJobArrayExceptionHandlerManager::processTimeEvent";
    logMessage(kSource, 10, "%s: entered", kFn);
    if (event == nullptr || event->getEventDef() == nullptr) {
        return;
    }
    const std::string timerText = textOf(event->getEventDef());
    logMessage(kSource, 10, "%s: received event: \"%s\"", kFn, timerText.c_str());
    std::list<std::pair<Pair, Ref<WKJobInstance>>> reruns;
    {
        MutexGuard guard(m_lock);
        auto mapped = m_timers.find(timerText);
        if (mapped == m_timers.end()) {
            logMessage(kSource, 7, "%s: finished, unknown time event", kFn);
            return;
        }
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
            WKHandlerActions::disarmTimer(entry.m_timer, entry.m_subscription);
            if (entry.m_handler.getAction() == WKExceptionHandler::Rerun && !collected) {
                reruns.emplace_back(Pair(entry.m_flow, entry.m_name), entry.m_job);
                collected = true;
            } else if (entry.m_handler.getAction() != WKExceptionHandler::Rerun) {
                logMessage(kSource, 10, "%s: time event for delay received, but action not rerun",
                           kFn);
            }
        }
    }
    std::list<Pair> due;
    for (const auto& rerun : reruns) {
        logMessage(kSource, 10, "%s: rerunning job array \"%s\"", kFn, rerun.first.second.c_str());
        WKFlowUtils::logHistoryForJob(rerun.second, "Rerun Job", "Exception Handler Delay Timeout");
        due.push_back(rerun.first);
    }
    runAndKill(due, {}, kFn);
    logMessage(kSource, 10, "%s: finished", kFn);
}

void WKJobArrayExceptionHandlerManager::recoverRerunJobArrays() {
    static const char* const kFn = "WKJobArrayExceptionHandlerManager::recoverRerunJobArrays";
    logMessage(kSource, 10, "%s: entered...", kFn);
    std::list<Pair> reruns;
    {
        MutexGuard guard(m_lock);
        for (const auto& entry : m_recoveryReruns) {
            reruns.push_back(entry.second);
        }
        m_recoveryReruns.clear();
    }
    runAndKill(reruns, {}, kFn);
    logMessage(kSource, 10, "%s: finished.", kFn);
}

void WKJobArrayExceptionHandlerManager::recoverKillJobArrays() {
    std::list<Pair> kills;
    {
        MutexGuard guard(m_lock);
        kills.swap(m_recoveryKills);
    }
    for (const Pair& pair : kills) {
        WKJobArrayInstanceInfo* record =
            pair.first != nullptr ? pair.first->findJobArrayInfoByNameRecursive(pair.second)
                                  : nullptr;
        if (record != nullptr && record->m_jobInstance != nullptr &&
            !isFinished(record->m_jobInstance->getState())) {
            WKFlowUtils::logHistoryForJob(record->m_jobInstance, "Exception handler triggered",
                                          "Kill job");
        }
    }
    runAndKill({}, kills, "WKJobArrayExceptionHandlerManager::recoverKillJobArrays");
}

size_t WKJobArrayExceptionHandlerManager::armedTimerCount() {
    MutexGuard guard(m_lock);
    return m_timers.size();
}
