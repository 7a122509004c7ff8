// The job exception generator: its definition texts, its registrations, the
// failed starts it counts, and the Overrun, Underrun and Misschedule it
// times; and the timers it times them with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JobExceptionTestSupport.h"
#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarException.h"
#include "calendar/WKCalendarGenerator.h"
#include "calendar/WKCalendarStorageBase.h"
#include "calendar/WKTimeEventManager.h"
#include "common/WKCfgMgr.h"
#include "common/WKDateTime.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKExceptionType.h"
#include "event/WKFlowExceptionEventDef.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEventDef.h"
#include "exception/WKTimer.h"
#include "exception/WKTimerCalendars.h"
#include "instance/WKEventState.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "support/TestClock.h"

namespace {

using exctest::at;
using Strings = std::vector<std::string>;

std::string textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    definition->getDefinition(text);
    return text;
}

class JobExceptions : public exctest::JobExceptionTest {
  protected:
    // Registers the job's Overrun or Underrun definition of the text.
    Ref<WKEventDef> watch(const std::string& text) {
        Ref<WKEventDef> definition = m_exceptions->parseEvent(text);
        m_exceptions->registerEvent(definition);
        return definition;
    }
};

// The timers as the daemon has them: internal calendars in the real calendar
// cache, their time events registered with the calendar generator and
// published by the time-event manager's passes on a settable clock.
class RealTimers : public JobExceptions {
  protected:
    RealTimers() : m_clock(at(12, 0, 30)) {
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
        // The time-event manager publishes between snapshots.
        WKSnapshotService::init();
        m_generator = new WKCalendarGenerator();
        WKEventGeneratorBase::registerEventGenerator(WKTimer::kTimeEventType, m_generator);
        WKTimer::setCalendars(std::make_shared<WKTimerCalendars>());
    }
    ~RealTimers() override {
        WKTimer::setCalendars(nullptr);
        WKEventGeneratorBase::registerEventGenerator(WKTimer::kTimeEventType, m_times);
        m_generator->cleanup();
        m_generator = nullptr;
        WKCalendarCache::cleanup();
        WKCalendarStorageBase::cleanup();
        WKSnapshotService::cleanup();
    }
    // A pass of the time-event manager at the time.
    void passAt(time_t when) {
        m_clock.set(when);
        WKTimeEventManager::getTimeEventManager()->runPass();
    }
    static size_t cached() { return WKCalendarCache::getCalendarCache()->size(); }

    TempDir m_work;
    TestClock m_clock;
    Ref<WKCalendarGenerator> m_generator;
};

TEST_F(JobExceptions, TimerIsAOneDayCalendarWithATimeEventAtTheExpiryMinute) {
    WKTimer* timers = WKTimer::getTimer();
    // 31 December 2026 23:59:30 and one minute: the next year's first minute.
    const WKDateTime base(1798761570);
    Ref<WKEventDef> first = timers->setTimer(base, 1);
    Ref<WKEventDef> second = timers->setTimer(base, 1);
    const std::string n = textOf(first).substr(7, textOf(first).find(':') - 7);
    const std::string next = std::to_string(std::stoi(n) + 1);
    EXPECT_EQ(textOf(first), "WKTimer" + n + ":00:00%15@internalwktimer");
    EXPECT_EQ(textOf(second), "WKTimer" + next + ":00:00%15@internalwktimer");
    EXPECT_EQ(first->getGeneratorType(), "CalendarTime_v1");
    EXPECT_EQ(m_calendars->held(), (std::map<std::string, std::string>{
                                       {"WKTimer" + n + "@internalwktimer", "(2027/01/01)"},
                                       {"WKTimer" + next + "@internalwktimer", "(2027/01/01)"}}));
    EXPECT_EQ(WKTimer::getInternalCalName(textOf(first)), "WKTimer" + n + "@internalwktimer");
    for (const char* plain : {"WKTimer7", "daily@ann", "a:b"}) {
        EXPECT_EQ(WKTimer::getInternalCalName(plain), plain);
    }

    // Minutes far beyond 32 bits of seconds still lie ahead.
    (void)timers->setTimer(base, 40000000);
    bool found2103 = false;
    for (const auto& entry : m_calendars->held()) {
        found2103 = found2103 || entry.second == "(2103/01/20)";
    }
    EXPECT_TRUE(found2103);

    // Only a time event's calendar goes; the others are logged.
    const size_t held = m_calendars->held().size();
    timers->unsetTimer(Ref<WKEventDef>());
    timers->unsetTimer(new WKJobEventDef("12:u:f:j", WKJobEventDef::Done, "vyr"));
    EXPECT_EQ(m_calendars->held().size(), held);
    EXPECT_TRUE(m_log.has(10, "WKTimer::unsetTimer: event not time event"));
    timers->unsetTimer(first);
    EXPECT_EQ(m_calendars->held().count("WKTimer" + n + "@internalwktimer"), 0u);

    m_calendars->refuse = true;
    EXPECT_EQ(insttest::thrownCode<WKCalendarException>([&] { timers->setTimer(base, 1); }), 18057);
    WKTimer::setCalendars(nullptr);
    EXPECT_EQ(insttest::thrownCode<WKCalendarException>([&] { timers->setTimer(base, 1); }), 18056);
    timers->unsetTimer(second);
    EXPECT_TRUE(m_log.has(3, "WKTimer::unsetTimer: " + WKI18NMsg(26194, 3).getText()));
}

TEST_F(JobExceptions, DefinitionTextsParseToTheirTypesOrAreRefused) {
    struct Case {
        const char* text;
        int code;  // the refusal; 0 when read
        int type = 0;
        const char* item = "";
        const char* duration = "";
    };
    const Case cases[] = {
        {"Overrun,1234:load,30", 0, WKExceptionType::Overrun, "1234:load", "30"},
        {"Underrun,1234:load,30min", 0, WKExceptionType::Underrun, "1234:load", "30min"},
        {"Misschedule,1234:load", 0, WKExceptionType::Misschedule, "1234:load", ""},
        {"StartFailed,1234:a,b", 0, WKExceptionType::StartFailed, "1234:a,b", ""},
        {"CannotRun,", 0, WKExceptionType::CannotRun, "", ""},
        {"Overrun,1234:load,0", 18},
        {"Overrun,1234:load,-5", 18},
        {"Overrun,1234:load", 18},
        {"Overrun,1234:load,", 18},
        {"overrun,1234:load,30", 18},
        {"Overrun", 18},
        {"", 18},
    };
    for (const Case& c : cases) {
        Ref<WKEventDef> parsed;
        const int code = insttest::thrownCode<WKCommonException>(
            [&] { parsed = m_exceptions->parseEvent(c.text); });
        ASSERT_EQ(code, c.code) << c.text;
        if (code != 0) {
            continue;
        }
        const auto* definition = dynamic_cast<const WKJobExceptionEventDef*>(parsed.get());
        ASSERT_NE(definition, nullptr) << c.text;
        EXPECT_EQ(definition->getExceptionType(), c.type) << c.text;
        EXPECT_EQ(definition->getItemName(), c.item) << c.text;
        EXPECT_EQ(definition->getDuration(), c.duration) << c.text;
        EXPECT_EQ(definition->getGeneratorType(), "job_except");
        // Printed, it reads back equal.
        Ref<WKEventDef> again = m_exceptions->parseEvent(textOf(parsed));
        EXPECT_TRUE(again->equals(parsed.get())) << c.text;
    }
    EXPECT_TRUE(m_log.has(
        3, "WKJobExceptionEventGenerator::parseEvent(): " + WKI18NMsg(26117, 3).getText()));
    EXPECT_TRUE(m_log.has(
        3, "WKJobExceptionEventGenerator::parseEvent(): " + WKI18NMsg(26178, 3).getText()));

    // Another generator's definition is refused with both types named.
    Ref<WKEventDef> flow(new WKFlowExceptionEventDef("12:f", 2, "5"));
    try {
        m_exceptions->registerEvent(flow);
        ADD_FAILURE() << "a flow_except definition was taken";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 20);
        EXPECT_EQ(e.getParameters(), (Strings{"flow_except", "job_except"}));
    }
    EXPECT_EQ(insttest::thrownCode<WKCommonException>([&] { m_exceptions->unregisterEvent(flow); }),
              20);
    EXPECT_EQ(insttest::thrownCode<WKCommonException>([&] {
                  m_exceptions->registerEvent(new WKJobExceptionEventDef("12:u:f:j", 9, ""));
              }),
              18);
}

TEST_F(JobExceptions, OnlyTimedExceptionsAreKeptAndOneEntryPerText) {
    m_exceptions->registerEvent(m_exceptions->parseEvent("Misschedule,12:u:f:j"));
    m_exceptions->registerEvent(m_exceptions->parseEvent("CannotRun,12:u:f:j"));
    EXPECT_EQ(m_exceptions->watchedJobCount(), 0u);
    Ref<WKEventDef> overrun = watch("Overrun,12:u:f:j,10");
    (void)watch("Overrun,12:u:f:j,10");
    EXPECT_EQ(m_exceptions->watchedJobCount(), 1u);
    // Armed once per New, so one entry arms one timer.
    EXPECT_TRUE(show("12:u:f:j", WKJobEventDef::New, at(12, 0, 0)));
    EXPECT_EQ(m_calendars->held().size(), 1u);
    // A different object of the same text unregisters it, timer and all.
    m_exceptions->unregisterEvent(m_exceptions->parseEvent(textOf(overrun)));
    EXPECT_EQ(m_exceptions->watchedJobCount(), 0u);
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 0u);
    EXPECT_TRUE(m_calendars->held().empty());
    EXPECT_EQ(m_times->registeredTotal(), 0);
}

TEST_F(JobExceptions, FailedStartsCountAgainstTheRetryLimit) {
    // Each setting on a job of its own; the first with the key unset.
    struct Case {
        const char* setting;  // nullptr: unset
        int failures;
        Strings published;  // of the whole series
        std::vector<bool> answers;
    };
    std::vector<bool> twentyOne(19, true);
    twentyOne.push_back(false);
    twentyOne.push_back(false);
    Strings unsetEvents(19, "StartFailed");
    unsetEvents.push_back("CannotRun");
    unsetEvents.push_back("StartFailed");
    const Case cases[] = {
        {nullptr, 21, unsetEvents, twentyOne},
        {"1", 2, {"CannotRun", "StartFailed"}, {false, false}},
        {"-3", 21, unsetEvents, twentyOne},
        {"0", 2, {}, {false, false}},
        {"abc", 2, {}, {false, false}},
    };
    Ref<WKFlowInstance> flow = instance("12:f");
    int number = 0;
    for (const Case& c : cases) {
        if (c.setting != nullptr) {
            WKCfgMgr::getCfgMgr()->setParam("QN_START_RETRY", c.setting);
        }
        const std::string key = "j" + std::to_string(++number);
        Ref<WKJobInstance> job = addJob(flow, key);
        std::vector<bool> answers;
        for (int i = 0; i < c.failures; ++i) {
            answers.push_back(m_exceptions->startFailedExcepiton(job, 0));
        }
        EXPECT_EQ(answers, c.answers) << (c.setting ? c.setting : "unset");
        Strings kinds;
        for (const std::string& event : published()) {
            if (event.find("," + job->getName() + "@") != std::string::npos) {
                kinds.push_back(event.substr(0, event.find(',')));
            }
        }
        EXPECT_EQ(kinds, c.published) << (c.setting ? c.setting : "unset");
    }
    // The agents' CannotRun goes out at once, asking no filter.
    Ref<WKJobInstance> gone = addJob(flow, "gone");
    m_exceptions->cannotRunException(gone, 0);
    const std::string last = published().back();
    EXPECT_EQ(last.substr(0, last.find('@')), "CannotRun," + gone->getName());
    EXPECT_TRUE(m_filter.asked().empty());
}

TEST_F(JobExceptions, OverrunAndUnderrunAgainstTheJobsStartAndEnd) {
    // Every case on a job of its own, started at 12:00:30 or 12:00:00.
    struct Case {
        const char* exception;
        time_t start;
        time_t end;  // 0: no end before the timer
        Strings published;
    };
    const time_t timerStamp = at(12, 11, 0);
    const Case cases[] = {
        // The Overrun timer comes at 12:11, never before the limit; the End
        // after it publishes nothing more.
        {"Overrun,12:f:a,10",
         at(12, 0, 30),
         0,
         {"Overrun,12:f:a,10@" + std::to_string(timerStamp)}},
        {"Overrun,12:f:b,10", at(12, 0, 30), at(12, 10, 31), {"Overrun,12:f:b,10@<end>"}},
        {"Overrun,12:f:c,10", at(12, 0, 30), at(12, 10, 30), {}},
        {"Underrun,12:f:d,10",
         at(12, 0, 0),
         at(12, 9, 59),
         {"Underrun,12:f:d,10@" + std::to_string(at(12, 9, 59))}},
        {"Underrun,12:f:e,10", at(12, 0, 0), at(12, 10, 0), {}},
    };
    for (const Case& c : cases) {
        m_calendars = std::make_shared<wktest::TimerCalendars>();
        WKTimer::setCalendars(m_calendars);
        Ref<WKEventDef> definition = watch(c.exception);
        const std::string job = definition->getItemName();
        const size_t before = published().size();
        EXPECT_TRUE(show(job, WKJobEventDef::New, c.start)) << c.exception;
        ASSERT_EQ(m_calendars->held().size(), 1u) << c.exception;
        const bool overrun = std::string(c.exception).rfind("Overrun", 0) == 0;
        // Overrun at the limit's next minute, Underrun at the limit's own.
        Ref<WKEventDef> timer = m_calendars->timer(overrun ? ":12:11%15" : ":12:10%15");
        ASSERT_NE(timer, nullptr) << c.exception;
        EXPECT_EQ(m_calendars->held().begin()->second, "(2026/06/01)");
        if (c.end == 0) {
            fire(timer, timerStamp);
            EXPECT_TRUE(show(job, WKJobEventDef::End, at(12, 20, 0)));
        } else {
            EXPECT_TRUE(show(job, WKJobEventDef::End, c.end)) << c.exception;
            // A timer that still comes finds nothing to do.
            fire(timer, timerStamp);
        }
        Strings events = published();
        events.erase(events.begin(), events.begin() + static_cast<long>(before));
        for (std::string& event : events) {
            if (job == "12:f:b") {
                event = event.substr(0, event.find('@')) + "@<end>";
            }
        }
        EXPECT_EQ(events, c.published) << c.exception;
        // Every timer's calendar is gone and nothing is watched any more.
        EXPECT_TRUE(m_calendars->held().empty()) << c.exception;
        EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 0u) << c.exception;
    }
    EXPECT_EQ(m_times->registeredTotal(), 0);
}

TEST_F(JobExceptions, ASecondNewLeavesTheFirstTimerStale) {
    (void)watch("Overrun,12:f:j,10");
    EXPECT_TRUE(show("12:f:j", WKJobEventDef::New, at(12, 0, 30)));
    EXPECT_TRUE(show("12:f:j", WKJobEventDef::New, at(12, 5, 0)));
    Ref<WKEventDef> stale = m_calendars->timer(":12:11%15");
    Ref<WKEventDef> current = m_calendars->timer(":12:16%15");
    ASSERT_NE(stale, nullptr);
    ASSERT_NE(current, nullptr);
    fire(stale, at(12, 11, 0));
    EXPECT_TRUE(published().empty());
    EXPECT_TRUE(m_log.has(4, "WKJobExceptionEventGenerator::processTimeEvent(): " +
                                 (WKI18NMsg(26133, 4) << "12:f:j").getText()));
    fire(current, at(12, 16, 0));
    EXPECT_EQ(published(), (Strings{"Overrun,12:f:j,10@" + std::to_string(at(12, 16, 0))}));
    EXPECT_TRUE(m_calendars->held().empty());
    // The handler manager was asked about the Overrun too.
    EXPECT_EQ(m_filter.asked().back(), "job_except:Overrun,12:f:j,10");
}

TEST_F(JobExceptions, TheHandlerManagerCanHoldBackAJobEvent) {
    (void)watch("Underrun,12:f:j,10");
    EXPECT_TRUE(show("12:f:j", WKJobEventDef::New, at(12, 0, 0)));
    m_filter.answer = false;
    // Refused, the End is held back; the Underrun is published all the same.
    EXPECT_FALSE(show("12:f:j", WKJobEventDef::End, at(12, 1, 0)));
    EXPECT_EQ(published(), (Strings{"Underrun,12:f:j,10@" + std::to_string(at(12, 1, 0))}));
    // Events of other generators pass unread, also when the job is watched.
    Ref<WKEvent> local(new WKJobEvent("12:f:j", WKJobEventDef::End, "local"));
    const size_t asked = m_filter.asked().size();
    EXPECT_TRUE(m_exceptions->passedFilter(local));
    EXPECT_EQ(m_filter.asked().size(), asked);
}

TEST_F(JobExceptions, MisscheduleOfAJobWaitingForACalendarTimeAndItsLinkDependents) {
    // Y waits for 08:00 with a 30-minute window and for another job; X1 and
    // X2 depend on Y through links.
    WKEventStateList y;
    y.emplace_back(calendarTime("morning:8:0%30@u"));
    y.emplace_back(Ref<WKEventDef>(new WKJobEventDef("12:f:w", WKJobEventDef::Done, "vyr")));
    WKEventStateList link;
    link.emplace_back(Ref<WKEventDef>(new WKJobEventDef("12:f:Y", WKJobEventDef::Done, "link")));
    m_exceptions->registerJob("12:f:X1", &link, "And");
    m_exceptions->registerJob("12:f:X2", &link, "And");
    m_exceptions->registerJob("12:f:Y", &y, "And");
    EXPECT_EQ(m_times->registered("morning:8:0%30@u"), 1);

    // 08:00: the window opens as a timer for 08:30; the calendar watch ends.
    fire(y.front().m_eventDef, at(8, 0, 0), 1800);
    EXPECT_EQ(m_times->registered("morning:8:0%30@u"), 0);
    Ref<WKEventDef> window = m_calendars->timer(":08:30%15");
    ASSERT_NE(window, nullptr);
    fire(window, at(8, 30, 0));
    const std::string stamp = "@" + std::to_string(at(8, 30, 0));
    EXPECT_EQ(published(), (Strings{"Misschedule,12:f:X1" + stamp, "Misschedule,12:f:X2" + stamp,
                                    "Misschedule,12:f:Y" + stamp}));
    EXPECT_TRUE(m_calendars->held().empty());
    EXPECT_EQ(m_exceptions->watchedJobCount(), 0u);
    EXPECT_TRUE(m_filter.asked().empty()) << "Misschedule asks no filter";
}

TEST_F(JobExceptions, ANewInTheWindowEndsTheMisscheduleWatch) {
    WKEventStateList deps;
    deps.emplace_back(calendarTime("morning:8:0%30@u"));
    m_exceptions->registerJob("12:f:j", &deps, "And");
    fire(deps.front().m_eventDef, at(8, 0, 0), 1800);
    Ref<WKEventDef> window = m_calendars->timer(":08:30%15");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(show("12:f:j", WKJobEventDef::New, at(8, 10, 0)));
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 0u);
    EXPECT_TRUE(m_calendars->held().empty());
    // Should the time event still come, it is unknown by now.
    fire(window, at(8, 30, 0));
    EXPECT_TRUE(published().empty());
    EXPECT_TRUE(m_log.has(7,
                          "WKJobExceptionEventGenerator::processTimeEvent: unknown time event, "
                          "ignoring <" +
                              textOf(window) + ">"));
}

TEST_F(JobExceptions, CalendarWatchesAreSharedAndOnlyForAnd) {
    WKEventStateList either;
    either.emplace_back(calendarTime("morning:8:0%30@u"));
    m_exceptions->registerJob("12:f:or", &either, "Or");
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 0u);
    EXPECT_EQ(m_times->registeredTotal(), 0);

    // Three jobs on one time, each with its own definition object.
    std::vector<WKEventStateList> lists(3);
    for (int i = 0; i < 3; ++i) {
        lists[i].emplace_back(calendarTime("morning:8:0%30@u"));
        m_exceptions->registerJob("12:f:j" + std::to_string(i), &lists[i], "And");
    }
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 1u);
    EXPECT_EQ(m_times->registered("morning:8:0%30@u"), 1);
    fire(lists[1].front().m_eventDef, at(8, 0, 0), 1800);
    // Each its own window timer; the shared watch is over.
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 3u);
    EXPECT_EQ(m_times->registered("morning:8:0%30@u"), 0);
    EXPECT_EQ(m_calendars->held().size(), 3u);
    // Unregistering the jobs drops their timers with their calendars.
    for (int i = 0; i < 3; ++i) {
        m_exceptions->unregisterJob("12:f:j" + std::to_string(i));
    }
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 0u);
    EXPECT_TRUE(m_calendars->held().empty());
    EXPECT_EQ(m_times->registeredTotal(), 0);
}

TEST_F(JobExceptions, ARestoredJobIsBroughtUpToItsStoredState) {
    Ref<WKFlowInstance> flow = instance("12:f");
    // Completed after 15 minutes: of Overrun 10 and Underrun 20 only the
    // Underrun, whose text sorts last.
    Ref<WKJobInstance> done = addJob(flow, "done");
    (void)watch("Overrun," + done->getName() + ",10");
    (void)watch("Underrun," + done->getName() + ",20");
    done->setStartTime(WKDateTime(at(12, 0, 0)));
    done->setFinishTime(WKDateTime(at(12, 15, 0)));
    done->setState(WKJobState::Done);
    m_exceptions->updateJob(done);
    Strings events = published();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].substr(0, events[0].find('@')), "Underrun," + done->getName() + ",20");

    // Running: the timer is armed from the stored start.
    Ref<WKJobInstance> running = addJob(flow, "running");
    (void)watch("Overrun," + running->getName() + ",10");
    running->setStartTime(WKDateTime(at(12, 0, 30)));
    running->setState(WKJobState::Running);
    m_exceptions->updateJob(running);
    EXPECT_NE(m_calendars->timer(":12:11%15"), nullptr);
    // A job the generator does not know is only logged.
    Ref<WKJobInstance> unknown = addJob(flow, "unknown");
    m_exceptions->updateJob(unknown);
    EXPECT_TRUE(m_log.has(10, "WKJobExceptionEventGenerator::updateJob: cannot find job <" +
                                  unknown->getName() + "> in infoMap"));
}

// A restart: the completed job's Underrun waits for the event log's replay,
// whose record of a publication for the job's run (batch job 77, started at
// 12:00) keeps it back. A record of another run, or none (a log written
// before records were kept), lets it out once; from then on the record of
// this run is what a snapshot carries.
TEST_F(JobExceptions, ARestoredJobsExceptionGoesOutUnlessTheEventLogRecordsItsRun) {
    struct Case {
        const char* name;
        const char* recordedRun;  // empty: no record
        size_t published;
    };
    const Case cases[] = {
        {"this run", "77@", 0},
        {"an earlier run", "76@", 1},
        {"no record", "", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = published().size();
        Ref<WKFlowInstance> flow = instance(std::to_string(20 + n) + ":f");
        Ref<WKJobInstance> done = addJob(flow, "done" + std::to_string(n++));
        const Ref<WKEventDef> underrun = watch("Underrun," + done->getName() + ",20");
        done->setJobId(77);
        done->setStartTime(WKDateTime(at(12, 0, 0)));
        done->setFinishTime(WKDateTime(at(12, 15, 0)));
        done->setState(WKJobState::Done);
        const std::string run = "77@" + std::to_string(at(12, 0, 0));

        m_exceptions->startRecovery();
        m_exceptions->updateJob(done);
        EXPECT_EQ(published().size(), before);
        if (c.recordedRun[0] != '\0') {
            Ref<WKEvent> record = underrun->createEvent();
            record->setProperty(WKJobExceptionEventGenerator::kPublishedProperty,
                                c.recordedRun + std::to_string(at(12, 0, 0)));
            // A record goes no further than the generator.
            EXPECT_FALSE(m_exceptions->passedFilters(record));
        }
        m_exceptions->recover();
        EXPECT_EQ(published().size(), before + c.published);

        std::vector<std::string> carried;
        for (const Ref<WKEvent>& record : m_exceptions->publishedRecords()) {
            if (record->getEventDef()->getItemName() == done->getName()) {
                carried.push_back(
                    record->getProperty(WKJobExceptionEventGenerator::kPublishedProperty));
            }
        }
        EXPECT_EQ(carried, std::vector<std::string>{run});
        m_exceptions->unregisterJob(done->getName());
    }
}

}  // namespace

TEST_F(RealTimers, TheTimeEventManagerPublishesTheOverrunAndTheCacheDoesNotGrow) {
    const size_t baseline = cached();
    (void)watch("Overrun,12:f:j,10");
    EXPECT_TRUE(show("12:f:j", WKJobEventDef::New, at(12, 0, 30)));
    EXPECT_EQ(cached(), baseline + 1);
    // Not before the minute after the limit.
    passAt(at(12, 10, 59));
    EXPECT_TRUE(published().empty());
    passAt(at(12, 11, 0));
    EXPECT_TRUE(eventually([&] { return !published().empty(); }));
    EXPECT_EQ(published(), (Strings{"Overrun,12:f:j,10@" + std::to_string(at(12, 11, 0))}));
    EXPECT_TRUE(show("12:f:j", WKJobEventDef::End, at(12, 20, 0)));
    EXPECT_EQ(published().size(), 1u);

    // Many runs of jobs watched for Overrun and Underrun, every other one
    // running past both timers, the others ending before them: every
    // internal calendar leaves the cache (never stored, it has no file to
    // delete) and nothing stays armed.
    for (int n = 0; n < 40; ++n) {
        const std::string job = "13:f:j" + std::to_string(n);
        const time_t start = at(13, 0, 0) + n * 600;
        (void)watch("Overrun," + job + ",2");
        (void)watch("Underrun," + job + ",1");
        passAt(start);
        EXPECT_TRUE(show(job, WKJobEventDef::New, start));
        const bool runsLong = n % 2 == 0;
        if (runsLong) {
            passAt(start + 180);
        }
        EXPECT_TRUE(show(job, WKJobEventDef::End, start + (runsLong ? 190 : 30)));
        const std::string expected = runsLong
                                         ? "Overrun," + job + ",2@" + std::to_string(start + 180)
                                         : "Underrun," + job + ",1@" + std::to_string(start + 30);
        EXPECT_TRUE(eventually([&] { return published().size() == static_cast<size_t>(n) + 2; }));
        EXPECT_EQ(published().back(), expected);
        EXPECT_TRUE(eventually([&] { return cached() <= baseline + 2; })) << cached();
    }
    drain("the timer events");
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 0u);
    EXPECT_TRUE(eventually([&] { return cached() == baseline; })) << cached();
    EXPECT_EQ(WKTimeEventManager::getTimeEventManager()->size(), 0u);
}
