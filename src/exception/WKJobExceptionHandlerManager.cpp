/*
 * Decides what a job exception leads to: passedFilter answers whether the event is published or
 * held back, and the reruns and kills it collects under m_lock are started after the lock is
 * released. A rerun is first claimed: its count is noted, its delay timer armed or its delay found
 * to be past, and the job set waiting before the answer goes back. When a delay timer fires,
 * processTimeEvent leads from the timer's text to the exception's text and from there to the jobs
 * to run. m_claiming and m_dueWhileClaimed join the two paths, so a timer that expires during a
 * claim leaves its rerun to the claiming thread. During recovery an overdue rerun is put aside in
 * m_recoveryReruns instead of being started.
 */
#include "exception/WKJobExceptionHandlerManager.h"

#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "calendar/WKCalendarEvent.h"
#include "common/LockRank.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKEventStorage.h"
#include "event/WKExceptionType.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEventDef.h"
#include "exception/WKHandlerActions.h"
#include "flow/WKEvent.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"

namespace {

const char* const kSource = "WKJobExceptionHandlerManager";

// SIGKILL cannot be caught, so no destructor or exit handler runs and the process ends as in a
// crash. The message has to be logged first, as nothing after raise would be.
void killAt(const char* moment) {
    logMessage(kSource, 3, "WKJobExceptionHandlerManager: killed %s", moment);
    raise(SIGKILL);
}

// The delay timers armed for reruns come back as calendar events, and this router brings them to
// processTimeEvent.
WKEventRouter<WKJobExceptionHandlerManager, WKCalendarEvent> g_timeRouter(
    &WKJobExceptionHandlerManager::processTimeEvent);
const WKEventRoutingEntry g_entries[] = {{&WKCalendarEvent::runtimeClass, &g_timeRouter},
                                         {nullptr, nullptr}};

// The text is the key of m_handlers and the key and value of m_timers, so every lookup must build
// it here in the same way. A null definition gives the empty text.
std::string textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    if (definition != nullptr) {
        definition->getDefinition(text);
    }
    return text;
}

}  // namespace

// Read once, when the manager is constructed: a later change of the environment has no effect. The
// match is exact, so any text but the two known ones, the empty one included, gives Never.
WKJobExceptionHandlerManager::FaultAt WKJobExceptionHandlerManager::faultFromEnvironment() {
    std::string text;
    WKEnvironment::WK_FAULT_KILL_AT_RERUN.read(text);
    if (text == "logged") {
        return FaultAt::Logged;
    }
    return text == "stored" ? FaultAt::Stored : FaultAt::Never;
}

const WKEventRoutingTable WKJobExceptionHandlerManager::routingTable = {&WKSubscriber::routingTable,
                                                                        g_entries};

WKJobExceptionHandlerManager::WKJobExceptionHandlerManager()
    : WKHandlerManagerBase("WKJobExceptionHandlerManager", "job", "recoverRerunJobs",
                           "recoverKillJobs"),
      m_faultAt(faultFromEnvironment()) {}

WKJobExceptionHandlerManager::~WKJobExceptionHandlerManager() = default;

// Unpacks the job from its record for the overload below; a null record registers nothing.
void WKJobExceptionHandlerManager::registerHandlers(const Ref<WKFlowInstance>& instance,
                                                    WKJobInstanceInfo* record) {
    if (record != nullptr) {
        registerHandlers(instance, record->m_jobInstance);
    }
}

// The target keeps the name beside the job because the tables and the timer code find a job's
// entries by name. A null job registers nothing.
void WKJobExceptionHandlerManager::registerHandlers(const Ref<WKFlowInstance>& instance,
                                                    const Ref<WKJobInstance>& job) {
    if (job != nullptr) {
        enter(Target{instance, job->getName(), job}, job->getExceptionHandlers());
    }
}

// Looks at the handlers the job itself carries, not at m_handlers, so the answer does not depend
// on registerHandlers having been called. One Rerun handler is enough, whatever its exception; a
// null job gives false.
bool WKJobExceptionHandlerManager::isRerunHandlerAttached(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKJobExceptionHandlerManager::isRerunHandlerAttached";
    logMessage(kSource, 10, "%s: entered", kFn);
    MutexGuard guard(m_lock);
    if (job != nullptr) {
        for (const WKExceptionHandlerPair& pair : job->getExceptionHandlers()) {
            if (pair.second.getAction() == WKExceptionHandler::Rerun) {
                return true;
            }
        }
    }
    logMessage(kSource, 10, "%s: finished", kFn);
    return false;
}

// The locking entry to resetTimersLocked. Code that already holds m_lock, as passedFilter does,
// calls that one directly.
void WKJobExceptionHandlerManager::resetHandlerTimer(const Ref<WKJobInstance>& job,
                                                     const WKDateTime& from) {
    static const char* const kFn = "WKJobExceptionHandlerManager::resetHandlerTimer";
    logMessage(kSource, 10, "%s: entered", kFn);
    {
        MutexGuard guard(m_lock);
        resetTimersLocked(job, from);
    }
    logMessage(kSource, 10, "%s: finished", kFn);
}

// Starts the delay of the job's rerun handlers again, counted from the given time. The job's own
// handler list supplies the exception texts, and the registered entries under each text hold the
// timers. The caller holds m_lock.
void WKJobExceptionHandlerManager::resetTimersLocked(const Ref<WKJobInstance>& job,
                                                     const WKDateTime& from) {
    static const char* const kFn = "WKJobExceptionHandlerManager::resetHandlerTimer";
    if (job == nullptr) {
        return;
    }
    const std::string name = job->getName();
    for (const WKExceptionHandlerPair& pair : job->getExceptionHandlers()) {
        if (pair.second.getAction() != WKExceptionHandler::Rerun) {
            logMessage(kSource, 10, "%s: action not rerun, do not reset timer", kFn);
            continue;
        }
        if (pair.first == nullptr) {
            logMessage(kSource, 7, "%s: no event specified for exception handler", kFn);
            continue;
        }
        const std::string text = textOf(pair.first);
        auto found = m_handlers.find(text);
        if (found == m_handlers.end()) {
            logMessage(kSource, 7, "%s: no exception handler for the specified event", kFn);
            continue;
        }
        for (HandlerInfo& entry : found->second.m_entries) {
            // One exception text can have entries of other jobs or with other actions; their
            // timers must stay as they are.
            if (entry.m_handler.getAction() != WKExceptionHandler::Rerun ||
                entry.m_target.m_name != name) {
                continue;
            }
            // The old timer goes before the new one is armed: an entry has room for one timer, and
            // processTimeEvent compares the fired timer with that one.
            disarmTimer(entry);
            armTimer(entry, text, from);
            logMessage(kSource, 10, "%s: reset time event for job \"%s\" after \"%d\" minutes", kFn,
                       name.c_str(), entry.m_handler.getDelay());
        }
    }
}

// True lets the event be published, false holds it back. The work has a fixed order: tables and
// timers under m_lock, then without it the claims, the storing of changed flow instances, and last
// the reruns and kills. An event without a definition passes untouched.
bool WKJobExceptionHandlerManager::passedFilter(const Ref<WKEvent>& event) {
    static const char* const kFn = "WKJobExceptionHandlerManager::passedFilter";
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
    std::list<Claim> claims;
    bool replaying = false;
    try {
        MutexGuard guard(m_lock);
        // Kept in a variable because it is needed again after the lock is released, when
        // m_recovering may no longer be read.
        replaying = m_recovering && event->isReplayed();
        const auto* jobEvent = dynamic_cast<const WKJobEventDef*>(definition.get());
        // An underrun is raised by its run's end: that run is over, and a
        // rerun has nothing to stop. Any other exception may come while the
        // job still runs.
        const auto* exception = dynamic_cast<const WKJobExceptionEventDef*>(definition.get());
        const bool runEnded =
            exception != nullptr && exception->getExceptionType() == WKExceptionType::Underrun;
        const auto* batchEvent = dynamic_cast<const WKJobEvent*>(event.get());
        // Before the handler lookup, which returns early for an event without handlers: the run's
        // New, Done and Exit must be followed even when no handler is registered for them.
        if (jobEvent != nullptr && batchEvent != nullptr) {
            followRun(*batchEvent, jobEvent->getEventType());
        }
        // A New event in the replay shows that the job was already started again, so a rerun put
        // aside for it would start it a second time.
        if (m_recovering && jobEvent != nullptr && jobEvent->getEventType() == WKJobEventDef::New) {
            logMessage(kSource, 10,
                       "%s: in recovery mode, recieved NEW event, checking & removing job from "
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
            const Ref<WKJobInstance>& job = entry.m_target.m_job;
            const Ref<WKFlowInstance>& flow = entry.m_target.m_flow;
            if (job == nullptr) {
                continue;
            }
            const std::string name = job->getName();
            // A rerun claims the item under the lock; whether it runs at once.
            auto rerun = [&](HandlerInfo&) {
                bool runNow = false;
                // A killed job is not rerun. The publish answer stays as it was, so the exception
                // goes out unless another entry holds it back.
                if (job->getState() == WKJobState::Killed) {
                    return runNow;
                }
                publish = false;
                // A replayed exception was counted when it first came, and
                // so was one of a run that already waits for its rerun (its
                // end read again from the batch log after the replay); one
                // raised afresh during recovery (a job that ended while the
                // daemon was down, read from the batch log) counts now, as
                // does the end of a later run than the one that waits.
                const int run = carriedNumber(*event, kRunProperty);
                // Without a number on either side the waiting run is taken to be the same one.
                // With a rerun pending and claimed run 512, an event of run 512 belongs to the
                // wait, while one of run 513 is a new failure and counts.
                const bool runWaits =
                    job->isRerunPending() &&
                    (run <= 0 || entry.m_claimedRun == 0 || run == entry.m_claimedRun);
                // Outside recovery every exception is counted. In recovery a replayed one takes
                // the branch below, and a fresh one of the run that already waits takes neither:
                // it goes on to the claim with the count unchanged.
                if (!m_recovering || (!event->isReplayed() && !runWaits)) {
                    // Asked before getTimes is read, so the event carries the count as this call
                    // left it.
                    const bool valid = entry.m_handler.isStillValid();
                    // The count goes into the event log with the exception:
                    // a restart before the instance is stored with it takes
                    // it from there.
                    event->setProperty(kCountProperty, std::to_string(entry.m_handler.getTimes()));
                    // Past the limit the exception is published and nothing is claimed: no timer,
                    // no waiting state and no entry through logCarriedEvent.
                    if (!valid) {
                        logMessage(kSource, 10, "%s: exceeded retrys", kFn);
                        publish = true;
                        return runNow;
                    }
                    // A restart replays it, so a rerun still waiting is
                    // taken up again; a snapshot carries it over.
                    WKEventService::getEventService()->getEventStorage().logCarriedEvent(event);
                    if (m_faultAt == FaultAt::Logged) {
                        killAt("after a rerun's exception was logged");
                    }
                } else if (event->isReplayed()) {
                    if (event->getProperty(kEndPassedProperty) == "Yes") {
                        logMessage(kSource, 10, "%s: its run ended past the limit", kFn);
                        publish = true;
                        return runNow;
                    }
                    // The count as it was when the exception was logged;
                    // the instance may have been stored before it was.
                    const int carried = carriedNumber(*event, kCountProperty);
                    // The count is only raised here, never lowered. With a limit of 3, a stored
                    // count of 1 and a carried 2, the handler goes to 2 and the job waits again; a
                    // carried 4 is above the limit, and the exception is published.
                    if (carried > entry.m_handler.getTimes()) {
                        entry.m_handler.setRetryCount(carried);
                    }
                    if (carried > entry.m_handler.getTimesLimit()) {
                        logMessage(kSource, 10, "%s: exceeded retrys when it came", kFn);
                        publish = true;
                        return runNow;
                    }
                }
                // Puts the count into the job, so that storing the flow instance after the lock
                // writes it along.
                job->updateHandlerInfo(definition, entry.m_handler.getTimes());
                changed.push_back(flow);
                // Zero stands for a run without a number; runWaits then matches any later run
                // while the rerun is pending.
                entry.m_claimedRun = run > 0 ? run : 0;
                // Of the exceptions only an Underrun comes from the end of its run. followRun
                // needs this note to recognise the Done or Exit with the same number as the end
                // the rerun replaces.
                if (runEnded && run > 0) {
                    noteEndTaken(name, run);
                }
                // A timer that already runs keeps its time, so a second exception does not put the
                // rerun off. The claim is still noted, as the job must show as waiting.
                if (entry.m_timer != nullptr) {
                    logMessage(kSource, 10, "%s: delay already set to rerun job", kFn);
                    noteClaim(claims, entry.m_target, WKJobState::Waiting, runEnded);
                    return runNow;
                }
                const int delay = entry.m_handler.getDelay();
                // A replayed exception wrote its record when it first
                // came: a restart only waits for its rerun again.
                if (!event->isReplayed()) {
                    WKFlowUtils::logHistoryForJob(
                        job, "Exception handler triggered",
                        "Delayed job rerun with delay of " + std::to_string(delay) + " minutes");
                }
                // In seconds, counted from the exception and not from now, so time the daemon was
                // down counts towards the delay. An exception at 1000 with a delay of 5 minutes is
                // due at 1300: at 1300 the timer is still armed, at 1301 the delay is past.
                const long due = static_cast<long>(event->getTime().getTime()) + delay * 60L;
                const bool suspended =
                    flow != nullptr && flow->getState() == WKFlowState::Suspended;
                int waiting = WKJobState::Waiting;
                if (due >= static_cast<long>(now.getTime())) {
                    armTimer(entry, text, event->getTime());
                    logMessage(kSource, 10, "%s: rerunning job \"%s\" after \"%d\" minutes", kFn,
                               name.c_str(), delay);
                    waiting = suspended ? WKJobState::WaitSuspended : WKJobState::Waiting;
                } else if (suspended) {
                    // A suspended flow must not start the job, so the overdue delay begins again
                    // from now. m_lock is held here, hence the variant that does not take it.
                    resetTimersLocked(job, now);
                    logMessage(kSource, 10,
                               "%s: flow \"%s\" is suspended, reset time event for job "
                               "\"%s\" after \"%d\" minutes",
                               kFn, flow->getName().c_str(), name.c_str(), delay);
                    waiting = WKJobState::WaitSuspended;
                } else {
                    logMessage(kSource, 10,
                               "%s: delay of %d minutes already past, rerunning job \"%s\" "
                               "immediately",
                               kFn, delay, name.c_str());
                    WKFlowUtils::logHistoryForJob(job, "Rerun Job",
                                                  "Exception Handler Delay Already Past");
                    if (m_recovering) {
                        logMessage(kSource, 10,
                                   "%s: in recovery mode, adding to recovery rerun map", kFn);
                        // Keyed by job name, so several overdue exceptions of one job leave a
                        // single rerun. A New event replayed later takes it out again.
                        m_recoveryReruns[name] = entry.m_target;
                    } else {
                        runNow = true;
                    }
                }
                // Noted under the same hold of m_lock that armed the timer: should the timer fire
                // before the claim is applied, processTimeEvent finds the job in m_claiming and
                // leaves the rerun to this thread.
                noteClaim(claims, entry.m_target, waiting, runEnded);
                return runNow;
            };
            act(entry, *event, kFn, rerun, reruns, kills);
        }
    } catch (...) {
        // Collected claims that will not be applied let go of their jobs.
        rerunAfterDelay(releaseClaims(claims), kFn);
        throw;
    }
    // The events replayed before this exception (its run's New and Start)
    // reach the instance's controller through the switchboard's workers: a
    // claim made before they arrive would be undone by them, and the job
    // would show running without a batch job until its rerun. Live, they
    // came long before the run's end.
    if (replaying && !claims.empty()) {
        waitForEarlierDeliveries();
    }
    // Before the answer goes back: the job event that raised the exception
    // is held back, and none of its run may show once the job waits. A
    // timer that expired meanwhile left its rerun to follow the claim.
    rerunAfterDelay(claim(claims), kFn);
    // After the claims, so that the stored instance has the waiting state together with the new
    // count.
    for (const Ref<WKFlowInstance>& flow : changed) {
        WKHandlerActions::storeFlowInstance(flow, kFn);
    }
    if (m_faultAt == FaultAt::Stored && !changed.empty()) {
        killAt("after a rerun's count was stored");
    }
    // Last of all: a job started before its claim was applied would be set back to waiting while
    // it runs.
    runAndKill(reruns, kills, kFn);
    logMessage(kSource, 10, "%s: finished: publish? \"%s\"", kFn, publish ? "Yes" : "No");
    return publish;
}

// m_runs is kept by this class, so its entry is removed here; a job registered later under the
// same name must not inherit the old run.
void WKJobExceptionHandlerManager::unregisterHandlers(const std::string& name) {
    WKHandlerManagerBase::unregisterHandlers(name);
    MutexGuard guard(m_lock);
    m_runs.erase(name);
}

// Marks that the end of this run was taken by an exception that led to a rerun. If m_runs holds
// run 41 and 41 is given, its start time is kept; if 42 is given, the record is replaced by one
// without a start. The caller holds m_lock.
void WKJobExceptionHandlerManager::noteEndTaken(const std::string& name, int run) {
    RunSeen& seen = m_runs[name];
    if (seen.m_run != run) {
        // The run's New was not seen (read before a restart): its start is
        // not known.
        seen = RunSeen{run, WKDateTime(), false};
    }
    seen.m_endTaken = true;
}

// Goes from the name to its exception texts in m_items and on to the entries in m_handlers, and
// gives the first job found under that name, or null. The caller holds m_lock.
Ref<WKJobInstance> WKJobExceptionHandlerManager::jobOf(const std::string& name) const {
    auto [first, last] = m_items.equal_range(name);
    for (auto item = first; item != last; ++item) {
        auto found = m_handlers.find(item->second);
        if (found == m_handlers.end()) {
            continue;
        }
        for (const HandlerInfo& entry : found->second.m_entries) {
            if (entry.m_target.m_name == name && entry.m_target.m_job != nullptr) {
                return entry.m_target.m_job;
            }
        }
    }
    return Ref<WKJobInstance>();
}

// Follows each run of a job with handlers from its New to its end. New of 77 opens the record, an
// Underrun of 77 marks the end as taken, and the Done or Exit of 77 after it is recorded as the
// replaced run's. Without the mark the end needs nothing here. The caller holds m_lock.
void WKJobExceptionHandlerManager::followRun(const WKJobEvent& event, int type) {
    if (type != WKJobEventDef::New && type != WKJobEventDef::Done && type != WKJobEventDef::Exit) {
        return;
    }
    const std::string name = event.getEventDef()->getItemName();
    // Checked before m_runs is indexed, which would otherwise create an entry for every job
    // without handlers.
    if (m_items.count(name) == 0) {
        return;
    }
    RunSeen& seen = m_runs[name];
    if (type == WKJobEventDef::New) {
        seen = RunSeen{event.getJobId(), event.getOccurredTime(), false};
        return;
    }
    // A late end of an earlier run has another number and must not be recorded as this one's.
    if (!seen.m_endTaken || event.getJobId() != seen.m_run) {
        return;
    }
    // Cleared before the end is recorded, so the same end read a second time is not recorded
    // twice.
    seen.m_endTaken = false;
    const Ref<WKJobInstance> job = jobOf(name);
    if (job == nullptr) {
        return;
    }
    logMessage(kSource, 10,
               "WKJobExceptionHandlerManager::passedFilter: the end of batch job %d of \"%s\" "
               "is the rerun's",
               seen.m_run, name.c_str());
    // As the batch system gave it, with the run's own times, though the job
    // already waits for its rerun.
    WKFlowInstanceController::recordReplacedRunEnd(job, event, type == WKJobEventDef::Done,
                                                   seen.m_started);
}

// Must be called without m_lock: a queued delivery may itself need that lock, as processTimeEvent
// does, and the queue would then never become empty.
void WKJobExceptionHandlerManager::waitForEarlierDeliveries() {
    // A worker, or a thread holding a lock a handler may take, would wait for
    // ever: the claim then goes ahead as before.
    if (WKEventService::isWorkerThread() || LockRank::highestHeld() >= LockRank::kController) {
        logMessage(kSource, 7,
                   "WKJobExceptionHandlerManager::waitForEarlierDeliveries: cannot wait here");
        return;
    }
    WKEventService::getEventService()->waitUntilQueueIsEmpty();
}

// The hook runs in claim, after the claims were noted and before any is applied, and without
// m_lock. An empty function switches it off.
void WKJobExceptionHandlerManager::setClaimHook(std::function<void()> hook) {
    MutexGuard guard(m_lock);
    m_claimHook = std::move(hook);
}

// The caller holds m_lock. The number per name is a count because several handlers, or several
// threads, can claim one job at once; each claim noted here has to be given back through
// releaseClaims.
void WKJobExceptionHandlerManager::noteClaim(std::list<Claim>& claims, const Target& target,
                                             int state, bool runEnded) {
    claims.push_back({target, state, runEnded});
    ++m_claiming[target.m_name];
}

// Applies the noted claims without holding m_lock and then gives them back, also when applying
// them throws. The targets returned had their timer expire meanwhile, and the caller has to run
// them.
std::list<WKHandlerManagerBase::Target> WKJobExceptionHandlerManager::claim(
    const std::list<Claim>& claims) {
    if (claims.empty()) {
        return {};
    }
    try {
        std::function<void()> hook;
        {
            MutexGuard guard(m_lock);
            // Copied under the lock and called after it, so the hook may take m_lock itself or be
            // replaced while it runs.
            hook = m_claimHook;
        }
        if (hook) {
            hook();
        }
        for (const Claim& claim : claims) {
            const Target& target = claim.m_target;
            if (target.m_job == nullptr) {
                continue;
            }
            // Under the controller's lock, which comes before this manager's:
            // the controller applies the job's events under it too.
            if (target.m_flow != nullptr) {
                try {
                    target.m_flow->waitForRerun(target.m_job, claim.m_state, claim.m_runEnded);
                    continue;
                } catch (const WKException& e) {
                    // An instance that has lost its controller runs no events
                    // either: the job is set directly.
                    e.log();
                }
            }
            // Also reached by a target without a flow instance. The pending flag matters beyond
            // this call: passedFilter reads it to tell a run that waits for its rerun from a new
            // one.
            target.m_job->setState(claim.m_state);
            target.m_job->setJobId(0);
            target.m_job->setRerunPending(true);
        }
    } catch (...) {
        (void)releaseClaims(claims);
        throw;
    }
    return releaseClaims(claims);
}

// Only the last claim on a job lets it go. With two claims on one name the count falls from 2 to 1
// and nothing happens; at 0 the name leaves m_claiming and a rerun that came due meanwhile is
// handed out. Both tables change under one lock, so no expired timer falls between them.
std::list<WKHandlerManagerBase::Target> WKJobExceptionHandlerManager::releaseClaims(
    const std::list<Claim>& claims) {
    std::list<Target> due;
    MutexGuard guard(m_lock);
    for (const Claim& claim : claims) {
        auto counted = m_claiming.find(claim.m_target.m_name);
        if (counted == m_claiming.end() || --counted->second > 0) {
            continue;
        }
        m_claiming.erase(counted);
        auto waiting = m_dueWhileClaimed.find(claim.m_target.m_name);
        if (waiting != m_dueWhileClaimed.end()) {
            due.push_back(waiting->second);
            m_dueWhileClaimed.erase(waiting);
        }
    }
    return due;
}

void WKJobExceptionHandlerManager::rerunTarget(const Target& target, const char*) {
    if (target.m_flow != nullptr && target.m_job != nullptr) {
        target.m_flow->runJob(target.m_job);
    }
}

void WKJobExceptionHandlerManager::killTarget(const Target& target) {
    if (target.m_flow != nullptr && target.m_job != nullptr) {
        target.m_flow->killJobInstance(target.m_job, nullptr);
    }
}

// The timer's text leads through m_timers to the exception's text, and that to the entries whose
// timer this was. An event whose text is not in m_timers is not one of the delays and is dropped.
void WKJobExceptionHandlerManager::processTimeEvent(WKCalendarEvent* event) {
    static const char* const kFn = "WKJobExceptionHandlerManager::processTimeEvent";
    logMessage(kSource, 10, "%s: entered", kFn);
    if (event == nullptr || event->getEventDef() == nullptr) {
        return;
    }
    const Ref<WKEventDef> timer = event->getEventDef();
    const std::string timerText = textOf(timer);
    logMessage(kSource, 10, "%s: received event: \"%s\"", kFn, timerText.c_str());
    std::list<Target> reruns;
    std::list<Claim> claims;
    try {
        MutexGuard guard(m_lock);
        auto mapped = m_timers.find(timerText);
        if (mapped == m_timers.end()) {
            logMessage(kSource, 7, "%s: finished, unknown time event", kFn);
            return;
        }
        // A copy, as erasing the entry below would destroy the text it refers to.
        const std::string exceptionText = mapped->second;
        // The timer has fired: its entry would only grow the table.
        m_timers.erase(mapped);
        auto found = m_handlers.find(exceptionText);
        if (found == m_handlers.end()) {
            logMessage(kSource, 7, "%s: No handler for exception mapped to time event.", kFn);
            return;
        }
        for (HandlerInfo& entry : found->second.m_entries) {
            if (entry.m_handler.getAction() != WKExceptionHandler::Rerun) {
                logMessage(kSource, 10, "%s: time event for delay received, but action not rerun",
                           kFn);
                continue;
            }
            // Other entries of the same exception have their own timers, and an entry whose delay
            // was restarted holds a newer one; this event is not for them.
            if (entry.m_timer == nullptr || textOf(entry.m_timer) != timerText) {
                continue;
            }
            WKHandlerActions::disarmTimer(entry.m_timer, entry.m_subscription);
            const Target& target = entry.m_target;
            // While the flow is suspended the delay is repeated from the moment the timer fired:
            // with a delay of 10 minutes, a timer of 12:10 is followed by one for 12:20, until one
            // fires with the flow no longer suspended.
            if (target.m_flow != nullptr && target.m_flow->getState() == WKFlowState::Suspended) {
                armTimer(entry, exceptionText, event->getTime());
                logMessage(kSource, 10,
                           "%s: flow is suspended, reset time event to trigger \"%s\" after \"%d\" "
                           "minutes",
                           kFn, target.m_name.c_str(), entry.m_handler.getDelay());
                noteClaim(claims, target, WKJobState::WaitSuspended, false);
            } else if (m_claiming.count(target.m_name) != 0) {
                // Its claim is being applied: a rerun now would be marked
                // waiting by it and never end. The claimer runs it instead.
                logMessage(kSource, 10,
                           "%s: job \"%s\" is being claimed for its rerun; the rerun follows "
                           "the claim",
                           kFn, target.m_name.c_str());
                // One target per job name: if several timers expire during the claim, the job is
                // still rerun once.
                m_dueWhileClaimed[target.m_name] = target;
            } else {
                reruns.push_back(target);
            }
        }
    } catch (...) {
        // Collected claims that will not be applied let go of their jobs.
        rerunAfterDelay(releaseClaims(claims), kFn);
        throw;
    }
    // The claims here are those of suspended flows; a rerun that came due while they were applied
    // joins the ones found above.
    reruns.splice(reruns.end(), claim(claims));
    rerunAfterDelay(reruns, kFn);
    logMessage(kSource, 10, "%s: finished", kFn);
}

// Starts reruns whose delay is over; called without m_lock. The state is checked again because the
// job may have been killed while it waited, and such a job gets neither a history record nor a
// start.
void WKJobExceptionHandlerManager::rerunAfterDelay(const std::list<Target>& reruns,
                                                   const char* caller) {
    std::list<Target> due;
    for (const Target& target : reruns) {
        if (target.m_flow == nullptr || target.m_job == nullptr ||
            target.m_job->getState() == WKJobState::Killed) {
            continue;
        }
        logMessage(kSource, 10, "%s: rerunning job \"%s\"", caller, target.m_name.c_str());
        WKFlowUtils::logHistoryForJob(target.m_job, "Rerun Job", "Exception Handler Delay Timeout");
        target.m_job->setRerunPending(true);
        due.push_back(target);
    }
    runAndKill(due, {}, caller);
}
