// The job exception handler manager in a running engine: a job's Rerun,
// Kill and Alarm handlers acting on the exceptions the job exception
// generator raises, seen at the recording agents and in the history log;
// delays on real timers of the time-event manager on a settable clock; the
// collection of reruns and kills while the daemon recovers.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "HandlerTestSupport.h"
#include "calendar/WKTimeEventManager.h"
#include "common/ThreadPool.h"
#include "common/WKDateTime.h"
#include "common/WKFile.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPeriodicManager.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "manager/WKFlowManager.h"
#include "security/WKUser.h"
#include "support/Poll.h"
#include "support/engine/JobEventFeed.h"

namespace {

using hdltest::at;
using wktest::RecordingAgent;
using Strings = std::vector<std::string>;

const char* const kJob = "12:f:j";

class HandledJobs : public hdltest::HandlerTest {
  protected:
    // The instance 12:f with the job f:j and its handlers, registered and
    // started: the job went to the agent.
    Ref<WKJobInstance> startJob(const WKExceptionHandlerList& handlers) {
        m_flow = running("12:f");
        Ref<WKJobInstance> job = addJob(m_flow, "f:j");
        job->setExceptionHandlers(handlers);
        m_flow->registerEvents(true);
        start(m_flow);
        EXPECT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 1)) << m_log.text();
        return job;
    }
    // One run of the batch job, New at start and its end (Done, End) at end.
    void run(int jobId, time_t start, time_t end) {
        setClock(start);
        ASSERT_GT(m_feed.publishNew(kJob, jobId), 0);
        setClock(end);
        (void)m_feed.publishDone(kJob, jobId);
        ctltest::drain("the job's end");
    }
    bool ended() { return m_flow->isFinished(); }
    // One run read from the batch log at once, as the follower reads the
    // records of a quick job: its New, Start and end offered to the filters
    // in turn, and then whatever passed published together.
    void readRunAtOnce(int jobId, time_t start, time_t end, int exitCode) {
        setClock(start);
        std::list<Ref<WKEvent>> read = m_feed.newEvents(kJob, jobId);
        read.splice(read.end(), m_feed.startEvents(kJob, jobId, 0, "hostA"));
        setClock(end);
        read.splice(read.end(), m_feed.endEvents(kJob, jobId, exitCode, 0));
        (void)m_feed.publish(read);
        ctltest::drain("what was read");
    }
    // "action/data" of the job's records of its runs' steps, in order.
    Strings runRecords() const {
        Strings found;
        for (const auto& r : historyRecords()) {
            if (r.size() >= 6 && r[3] == kJob &&
                (r[4] == "Started job" || r[4] == "Execute job" || r[4] == "Finished job")) {
                found.push_back(r[4] + "/" + r[5]);
            }
        }
        return found;
    }

    wktest::JobEventFeed m_feed;
    Ref<WKFlowInstance> m_flow;
};

}  // namespace

TEST_F(HandledJobs, AnUnderrunRerunsTheJobAfterItsDelayUntilItsLimitIsSpent) {
    Ref<WKJobInstance> job = startJob(
        {handler(std::string("Underrun,") + kJob + ",5", WKExceptionHandler::Rerun, 1, 2)});

    // Three minutes instead of five: the End is held back and the job waits
    // for its rerun without a batch job.
    run(101, at(12, 0, 0), at(12, 3, 0));
    // Whichever comes first at the controller, the job's New or its claim
    // for the rerun, the job waits for its rerun without a batch job.
    ASSERT_TRUE(eventually([&] { return m_handlers->armedTimerCount() == 1u; })) << m_log.text();
    EXPECT_FALSE(ended());
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    EXPECT_EQ(job->getJobId(), 0);
    EXPECT_EQ(jobRecords(kJob),
              (Strings{"Exception handler triggered/Delayed job rerun with delay of 1 minutes"}));
    EXPECT_EQ(m_handlers->armedTimerCount(), 1u);

    // The delay passes: the agent gets the job again at 12:04, the first
    // whole minute it allows, not before.
    passAt(at(12, 3, 59));
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 1u);
    passAt(at(12, 4, 0));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 2)) << m_log.text();
    EXPECT_EQ(names(*m_agent, RecordingAgent::Submit), (Strings{kJob, kJob}));
    EXPECT_EQ(jobRecords(kJob).back(), "Rerun Job/Exception Handler Delay Timeout");
    EXPECT_EQ(m_handlers->armedTimerCount(), 0u);
    // The firing count went into the job instance.
    EXPECT_EQ(job->getExceptionHandlers().front().second.getTimes(), 1);

    // The second underrun reruns once more; the third exceeds the limit:
    // the End passes and the instance ends.
    run(102, at(12, 6, 0), at(12, 7, 0));
    ASSERT_TRUE(eventually([&] { return m_handlers->armedTimerCount() == 1u; })) << m_log.text();
    EXPECT_FALSE(ended());
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    EXPECT_EQ(job->getJobId(), 0);
    passAt(at(12, 9, 0));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 3)) << m_log.text();
    run(103, at(12, 10, 0), at(12, 11, 0));
    EXPECT_TRUE(eventually([&] {
        return m_log.has(10, "WKJobExceptionHandlerManager::passedFilter: exceeded retrys");
    })) << m_log.text();
    EXPECT_TRUE(eventually([&] { return ended(); })) << m_log.text();
    EXPECT_EQ(job->getState(), WKJobState::Done);
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 3u);
    EXPECT_EQ(job->getExceptionHandlers().front().second.getTimes(), 2);
}

// A quick run's records are read at once: its End raises the Underrun that
// the Rerun takes, which holds back that End and the Done or Exit made of the
// same record, before the run's New and Start have reached the instance.
// Each run still has its records, once each: its end as the batch system
// gave it (written as the handler takes it), its start and execution as
// their events come; the job waits for its rerun all the while.
TEST_F(HandledJobs, EachRunARerunTookKeepsItsRecordsWithItsOwnTimes) {
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    Ref<WKJobInstance> job = startJob({handler(underrun, WKExceptionHandler::Rerun, 1, 2)});
    auto finished = [](int jobId, const char* end, time_t start, time_t finish) {
        return "Finished job/JobId=" + std::to_string(jobId) + "|" + end +
               "|StartTime=" + std::to_string(start) + "|FinishTime=" + std::to_string(finish) +
               "|CPUUsage=0.000000 sec";
    };
    auto steps = [](int jobId) {
        return Strings{"Started job/JobId=" + std::to_string(jobId),
                       "Execute job/JobId=" + std::to_string(jobId) + "|Host=hostA"};
    };

    readRunAtOnce(101, at(12, 0, 0), at(12, 3, 0), -1);
    Strings expected{finished(101, "State=Done|Status=0", at(12, 0, 0), at(12, 3, 0))};
    for (const std::string& step : steps(101)) {
        expected.push_back(step);
    }
    EXPECT_EQ(runRecords(), expected) << m_log.text();
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    EXPECT_EQ(job->getJobId(), 0);
    EXPECT_TRUE(job->isRerunPending());
    EXPECT_NE(job->getFinishTime().getTime(), at(12, 3, 0));

    // The rerun exits 3, again too soon: taken over in turn, with its end.
    passAt(at(12, 4, 0));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 2)) << m_log.text();
    readRunAtOnce(102, at(12, 6, 0), at(12, 7, 0), 3);
    expected.push_back(finished(102, "State=Exit|Status=3", at(12, 6, 0), at(12, 7, 0)));
    for (const std::string& step : steps(102)) {
        expected.push_back(step);
    }
    EXPECT_EQ(runRecords(), expected) << m_log.text();
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    EXPECT_EQ(job->getJobId(), 0);

    // The limit is spent: the third run's end passes and the job keeps it.
    passAt(at(12, 9, 0));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 3)) << m_log.text();
    readRunAtOnce(103, at(12, 10, 0), at(12, 11, 0), -1);
    EXPECT_TRUE(eventually([&] { return ended(); })) << m_log.text();
    const Strings all = runRecords();
    ASSERT_EQ(all.size(), expected.size() + 3) << ::testing::PrintToString(all);
    EXPECT_EQ(Strings(all.begin(), all.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(all.back().rfind("Finished job/JobId=103|State=Done|Status=0|StartTime=" +
                                   std::to_string(at(12, 10, 0)) +
                                   "|FinishTime=" + std::to_string(at(12, 11, 0)) + "|",
                               0),
              0u)
        << all.back();
}

TEST_F(HandledJobs, EventsOfTheClaimedRunComingLateDoNotUndoTheWaitForTheRerun) {
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    Ref<WKJobInstance> job = startJob({handler(underrun, WKExceptionHandler::Rerun, 1, 2)});
    // The Underrun is handled before the controller has heard of the run.
    setClock(at(12, 3, 0));
    EXPECT_FALSE(
        m_handlers->passedFilter(exceptionAt(m_jobExcept->parseEvent(underrun), at(12, 3, 0))));
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    EXPECT_TRUE(job->isRerunPending());
    // The run's New and Start come after: recorded as that run's, not
    // applied; the job still waits without a batch job.
    const time_t startBefore = job->getStartTime().getTime();
    setClock(at(12, 0, 0));
    std::list<Ref<WKEvent>> late = m_feed.newEvents(kJob, 101);
    setClock(at(12, 0, 5));
    late.splice(late.end(), m_feed.startEvents(kJob, 101, 0, "hostA"));
    setClock(at(12, 3, 1));
    ASSERT_EQ(m_feed.publish(late), 2);
    ctltest::drain("the late events");
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    EXPECT_EQ(job->getJobId(), 0);
    EXPECT_EQ(job->getExecHost(), "");
    EXPECT_EQ(job->getStartTime().getTime(), startBefore);
    EXPECT_EQ(m_log.count(std::string("WKFlowInstanceController::processJobEvent: job <") + kJob +
                          "> waits for its rerun, event of its last run not applied"),
              2)
        << m_log.text();
    EXPECT_EQ(runRecords(), (Strings{"Started job/JobId=101", "Execute job/JobId=101|Host=hostA"}));
    // The rerun's submission ends the wait: its New is applied.
    passAt(at(12, 5, 0));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 2)) << m_log.text();
    EXPECT_FALSE(job->isRerunPending());
    ASSERT_GT(m_feed.publishNew(kJob, 102), 0);
    ctltest::drain("the rerun's New");
    EXPECT_EQ(job->getState(), WKJobState::Running);
    EXPECT_EQ(job->getJobId(), 102);
}

// A restart replays the run's New and Start, then its Underrun: the New and
// Start reach the recovering instance through the switchboard's workers,
// while the exception is filtered on the replaying thread. Its claim waits
// for them; made first, they set the job running again, and it stayed so
// without a batch job until its rerun.
TEST_F(HandledJobs, AReplayedExceptionClaimsTheJobAfterTheRunsReplayedEventsReachIt) {
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    Ref<WKJobInstance> job = startJob({handler(underrun, WKExceptionHandler::Rerun, 1, 2)});
    setClock(at(12, 3, 0));
    m_handlers->startRecovery();
    m_flow->setRecovering(true);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_GT(m_feed.publishNew(kJob, 101), 0);
        ASSERT_GT(m_feed.publishStart(kJob, 101), 0);
        Ref<WKEvent> exception = exceptionAt(m_jobExcept->parseEvent(underrun), at(12, 3, 0));
        exception->setReplayed(true);
        EXPECT_FALSE(m_handlers->passedFilter(exception));
        ctltest::drain("the replayed events");
        ASSERT_EQ(job->getState(), WKJobState::Waiting) << m_log.text();
        EXPECT_EQ(job->getJobId(), 0);
        EXPECT_TRUE(job->isRerunPending());
    }
    m_flow->setRecovering(false);
    m_handlers->endRecovery();
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 1u);
}

// The rerun's timer expires after the claim was collected under the lock
// and before the controller has marked the job waiting: the timer leaves
// the rerun to the claim, which runs it once the mark is in place. (Run
// first, the mark would set the running job back to waiting, its events
// would be ignored and the instance would never end.)
TEST_F(HandledJobs, ATimerExpiringBeforeTheClaimIsAppliedRerunsTheJobOnceAfterIt) {
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    Ref<WKJobInstance> job = startJob({handler(underrun, WKExceptionHandler::Rerun, 1, 1)});
    const std::string expired = "WKJobExceptionHandlerManager::processTimeEvent: finished";
    std::atomic<bool> armed{true};
    m_handlers->setClaimHook([&] {
        if (!armed.exchange(false)) {
            return;
        }
        // The exception of 12:03 with a delay of a minute: its timer comes
        // in the minute after, at 12:05.
        const int before = m_log.count(expired);
        m_clock.set(at(12, 5, 0));
        WKTimeEventManager::getTimeEventManager()->runPass();
        ASSERT_TRUE(eventually([&] { return m_log.count(expired) > before; })) << m_log.text();
    });
    run(101, at(12, 0, 0), at(12, 3, 0));
    m_handlers->setClaimHook(nullptr);
    EXPECT_FALSE(armed.load());
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 2)) << m_log.text();
    EXPECT_TRUE(
        m_log.has(10, std::string("WKJobExceptionHandlerManager::processTimeEvent: job \"") + kJob +
                          "\" is being claimed for its rerun; the rerun follows the claim"))
        << m_log.text();
    EXPECT_FALSE(job->isRerunPending());
    EXPECT_EQ(jobRecords(kJob),
              (Strings{"Exception handler triggered/Delayed job rerun with delay of 1 minutes",
                       "Rerun Job/Exception Handler Delay Timeout"}));
    // The rerun's events reach the job: its End (six minutes, no underrun)
    // ends the instance, after one rerun.
    run(102, at(12, 6, 0), at(12, 12, 0));
    EXPECT_TRUE(eventually([&] { return ended(); })) << m_log.text();
    EXPECT_EQ(job->getState(), WKJobState::Done);
    EXPECT_EQ(job->getJobId(), 102);
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 2u);
}

// The timer and the claim in every order, many times: the timer published
// before the claim and awaited, published before it without waiting, and
// published from another thread while the claim goes on. Each exception
// reruns the job once, and each rerun's events reach it.
TEST_F(HandledJobs, NoOrderOfAnExpiringTimerAndItsClaimLeavesARunningJobWaiting) {
    constexpr int kRounds = 45;
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    Ref<WKJobInstance> job = startJob({handler(underrun, WKExceptionHandler::Rerun, 1, kRounds)});
    const std::string expired = "WKJobExceptionHandlerManager::processTimeEvent: finished";
    std::atomic<time_t> due{0};
    std::atomic<int> order{0};
    std::thread passer;
    m_handlers->setClaimHook([&] {
        const time_t when = due.exchange(0);
        if (when == 0) {
            return;
        }
        const int before = m_log.count(expired);
        passer = std::thread([this, when] {
            m_clock.set(when);
            WKTimeEventManager::getTimeEventManager()->runPass();
        });
        if (order.load() == 0) {
            passer.join();
            ASSERT_TRUE(eventually([&] { return m_log.count(expired) > before; })) << m_log.text();
        } else if (order.load() == 1) {
            passer.join();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        order = round % 3;
        // Ten minutes a round: a run of three minutes, its timer in the
        // minute after its delay of one.
        const time_t start = at(12, 0, 0) + round * 600;
        due = start + 5 * 60;
        run(100 + round, start, start + 3 * 60);
        if (passer.joinable()) {
            passer.join();
        }
        ASSERT_EQ(due.load(), 0) << "the claim did not come";
        ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, round + 2)) << m_log.text();
        ctltest::drain("the rerun");
        ASSERT_FALSE(job->isRerunPending()) << m_log.text();
        ASSERT_EQ(m_agent->calls(RecordingAgent::Submit).size(), static_cast<size_t>(round + 2));
    }
    m_handlers->setClaimHook(nullptr);
    // The last rerun runs six minutes: no underrun, and the instance ends.
    const time_t last = at(12, 0, 0) + kRounds * 600;
    run(900, last, last + 6 * 60);
    EXPECT_TRUE(eventually([&] { return ended(); })) << m_log.text();
    EXPECT_EQ(job->getState(), WKJobState::Done);
    EXPECT_EQ(job->getJobId(), 900);
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), static_cast<size_t>(kRounds + 1));
    int timeouts = 0;
    for (const std::string& record : jobRecords(kJob)) {
        timeouts += record == "Rerun Job/Exception Handler Delay Timeout" ? 1 : 0;
    }
    EXPECT_EQ(timeouts, kRounds);
}

TEST_F(HandledJobs, ASnapshotCarriesAWaitingRerunIntoTheNewEventLog) {
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    Ref<WKJobInstance> job = startJob({handler(underrun, WKExceptionHandler::Rerun, 1, 2)});
    run(101, at(12, 0, 0), at(12, 3, 0));
    ASSERT_TRUE(eventually([&] { return m_handlers->armedTimerCount() == 1u; })) << m_log.text();

    // A snapshot moves the event log, which held the exception, away; the
    // waiting rerun's exception starts the new log.
    WKEventStorage& events = WKEventService::getEventService()->getEventStorage();
    events.addCarryOver(
        [] { return WKJobExceptionHandlerManager::getInstance()->waitingReruns(); });
    events.doPrepare();
    events.doCommit();
    ASSERT_TRUE(WKFile::isRegularFile(events.getLogPath()));

    // As after a restart: the job registered again without its timer or its
    // rerun-pending mark (which no file keeps), and with the count of a file
    // stored before the firing, then the log replayed while recovering. The
    // rerun waits for the same time as before, and the count is back.
    m_handlers->unregisterHandlers(kJob);
    job->updateHandlerInfo(m_jobExcept->parseEvent(underrun), 0);
    m_handlers->registerHandlers(m_flow, job);
    EXPECT_EQ(m_handlers->armedTimerCount(), 0u);
    job->setRerunPending(false);
    m_handlers->startRecovery();
    events.replay();
    m_handlers->endRecovery();
    EXPECT_EQ(m_handlers->armedTimerCount(), 1u);
    EXPECT_EQ(job->getExceptionHandlers().front().second.getTimes(), 1);
    // The replayed exception wrote its record when it first came.
    EXPECT_EQ(jobRecords(kJob),
              (Strings{"Exception handler triggered/Delayed job rerun with delay of 1 minutes"}));
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    EXPECT_EQ(job->getJobId(), 0);
    EXPECT_TRUE(job->isRerunPending());
    passAt(at(12, 3, 59));
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 1u);
    passAt(at(12, 4, 0));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 2)) << m_log.text();

    // Nothing waits any more: the next snapshot carries nothing.
    ctltest::drain("the rerun");
    events.doPrepare();
    events.doCommit();
    EXPECT_FALSE(WKFile::isRegularFile(events.getLogPath()));
}

// A kill after a rerun's exception reached the event log and before the
// instance was stored with the handler's count: the restart takes the count
// from the logged exception, so the job runs no more often than allowed.
TEST_F(HandledJobs, ARestartTakesTheCountALoggedExceptionCarries) {
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    Ref<WKJobInstance> job = startJob({handler(underrun, WKExceptionHandler::Rerun, 1, 1)});
    Ref<WKEventDef> under = m_jobExcept->parseEvent(underrun);
    run(101, at(12, 0, 0), at(12, 3, 0));
    ASSERT_TRUE(eventually([&] { return m_handlers->armedTimerCount() == 1u; })) << m_log.text();

    // The job registered again with the count of its file (none yet) and
    // without its timer, then the log replayed while recovering.
    m_handlers->unregisterHandlers(kJob);
    job->updateHandlerInfo(under, 0);
    m_handlers->registerHandlers(m_flow, job);
    job->setRerunPending(false);
    m_handlers->startRecovery();
    WKEventService::getEventService()->getEventStorage().replay();
    m_handlers->endRecovery();
    EXPECT_EQ(job->getExceptionHandlers().front().second.getTimes(), 1);

    // The one rerun allowed runs; its underrun finds the limit spent.
    passAt(at(12, 4, 0));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 2)) << m_log.text();
    run(102, at(12, 6, 0), at(12, 7, 0));
    EXPECT_TRUE(eventually([&] { return ended(); })) << m_log.text();
    EXPECT_EQ(job->getState(), WKJobState::Done);
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 2u);

    // Replayed, an exception that went past the limit when it came reruns
    // nothing: one logged with its count (it was published), and one raised
    // again from its run's End that the log holds (no Rerun held it back).
    const std::pair<const char*, const char*> marks[] = {
        {"RerunCount", "2"}, {WKJobExceptionHandlerManager::kEndPassedProperty, "Yes"}};
    for (const auto& mark : marks) {
        Ref<WKEvent> past = exceptionAt(under, at(12, 7, 0));
        past->setProperty(mark.first, mark.second);
        past->setReplayed(true);
        m_handlers->startRecovery();
        EXPECT_TRUE(m_handlers->passedFilter(past)) << mark.first;
        m_handlers->endRecovery();
        EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 2u) << mark.first;
        EXPECT_EQ(job->getState(), WKJobState::Done) << mark.first;
    }
}

TEST_F(HandledJobs, AnOverrunKillsTheRunningJobOnce) {
    const std::string overrun = std::string("Overrun,") + kJob + ",1";
    Ref<WKJobInstance> job = startJob({handler(overrun, WKExceptionHandler::Kill)});
    setClock(at(12, 0, 30));
    ASSERT_GT(m_feed.publishNew(kJob, 7), 0);
    // The Overrun timer comes in the minute after the limit: one kill.
    passAt(at(12, 2, 0));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Kill, 1)) << m_log.text();
    EXPECT_EQ(names(*m_agent, RecordingAgent::Kill), (Strings{kJob}));
    EXPECT_EQ(jobRecords(kJob), (Strings{"Exception handler triggered/Kill job"}));
    EXPECT_EQ(job->getState(), WKJobState::Killed);
    m_flow->cleanup(true);
    ctltest::drain("the clean-up");
    EXPECT_EQ(m_handlers->handlerCount(kJob), 0u);
}

// A Rerun handler that fires while the job runs ends that run as a handler
// ends one: the "Kill job" record under the job's own user, and no user's
// action. A user's kill of the rerun still records the user's.
TEST_F(HandledJobs, ARerunEndsTheRunningRunAsAHandlersKillNotAsAUsers) {
    const std::string overrun = std::string("Overrun,") + kJob + ",1";
    Ref<WKJobInstance> job = startJob({handler(overrun, WKExceptionHandler::Rerun, 1, 5)});
    auto kills = [&] {
        Strings found;
        for (const jobtest::Fields& r : records()) {
            if (r[2] == kJob && r[3].find("Kill") != std::string::npos) {
                found.push_back(r[1] + "/" + r[3]);
            }
        }
        return found;
    };
    const std::string own = job->getOwner() + "/Kill job";
    setClock(at(12, 0, 30));
    ASSERT_GT(m_feed.publishNew(kJob, 7), 0);
    ASSERT_GT(m_feed.publishStart(kJob, 7), 0);
    ctltest::drain("the run's start");
    ASSERT_EQ(job->getState(), WKJobState::Running);

    passAt(at(12, 2, 0));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Kill, 1)) << m_log.text();
    EXPECT_EQ(names(*m_agent, RecordingAgent::Kill), (Strings{kJob}));
    EXPECT_TRUE(job->isKilledForRerun());
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    EXPECT_EQ(kills(), (Strings{own}));

    // The rerun's run, killed by a user.
    passAt(at(12, 3, 0));
    passAt(at(12, 4, 0));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 2)) << m_log.text();
    ASSERT_GT(m_feed.publishNew(kJob, 8), 0);
    ASSERT_GT(m_feed.publishStart(kJob, 8), 0);
    ctltest::drain("the rerun's start");
    ASSERT_EQ(job->getState(), WKJobState::Running);
    EXPECT_TRUE(m_flow->killJob("f:j", WKUser("bob")));
    EXPECT_EQ(kills(), (Strings{own, "bob/User action: Kill job", own}));
}

TEST_F(HandledJobs, ARerunAndAKillOfOneExceptionRunBeforeTheyKill) {
    const std::string overrun = std::string("Overrun,") + kJob + ",1";
    Ref<WKJobInstance> job = startJob({handler(overrun, WKExceptionHandler::Kill),
                                       handler(overrun, WKExceptionHandler::Rerun, 1, 5)});
    // An Overrun of 12:01 seen at 12:10: the delay has passed already. (No
    // New: its own Overrun timer would come too, from the time-event
    // manager's thread.)
    setClock(at(12, 10, 0));
    Ref<WKEventDef> definition = m_jobExcept->parseEvent(overrun);
    EXPECT_FALSE(m_handlers->passedFilter(exceptionAt(definition, at(12, 1, 0))));
    // Both applied, the rerun handed over before the kill.
    std::vector<RecordingAgent::Call> calls = m_agent->calls();
    ASSERT_EQ(calls.size(), 3u) << m_log.text();
    EXPECT_EQ(calls[1].operation, RecordingAgent::Submit);
    EXPECT_EQ(calls[2].operation, RecordingAgent::Kill);
    EXPECT_EQ(jobRecords(kJob),
              (Strings{"Exception handler triggered/Kill job",
                       "Exception handler triggered/Delayed job rerun with delay of 1 minutes",
                       "Rerun Job/Exception Handler Delay Already Past"}));
    (void)job;
}

TEST_F(HandledJobs, ADelayPastRerunsAtOnceUnlessTheInstanceIsSuspended) {
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    Ref<WKJobInstance> job = startJob({handler(underrun, WKExceptionHandler::Rerun, 1, 5)});
    Ref<WKEventDef> definition = m_jobExcept->parseEvent(underrun);

    // Seen ten minutes late: at once.
    setClock(at(12, 10, 0));
    EXPECT_FALSE(m_handlers->passedFilter(exceptionAt(definition, at(12, 0, 0))));
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 2u);
    EXPECT_EQ(jobRecords(kJob).back(), "Rerun Job/Exception Handler Delay Already Past");
    EXPECT_EQ(m_handlers->armedTimerCount(), 0u);

    // In a suspended instance the delay starts again from now, the job
    // waits suspended, and an expiry while still suspended arms it again.
    m_flow->setState(WKFlowState::Suspended);
    setClock(at(12, 20, 0));
    EXPECT_FALSE(m_handlers->passedFilter(exceptionAt(definition, at(12, 11, 0))));
    EXPECT_EQ(job->getState(), WKJobState::WaitSuspended);
    EXPECT_EQ(job->getJobId(), 0);
    EXPECT_EQ(m_handlers->armedTimerCount(), 1u);
    passAt(at(12, 22, 0));
    ASSERT_TRUE(eventually([&] {
        return m_log.count("WKJobExceptionHandlerManager::processTimeEvent: flow is suspended") ==
               1;
    })) << m_log.text();
    EXPECT_EQ(job->getState(), WKJobState::WaitSuspended);
    EXPECT_EQ(m_handlers->armedTimerCount(), 1u);
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 2u);
    // Running again, the next expiry reruns it.
    m_flow->setState(WKFlowState::Running);
    passAt(at(12, 24, 0));
    EXPECT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 3)) << m_log.text();
}

TEST_F(HandledJobs, AnAlarmIsRaisedAtEveryExceptionAlsoWhileRecovering) {
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    Ref<WKJobInstance> job = startJob({alarmHandler(underrun, "notify")});
    Ref<WKEventDef> definition = m_jobExcept->parseEvent(underrun);
    EXPECT_TRUE(m_handlers->passedFilter(exceptionAt(definition, at(12, 0, 0))));
    m_handlers->startRecovery();
    EXPECT_TRUE(m_handlers->passedFilter(exceptionAt(definition, at(12, 1, 0))));
    m_handlers->endRecovery();
    EXPECT_EQ(names(*m_alarms, RecordingAgent::Submit), (Strings{"12:f:notify", "12:f:notify"}));
    for (const RecordingAgent::Call& call : m_alarms->calls()) {
        EXPECT_EQ(call.jobs.front()->getOwner(), "alice");
        EXPECT_EQ(call.jobs.front()->getJob()->getAttribute("AlarmDef"), "disk");
    }
    EXPECT_EQ(jobRecords(kJob), (Strings{"Exception handler triggered/Raise alarm",
                                         "Exception handler triggered/Raise alarm"}));
    (void)job;
}

TEST_F(HandledJobs, RecoveryCollectsRerunsAndKillsUntilItEnds) {
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    const std::string overrun = std::string("Overrun,") + kJob + ",1";
    Ref<WKJobInstance> job = startJob({handler(underrun, WKExceptionHandler::Rerun, 1, 5),
                                       handler(overrun, WKExceptionHandler::Kill)});
    Ref<WKEventDef> under = m_jobExcept->parseEvent(underrun);
    Ref<WKEventDef> over = m_jobExcept->parseEvent(overrun);
    setClock(at(12, 10, 0));

    // The event log's copy of an exception counted when it first came.
    auto replayed = [&under] {
        Ref<WKEvent> event = exceptionAt(under, at(12, 0, 0));
        event->setReplayed(true);
        return event;
    };

    // A replayed exception whose due time passed collects the rerun; a
    // replayed New of the job drops it: endRecovery runs nothing.
    m_handlers->startRecovery();
    EXPECT_FALSE(m_handlers->passedFilter(replayed()));
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 1u);
    EXPECT_TRUE(m_handlers->passedFilter(new WKJobEvent(kJob, WKJobEventDef::New, "vyr")));
    m_handlers->endRecovery();
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 1u);

    // Without the New, endRecovery reruns it; the count was not raised.
    m_handlers->startRecovery();
    EXPECT_FALSE(m_handlers->passedFilter(replayed()));
    m_handlers->endRecovery();
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 2u);
    EXPECT_EQ(job->getExceptionHandlers().front().second.getTimes(), 0);

    // One raised afresh during recovery (from a job's end that the batch log
    // holds) is new: it counts, and its rerun comes as well.
    m_handlers->startRecovery();
    EXPECT_FALSE(m_handlers->passedFilter(exceptionAt(under, at(12, 0, 0))));
    m_handlers->endRecovery();
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 3u);
    EXPECT_EQ(job->getExceptionHandlers().front().second.getTimes(), 1);

    // That end read again after a restart, its exception replayed first: the
    // run already waits for its rerun, and its exception does not count twice.
    m_handlers->startRecovery();
    EXPECT_FALSE(m_handlers->passedFilter(replayed()));
    EXPECT_FALSE(m_handlers->passedFilter(exceptionAt(under, at(12, 0, 0))));
    m_handlers->endRecovery();
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 4u);
    EXPECT_EQ(job->getExceptionHandlers().front().second.getTimes(), 1);

    // With the batch job named: the claimed run's end read again does not
    // count, the end of a later run (its New replayed after the claim) does.
    auto ofRun = [&under](int run, bool replay) {
        Ref<WKEvent> event = exceptionAt(under, at(12, 0, 0));
        event->setProperty(WKJobExceptionHandlerManager::kRunProperty, std::to_string(run));
        event->setReplayed(replay);
        return event;
    };
    m_handlers->startRecovery();
    EXPECT_FALSE(m_handlers->passedFilter(ofRun(101, true)));
    EXPECT_FALSE(m_handlers->passedFilter(ofRun(101, false)));
    EXPECT_EQ(job->getExceptionHandlers().front().second.getTimes(), 1);
    EXPECT_FALSE(m_handlers->passedFilter(ofRun(102, false)));
    m_handlers->endRecovery();
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 5u);
    EXPECT_EQ(job->getExceptionHandlers().front().second.getTimes(), 2);

    // A collected kill of a job that finished meanwhile writes no record
    // and kills nothing; one of a running job is carried out.
    const size_t records = jobRecords(kJob).size();
    m_handlers->startRecovery();
    EXPECT_TRUE(m_handlers->passedFilter(exceptionAt(over, at(12, 9, 0))));
    job->setState(WKJobState::Done);
    m_handlers->endRecovery();
    EXPECT_EQ(jobRecords(kJob).size(), records);
    EXPECT_TRUE(m_agent->calls(RecordingAgent::Kill).empty());
    m_handlers->startRecovery();
    EXPECT_TRUE(m_handlers->passedFilter(exceptionAt(over, at(12, 9, 0))));
    job->setState(WKJobState::Running);
    job->setJobId(9);
    m_handlers->endRecovery();
    EXPECT_EQ(names(*m_agent, RecordingAgent::Kill), (Strings{kJob}));
    EXPECT_EQ(jobRecords(kJob).back(), "Exception handler triggered/Kill job");
}

TEST_F(HandledJobs, AReleasedJobIsWatchedForItsHandlersExceptionsAgain) {
    m_flow = running("12:f");
    Ref<WKJobInstance> job = addJob(m_flow, "f:j");
    job->setExceptionHandlers(
        {handler(std::string("Overrun,") + kJob + ",1", WKExceptionHandler::Kill)});
    m_flow->registerEvents(true);
    EXPECT_EQ(m_jobExcept->watchedJobCount(), 1u);
    EXPECT_EQ(m_flow->holdJob("f:j", WKUser("alice")), 1);
    EXPECT_EQ(m_jobExcept->watchedJobCount(), 0u);
    EXPECT_EQ(m_flow->releaseJob("f:j", WKUser("alice")), 1);
    EXPECT_EQ(m_jobExcept->watchedJobCount(), 1u);
    // And its Overrun kills it as before the hold.
    start(m_flow);
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 1)) << m_log.text();
    setClock(at(12, 0, 30));
    ASSERT_GT(m_feed.publishNew(kJob, 7), 0);
    passAt(at(12, 2, 0));
    EXPECT_TRUE(m_agent->waitForCalls(RecordingAgent::Kill, 1)) << m_log.text();
}

TEST_F(HandledJobs, ARefusedRerunIsLoggedAndTheKillsStillRun) {
    const std::string overrun = std::string("Overrun,") + kJob + ",1";
    Ref<WKJobInstance> job = startJob({handler(overrun, WKExceptionHandler::Rerun, 1, 5),
                                       handler(overrun, WKExceptionHandler::Kill)});
    // Held after its submission: the rerun is refused (2031), the kill goes
    // on. (No New: its own Overrun timer would come too, from the time-event
    // manager's thread.)
    job->hold();
    setClock(at(12, 10, 0));
    EXPECT_FALSE(
        m_handlers->passedFilter(exceptionAt(m_jobExcept->parseEvent(overrun), at(12, 1, 0))));
    EXPECT_TRUE(m_log.has(3,
                          "WKJobExceptionHandlerManager::passedFilter: job \"12:f:j\" was not "
                          "rerun"));
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 1u);
    EXPECT_EQ(names(*m_agent, RecordingAgent::Kill), (Strings{kJob}));
}

TEST_F(HandledJobs, AnUpdatedDefinitionsHandlersActOnThisRunsJob) {
    m_flow = running("12:f");
    m_flow->setFlow(storeFlow("alice:f%%%%%1", new WKFlow("alice:f")));
    Ref<WKJobInstance> job = addJob(m_flow, "f:j");
    const std::string underrun = std::string("Underrun,") + kJob + ",5";
    job->setExceptionHandlers({handler(underrun, WKExceptionHandler::Rerun, 1, 5)});
    m_flow->registerEvents(true);
    // The changed definition reruns after three minutes. As an instance is
    // built, the definition's handlers name the flow's item and the new
    // instance's copies this run's.
    Ref<WKFlowInstance> fresh = instance("12:f");
    Ref<WKJobInstance> next = addJob(fresh, "f:j");
    next->getJob()->setExceptionHandlers(
        {handler("Underrun,f:j,5", WKExceptionHandler::Rerun, 3, 5)});
    next->setExceptionHandlers({handler(underrun, WKExceptionHandler::Rerun, 3, 5)});
    EXPECT_FALSE(m_flow->updateDefinition(fresh->getFlow(), fresh));
    EXPECT_EQ(m_handlers->handlerCount(kJob), 1u);
    setClock(at(12, 10, 0));
    EXPECT_FALSE(
        m_handlers->passedFilter(exceptionAt(m_jobExcept->parseEvent(underrun), at(12, 9, 0))));
    EXPECT_EQ(jobRecords(kJob),
              (Strings{"Exception handler triggered/Delayed job rerun with delay of 3 minutes"}));
}

namespace {

// Holds one flow instance and counts its writes.
class OneInstanceStorage final : public WKFlowInstanceStorageBase {
  public:
    explicit OneInstanceStorage(const Ref<WKFlowInstance>& instance) : m_instance(instance) {}
    bool addFlowInstance(const Ref<WKFlowInstance>&) override { return true; }
    bool updateFlowInstance(const Ref<WKFlowInstance>& instance) override {
        m_writes += instance == m_instance ? 1 : 0;
        return true;
    }
    bool removeFlowInstance(int) override { return true; }
    void getFlowInstance(int, Ref<WKFlowInstance>& instance) override { instance = m_instance; }
    void getAllInstanceIds(std::vector<int>&) override {}
    void getAllActiveInstanceIds(std::vector<int>&) override {}
    void getAllFinishedInstanceIds(std::vector<int>&) override {}
    int writes() const { return m_writes.load(); }

  private:
    Ref<WKFlowInstance> m_instance;
    std::atomic<int> m_writes{0};
};

}  // namespace

TEST_F(HandledJobs, ARestoredJobsUnderrunWaitsForItsRerunAndTheInstanceIsWrittenOutsideItsLock) {
    // Restoring an instance brings its ended job up to date under the
    // controller's lock: the Underrun found then is handled, and the
    // instance is written without taking the flow manager's lock inside the
    // controller's (the lock order check fails the test otherwise).
    WKPeriodicManager::init();
    WKFlowManager::init();
    m_flow = running("12:f");
    auto* storage = new OneInstanceStorage(m_flow);
    WKFlowInstanceStorageBase::registerFlowInstanceStorage(storage);
    Ref<WKJobInstance> job = addJob(m_flow, "f:j");
    job->setExceptionHandlers(
        {handler(std::string("Underrun,") + kJob + ",5", WKExceptionHandler::Rerun, 1, 5)});
    job->setState(WKJobState::Done);
    job->setJobId(5);
    job->setStartTime(WKDateTime(at(12, 0, 0)));
    job->setFinishTime(WKDateTime(at(12, 2, 0)));
    setClock(at(12, 30, 0));
    m_handlers->startRecovery();
    m_flow->setRecovering(true);
    m_flow->registerEvents(true);
    m_flow->setRecovering(false);
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    EXPECT_EQ(m_handlers->armedTimerCount(), 1u);
    EXPECT_TRUE(eventually([&] { return storage->writes() >= 1; })) << m_log.text();
    m_handlers->endRecovery();
    passAt(at(12, 32, 0));
    EXPECT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 1)) << m_log.text();
    ThreadPool::cleanupThreadPool();
    ThreadPool::initThreadPool(2);
    m_flow->cleanup(true);
    ctltest::drain("the clean-up");
    WKFlowInstanceStorageBase::cleanup();
    WKFlowManager::cleanup();
    WKPeriodicManager::cleanup();
}
