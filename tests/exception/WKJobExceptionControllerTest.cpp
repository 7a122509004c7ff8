// The job exception generator behind a real controller: the controller
// enters its jobs at registration and release and drops them at hold and
// clean-up; job events reach the generator through the batch job event
// generator's filter, as the follower publishes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "JobExceptionTestSupport.h"
#include "batch/WKVYRJobEventGenerator.h"
#include "common/WKCfgMgr.h"
#include "common/WKDateTime.h"
#include "common/WKExecutionAgentBase.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEventGenerator.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "exception/WKFlowArrayExceptionEventGenerator.h"
#include "exception/WKJobArrayExceptionEventGenerator.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"
#include "support/Poll.h"
#include "support/TestClock.h"
#include "support/engine/JobEventFeed.h"
#include "support/engine/RecordingAgent.h"

namespace {

using exctest::at;
using Strings = std::vector<std::string>;

// Fixture that adds the registrations a real controller works with to the exception generator of
// the base fixture. Each test builds its own instance, lets the instance register its jobs, and
// then reads the generator's watch counts and published events.
class ControlledJobs : public exctest::JobExceptionTest {
  protected:
    ControlledJobs() : m_batch(new WKVYRJobEventGenerator()) {
        // With the exception generator as its filter, the batch generator passes it job events on
        // their way out. Without this line a published New would arm no timer.
        m_batch->addEventFilter(m_exceptions.get());
        WKEventGeneratorBase::registerEventGenerator("vyr", m_batch);
        WKEventGeneratorBase::registerEventGenerator("jobarray_except",
                                                     new WKJobArrayExceptionEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("flowarray_except",
                                                     new WKFlowArrayExceptionEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("flowarray", new WKFlowArrayEventGenerator());
    }

    // A waiting job of the instance that waits for the morning time and
    // another job, joined by "And".
    Ref<WKJobInstance> waitingJob(const Ref<WKFlowInstance>& flow, const std::string& key) {
        // The dependency list has to be filled before the caller runs registerEvents, which is
        // when the jobs are entered. The time opens a window of 30 minutes at 08:00, so a job that
        // has not started by 08:30 is misscheduled.
        Ref<WKJobInstance> job = addJob(flow, key);
        job->setState(WKJobState::Waiting);
        WKJobInstanceInfo* record = flow->getJobMap()[key].get();
        record->m_pEvents = std::make_unique<WKEventStateList>();
        record->m_pEvents->emplace_back(calendarTime("morning:8:0%30@u"));
        // Nothing in these tests publishes the Done of 12:f:up, so the dependencies stay unmet and
        // the job keeps waiting after its calendar time has come.
        record->m_pEvents->emplace_back(
            Ref<WKEventDef>(new WKJobEventDef("12:f:up", WKJobEventDef::Done, "vyr")));
        // "And" matters: a calendar time in an "Or" list is not watched for Misschedule.
        record->m_CombineType = "And";
        return job;
    }

    Ref<WKEventGeneratorBase> m_batch;
};

TEST_F(ControlledJobs, ARunningJobsOverrunReachesItsSubscriberAndCleanupLeavesNothing) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKJobInstance> job = addJob(flow, "f:j");
    flow->registerEvents(true);
    // What the job's handler does: subscribe to its Overrun and register it.
    Ref<WKEventDef> overrun = m_exceptions->parseEvent("Overrun," + job->getName() + ",10");
    Ref<exctest::ExceptionRecorder> handler(new exctest::ExceptionRecorder());
    const int subscription = WKFlowUtils::registerAndSubscribe(overrun, handler);
    ASSERT_GT(subscription, 0);

    // publishNew is given no time, so the clock has to be set first. A start at 12:00:30 plus 10
    // minutes is 12:10:30, and as timers fall on whole minutes, the Overrun is due at 12:11.
    TestClock clock(at(12, 0, 30));
    wktest::JobEventFeed feed;
    ASSERT_GT(feed.publishNew(job->getName(), 7), 0);
    Ref<WKEventDef> timer = m_calendars->timer(":12:11%15");
    ASSERT_NE(timer, nullptr) << m_log.text();
    clock.set(at(12, 11, 0));
    fire(timer, at(12, 11, 0));
    drain("the Overrun");
    // The event carries the time of the timer, 12:11:00, not the exact limit of 12:10:30.
    EXPECT_EQ(handler->received(),
              (Strings{"Overrun," + job->getName() + ",10@" + std::to_string(at(12, 11, 0))}));

    // Events of other generators pass unread.
    EXPECT_TRUE(
        m_exceptions->passedFilter(new WKJobEvent(job->getName(), WKJobEventDef::End, "local")));

    // The handler is still subscribed at this point, so it is the clean-up, not the unsubscribing
    // below, that brings the job count to zero.
    flow->cleanup(true);
    drain("the clean-up");
    EXPECT_EQ(m_exceptions->watchedJobCount(), 0u);
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 0u);
    EXPECT_TRUE(m_calendars->held().empty());
    WKFlowUtils::unregisterAndUnsubscribe(overrun, subscription);
}

TEST_F(ControlledJobs, AHeldJobIsNotWatchedUntilItsRelease) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKJobInstance> job = waitingJob(flow, "f:w");
    Ref<WKJobInstance> held = waitingJob(flow, "f:h");
    // The hold comes before registerEvents, so this job is passed over at registration and enters
    // the generator only through releaseJob.
    held->hold();
    flow->registerEvents(true);
    // Only the job not on hold waits for the morning, on one shared watch.
    EXPECT_EQ(m_exceptions->watchedJobCount(), 1u);
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 1u);

    flow->setMainFlowInstance(flow.get());
    // The held job was the only one using the calendar watch, so the watch goes with it and both
    // counts drop to zero.
    EXPECT_EQ(flow->holdJob("f:w", WKUser("alice")), 1);
    EXPECT_EQ(m_exceptions->watchedJobCount(), 0u);
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 0u);
    EXPECT_EQ(flow->releaseJob("f:h", WKUser("alice")), 1);
    EXPECT_EQ(flow->releaseJob("f:w", WKUser("alice")), 1);
    // Two jobs but one time event: both wait for the same definition text and share its watch.
    EXPECT_EQ(m_exceptions->watchedJobCount(), 2u);
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 1u);

    // The morning comes and nobody starts: both are misscheduled.
    fire(flow->getJobMap()["f:w"]->m_pEvents->front().m_eventDef, at(8, 0, 0), 1800);
    // When the calendar time fires, the shared watch gives way to one timer per job, each ending
    // at 08:00 plus 1800 seconds. The copied list keeps the definitions alive while firing them
    // removes their calendars.
    const std::vector<Ref<WKEventDef>> windows = m_calendars->timers(":08:30%15");
    ASSERT_EQ(windows.size(), 2u);
    for (const Ref<WKEventDef>& window : windows) {
        fire(window, at(8, 30, 0));
    }
    Strings kinds;
    for (const std::string& event : published()) {
        kinds.push_back(event.substr(0, event.find('@')));
    }
    // The order in which the two timers were listed is not part of the check; sorted, f:h comes
    // before f:w.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (Strings{"Misschedule," + held->getName(), "Misschedule," + job->getName()}));
    flow->cleanup(true);
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 0u);
    EXPECT_TRUE(m_calendars->held().empty());
}

TEST_F(ControlledJobs, AnAgentReportsFailedStartsUntilTheJobIsGivenUp) {
    // With a limit of 3, failures one and two publish StartFailed each, and the third publishes
    // CannotRun followed by its own StartFailed, which makes four events.
    WKCfgMgr::getCfgMgr()->setParam("QN_START_RETRY", "3");
    WKExecutionAgentBase::setExceptionRaiser("job_except", WKJobExceptionEventGenerator::raiser());
    wktest::ScopedRecordingAgent agent("vyr");
    agent->setFailStarts(true);
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKJobInstance> job = addJob(flow, "f:j");
    ASSERT_EQ(agent->submitJob(job), wktest::RecordingAgent::kAccepted);
    // Two failures may be tried again; the third gives the job up.
    const std::string name = job->getName();
    // The submission is accepted although every start fails; the failures are reported afterwards,
    // so the test polls for the fourth event.
    ASSERT_TRUE(eventually([&] { return published().size() >= 4; })) << m_log.text();
    Strings kinds;
    for (const std::string& event : published()) {
        kinds.push_back(event.substr(0, event.find('@')));
    }
    EXPECT_EQ(kinds, (Strings{"StartFailed," + name, "StartFailed," + name, "CannotRun," + name,
                              "StartFailed," + name}));
}

TEST_F(ControlledJobs, ARecoveredInstanceBringsItsJobsUpToTheirStoredState) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKJobInstance> waiting = waitingJob(flow, "f:w");
    Ref<WKJobInstance> started = waitingJob(flow, "f:s");
    // The stored state and start time must be in place before registerEvents reads them. 08:05
    // lies inside the window, so this job started in time.
    started->setState(WKJobState::Running);
    started->setStartTime(WKDateTime(at(8, 5, 0)));
    // The flag is needed only around registerEvents, where it makes the controller apply the
    // stored states as well as enter the jobs.
    flow->setRecovering(true);
    flow->registerEvents(true);
    flow->setRecovering(false);
    // The job that had started before the restart no longer waits for its
    // calendar time; the waiting one still does.
    EXPECT_EQ(m_exceptions->watchedTimeEventCount(), 1u);
    fire(flow->getJobMap()["f:w"]->m_pEvents->front().m_eventDef, at(8, 0, 0), 1800);
    const std::vector<Ref<WKEventDef>> windows = m_calendars->timers(":08:30%15");
    // Because both jobs name the same time, a watch count of 1 would also fit two waiting jobs.
    // The single window timer shows that only f:w is left.
    ASSERT_EQ(windows.size(), 1u);
    fire(windows.front(), at(8, 30, 0));
    Strings kinds;
    for (const std::string& event : published()) {
        kinds.push_back(event.substr(0, event.find('@')));
    }
    EXPECT_EQ(kinds, (Strings{"Misschedule," + waiting->getName()}));
    flow->cleanup(true);
    EXPECT_EQ(m_exceptions->watchedJobCount(), 0u);
    EXPECT_TRUE(m_calendars->held().empty());
}

}  // namespace
