/*
 * Watches activities of one kind for Overrun, Underrun and Misschedule and publishes these as flow
 * exceptions. registerEvent and registerActivity fill the records; passedFilter then sees NEW and
 * END events go by, and applyEvent sets or drops timers and judges the run's length. Timers and
 * dependency times come back through the routing table to timeEventArrived, a link node's
 * Misschedule to processJobException. m_mutex guards the records, watches and links these paths
 * share; Overrun and Underrun are gathered under it and published after its release, while
 * Misschedule goes out under it.
 */
#include "exception/WKActivityExceptionEventGenerator.h"

#include "calendar/WKCalendarEvent.h"
#include "calendar/WKTimeInstance.h"
#include "common/LockRank.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKExceptionEventDefBase.h"
#include "event/WKFlowExceptionEvent.h"
#include "event/WKFlowExceptionEventDef.h"
#include "event/WKFlowExceptionType.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEvent.h"
#include "event/WKJobExceptionEventDef.h"
#include "exception/WKFlowExceptionText.h"
#include "exception/WKLinkedDependencies.h"
#include "exception/WKTimer.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowUtils.h"

namespace {

// Static objects, because the entries below keep their addresses for as long as the routing table
// exists. A calendar event goes to processTimeEvent, a job exception event to processJobException.
WKEventRouter<WKActivityExceptionEventGenerator, WKCalendarEvent> g_timeRouter(
    &WKActivityExceptionEventGenerator::processTimeEvent);
WKEventRouter<WKActivityExceptionEventGenerator, WKJobExceptionEvent> g_jobRouter(
    &WKActivityExceptionEventGenerator::processJobException);
const WKEventRoutingEntry g_entries[] = {{&WKCalendarEvent::runtimeClass, &g_timeRouter},
                                         {&WKJobExceptionEvent::runtimeClass, &g_jobRouter},
                                         {nullptr, nullptr}};

// The Misschedule definition of a link node, whose events the activities
// that wait for it share.
Ref<WKEventDef> linkMisschedule(const std::string& job) {
    // Built anew on each call: registerActivity and unregisterActivity find the same subscription
    // through the text of this definition, so both have to build it here, from the same arguments.
    return new WKJobExceptionEventDef(job, 0, "");
}

}  // namespace

const WKEventRoutingTable WKActivityExceptionEventGenerator::routingTable = {
    &WKSubscriber::routingTable, g_entries};

WKActivityExceptionEventGenerator::WKActivityExceptionEventGenerator(const Kind& kind)
    : WKExceptionEventGeneratorBase(routingTable),
      m_activities(kind.className),
      m_kind(kind),
      m_watches(kind.className, this) {}

WKActivityExceptionEventGenerator::~WKActivityExceptionEventGenerator() {
    MutexGuard guard(m_mutex);
    m_linkSubscriptions.clear();
    m_links.clear();
    m_activities.clear();
    m_watches.clear();
}

Ref<WKEventDef> WKActivityExceptionEventGenerator::parseEvent(const std::string& text) {
    // Flow arrays read their texts into the flow kind as well: such a
    // definition is watched under the array's name by "flow_except".
    WKFlowExceptionText parts =
        WKFlowExceptionText::parse(text, m_kind.className, m_kind.generatorType);
    return new WKFlowExceptionEventDef(parts.m_name, parts.m_type, parts.m_minutes);
}

// Sorts a definition three ways. A type with a duration returns the definition itself; Misschedule
// and CannotRun return null, so the callers store nothing; a null definition, another generator's
// type or an unknown code throws. The pointer is borrowed from eventDef and holds only as long as
// the definition lives. Severity goes into the exception and nothing else: 3 on registering, 6 on
// unregistering.
const WKExceptionEventDefBase* WKActivityExceptionEventGenerator::timedDefinition(
    const Ref<WKEventDef>& eventDef, int severity) const {
    if (eventDef == nullptr) {
        throw WKCommonException(1, severity);
    }
    const std::string type = eventDef->getGeneratorType();
    const auto* exception = dynamic_cast<const WKExceptionEventDefBase*>(eventDef.get());
    if (type != m_kind.generatorType || exception == nullptr) {
        logMessage(m_kind.className, 10, "%s<%s>: finished, invalid event type <%s>",
                   m_kind.className, m_kind.generatorType, type.c_str());
        throw WKCommonException(20, severity) << type << m_kind.generatorType;
    }
    const int code = exception->getExceptionType();
    if (WKFlowExceptionType::hasDuration(code)) {
        return exception;
    }
    if (code == WKFlowExceptionType::Misschedule || code == WKFlowExceptionType::CannotRun) {
        logMessage(m_kind.className, 10, "%s<%s>: exception type %d needs no registration",
                   m_kind.className, m_kind.generatorType, code);
        return nullptr;
    }
    logMessage(m_kind.className, 10, "%s<%s>: finished, unrecognized exception type %d",
               m_kind.className, m_kind.generatorType, code);
    throw WKCommonException(20, severity) << type << m_kind.generatorType;
}

// Only stores the definition under its item name. Its timer is set by applyEvent when the
// activity's next NEW arrives, so a run already under way gets none.
void WKActivityExceptionEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    MutexGuard guard(m_mutex);
    const WKExceptionEventDefBase* timed = timedDefinition(eventDef, 3);
    if (timed != nullptr) {
        m_activities.addException(timed->getItemName(), eventDef);
    }
}

void WKActivityExceptionEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    MutexGuard guard(m_mutex);
    const WKExceptionEventDefBase* timed = timedDefinition(eventDef, 6);
    if (timed != nullptr) {
        // m_watches goes along because the exception may still have a timer set.
        m_activities.removeException(timed->getItemName(), eventDef, m_watches);
    }
}

bool WKActivityExceptionEventGenerator::passedFilter(const Ref<WKEvent>& event) {
    const Ref<WKEventDef> definition = event != nullptr ? event->getEventDef() : Ref<WKEventDef>();
    // Events of other generators, and those readActivityEvent cannot read, pass untouched; what
    // follows is for watchedType alone.
    if (definition == nullptr || definition->getGeneratorType() != m_kind.watchedType) {
        return true;
    }
    std::string activity;
    int type = 0;
    if (!readActivityEvent(event.get(), activity, type)) {
        return true;
    }
    // Keeps its true when applyEvent throws, so the event is still published.
    bool answer = true;
    try {
        answer = applyEvent(event, activity, type);
    } catch (const WKException& e) {
        // A timer that cannot be set must not cost the flow its event: the
        // activity goes on unwatched.
        e.log();
        logMessage(m_kind.className, 3, "%s::passedFilter: the exceptions of <%s> are not watched",
                   m_kind.className, activity.c_str());
    }
    logMessage(m_kind.className, 10, "%s::passedFilter: publish %s", m_kind.className,
               answer ? "Yes" : "No");
    return answer;
}

// Returns whether the event itself may be published. A NEW starts the run in the record and sets a
// timer for each timed exception; an END compares the run's length with each limit and raises what
// applies. For an activity without a record the filters' answer stands.
bool WKActivityExceptionEventGenerator::applyEvent(const Ref<WKEvent>& event,
                                                   const std::string& activity, int type) {
    if (event == nullptr) {
        return true;
    }
    // The handler manager judges the event itself first.
    bool answer = passedFilters(event);
    // Filled under the lock and published after it, so that publishCollected is not called while
    // m_mutex is held.
    std::list<Ref<WKEvent>> queued;
    std::string run;
    {
        MutexGuard guard(m_mutex);
        Ref<WKActivityExceptionInfo> info = m_activities.find(activity, nullptr);
        if (info == nullptr) {
            return answer;
        }
        // The event's own time, not the clock: a replayed event then gives the same run length as
        // when it first came.
        const WKDateTime stamp = event->getTime();
        // The end of a run that had ended already, or one the event log
        // replays, is read again: its exceptions went out when it came.
        const bool readAgain =
            type == WKJobDepConstants::END && (info->m_ended || event->isReplayed());
        // Has to follow readAgain, which looks at m_ended as the previous event left it; set
        // earlier, each END would look like a repeated one.
        if (type == WKJobDepConstants::END) {
            info->m_ended = true;
        } else if (type == WKJobDepConstants::NEW) {
            // On false the NEW sets no timer, and the start time and flags below keep their
            // values.
            if (!noteActivityNew(*info, *event)) {
                return answer;
            }
            // Only a run that has ended clears the Overrun flag. A NEW while the run is still open
            // moves the start time and renews the timers, but an Overrun already out stays noted.
            if (info->m_ended) {
                // A rerun: the new run is watched as afresh.
                info->m_ended = false;
                info->m_overrunPublished = false;
            }
            info->m_started = true;
            info->m_startTime = stamp;
        } else {
            logMessage(m_kind.className, 10, "%s::applyEvent: unknown event type, ignoring",
                       m_kind.className);
            return answer;
        }
        // A NEW or an END closes every Misschedule window of the activity.
        std::list<Ref<WKEventDef>> windows;
        // The list holds the dependency times watched since registerActivity as well as the
        // Misschedule timers that timeEventArrived puts in their place, so both kinds of watch end
        // here.
        windows.swap(info->m_misscheduleEvents);
        for (const Ref<WKEventDef>& window : windows) {
            if (window != nullptr) {
                m_watches.remove(window, activity);
            }
        }
        // Seconds from the run's start to this event. For a NEW it is 0, since m_startTime has
        // just been set to the same stamp, and the NEW branch does not use it.
        const double lived = WKDateTime::difference(stamp, info->m_startTime);
        for (auto& entry : info->m_timedExceptions) {
            WKJobExceptionInfo::TimedException& timed = entry.second;
            // A static_cast is enough: registerEvent stores a definition only after
            // timedDefinition has found it to be of this class.
            const auto* exception =
                static_cast<const WKExceptionEventDefBase*>(timed.m_exceptionDef.get());
            const int minutes = WKFlowExceptionText::minutesOf(exception->getDuration());
            const bool overrun = exception->getExceptionType() == WKFlowExceptionType::Overrun;
            if (type == WKJobDepConstants::NEW) {
                // The timer of the run before is of no use any more.
                if (timed.m_timer != nullptr) {
                    m_watches.remove(timed.m_timer, activity);
                }
                // The role decides what timeEventArrived does when the timer fires: an
                // OverrunTimer can publish, an UnderrunTimer has no effect there.
                timed.m_timer = setExceptionTimer(
                    stamp, minutes, activity,
                    overrun ? WKTimeEventRole::OverrunTimer : WKTimeEventRole::UnderrunTimer);
                logMessage(m_kind.className, 10, "%s::applyEvent: timer <%s>", m_kind.className,
                           textOf(timed.m_timer).c_str());
            } else if (overrun) {
                // Catches a run that passed its limit before the timer reported it, which can
                // happen because the timer may be set a minute late. With a limit of 10 minutes,
                // an END after 601 seconds raises Overrun, one after 600 does not. The flag
                // belongs to the activity, not to the definition, so an Overrun already out, from
                // the timer or from an earlier entry of this loop, stops further ones here.
                if (info->m_started && !info->m_overrunPublished && lived > minutes * 60.0) {
                    queued.push_back(new WKFlowExceptionEvent(timed.m_exceptionDef));
                    info->m_overrunPublished = true;
                    if (info->noteRaised(*queued.back(), entry.first, readAgain, isRecovering(),
                                         m_kind.className, "applyEvent", activity)) {
                        hold(activity, timed.m_exceptionDef, queued.back()->getTime(), info->m_run,
                             true);
                    }
                }
            } else if (info->m_started && lived < minutes * 60.0) {
                // Reached only when the run was strictly shorter than the limit: with 10 minutes,
                // 599 seconds raise Underrun and 600 do not. The test of m_started keeps an END
                // whose NEW was not seen from being measured at all.
                Ref<WKEvent> underrun = new WKFlowExceptionEvent(timed.m_exceptionDef);
                // Carries the time of the END that decided it, not the moment this object was
                // made.
                underrun->setTime(stamp);
                if (info->noteRaised(*underrun, entry.first, readAgain, isRecovering(),
                                     m_kind.className, "applyEvent", activity)) {
                    hold(activity, timed.m_exceptionDef, stamp, info->m_run, true);
                }
                queued.push_back(underrun);
                // An Underrun timer that fired later would have no effect, so its watch is
                // dropped. An Overrun timer stays set after an END; if it fires before a rerun,
                // timeEventArrived finds m_ended and publishes nothing.
                if (timed.m_timer != nullptr) {
                    m_watches.remove(timed.m_timer, activity);
                    timed.m_timer = nullptr;
                }
            }
        }
        // Kinds with onePending publish one exception per event: of three queued, the first two
        // are dropped and the last stays.
        if (m_kind.onePending && queued.size() > 1) {
            queued.erase(queued.begin(), std::prev(queued.end()));
        }
        // Copied out because publishing happens after the lock is released, when another event may
        // already have changed the record.
        run = info->m_run;
        m_activities.removeIfNoExceptions(activity);
    }
    for (const Ref<WKEvent>& exception : queued) {
        logMessage(m_kind.className, 7, "%s::applyEvent: publishing <%s>", m_kind.className,
                   textOf(exception->getEventDef()).c_str());
        // With onePending the exception's verdict replaces the event's own, so an event its
        // filters refused still goes out if the exception passed. Otherwise the verdicts add up,
        // and one refusal is enough to make the answer false.
        const bool passed = publishCollected({exception}, run);
        if (m_kind.onePending) {
            answer = passed;
        } else if (!passed) {
            answer = false;
        }
    }
    return answer;
}

void WKActivityExceptionEventGenerator::registerActivity(const std::string& activity,
                                                         const WKEventStateList* dependencies,
                                                         const std::string& combineType) {
    static const char* const kFn = "registerActivity";
    logMessage(m_kind.className, 10, "%s::%s: entered <%s>", m_kind.className, kFn,
               activity.c_str());
    MutexGuard guard(m_mutex);
    if (dependencies == nullptr) {
        return;
    }
    // A link node keeps one subscription, ended with its last activity.
    const std::list<Ref<WKEventDef>> times =
        noteLinkedDependencies(*dependencies, activity, m_links, [this](const std::string& job) {
            Ref<WKEventDef> misschedule = linkMisschedule(job);
            const std::string key = textOf(misschedule);
            // If activities A and B wait for the same node, A's registration subscribes; B's finds
            // the key and subscribes to nothing new.
            if (m_linkSubscriptions.find(key) == m_linkSubscriptions.end()) {
                m_linkSubscriptions[key] =
                    WKFlowUtils::registerAndSubscribe(misschedule, Ref<WKSubscriber>(this));
            }
        });
    // Comes after the link nodes are noted, so those count under every combine type. Times are
    // watched only when all dependencies are needed; otherwise a time that has passed does not
    // show that the activity is late.
    if (times.empty() || !WKEventsDefListType::needsAll(combineType)) {
        return;
    }
    // The role DependentTime makes timeEventArrived open a Misschedule window when the time comes,
    // instead of publishing at once.
    for (const Ref<WKEventDef>& time : times) {
        m_activities.addMisscheduleEvent(
            activity, m_watches.watch(time, activity, WKTimeEventRole::DependentTime));
    }
}

void WKActivityExceptionEventGenerator::unregisterActivity(const std::string& activity) {
    static const char* const kFn = "unregisterActivity";
    MutexGuard guard(m_mutex);
    logMessage(m_kind.className, 10, "%s::%s: <%s> of %d activities", m_kind.className, kFn,
               activity.c_str(), static_cast<int>(m_activities.size()));
    // Every pair of the activity goes, and with the last pair of a link
    // node its subscription, whether or not the activity has a record.
    for (const std::string& job : m_links.removeItem(activity)) {
        // Another activity still waits for this node, so its subscription has to stay.
        if (m_links.hasItems(job)) {
            continue;
        }
        Ref<WKEventDef> misschedule = linkMisschedule(job);
        auto subscription = m_linkSubscriptions.find(textOf(misschedule));
        // Stays 0 when no subscription is recorded; the call below is made in either case.
        const int id = subscription != m_linkSubscriptions.end() ? subscription->second : 0;
        if (subscription != m_linkSubscriptions.end()) {
            m_linkSubscriptions.erase(subscription);
        }
        WKFlowUtils::unregisterAndUnsubscribe(misschedule, id);
    }
    Ref<WKActivityExceptionInfo> info = m_activities.find(activity, kFn);
    if (info == nullptr) {
        return;
    }
    std::list<Ref<WKEventDef>> windows;
    windows.swap(info->m_misscheduleEvents);
    for (const Ref<WKEventDef>& window : windows) {
        if (window != nullptr) {
            m_watches.remove(window, activity);
        }
    }
    for (auto& entry : info->m_timedExceptions) {
        if (entry.second.m_timer != nullptr) {
            m_watches.remove(entry.second.m_timer, activity);
            entry.second.m_timer = nullptr;
        }
    }
    // With windows and timed exceptions both emptied, removeIfNoExceptions can drop the record.
    // The exception definitions go with it, so an activity that comes back needs them registered
    // again.
    info->m_timedExceptions.clear();
    m_activities.removeIfNoExceptions(activity);
}

// The duration, in seconds, becomes the length of the Misschedule window if the event turns out to
// be a dependency time.
void WKActivityExceptionEventGenerator::processTimeEvent(WKCalendarEvent* event) {
    timeEventArrived(Ref<WKEvent>(event), event->getTimeInstance().getDuration());
}

void WKActivityExceptionEventGenerator::timeEventArrived(const Ref<WKEvent>& timeEvent,
                                                         long windowSeconds) {
    static const char* const kFn = "processTimeEvent";
    if (timeEvent == nullptr) {
        return;
    }
    const std::string text = textOf(timeEvent->getEventDef());
    Ref<WKEvent> overrun;
    std::string run;
    {
        MutexGuard guard(m_mutex);
        // Watches are found by the definition's text. None may be left when a NEW, an END or an
        // unregistration removed it while the event was on its way.
        Ref<WKTimeExceptionInfo> watch = m_watches.find(text);
        if (watch == nullptr) {
            logMessage(m_kind.className, 7, "%s::%s: unknown time event, ignoring <%s>",
                       m_kind.className, kFn, text.c_str());
            return;
        }
        // Both are copies: the cases below set timers and the end of the block removes the watch,
        // which changes m_watches while the names are still in use.
        const Ref<WKEventDef> watched = watch->m_timeEventDef;
        const std::map<std::string, WKTimeEventRole> names = watch->m_jobs;
        if (isTimerOfRunBefore(*timeEvent, text, names)) {
            return;
        }
        // One time event can serve several activities, each in its own role, so each name is
        // handled by itself.
        for (const auto& entry : names) {
            const std::string& name = entry.first;
            switch (entry.second) {
                // The awaited time has come, and the activity now has the length of the window to
                // start. A time event at 09:00 with 300 seconds sets a Misschedule timer of 5
                // minutes; the division drops leftover seconds, so 330 give 5 as well. A NEW or
                // END in between removes that timer.
                case WKTimeEventRole::DependentTime: {
                    // The window is entered before the dependency leaves, so
                    // the activity's record outlives the exchange.
                    Ref<WKEventDef> window = setExceptionTimer(
                        timeEvent->getTime(), static_cast<int>(windowSeconds / 60), name,
                        WKTimeEventRole::MisscheduleTimer);
                    m_activities.addMisscheduleEvent(name, window);
                    m_activities.removeMisscheduleEvent(name, watched);
                    break;
                }
                // A timer still watched for this activity means that neither NEW nor END came in
                // time, as applyEvent removes the watch on either.
                case WKTimeEventRole::MisscheduleTimer:
                    logMessage(m_kind.className, 7, "%s::%s: Publishing MISSCHEDULE of <%s>",
                               m_kind.className, kFn, name.c_str());
                    publishMisschedule(name, timeEvent->getTime());
                    m_activities.removeMisscheduleEvent(name, watched);
                    break;
                // The first test that applies decides. Only an activity that has not ended, with a
                // known exception not yet published and outside recovery, gets its Overrun now.
                case WKTimeEventRole::OverrunTimer: {
                    Ref<WKActivityExceptionInfo> info = m_activities.find(name, nullptr);
                    if (info == nullptr) {
                        logMessage(m_kind.className, 7, "%s::%s: activity not found <%s>",
                                   m_kind.className, kFn, name.c_str());
                    } else if (info->m_ended) {
                        logMessage(m_kind.className, 7, "%s::%s: already complete <%s>",
                                   m_kind.className, kFn, name.c_str());
                    } else if (Ref<WKEventDef> exception =
                                   m_activities.getExceptionByTime(name, watched);
                               exception == nullptr) {
                        logMessage(m_kind.className, 7, "%s::%s: not found! <%s>", m_kind.className,
                                   kFn, name.c_str());
                    } else if (info->isPublished(textOf(exception))) {
                        // Published before the daemon stopped; the timer was
                        // set again from the run's start.
                        info->m_overrunPublished = true;
                        logMessage(m_kind.className, 7,
                                   "%s::%s: Overrun of <%s> was published for its run",
                                   m_kind.className, kFn, name.c_str());
                    } else if (isRecovering()) {
                        // The event log tells, once replayed, whether it went
                        // out before the stop.
                        info->m_overrunPublished = true;
                        // With the flag set just before, an END replayed meanwhile raises no
                        // Overrun of its own; the held one stands for the run.
                        hold(name, exception, timeEvent->getTime(), info->m_run);
                    } else {
                        overrun = new WKFlowExceptionEvent(exception);
                        overrun->setTime(timeEvent->getTime());
                        // Marked under the lock, before the event goes out: an END handled by
                        // another thread in between sees the flag and raises no second Overrun.
                        info->m_overrunPublished = true;
                        info->markPublished(textOf(exception));
                        run = info->m_run;
                    }
                    break;
                }
                case WKTimeEventRole::UnderrunTimer:
                    // The Underrun is decided at the END.
                    break;
            }
        }
        m_watches.remove(watched, "");
    }
    // Sent after the lock is released, like the exceptions of applyEvent, with the run noted while
    // the record was locked.
    if (overrun != nullptr) {
        (void)filterAndPublish(overrun, run);
    }
    logMessage(m_kind.className, 10, "%s::%s: finished", m_kind.className, kFn);
}

void WKActivityExceptionEventGenerator::processJobException(WKJobExceptionEvent* event) {
    if (event == nullptr || event->getEventDef() == nullptr) {
        return;
    }
    const std::string job = event->getEventDef()->getItemName();
    MutexGuard guard(m_mutex);
    // The exception type is not tested, because registerActivity subscribes to Misschedule
    // definitions alone. A node that three activities wait for yields three Misschedule events,
    // each with the time of the job's event.
    for (const std::string& activity : m_links.itemsOf(job)) {
        logMessage(m_kind.className, 7, "%s::processJobException: Misschedule of <%s> by <%s>",
                   m_kind.className, activity.c_str(), job.c_str());
        publishMisschedule(activity, event->getTime());
    }
}

// Makes its own definition for the activity, which is why Misschedule works without a registered
// one. Both callers hold m_mutex while this publishes.
void WKActivityExceptionEventGenerator::publishMisschedule(const std::string& activity,
                                                           const WKDateTime& stamp) {
    Ref<WKEvent> event = new WKFlowExceptionEvent(Ref<WKEventDef>(
        new WKFlowExceptionEventDef(activity, WKFlowExceptionType::Misschedule, "")));
    event->setTime(stamp);
    publish(event);
}

// Gives the record out as a WKJobExceptionInfo, null when the activity has none. Takes no lock
// itself.
Ref<WKJobExceptionInfo> WKActivityExceptionEventGenerator::timedRecord(const std::string& item) {
    return m_activities.find(item, nullptr);
}

void WKActivityExceptionEventGenerator::forEachTimedRecord(
    const std::function<void(WKJobExceptionInfo&)>& visit) {
    // The lambda drops the name, as visit takes the record alone. Like timedRecord, this takes no
    // lock.
    m_activities.forEach([&](const std::string&, WKJobExceptionInfo& info) { visit(info); });
}

// The class has to match the one applyEvent and timeEventArrived create, so that routing by exact
// class finds the same handlers.
Ref<WKEvent> WKActivityExceptionEventGenerator::makeException(
    const Ref<WKEventDef>& definition) const {
    return new WKFlowExceptionEvent(definition);
}

// The number is a snapshot and can be out of date as soon as the lock is released; the same holds
// for the two counts below.
size_t WKActivityExceptionEventGenerator::activityCount() {
    MutexGuard guard(m_mutex);
    return m_activities.size();
}

size_t WKActivityExceptionEventGenerator::watchedTimeEventCount() {
    MutexGuard guard(m_mutex);
    return m_watches.size();
}

size_t WKActivityExceptionEventGenerator::linkCount() {
    MutexGuard guard(m_mutex);
    return m_links.size();
}

Ref<WKEventDef> WKActivityExceptionEventGenerator::setExceptionTimer(const WKDateTime& base,
                                                                     int minutes,
                                                                     const std::string& name,
                                                                     WKTimeEventRole role) {
    // With a limit of 10 and a run from 10:00:30, the limit is reached at 10:10:30, but the minute
    // 10:10 begins 30 seconds earlier; 11 minutes lead to 10:11. Only this local copy grows, so
    // the test at the END still uses 10. The other roles keep their minutes.
    if (role == WKTimeEventRole::OverrunTimer && m_kind.overrunExtraMinute) {
        // Never before the limit: the timer's minute may begin up to 59 s
        // before base + minutes.
        ++minutes;
    }
    return m_watches.setTimer(base, minutes, name, role);
}
