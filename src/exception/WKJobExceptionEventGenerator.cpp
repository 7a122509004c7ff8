/*
 * Watches jobs for Misschedule, Overrun, Underrun, StartFailed and CannotRun and publishes an
 * exception event when one occurs. Definitions enter a per-job record, and a job's New and End
 * pass through the filter, which starts and settles that record's timers. Expired time events come
 * back through the router, and the role noted for each job decides what follows. Jobs restored
 * after a restart are judged from their stored start and finish times instead. The records,
 * watches and links share m_mutex; exceptions gathered from End, from restored jobs and from
 * Overrun timers are collected under it and published after the method releases it.
 */
#include "exception/WKJobExceptionEventGenerator.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "calendar/WKCalendarEvent.h"
#include "calendar/WKCalendarException.h"
#include "calendar/WKTimeInstance.h"
#include "common/LockRank.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKEventStorage.h"
#include "event/WKExceptionType.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEvent.h"
#include "event/WKJobExceptionEventDef.h"
#include "exception/WKExceptionRaiser.h"
#include "exception/WKExceptionText.h"
#include "exception/WKJobExceptionHandlerManager.h"
#include "exception/WKLinkedDependencies.h"
#include "exception/WKTimer.h"
#include "flow/WKEventsDefListType.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKJobExceptionEventGenerator";

// Connects the routing table to the member function: a calendar event delivered to this generator
// ends up in processTimeEvent. The entry list below is closed by a pair of nulls, so new entries
// go before that pair.
WKEventRouter<WKJobExceptionEventGenerator, WKCalendarEvent> g_timeRouter(
    &WKJobExceptionEventGenerator::processTimeEvent);
const WKEventRoutingEntry g_entries[] = {{&WKCalendarEvent::runtimeClass, &g_timeRouter},
                                         {nullptr, nullptr}};

int minutesOf(const std::string& duration) {
    return WKExceptionText::minutesOf(duration);
}

// The definition made here has an empty duration. That suits the kinds raised without a registered
// definition (Misschedule, StartFailed, CannotRun); Overrun and Underrun events are built from the
// registered definition instead, so that they keep its limit.
Ref<WKEvent> exceptionEvent(const std::string& jobName, int type) {
    return new WKJobExceptionEvent(Ref<WKEventDef>(new WKJobExceptionEventDef(jobName, type, "")));
}

// The Overrun or Underrun definition to watch, or null for the kinds that
// need no registration; refuses another generator's definitions and unknown
// kinds.
const WKJobExceptionEventDef* timedDefinition(const Ref<WKEventDef>& eventDef, const char* fn) {
    // Bad input is logged and thrown here, before either caller takes m_mutex or touches a record,
    // so a refused definition leaves the state as it was.
    if (eventDef == nullptr) {
        logMessage(kSource, 10, "%s: no definition", fn);
        throw WKCommonException(1, 3);
    }
    const std::string type = eventDef->getGeneratorType();
    if (type != WKJobExceptionEventDef::kGeneratorType) {
        logMessage(kSource, 10, "%s: <%s> is no definition of %s", fn, type.c_str(),
                   WKJobExceptionEventDef::kGeneratorType);
        throw WKCommonException(20, 3) << type << WKJobExceptionEventDef::kGeneratorType;
    }
    // The raw pointer returned from here does not own the definition; it is valid only while the
    // caller's Ref holds it. A definition that reports the right generator type but is of another
    // class gets the code -1.
    const auto* exception = dynamic_cast<const WKJobExceptionEventDef*>(eventDef.get());
    const int code = exception != nullptr ? exception->getExceptionType() : -1;
    if (code == WKExceptionType::Overrun || code == WKExceptionType::Underrun) {
        return exception;
    }
    // A range test, so it depends on the order of the constants: a new exception type placed
    // between Misschedule and CannotRun would be accepted silently as one that needs no
    // registration.
    if (code >= WKExceptionType::Misschedule && code <= WKExceptionType::CannotRun) {
        return nullptr;
    }
    logMessage(kSource, 10, "%s: exception type %d is unknown", fn, code);
    throw WKCommonException(18, 3);
}

}  // namespace

// Chained to the table of WKSubscriber, so events without an entry here can still be matched by
// the base table.
const WKEventRoutingTable WKJobExceptionEventGenerator::routingTable = {&WKSubscriber::routingTable,
                                                                        g_entries};

WKJobExceptionEventGenerator::WKJobExceptionEventGenerator()
    : WKExceptionEventGeneratorBase(routingTable), m_watches(kSource, this), m_jobInfos(kSource) {}

// Taking the mutex first makes the clearing wait for a method that is still working on the records
// in another thread.
WKJobExceptionEventGenerator::~WKJobExceptionEventGenerator() {
    MutexGuard guard(m_mutex);
    m_links.clear();
    m_jobInfos.clear();
    m_watches.clear();
}

WKExecutionAgentBase::ExceptionRaiser WKJobExceptionEventGenerator::raiser() {
    return makeExceptionRaiser<WKJobExceptionEventGenerator>(
        WKJobExceptionEventDef::kGeneratorType);
}

// Only turns the text into a definition. Nothing is watched until the result is given to
// registerEvent.
Ref<WKEventDef> WKJobExceptionEventGenerator::parseEvent(const std::string& text) {
    logMessage(kSource, 10, "WKJobExceptionEventGenerator::parseEvent: entered <%s>", text.c_str());
    const WKExceptionText parsed =
        WKExceptionText::parse(text, kSource, "WKJobExceptionEventGenerator::parseEvent()", 26178);
    logMessage(kSource, 10, "WKJobExceptionEventGenerator::parseEvent: finished");
    return new WKJobExceptionEventDef(parsed.m_name, parsed.m_type, parsed.m_minutes);
}

// Stores Overrun and Underrun definitions under the job's name. The other known kinds are accepted
// without effect, because they are raised without a definition: Misschedule from the time
// dependencies given to registerJob, StartFailed and CannotRun from the calls that report a failed
// start.
void WKJobExceptionEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKJobExceptionEventGenerator::registerEvent";
    logMessage(kSource, 10, "%s: entered...", kFn);
    const WKJobExceptionEventDef* timed = timedDefinition(eventDef, kFn);
    if (timed != nullptr) {
        MutexGuard guard(m_mutex);
        m_jobInfos.addException(timed->getItemName(), eventDef);
    }
    logMessage(kSource, 10, "%s: finished", kFn);
}

void WKJobExceptionEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKJobExceptionEventGenerator::unregisterEvent";
    logMessage(kSource, 8, "%s: entered...", kFn);
    const WKJobExceptionEventDef* timed = timedDefinition(eventDef, kFn);
    if (timed != nullptr) {
        MutexGuard guard(m_mutex);
        // The watches are handed over as well, because the record of a timed exception may still
        // hold a timer that was set for the running job.
        m_jobInfos.removeException(timed->getItemName(), eventDef, m_watches);
    }
    logMessage(kSource, 10, "%s: finished", kFn);
}

// Returns whether the event may be published, but also does the bookkeeping: this is where the
// generator learns that a job started or ended. Events without a definition, and those of
// generator types that are neither batch followers nor link jobs, pass untouched.
bool WKJobExceptionEventGenerator::passedFilter(const Ref<WKEvent>& event) {
    static const char* const kFn = "WKJobExceptionEventGenerator::passedFilter";
    // The conditional yields a temporary Ref, and binding it to a const reference keeps it alive
    // to the end of the method.
    const Ref<WKEventDef>& definition = event != nullptr ? event->getEventDef() : Ref<WKEventDef>();
    if (definition == nullptr) {
        return true;
    }
    const std::string type = definition->getGeneratorType();
    if (!WKKinds::has(type, WKKinds::kBatchFollower | WKKinds::kLinkJob)) {
        return true;
    }
    // Starts as true so that an exception thrown by applyJobEvent, which skips the assignment,
    // still lets the job event through.
    bool answer = true;
    try {
        answer = applyJobEvent(dynamic_cast<WKJobEvent*>(event.get()));
    } catch (const WKException& e) {
        // A timer that cannot be set must not cost the flow its job event:
        // the job goes on unwatched.
        e.log();
        logMessage(kSource, 3, "%s: the exceptions of job <%s> are not watched", kFn,
                   definition->getItemName().c_str());
    }
    logMessage(kSource, 10, "%s: publish %s", kFn, answer ? "Yes" : "No");
    return answer;
}

// Applies one job event to the job's record. It is reached from passedFilter with real events and
// from updateJob with a New made up for a restored job. The result is false if the filters refuse
// the event, if it has no job definition, or if publishing the collected exceptions says so.
bool WKJobExceptionEventGenerator::applyJobEvent(WKJobEvent* event) {
    static const char* const kFn = "WKJobExceptionEventGenerator::applyJobEvent";
    if (event == nullptr) {
        return true;
    }
    auto* definition = dynamic_cast<WKJobEventDef*>(event->getEventDef().get());
    if (definition == nullptr) {
        logMessage(kSource, 7, "WKJobExceptionEventGenerator::applyJobEvent got NULL eventDef");
        return false;
    }
    const std::string job = definition->getItemName();
    // The filters' answer is only remembered. A New that they refuse still starts the job's
    // timers, and an End that they refuse still settles them. Wrapping the raw pointer in a Ref
    // relies on the count being kept in the object, since the caller already holds a Ref to it.
    bool answer = passedFilters(Ref<WKEvent>(event));
    std::list<Ref<WKEvent>> collected;
    int run = 0;
    std::string runName;
    {
        MutexGuard guard(m_mutex);
        // No record means that neither a timed definition nor a Misschedule watch exists for this
        // job, so there is nothing to update.
        Ref<WKJobExceptionInfo> info = m_jobInfos.find(job, nullptr);
        if (info == nullptr) {
            return answer;
        }
        const int type = definition->getEventType();
        if (type != WKJobEventDef::New && type != WKJobEventDef::End) {
            logMessage(kSource, 10, "%s: event type %d of <%s> ignored", kFn, type, job.c_str());
            return answer;
        }
        if (type == WKJobEventDef::New) {
            // Only a New stores the batch job id. The End reads it back from the record below, so
            // its exceptions carry the id of the run that was started.
            info->m_batchJobId = event->getJobId();
            const std::string started =
                WKJobExceptionInfo::runOf(event->getJobId(), event->getOccurredTime());
            if (info->m_started && started == info->m_run) {
                // The run's New read again (from the event log, or from the
                // batch log after a restart): its timers count from its start,
                // set when it first came or when the job was restored; read
                // now, they would count from now.
                logMessage(kSource, 10, "%s: the New of <%s>'s run is read again", kFn,
                           job.c_str());
                return answer;
            }
            info->m_run = started;
        }
        // Run id, exceptions and run name are copied out while the lock is held, because another
        // event may change the record as soon as it is released.
        run = info->m_batchJobId;
        collected = info->startedOrEnded(type == WKJobEventDef::New, event->getTime(), job,
                                         m_watches, kSource, kFn);
        runName = info->m_run;
    }
    // A replayed run's exceptions were handled when the run first ended,
    // and none was taken over by a Rerun: its End is in the event log.
    for (const Ref<WKEvent>& exception : collected) {
        exception->setReplayed(event->isReplayed());
        // The property is left out when no positive batch job id is known, so its absence means an
        // unknown run rather than run 0.
        if (run > 0) {
            exception->setProperty(WKJobExceptionHandlerManager::kRunProperty, std::to_string(run));
        }
        if (event->isReplayed()) {
            exception->setProperty(WKJobExceptionHandlerManager::kEndPassedProperty, "Yes");
        }
    }
    // Can only turn the answer from true to false; an event that the filters refused stays
    // refused.
    if (!publishCollected(collected, runName)) {
        answer = false;
    }
    return answer;
}

// Takes no lock itself, so the caller has to hold m_mutex, which guards m_jobInfos. The result is
// null when the item has no record.
Ref<WKJobExceptionInfo> WKJobExceptionEventGenerator::timedRecord(const std::string& item) {
    return m_jobInfos.find(item, nullptr);
}

// Needs m_mutex held by the caller too. The visitor gets the record by reference, so what it
// changes is changed in the stored record.
void WKJobExceptionEventGenerator::forEachTimedRecord(
    const std::function<void(WKJobExceptionInfo&)>& visit) {
    m_jobInfos.forEach([&](const std::string&, WKJobExceptionInfo& info) { visit(info); });
}

// Uses the given definition as it is, so the event carries the registered duration, unlike those
// from exceptionEvent.
Ref<WKEvent> WKJobExceptionEventGenerator::makeException(const Ref<WKEventDef>& definition) const {
    return new WKJobExceptionEvent(definition);
}

// Notes the job's links and starts the first stage of the Misschedule watch, one for each time
// dependency. The second stage, the timer for the time window, is set in timeEventArrived when the
// time event comes.
void WKJobExceptionEventGenerator::registerJob(const std::string& jobName,
                                               const WKEventStateList* dependencies,
                                               const std::string& combineType) {
    static const char* const kFn = "WKJobExceptionEventGenerator::registerJob";
    logMessage(kSource, 10, "%s: entered <%s>", kFn, jobName.c_str());
    MutexGuard guard(m_mutex);
    if (dependencies == nullptr) {
        return;
    }
    // The links are noted before the test below, so a job without a Misschedule watch has them
    // too, and publishMisschedule can later be called for the items linked to it.
    const std::list<Ref<WKEventDef>> times =
        noteLinkedDependencies(*dependencies, jobName, m_links, nullptr);
    // Only when all dependencies are needed is the time event a condition of the start. With any
    // other combination a different dependency could start the job, and a missed window would
    // prove nothing.
    if (times.empty() || !WKEventsDefListType::needsAll(combineType)) {
        logMessage(kSource, 10, "%s: <%s> has no Misschedule watch", kFn, jobName.c_str());
        return;
    }
    for (const Ref<WKEventDef>& time : times) {
        // The record keeps the definition returned by the watch table, not the one passed in,
        // because later removals name the watch by what the record holds.
        m_jobInfos.addMisscheduleEvent(jobName,
                                       addTimeEvent(time, jobName, WKTimeEventRole::DependentTime));
    }
    logMessage(kSource, 10, "%s: finished", kFn);
}

// Undoes registerJob and drops the job's timed definitions along with their timers. Calling it for
// a job without a record is harmless apart from a log line.
void WKJobExceptionEventGenerator::unregisterJob(const std::string& jobName) {
    static const char* const kFn = "WKJobExceptionEventGenerator::unregisterJob";
    logMessage(kSource, 10, "%s: entered <%s>", kFn, jobName.c_str());
    MutexGuard guard(m_mutex);
    // The links go even when the job had no record, which is the usual case:
    // otherwise every run would leave its entries behind.
    m_links.removeJob(jobName);
    Ref<WKJobExceptionInfo> info = m_jobInfos.find(jobName, nullptr);
    if (info == nullptr) {
        logMessage(kSource, 7, "%s: job <%s> not found", kFn, jobName.c_str());
        return;
    }
    std::list<Ref<WKEventDef>> misschedule;
    // Swapping empties the record first and leaves the loop a list of its own, which no removal
    // can change while it is being walked.
    misschedule.swap(info->m_misscheduleEvents);
    for (const Ref<WKEventDef>& timeEventDef : misschedule) {
        removeTimeEvent(timeEventDef, jobName);
    }
    for (auto& entry : info->m_timedExceptions) {
        if (entry.second.m_timer != nullptr) {
            removeTimeEvent(entry.second.m_timer, jobName);
            entry.second.m_timer = nullptr;
        }
    }
    // Has to come before removeIfNoExceptions, which would otherwise still find timed exceptions
    // and keep the record.
    info->m_timedExceptions.clear();
    m_jobInfos.removeIfNoExceptions(jobName);
    logMessage(kSource, 10, "%s: finished", kFn);
}

// Brings the record in line with a job whose state was restored. A completed job is measured once
// over its whole life, a running one gets its timers back, and a job in another state changes
// nothing.
void WKJobExceptionEventGenerator::updateJob(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKJobExceptionEventGenerator::updateJob";
    if (job == nullptr) {
        return;
    }
    const std::string name = job->getName();
    Ref<WKEvent> candidate;
    std::string run;
    {
        MutexGuard guard(m_mutex);
        Ref<WKJobExceptionInfo> info = m_jobInfos.find(name, nullptr);
        if (info == nullptr) {
            logMessage(kSource, 10, "%s: cannot find job <%s> in infoMap", kFn, name.c_str());
            return;
        }
        // Built from the job's id and start time, in the same way as applyJobEvent builds the key
        // from a New, so that the two can be compared.
        const std::string restoredRun =
            WKJobExceptionInfo::runOf(job->getJobId(), job->getStartTime());
        if (job->isCompleted()) {
            info->m_ended = true;
            info->m_run = restoredRun;
            // Whole seconds between start and finish; the cast drops a fraction.
            const long life = static_cast<long>(
                WKDateTime::difference(job->getFinishTime(), job->getStartTime()));
            // One event at most: of the qualifying definitions, the last in
            // text order.
            Ref<WKEventDef> qualifying;
            for (const auto& entry : info->m_timedExceptions) {
                const auto* exception =
                    static_cast<const WKJobExceptionEventDef*>(entry.second.m_exceptionDef.get());
                // Minutes become seconds, and both comparisons are strict. With a duration of 5
                // minutes the limit is 300: a life of 301 is an Overrun, 299 is an Underrun, and
                // exactly 300 is neither.
                const double limit = minutesOf(exception->getDuration()) * 60.0;
                // registerEvent lets in only Overrun and Underrun, so whatever is not an Overrun
                // here is an Underrun. The static_cast rests on the same check.
                const bool overrun = exception->getExceptionType() == WKExceptionType::Overrun;
                if ((overrun && limit < life) || (!overrun && life < limit)) {
                    qualifying = entry.second.m_exceptionDef;
                }
            }
            if (qualifying != nullptr) {
                const std::string text = textOf(qualifying);
                if (isRecovering()) {
                    // Whether it went out before the stop, the event log tells.
                    hold(name, qualifying, WKDateTime::now(), "");
                } else if (info->isPublished(text)) {
                    logMessage(kSource, 7, "%s: <%s> was published for its run", kFn, text.c_str());
                } else {
                    // Marked while the lock is still held, before the event goes out, so a second
                    // update or a late timer for this run finds the mark and does not publish
                    // again.
                    info->markPublished(text);
                    candidate = new WKJobExceptionEvent(qualifying);
                    run = info->m_run;
                }
            }
        } else if (job->getState() == WKJobState::Running) {
            // Arms the timers from the real start and closes the Misschedule
            // watches. The run is the job's batch job, as the job's own New
            // names it.
            Ref<WKJobEvent> started(new WKJobEvent(name, WKJobEventDef::New, WKKinds::kVyr));
            // The start time is set explicitly so that the limits count from when the job really
            // began, not from the restart. applyJobEvent locks m_mutex again while it is held
            // here, so the mutex has to allow the same thread to enter twice.
            started->setTime(job->getStartTime());
            (void)applyJobEvent(started.get());
            // The made-up New was given no batch job id, so the key that applyJobEvent derived
            // from it is not the job's own. With the real key stored, the job's own New, when it
            // is read later, is recognised as the same run and does not reset the timers.
            info->m_run = restoredRun;
        }
    }
    // Published after the block above has released the lock, with the run name that was copied
    // inside it.
    if (candidate != nullptr) {
        (void)filterAndPublish(candidate, run);
    }
}

// The failures are counted per job name in m_startRetries, which receives both outcomes as
// callbacks: CannotRun or StartFailed. They run with m_mutex held. The second parameter is not
// used, and job must not be null.
bool WKJobExceptionEventGenerator::startFailedExcepiton(const Ref<WKJobInstance>& job, int) {
    const std::string name = job->getName();
    MutexGuard guard(m_mutex);
    return m_startRetries.countFailure(
        name, [&] { cannotRunException(job, 0); },
        [&] { publish(exceptionEvent(name, WKExceptionType::StartFailed)); });
}

// Needs no registered definition and reads no record, so it takes no lock.
void WKJobExceptionEventGenerator::cannotRunException(const Ref<WKJobInstance>& job, int) {
    publish(exceptionEvent(job->getName(), WKExceptionType::CannotRun));
}

// Entry point from the routing table. The duration of the time instance is passed on as the length
// of the start window in seconds; only the DependentTime role uses it.
void WKJobExceptionEventGenerator::processTimeEvent(WKCalendarEvent* event) {
    timeEventArrived(Ref<WKEvent>(event), event->getTimeInstance().getDuration());
}

// Finds the watch by the text of its definition and acts for every job attached to it according to
// that job's role. One time event can serve several jobs with different roles. An event whose
// watch is already gone, for example because the job was unregistered meanwhile, is logged and
// dropped.
void WKJobExceptionEventGenerator::timeEventArrived(const Ref<WKEvent>& timeEvent,
                                                    long windowSeconds) {
    static const char* const kFn = "WKJobExceptionEventGenerator::processTimeEvent";
    if (timeEvent == nullptr) {
        return;
    }
    const std::string text = textOf(timeEvent->getEventDef());
    // Each prepared Overrun with the run it is of.
    std::list<std::pair<Ref<WKEvent>, std::string>> prepared;
    {
        MutexGuard guard(m_mutex);
        Ref<WKTimeExceptionInfo> watch = m_watches.find(text);
        if (watch == nullptr) {
            logMessage(kSource, 7, "%s: unknown time event, ignoring <%s>", kFn, text.c_str());
            return;
        }
        // Both are copies, because the loop sets timers and removes events, which may change the
        // watch table and this entry while it is in use.
        const Ref<WKEventDef> watched = watch->m_timeEventDef;
        const std::map<std::string, WKTimeEventRole> jobs = watch->m_jobs;
        if (isTimerOfRunBefore(*timeEvent, text, jobs)) {
            return;
        }
        for (const auto& entry : jobs) {
            const std::string& job = entry.first;
            switch (entry.second) {
                case WKTimeEventRole::DependentTime: {
                    // Second stage of Misschedule: the time has come and the job now has the
                    // length of the window to start. For a time event at 08:00 with a window of
                    // 600 seconds the timer is set 10 minutes after 08:00. The division drops a
                    // partial minute, so 90 seconds count as 1 minute.
                    Ref<WKEventDef> timer =
                        addTimerEvent(timeEvent->getTime(), static_cast<int>(windowSeconds / 60),
                                      job, WKTimeEventRole::MisscheduleTimer);
                    logMessage(kSource, 10, "%s: window %ld s of <%s>: %s", kFn, windowSeconds,
                               job.c_str(), textOf(timer).c_str());
                    // The timer is added before the time event is taken out, so the job's record
                    // is never without a Misschedule entry in between.
                    m_jobInfos.addMisscheduleEvent(job, timer);
                    m_jobInfos.removeMisscheduleEvent(job, watched);
                    break;
                }
                case WKTimeEventRole::MisscheduleTimer: {
                    // The job did not start within its window. The items linked to it are reported
                    // first, then the job itself, each with its own event.
                    for (const std::string& item : m_links.itemsOf(job)) {
                        publishMisschedule(item, timeEvent);
                    }
                    publishMisschedule(job, timeEvent);
                    m_jobInfos.removeMisscheduleEvent(job, watched);
                    break;
                }
                case WKTimeEventRole::OverrunTimer: {
                    // The tests go from the cheapest reason to stay silent to the real case:
                    // record gone, run already ended, definition removed, already published, still
                    // recovering. Only what passes them all is published.
                    Ref<WKJobExceptionInfo> info = m_jobInfos.find(job, nullptr);
                    if (info == nullptr) {
                        logMessage(kSource, 7, "%s: Job not found <%s>", kFn, job.c_str());
                    } else if (info->m_ended) {
                        logMessage(kSource, 7, "%s: Job already complete <%s>", kFn, job.c_str());
                    } else if (Ref<WKEventDef> exception =
                                   m_jobInfos.getExceptionByTime(job, watched);
                               exception == nullptr) {
                        WKI18NMsg msg(26133, 4);
                        msg << job;
                        logMessage(kSource, 4, "%s: %s",
                                   "WKJobExceptionEventGenerator::processTimeEvent()",
                                   msg.getText().c_str());
                    } else if (info->isPublished(textOf(exception))) {
                        // Published before the daemon stopped; the timer was
                        // set again from the run's start.
                        logMessage(kSource, 7, "%s: Overrun of <%s> was published for its run", kFn,
                                   job.c_str());
                    } else if (isRecovering()) {
                        // A timer set again from the run's start may come
                        // before the event log tells whether its Overrun went
                        // out before the stop.
                        hold(job, exception, timeEvent->getTime(), "");
                        info->m_overrunPublished = true;
                        logMessage(kSource, 7, "%s: Overrun of <%s> held until the replay", kFn,
                                   job.c_str());
                    } else {
                        Ref<WKEvent> overrun = new WKJobExceptionEvent(exception);
                        // The event bears the time at which the timer was due, not the moment of
                        // processing.
                        overrun->setTime(timeEvent->getTime());
                        // The run name is stored with the event, since a New may replace m_run
                        // between the release of the lock and the publishing.
                        prepared.emplace_back(overrun, info->m_run);
                        info->m_overrunPublished = true;
                        info->markPublished(textOf(exception));
                        logMessage(kSource, 7, "%s: Overrun of <%s>", kFn, job.c_str());
                    }
                    break;
                }
                case WKTimeEventRole::UnderrunTimer:
                    // Nothing to raise: the job has outlived its minimum. An Underrun is
                    // established when a run ends, as the comparison of life and limit in
                    // updateJob shows.
                    logMessage(kSource, 10, "%s: Underrun watch of <%s> over", kFn, job.c_str());
                    break;
            }
        }
        // Time events are one-shot here: the watch ends at its first event.
        removeTimeEvent(watched, "");
    }
    // Runs after the lock is released and the watch has been removed, so filters and subscribers
    // called from here find the state already settled.
    for (const auto& overrun : prepared) {
        (void)filterAndPublish(overrun.first, overrun.second);
    }
}

// Both calls come from timeEventArrived with m_mutex held, so this publishes under the lock,
// unlike the Overruns, which wait for its release.
void WKJobExceptionEventGenerator::publishMisschedule(const std::string& jobName,
                                                      const Ref<WKEvent>& timeEvent) {
    Ref<WKEvent> event = exceptionEvent(jobName, WKExceptionType::Misschedule);
    event->setTime(timeEvent->getTime());
    logMessage(kSource, 7, "WKJobExceptionEventGenerator::processTimeEvent: Misschedule of <%s>",
               jobName.c_str());
    publish(event);
}

// Counts records, so a job that has only Misschedule events is included. The number may be
// outdated as soon as the lock is released.
size_t WKJobExceptionEventGenerator::watchedJobCount() {
    MutexGuard guard(m_mutex);
    return m_jobInfos.size();
}

// Counts watches, not jobs: a time event shared by three jobs counts once.
size_t WKJobExceptionEventGenerator::watchedTimeEventCount() {
    MutexGuard guard(m_mutex);
    return m_watches.size();
}

// The returned definition is the one to store and to pass to removeTimeEvent later. The caller
// holds m_mutex.
Ref<WKEventDef> WKJobExceptionEventGenerator::addTimeEvent(const Ref<WKEventDef>& timeEventDef,
                                                           const std::string& jobName,
                                                           WKTimeEventRole role) {
    return m_watches.watch(timeEventDef, jobName, role);
}

Ref<WKEventDef> WKJobExceptionEventGenerator::addTimerEvent(const WKDateTime& base, int minutes,
                                                            const std::string& jobName,
                                                            WKTimeEventRole role) {
    // For a run started at 10:00:30 with a limit of 5 minutes, the plain timer would fall in the
    // minute that begins at 10:05:00, 30 seconds early. The added minute moves it to 10:06:00. The
    // Misschedule timer gets no such addition.
    if (role == WKTimeEventRole::OverrunTimer) {
        // Never before the limit: the timer's minute may begin up to 59 s
        // before base + minutes.
        ++minutes;
    }
    return m_watches.setTimer(base, minutes, jobName, role);
}

// Detaches the named job from the watch on this time event. The caller holds m_mutex, and drops
// its own reference to the timer where its record keeps one.
void WKJobExceptionEventGenerator::removeTimeEvent(const Ref<WKEventDef>& timeEventDef,
                                                   const std::string& jobName) {
    static const char* const kFn = "WKJobExceptionEventGenerator::removeTimeEvent";
    logMessage(kSource, 7, "%s: entered <%s>", kFn, jobName.c_str());
    m_watches.remove(timeEventDef, jobName);
    logMessage(kSource, 7, "%s: finished", kFn);
}
