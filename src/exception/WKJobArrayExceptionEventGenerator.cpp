/*
 * Watches job arrays and publishes their Misschedule, Overrun, Underrun, StartFailed and CannotRun
 * exceptions. registerEvent stores the Overrun and Underrun definitions to watch, and
 * registerJobArray adds time watches and relays for linked jobs. The array's own events then pass
 * through passedFilter, which starts or ends the watch of a run, and expired timers come back
 * through timeEventArrived. The records per array, the time watches and the links are shared state
 * under m_mutex. A record lives as long as it holds a timed exception or a Misschedule event.
 */
#include "exception/WKJobArrayExceptionEventGenerator.h"

#include "calendar/WKCalendarEvent.h"
#include "calendar/WKTimeInstance.h"
#include "common/LockRank.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKExceptionType.h"
#include "event/WKJobArrayEvent.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobArrayExceptionEvent.h"
#include "event/WKJobArrayExceptionEventDef.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEvent.h"
#include "event/WKJobExceptionEventDef.h"
#include "exception/WKExceptionRaiser.h"
#include "exception/WKExceptionText.h"
#include "exception/WKHandlerManagerBase.h"
#include "exception/WKLinkedDependencies.h"
#include "exception/WKTimer.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKJobArrayExceptionEventGenerator";

WKEventRouter<WKJobArrayExceptionEventGenerator, WKCalendarEvent> g_timeRouter(
    &WKJobArrayExceptionEventGenerator::processTimeEvent);
WKEventRouter<WKJobArrayExceptionEventGenerator, WKJobExceptionEvent> g_linkRouter(
    &WKJobArrayExceptionEventGenerator::processJobException);
// Ties each event class to the method that handles it. The table is passed on without a length, so
// the pair of nulls has to stay last.
const WKEventRoutingEntry g_entries[] = {{&WKCalendarEvent::runtimeClass, &g_timeRouter},
                                         {&WKJobExceptionEvent::runtimeClass, &g_linkRouter},
                                         {nullptr, nullptr}};

// For the kinds that are raised without a watched definition: a fresh definition is made on the
// spot, with an empty duration.
Ref<WKEvent> exceptionEvent(const std::string& name, int type) {
    return new WKJobArrayExceptionEvent(
        Ref<WKEventDef>(new WKJobArrayExceptionEventDef(name, type, "")));
}

// The Overrun or Underrun definition to watch, or null for the kinds that
// need no registration; refuses another generator's definitions and unknown
// kinds with WKCommonException 20.
const WKJobArrayExceptionEventDef* timedDefinition(const Ref<WKEventDef>& eventDef, const char* fn,
                                                   int severity) {
    if (eventDef == nullptr) {
        throw WKCommonException(1, 3);
    }
    const std::string type = eventDef->getGeneratorType();
    if (type != WKJobArrayExceptionEventDef::kGeneratorType) {
        logMessage(kSource, 10, "%s: finished, invalid event type", fn);
        throw WKCommonException(20, severity)
            << type << WKJobArrayExceptionEventDef::kGeneratorType;
    }
    const auto* exception = dynamic_cast<const WKJobArrayExceptionEventDef*>(eventDef.get());
    // A definition of another class gets -1, which fits neither test below and so ends as an
    // unrecognized type.
    const int code = exception != nullptr ? exception->getExceptionType() : -1;
    if (code == WKExceptionType::Overrun || code == WKExceptionType::Underrun) {
        return exception;
    }
    // Relies on the order of the enumerators: Misschedule has to stay the lowest and CannotRun the
    // highest. Overrun and Underrun were taken out above, so null here means a valid kind that
    // needs no record.
    if (code >= WKExceptionType::Misschedule && code <= WKExceptionType::CannotRun) {
        return nullptr;
    }
    logMessage(kSource, 10, "%s: finished, unrecognized exception type", fn);
    // registerEvent passes 3 and gets the two type names attached to the exception.
    // unregisterEvent passes 6 and gets it without them.
    if (severity == 3) {
        throw WKCommonException(20, 3) << type << WKJobArrayExceptionEventDef::kGeneratorType;
    }
    throw WKCommonException(20, severity);
}

// The unchecked cast holds because registerEvent stores only definitions that passed the
// dynamic_cast in timedDefinition. A definition that took another way into m_timedExceptions would
// break it.
const WKJobArrayExceptionEventDef* arrayExceptionOf(const Ref<WKEventDef>& eventDef) {
    return static_cast<const WKJobArrayExceptionEventDef*>(eventDef.get());
}

}  // namespace

const WKEventRoutingTable WKJobArrayExceptionEventGenerator::routingTable = {
    &WKSubscriber::routingTable, g_entries};

WKJobArrayExceptionEventGenerator::WKJobArrayExceptionEventGenerator()
    : WKExceptionEventGeneratorBase(routingTable) {}

WKJobArrayExceptionEventGenerator::~WKJobArrayExceptionEventGenerator() {
    MutexGuard guard(m_mutex);
    m_links.clear();
    m_linkSubscriptions.clear();
    m_jobArrayInfos.clear();
}

WKExecutionAgentBase::ExceptionRaiser WKJobArrayExceptionEventGenerator::raiser() {
    return makeExceptionRaiser<WKJobArrayExceptionEventGenerator>(
        WKJobArrayExceptionEventDef::kGeneratorType);
}

// Cuts the name at its first '%': "nightly%7" gives "nightly". Without a '%' find answers npos and
// the whole name comes back, so an array's own name passes unchanged.
std::string WKJobArrayExceptionEventGenerator::getJobArrayName(const std::string& name) {
    return name.substr(0, name.find('%'));
}

Ref<WKEventDef> WKJobArrayExceptionEventGenerator::parseEvent(const std::string& text) {
    const WKExceptionText parsed = WKExceptionText::parse(
        text, kSource, "WKJobArrayExceptionEventGenerator::parseEvent()", 26177);
    return new WKJobArrayExceptionEventDef(parsed.m_name, parsed.m_type, parsed.m_minutes);
}

// A Misschedule, StartFailed or CannotRun definition is accepted but leaves no record: those kinds
// are published without looking for a registered definition.
void WKJobArrayExceptionEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    const WKJobArrayExceptionEventDef* timed =
        timedDefinition(eventDef, "WKJobArrayExceptionEventGenerator::registerEvent", 3);
    if (timed != nullptr) {
        MutexGuard guard(m_mutex);
        addExceptionToJobArray(timed->getItemName(), eventDef);
    }
}

void WKJobArrayExceptionEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    const WKJobArrayExceptionEventDef* timed =
        timedDefinition(eventDef, "WKJobArrayExceptionEventGenerator::unregisterEvent", 6);
    if (timed != nullptr) {
        MutexGuard guard(m_mutex);
        removeExceptionFromJobArray(timed->getItemName(), eventDef);
    }
}

// Sees every event offered to the filter but acts on job array events alone, and lets the others
// through. The watch is kept up as a side effect of the question, and the answer decides only
// whether the array's event itself is published.
bool WKJobArrayExceptionEventGenerator::passedFilter(const Ref<WKEvent>& event) {
    static const char* const kFn = "WKJobArrayExceptionEventGenerator::passedFilter";
    if (event == nullptr || event->getEventDef() == nullptr ||
        event->getEventDef()->getGeneratorType() != WKJobArrayEventDef::kGeneratorType) {
        return true;
    }
    // Stays true when applyJobArrayEvent throws, so a failure in the watch still lets the event
    // out.
    bool answer = true;
    try {
        answer = applyJobArrayEvent(dynamic_cast<WKJobArrayEvent*>(event.get()));
    } catch (const WKException& e) {
        // A timer that cannot be set must not cost the flow its job array
        // event: the array goes on unwatched.
        e.log();
        logMessage(kSource, 3, "%s: the exceptions of job array <%s> are not watched", kFn,
                   event->getEventDef()->getItemName().c_str());
    }
    logMessage(kSource, 10, "%s: finished, publish=\"%s\"", kFn, answer ? "Yes" : "No");
    return answer;
}

// Starts the watch of a run on NEW and closes it on END, then publishes the exceptions that came
// of it. updateJobArray calls this with m_mutex already held, so the mutex has to let the same
// thread lock it again.
bool WKJobArrayExceptionEventGenerator::applyJobArrayEvent(WKJobArrayEvent* event) {
    static const char* const kFn = "WKJobArrayExceptionEventGenerator::applyJobArrayEvent";
    if (event == nullptr) {
        return true;
    }
    const auto* definition = dynamic_cast<const WKJobArrayEventDef*>(event->getEventDef().get());
    if (definition == nullptr) {
        logMessage(kSource, 7, "%s() got NULL pEventDef", kFn);
        return true;
    }
    // Asked before the lock and before the search for a record, so other filters have their say on
    // arrays that are not watched too.
    bool answer = passedFilters(Ref<WKEvent>(event));
    std::list<Ref<WKEvent>> queued;
    std::string run;
    {
        MutexGuard guard(m_mutex);
        const std::string name = definition->getItemName();
        auto found = m_jobArrayInfos.find(name);
        // No record means that nothing is registered for this array, and the event goes on with
        // the filters' answer.
        if (found == m_jobArrayInfos.end() || found->second == nullptr) {
            return answer;
        }
        Ref<WKJobArrayExceptionInfo> info = found->second;
        const int type = definition->getEventType();
        if (type != WKJobDepConstants::NEW && type != WKJobDepConstants::END) {
            logMessage(kSource, 10, "%s: unknown event type, ignoring", kFn);
            return answer;
        }
        // A NEW that noteActivityNew turns down stops here, before it can set timers for the run.
        if (type == WKJobDepConstants::NEW && !noteActivityNew(*info, *event)) {
            return answer;
        }
        // The end of a run that had ended already, or one the event log
        // replays, is read again: its exceptions went out when it came.
        const bool readAgain =
            type == WKJobDepConstants::END && (info->m_ended || event->isReplayed());
        // While the daemon starts, an end's exceptions whose publication the
        // log has not told yet go out, their alarms held.
        std::list<Ref<WKEventDef>> deferred;
        // The deferred list is passed only during recovery and only for an event that is not read
        // again. What lands in it is held instead of published, while the exceptions returned in
        // queued go out below.
        queued = info->startedOrEnded(type == WKJobDepConstants::NEW, event->getTime(), name,
                                      m_timeInfos, kSource, kFn,
                                      isRecovering() && !readAgain ? &deferred : nullptr);
        for (const Ref<WKEventDef>& exceptionDef : deferred) {
            hold(name, exceptionDef, event->getTime(), info->m_run, true);
        }
        // These exceptions are still published, because a handler may have a rerun to account for.
        // The mark is what WKHandlerManagerBase::raisedBefore reads to keep their alarms from
        // being raised twice.
        if (readAgain) {
            for (const Ref<WKEvent>& exception : queued) {
                exception->setProperty(WKHandlerManagerBase::kRaisedBeforeProperty, "Yes");
            }
        }
        // Copied while the lock is held, since another event may change the record before
        // publishCollected uses the run.
        run = info->m_run;
    }
    // A refusal of the exceptions also withholds the array's own event, even where the filters had
    // let it pass. The reverse does not hold: a true answer never lifts an earlier no.
    if (!publishCollected(queued, run)) {
        answer = false;
    }
    return answer;
}

// Sets up two separate watches. Links to other jobs are always entered, while the time watches
// follow only when there are dependency times and the combine type needs all of them. A null list
// sets up neither.
void WKJobArrayExceptionEventGenerator::registerJobArray(const std::string& name,
                                                         const WKEventStateList* dependencies,
                                                         const std::string& combineType) {
    static const char* const kFn = "WKJobArrayExceptionEventGenerator::registerJobArray";
    MutexGuard guard(m_mutex);
    if (dependencies == nullptr) {
        return;
    }
    // Each linked job's Misschedule is relayed to the array: one subscription
    // for every linked job, whichever arrays follow it.
    const std::list<Ref<WKEventDef>> times =
        noteLinkedDependencies(*dependencies, name, m_links, [this](const std::string& linked) {
            Ref<WKEventDef> misschedule(
                new WKJobExceptionEventDef(linked, WKExceptionType::Misschedule, ""));
            // The text of the definition is the key, because unregisterJobArray builds the
            // definition anew and has to find the same subscription. If arrays A and B both follow
            // job J, the first call subscribes and the second finds the text present and adds only
            // its link.
            const std::string text = textOf(misschedule);
            if (m_linkSubscriptions.count(text) == 0) {
                const int id =
                    WKFlowUtils::registerAndSubscribe(misschedule, Ref<WKSubscriber>(this));
                // Entered after the subscription was made, so one that throws leaves no entry and
                // the next array to follow this job tries again.
                m_linkSubscriptions.emplace(text, std::make_pair(misschedule, id));
            }
        });
    if (times.empty() || !WKEventsDefListType::needsAll(combineType)) {
        logMessage(kSource, 10, "%s: <%s> has no Misschedule watch", kFn, name.c_str());
        return;
    }
    for (const Ref<WKEventDef>& time : times) {
        // This also creates the array's record where there is none, so an array without Overrun or
        // Underrun handlers can have one as well.
        addMisscheduleEventToJobArray(
            name, m_timeInfos.watch(time, name, WKTimeEventRole::DependentTime));
    }
}

// Undoes registerJobArray and also lets go of the timed exceptions with their timers. The links
// come first, then the Misschedule events, then the timers, and the record goes last, once both of
// its lists are empty.
void WKJobArrayExceptionEventGenerator::unregisterJobArray(const std::string& name) {
    static const char* const kFn = "WKJobArrayExceptionEventGenerator::unregisterJobArray";
    MutexGuard guard(m_mutex);
    // The link relays go even when the array has no record, which is the
    // usual case: otherwise every run would leave its entries behind.
    for (const std::string& job : m_links.removeItem(name)) {
        // removeItem has already taken out this array's pairs, so any item left belongs to another
        // array. With A and B both following J, letting go of A keeps the subscription and letting
        // go of B ends it.
        if (m_links.hasItems(job)) {
            continue;
        }
        Ref<WKEventDef> misschedule(
            new WKJobExceptionEventDef(job, WKExceptionType::Misschedule, ""));
        auto found = m_linkSubscriptions.find(textOf(misschedule));
        if (found != m_linkSubscriptions.end()) {
            WKFlowUtils::unregisterAndUnsubscribe(found->second.first, found->second.second);
            m_linkSubscriptions.erase(found);
        }
    }
    auto found = m_jobArrayInfos.find(name);
    if (found == m_jobArrayInfos.end() || found->second == nullptr) {
        logMessage(kSource, 7, "%s: jobArr \"%s\" not found", kFn, name.c_str());
        return;
    }
    Ref<WKJobArrayExceptionInfo> info = found->second;
    std::list<Ref<WKEventDef>> misschedule;
    // Empties the record's list at once and leaves a local copy to walk. The record could not be
    // erased at the end while that list still held an event.
    misschedule.swap(info->m_misscheduleEvents);
    for (const Ref<WKEventDef>& timeEventDef : misschedule) {
        if (timeEventDef != nullptr) {
            m_timeInfos.remove(timeEventDef, name);
        }
    }
    // Each timer is taken out of m_timeInfos before the exceptions are cleared. Otherwise it would
    // still name this array when it expires.
    for (auto& entry : info->m_timedExceptions) {
        if (entry.second.m_timer != nullptr) {
            m_timeInfos.remove(entry.second.m_timer, name);
            entry.second.m_timer = nullptr;
        }
    }
    info->m_timedExceptions.clear();
    removeJobArrayIfNoExceptions(name);
}

// Brings the watch in line with the state an array is already in, instead of waiting for an event.
// A completed array is measured by its start and finish times, a running one is treated as if its
// NEW had just come, and other states change nothing.
void WKJobArrayExceptionEventGenerator::updateJobArray(WKJobArrayInstanceInfo* record) {
    static const char* const kFn = "WKJobArrayExceptionEventGenerator::updateJobArray";
    if (record == nullptr || record->m_jobInstance == nullptr) {
        return;
    }
    const Ref<WKJobInstance> job = record->m_jobInstance;
    const std::string name = job->getName();
    Ref<WKEvent> pending;
    std::string run;
    {
        MutexGuard guard(m_mutex);
        auto found = m_jobArrayInfos.find(name);
        if (found == m_jobArrayInfos.end() || found->second == nullptr) {
            logMessage(kSource, 10, "%s: cannot find job <%s> in infoMap", kFn, name.c_str());
            return;
        }
        Ref<WKJobArrayExceptionInfo> info = found->second;
        if (job->isCompleted()) {
            // Set so that an Overrun timer still to come finds the run over and publishes nothing.
            info->m_ended = true;
            restoredRun(*info);
            const long life = static_cast<long>(
                WKDateTime::difference(job->getFinishTime(), job->getStartTime()));
            Ref<WKEventDef> qualifying;
            for (const auto& entry : info->m_timedExceptions) {
                const WKJobArrayExceptionEventDef* exception =
                    arrayExceptionOf(entry.second.m_exceptionDef);
                const long limit = WKExceptionText::minutesOf(exception->getDuration()) * 60L;
                const bool overrun = exception->getExceptionType() == WKExceptionType::Overrun;
                // Limits are minutes turned into seconds, and an exact match counts as neither. A
                // run of 25 minutes has a life of 1500: an Overrun of 20 minutes (1200) qualifies,
                // and so does an Underrun of 30 (1800), but an Overrun of 25 does not. A later
                // match replaces an earlier one, so at most one exception comes out of the loop.
                if ((overrun && limit < life) || (!overrun && limit > life)) {
                    qualifying = entry.second.m_exceptionDef;
                }
            }
            if (qualifying != nullptr && isRecovering()) {
                // Whether it went out before the stop, the event log tells.
                hold(name, qualifying, WKDateTime::now(), "");
            } else if (qualifying != nullptr && !info->isPublished(textOf(qualifying))) {
                // Marked under the lock and ahead of the publishing below, so a second look at the
                // same run finds it done.
                info->markPublished(textOf(qualifying));
                pending = new WKJobArrayExceptionEvent(qualifying);
                run = info->m_run;
            }
        } else if (job->getState() == WKJobState::Running) {
            // A made-up event takes the same path as a real start, which sets the timers. It is
            // never published itself, so the answer is dropped.
            Ref<WKJobArrayEvent> started(new WKJobArrayEvent(name, WKJobDepConstants::NEW));
            // A start time of zero is no start time; the event then keeps the time it was created
            // with. With a real one, the limits count from the actual start and not from this
            // call.
            if (job->getStartTime().getTime() > 0) {
                started->setTime(job->getStartTime());
            }
            (void)applyJobArrayEvent(started.get());
            restoredRun(*info);
        }
    }
    if (pending != nullptr) {
        (void)filterAndPublish(pending, run);
    }
}

// Publishes both kinds for the array, StartFailed first. No record is read or changed, so m_mutex
// is not taken.
void WKJobArrayExceptionEventGenerator::generateStartfailCannotrunEvent(
    WKJobArrayInstanceInfo* record, int) {
    if (record == nullptr || record->m_jobInstance == nullptr) {
        return;
    }
    const std::string name = getJobArrayName(record->m_jobInstance->getName());
    for (int type : {WKExceptionType::StartFailed, WKExceptionType::CannotRun}) {
        publish(exceptionEvent(name, type));
    }
}

// Failures are counted under the full name of the job, but the exception is raised for its array:
// a failure of "nightly%7" has its own count and is published for "nightly". countFailure decides
// which of the two callbacks runs, if any, and does so with m_mutex held.
bool WKJobArrayExceptionEventGenerator::startFailedExcepiton(const Ref<WKJobInstance>& job, int) {
    const std::string name = job->getName();
    const std::string array = getJobArrayName(name);
    MutexGuard guard(m_mutex);
    return m_startRetries.countFailure(
        name, [&] { publish(exceptionEvent(array, WKExceptionType::CannotRun)); },
        [&] { publish(exceptionEvent(array, WKExceptionType::StartFailed)); });
}

void WKJobArrayExceptionEventGenerator::cannotRunException(const Ref<WKJobInstance>& job, int) {
    publish(exceptionEvent(getJobArrayName(job->getName()), WKExceptionType::CannotRun));
}

void WKJobArrayExceptionEventGenerator::processTimeEvent(WKCalendarEvent* event) {
    timeEventArrived(Ref<WKEvent>(event), event->getTimeInstance().getDuration());
}

// The text of the event leads to one watch, which names each array that waits for it and the role
// the event has for that array. A dependency time becomes a Misschedule timer, a Misschedule timer
// publishes, an Overrun timer publishes unless the run rules it out, and an Underrun timer just
// ends.
void WKJobArrayExceptionEventGenerator::timeEventArrived(const Ref<WKEvent>& timeEvent,
                                                         long windowSeconds) {
    static const char* const kFn = "WKJobArrayExceptionEventGenerator::processTimeEvent";
    if (timeEvent == nullptr) {
        return;
    }
    const std::string text = textOf(timeEvent->getEventDef());
    Ref<WKEvent> pending;
    std::string run;
    {
        MutexGuard guard(m_mutex);
        Ref<WKTimeExceptionInfo> watch = m_timeInfos.find(text);
        if (watch == nullptr) {
            logMessage(kSource, 7, "%s: unknown time event, ignoring: \"%s\"", kFn, text.c_str());
            return;
        }
        const Ref<WKEventDef> watched = watch->m_timeEventDef;
        // A copy, because the loop sets timers and drops events, which changes the shared time
        // watches while it runs.
        const std::map<std::string, WKTimeEventRole> arrays = watch->m_jobs;
        // A timer left from an earlier run ends here with nothing published, and its watch is not
        // removed by this call.
        if (isTimerOfRunBefore(*timeEvent, text, arrays)) {
            return;
        }
        for (const auto& entry : arrays) {
            const std::string& name = entry.first;
            switch (entry.second) {
                case WKTimeEventRole::DependentTime: {
                    // The array gets the whole window of the time event to start in, counted from
                    // the event's own time. Seconds are cut to whole minutes: 5400 gives 90, and
                    // 119 gives 1.
                    Ref<WKEventDef> timer = m_timeInfos.setTimer(
                        timeEvent->getTime(), static_cast<int>(windowSeconds / 60), name,
                        WKTimeEventRole::MisscheduleTimer);
                    // The new timer is added before the old event is removed. The other way round,
                    // removing the last event of an array without timed exceptions would erase its
                    // record and what it knows of the run.
                    addMisscheduleEventToJobArray(name, timer);
                    removeMisscheduleEventFromJobArray(name, watched);
                    break;
                }
                case WKTimeEventRole::MisscheduleTimer:
                    publishMisschedule(name, timeEvent->getTime());
                    removeMisscheduleEventFromJobArray(name, watched);
                    break;
                // The cases are tested in order: no record, run over, no exception that owns this
                // timer, already published for the run, still recovering. Only an Overrun that
                // passes them all is published.
                case WKTimeEventRole::OverrunTimer: {
                    auto info = m_jobArrayInfos.find(name);
                    if (info == m_jobArrayInfos.end() || info->second == nullptr) {
                        logMessage(kSource, 7, "%s: JobArray not found", kFn);
                    } else if (info->second->m_ended) {
                        logMessage(kSource, 7, "%s: Job Array already complete", kFn);
                    } else if (Ref<WKEventDef> exception = getExceptionByTime(name, watched);
                               exception == nullptr) {
                        logMessage(kSource, 7, "%s: JobArray not found!", kFn);
                    } else if (info->second->isPublished(textOf(exception))) {
                        // Published before the daemon stopped; the timer was
                        // set again from the run's start.
                        info->second->m_overrunPublished = true;
                        logMessage(kSource, 7, "%s: Overrun of <%s> was published for its run", kFn,
                                   name.c_str());
                    } else if (isRecovering()) {
                        // The event log tells, once replayed, whether it went
                        // out before the stop.
                        info->second->m_overrunPublished = true;
                        hold(name, exception, timeEvent->getTime(), info->second->m_run);
                    } else {
                        // Only prepared here and published after the guard is gone. Both marks are
                        // set while the lock is held, so isPublished already answers yes for this
                        // run if the timer is set and expires again.
                        pending = new WKJobArrayExceptionEvent(exception);
                        pending->setTime(timeEvent->getTime());
                        info->second->m_overrunPublished = true;
                        info->second->markPublished(textOf(exception));
                        run = info->second->m_run;
                        logMessage(kSource, 7, "%s:  Publishing OVERRUN: \"%s\"", kFn,
                                   name.c_str());
                    }
                    break;
                }
                // An Underrun is a run shorter than its limit, so a limit that has passed gives
                // nothing to publish.
                case WKTimeEventRole::UnderrunTimer:
                    logMessage(kSource, 10, "%s: Underrun watch of <%s> over", kFn, name.c_str());
                    break;
            }
        }
        // Every watch ends with the first arrival of its event.
        m_timeInfos.remove(watched, "");
    }
    if (pending != nullptr) {
        (void)filterAndPublish(pending, run);
    }
}

// Passes a linked job's exception on to the arrays that follow it. The type is not tested, since
// registerJobArray subscribes to nothing but Misschedule.
void WKJobArrayExceptionEventGenerator::processJobException(WKJobExceptionEvent* event) {
    if (event == nullptr || event->getEventDef() == nullptr) {
        return;
    }
    const std::string linked = event->getEventDef()->getItemName();
    MutexGuard guard(m_mutex);
    // itemsOf returns its own list, so the loop does not depend on m_links staying unchanged while
    // the exceptions are published.
    for (const std::string& array : m_links.itemsOf(linked)) {
        logMessage(kSource, 7,
                   "WKJobArrayExceptionEventGenerator::processJobExceptionEvent:  Publishing "
                   "MISSCHEDULE: \"%s\", link: \"%s\"",
                   array.c_str(), linked.c_str());
        publishMisschedule(array, event->getTime());
    }
}

void WKJobArrayExceptionEventGenerator::publishMisschedule(const std::string& name,
                                                           const WKDateTime& when) {
    Ref<WKEvent> event = exceptionEvent(name, WKExceptionType::Misschedule);
    // The exception carries the time of the event that caused it, be it the expired timer or the
    // linked job's Misschedule, and not the time of publishing.
    event->setTime(when);
    publish(event);
}

// Looks up without creating: an item that is not watched gives an empty reference, where
// addJobArray would make a record.
Ref<WKJobExceptionInfo> WKJobArrayExceptionEventGenerator::timedRecord(const std::string& item) {
    auto found = m_jobArrayInfos.find(item);
    return found != m_jobArrayInfos.end() ? found->second : Ref<WKJobExceptionInfo>();
}

void WKJobArrayExceptionEventGenerator::forEachTimedRecord(
    const std::function<void(WKJobExceptionInfo&)>& visit) {
    for (auto& entry : m_jobArrayInfos) {
        if (entry.second != nullptr) {
            visit(*entry.second);
        }
    }
}

Ref<WKEvent> WKJobArrayExceptionEventGenerator::makeException(
    const Ref<WKEventDef>& definition) const {
    return new WKJobArrayExceptionEvent(definition);
}

size_t WKJobArrayExceptionEventGenerator::watchedJobArrayCount() {
    MutexGuard guard(m_mutex);
    return m_jobArrayInfos.size();
}

size_t WKJobArrayExceptionEventGenerator::watchedTimeEventCount() {
    MutexGuard guard(m_mutex);
    return m_timeInfos.size();
}

size_t WKJobArrayExceptionEventGenerator::linkSubscriptionCount() {
    MutexGuard guard(m_mutex);
    return m_linkSubscriptions.size();
}

// The index operator leaves a null slot for a new name, which is filled at once. An existing
// record is returned as it is, with its timers and run. Callers hold m_mutex.
Ref<WKJobArrayExceptionInfo> WKJobArrayExceptionEventGenerator::addJobArray(
    const std::string& name) {
    Ref<WKJobArrayExceptionInfo>& slot = m_jobArrayInfos[name];
    if (slot == nullptr) {
        slot = new WKJobArrayExceptionInfo();
    }
    return slot;
}

// Answers null and logs the miss under the caller's name. The reference returned keeps the record
// alive even if the caller goes on to erase it from the map.
Ref<WKJobArrayExceptionInfo> WKJobArrayExceptionEventGenerator::findJobArray(
    const std::string& name, const char* caller) {
    auto found = m_jobArrayInfos.find(name);
    if (found == m_jobArrayInfos.end() || found->second == nullptr) {
        logMessage(kSource, 7, "WKJobArrayExceptionEventGenerator::%s: jobArr \"%s\" not found",
                   caller, name.c_str());
        return Ref<WKJobArrayExceptionInfo>();
    }
    return found->second;
}

void WKJobArrayExceptionEventGenerator::addExceptionToJobArray(const std::string& name,
                                                               const Ref<WKEventDef>& eventDef) {
    Ref<WKJobArrayExceptionInfo> info = addJobArray(name);
    const std::string text = textOf(eventDef);
    // Registering the same text again, as registerEventsAgain does, keeps the first definition and
    // the timer that may already be running for it.
    if (info->m_timedExceptions.count(text) != 0) {
        logMessage(kSource, 7,
                   "WKJobArrayExceptionEventGenerator::addExceptionToJobArray: finished, "
                   "exception \"%s\" already added",
                   text.c_str());
        return;
    }
    // The exception starts without a timer, as registering alone does not start its clock.
    info->m_timedExceptions.emplace(text, WKJobExceptionInfo::TimedException{eventDef, nullptr});
}

void WKJobArrayExceptionEventGenerator::removeExceptionFromJobArray(
    const std::string& name, const Ref<WKEventDef>& eventDef) {
    Ref<WKJobArrayExceptionInfo> info = findJobArray(name, "removeExceptionFromJobArray");
    if (info == nullptr) {
        return;
    }
    auto found = info->m_timedExceptions.find(textOf(eventDef));
    if (found != info->m_timedExceptions.end()) {
        // The timer has to go first, because after the erase nothing in the record leads to it any
        // more.
        if (found->second.m_timer != nullptr) {
            m_timeInfos.remove(found->second.m_timer, name);
        }
        info->m_timedExceptions.erase(found);
    }
    removeJobArrayIfNoExceptions(name);
}

// Called after each removal. The record stays while either list holds something: an array whose
// last Misschedule event is gone but which still has an Overrun keeps its record. Once erased, a
// later search for the name finds nothing.
void WKJobArrayExceptionEventGenerator::removeJobArrayIfNoExceptions(const std::string& name) {
    Ref<WKJobArrayExceptionInfo> info = findJobArray(name, "removeJobArrayIfNoExceptions");
    if (info != nullptr && info->m_timedExceptions.empty() && info->m_misscheduleEvents.empty()) {
        m_jobArrayInfos.erase(name);
    }
}

void WKJobArrayExceptionEventGenerator::addMisscheduleEventToJobArray(const std::string& name,
                                                                      const Ref<WKEventDef>& def) {
    addJobArray(name)->m_misscheduleEvents.push_back(def);
}

void WKJobArrayExceptionEventGenerator::removeMisscheduleEventFromJobArray(
    const std::string& name, const Ref<WKEventDef>& def) {
    Ref<WKJobArrayExceptionInfo> info = findJobArray(name, "removeMisscheduleEventFromJobArray");
    if (info == nullptr) {
        return;
    }
    auto& events = info->m_misscheduleEvents;
    for (auto it = events.begin(); it != events.end(); ++it) {
        // Compares the objects and not their texts, so the caller has to pass the very definition
        // that was stored, as timeEventArrived does with the one its watch holds. Only the first
        // match is taken out, and the loop must end there because the erase invalidates the
        // iterator.
        if (it->get() == def.get()) {
            events.erase(it);
            break;
        }
    }
    removeJobArrayIfNoExceptions(name);
}

// Goes from an expired timer back to the exception it was set for, again by object and not by
// text. Null means that no exception of this array holds the timer now, which the Overrun case
// logs and passes over.
Ref<WKEventDef> WKJobArrayExceptionEventGenerator::getExceptionByTime(
    const std::string& name, const Ref<WKEventDef>& timer) {
    Ref<WKJobArrayExceptionInfo> info = findJobArray(name, "getExceptionByTime");
    if (info == nullptr) {
        return Ref<WKEventDef>();
    }
    for (const auto& entry : info->m_timedExceptions) {
        if (entry.second.m_timer != nullptr && entry.second.m_timer.get() == timer.get()) {
            return entry.second.m_exceptionDef;
        }
    }
    return Ref<WKEventDef>();
}
