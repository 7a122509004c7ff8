// Job events as the controller applies them: the states a job goes through,
// its records, the events it drops, job array elements and their totals, the
// end of the instance they bring about, and the run of a job alone.
#include <gtest/gtest.h>

#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"
#include "support/Poll.h"
#include "support/engine/JobEventFeed.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/JobEventTestSupport.h"

using insttest::makeJob;
using insttest::thrownCode;
using jobtest::Fields;
using wktest::JobEventFeed;
using wktest::ScopedRecordingAgent;
using Type = WKJobEventDef::EventType;

namespace {

class JobEventRun : public jobtest::JobEventTest {
  protected:
    // A job array of the elements 1 to 3 sent as one batch submission
    // "<array>%1".
    WKJobArrayInstanceInfo* addArray(const Ref<WKFlowInstance>& flow, const std::string& key) {
        std::string full = flow->getIdString() + ":" + key;
        Ref<WKJobInstance> array =
            new WKJobInstance(makeJob("vyr", key, {{"IndexList", "[1-3]"}}), full);
        array->setOwner("alice");
        auto record = std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
        for (int index = 1; index <= 3; ++index) {
            record->m_mElements[index] = WKJobArrayElementInfo();
        }
        Ref<WKJobInstance> submission =
            new WKJobInstance(makeJob("vyr", key, {{"IndexList", "[1-3]"}}), full + "%1");
        submission->setIndexList("[1-3]");
        submission->setOwner("alice");
        record->m_rangeJobInstances.push_back(submission);
        WKJobArrayInstanceInfo* raw = record.get();
        flow->getJobArrayMap()[key] = std::move(record);
        return raw;
    }
};

}  // namespace

TEST_F(JobEventRun, NewStartAndDoneRunTheJobsAndEndTheFlow) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> a = addJob(flow, "f:a");
    Ref<WKJobInstance> b = addJob(flow, "f:b");
    WKJobInstanceInfo* record = flow->getJobMap()["f:a"].get();

    apply(flow, jobEvent("12:f:a", Type::New, 101));
    EXPECT_EQ(a->getState(), WKJobState::Running);
    EXPECT_EQ(a->getJobId(), 101);
    EXPECT_TRUE(record->m_submitted);
    apply(flow, jobEvent("12:f:a", Type::Start, 101));
    EXPECT_EQ(a->getState(), WKJobState::Running);
    EXPECT_EQ(a->getExecHost(), "hostA");
    EXPECT_FALSE(a->isPending());
    apply(flow, jobEvent("12:f:a", Type::Done, 101));
    EXPECT_EQ(a->getState(), WKJobState::Done);
    EXPECT_EQ(a->getStatusCode(), 0);
    EXPECT_DOUBLE_EQ(a->getCPUUsage(), 1.5);
    EXPECT_EQ(flow->getState(), WKFlowState::Running);

    runToEnd(flow, "12:f:b", 102);
    EXPECT_EQ(b->getState(), WKJobState::Done);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
    EXPECT_EQ(flow->getStatusCode(), 0);

    EXPECT_EQ(actions("12:f:a"),
              (std::vector<std::string>{"Started job", "Execute job", "Finished job"}));
    EXPECT_EQ(dataOf("12:f:a", "Started job"), "JobId=101");
    EXPECT_EQ(dataOf("12:f:a", "Execute job"), "JobId=101|Host=hostA");
    EXPECT_EQ(dataOf("12:f:a", "Finished job").rfind("JobId=101|State=Done|Status=0|", 0), 0u);
    EXPECT_EQ(actions("12:f"), (std::vector<std::string>{"Finished flow"}));
    EXPECT_EQ(dataOf("12:f", "Finished flow").rfind("State=Done|Status=0|", 0), 0u);
    // The end events went out once the flow had ended.
    drain("end events");
}

TEST_F(JobEventRun, ExitCodesSumOrComeFromTheLastFinisher) {
    struct Case {
        const char* rule;
        int expected;
    };
    // b finishes later than a: its code under the last-item rule.
    for (const Case& c : {Case{"", 5}, Case{"FromLastItem", 3}, Case{"fromlastitem", 5}}) {
        SCOPED_TRACE(c.rule);
        Ref<WKFlowInstance> flow = running("12:f", {{"ExitCodeRule", c.rule}});
        addJob(flow, "f:a");
        addJob(flow, "f:b");
        apply(flow, jobEvent("12:f:a", Type::New, 1));
        apply(flow, jobEvent("12:f:b", Type::New, 2));
        apply(flow, jobEvent("12:f:b", Type::Exit, 2, 3, 0, 6000));
        // One Exit ends the flow at once; the other job still runs.
        EXPECT_EQ(flow->getState(), WKFlowState::Exit);
        flow->setState(WKFlowState::Running);
        apply(flow, jobEvent("12:f:a", Type::Exit, 1, 2, 0, 5000));
        EXPECT_EQ(flow->getState(), WKFlowState::Exit);
        EXPECT_EQ(flow->getStatusCode(), c.expected);
    }
}

TEST_F(JobEventRun, ExitAndDoneByStateOnArrival) {
    struct Case {
        const char* name;
        int arrival;
        bool host;
        int type;
        int exitStatus;
        int state;
        int code;
    };
    // A dropped event leaves the status code 7 the job had.
    const Case cases[] = {
        {"exit 0 with a host is dropped", WKJobState::Running, true, Type::Exit, 0,
         WKJobState::Running, 7},
        // The end of a killed job keeps it Killed, with what the batch
        // system says of its end.
        {"exit 0 of a killed job applies", WKJobState::Killed, true, Type::Exit, 0,
         WKJobState::Killed, 0},
        {"a signal's end of a killed job applies", WKJobState::Killed, true, Type::Exit, 137,
         WKJobState::Killed, 137},
        {"exit 0 without a host applies", WKJobState::Running, false, Type::Exit, 0,
         WKJobState::Exit, 0},
        {"exit -1 is done", WKJobState::Running, true, Type::Exit, -1, WKJobState::Done, 0},
        {"exit 4", WKJobState::Running, true, Type::Exit, 4, WKJobState::Exit, 4},
        {"done of a killed job", WKJobState::Killed, true, Type::Done, 0, WKJobState::Done, 0},
        {"done after exit is dropped", WKJobState::Exit, true, Type::Done, 0, WKJobState::Exit, 7},
        {"exit after done is dropped", WKJobState::Done, true, Type::Exit, 3, WKJobState::Done, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<WKFlowInstance> flow = running("12:f");
        Ref<WKJobInstance> job = addJob(flow, "f:a");
        addJob(flow, "f:other");
        job->setJobId(9);
        job->setState(c.arrival);
        job->setStatusCode(7);
        if (c.host) {
            job->setExecHost("hostA");
        }
        EXPECT_EQ(job->isCompleted(),
                  c.arrival != WKJobState::Running && c.arrival != WKJobState::Killed);
        apply(flow, jobEvent("12:f:a", c.type, 9, c.exitStatus));
        EXPECT_EQ(job->getState(), c.state);
        EXPECT_EQ(job->getStatusCode(), c.code);
        EXPECT_EQ(job->isCompleted(), c.state != WKJobState::Running);
    }
}

TEST_F(JobEventRun, RequeueKeepsTheJobRunningWithoutItsHost) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> job = addJob(flow, "f:a");
    apply(flow, jobEvent("12:f:a", Type::New, 5));
    apply(flow, jobEvent("12:f:a", Type::Start, 5));
    apply(flow, jobEvent("12:f:a", Type::Requeue, 5));
    EXPECT_EQ(job->getState(), WKJobState::Running);
    EXPECT_EQ(job->getExecHost(), "");
    EXPECT_EQ(actions("12:f:a").back(), "Requeue job");
}

TEST_F(JobEventRun, EventsOfAnotherRunAreDropped) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> job = addJob(flow, "f:a");
    addJob(flow, "f:b");
    apply(flow, jobEvent("12:f:a", Type::New, 5));
    size_t written = records().size();

    // A second New of the same job.
    apply(flow, jobEvent("12:f:a", Type::New, 6));
    EXPECT_EQ(job->getJobId(), 5);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::processJobEvent: received a duplicate JobNew "
                          "event, ignoring."));
    // An event from before the instance started.
    apply(flow, jobEvent("12:f:a", Type::Done, 5, 0, 0, 500));
    EXPECT_EQ(job->getState(), WKJobState::Running);
    // Another instance's job of the same name, and a proxy of this one.
    apply(flow, jobEvent("13:f:a", Type::Done, 5));
    Ref<WKJobEvent> proxy = jobEvent("12:f:a", Type::Done, 5);
    proxy->getEventDef()->setAttribute("IsProxy", "Yes");
    apply(flow, proxy);
    EXPECT_EQ(job->getState(), WKJobState::Running);

    // Killed for a rerun: the old batch job's end is not this run's; it is
    // recorded as its own run's.
    job->setKilledForRerun(true);
    // Two old runs (a batch job's run ends once: its record is written once).
    apply(flow, jobEvent("12:f:a", Type::Done, 4));
    apply(flow, jobEvent("12:f:a", Type::Exit, 3, 2));
    EXPECT_EQ(job->getState(), WKJobState::Running);
    EXPECT_TRUE(m_log.has(6,
                          "WKFlowInstanceController::processJobEvent: jobid mismatch, ignore "
                          "job done event"));
    apply(flow, jobEvent("12:f:a", Type::End, 4));
    EXPECT_FALSE(job->isKilledForRerun());
    EXPECT_EQ(records().size(), written + 2);

    // A job the instance does not have.
    EXPECT_EQ(thrownCode<WKCommonException>(
                  [&] { apply(flow, jobEvent("12:f:nothere", Type::Done, 5)); }),
              2);
}

TEST_F(JobEventRun, RecoveryStartsANewRunOnANewBatchJob) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> job = addJob(flow, "f:a");
    job->setJobId(5);
    job->setState(WKJobState::Done);
    flow->setRecovering(true);
    apply(flow, jobEvent("12:f:a", Type::New, 6));
    EXPECT_EQ(job->getJobId(), 6);
    EXPECT_EQ(job->getState(), WKJobState::Running);
    // The same batch job replayed again changes nothing.
    apply(flow, jobEvent("12:f:a", Type::New, 6));
    EXPECT_EQ(job->getState(), WKJobState::Running);
}

// After a restart the follower may read again records the daemon applied
// before it stopped, stamped with the restart's clock: a New of the batch job
// a job already holds is that run's, and its start and end stay as kept.
TEST_F(JobEventRun, RecoveryKeepsTheTimesOfARunWhoseNewIsReadAgain) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> job = addJob(flow, "f:a");
    addJob(flow, "f:b");
    WKJobArrayInstanceInfo* record = addArray(flow, "f:arr");
    Ref<WKJobInstance> array = record->m_jobInstance;
    apply(flow, jobEvent("12:f:a", Type::New, 5, 0, 0, 2000));
    apply(flow, jobEvent("12:f:a", Type::Start, 5, 0, 0, 2010));
    apply(flow, jobEvent("12:f:a", Type::Done, 5, 0, 0, 2100));
    apply(flow, jobEvent("12:f:arr%1", Type::New, 70, 0, 0, 2000));
    apply(flow, jobEvent("12:f:arr%1", Type::Done, 70, 0, 1, 2100));

    flow->setRecovering(true);
    for (time_t readAgainAt : {time_t(2000), time_t(2050), time_t(3000)}) {
        apply(flow, jobEvent("12:f:a", Type::New, 5, 0, 0, readAgainAt));
        apply(flow, jobEvent("12:f:a", Type::Start, 5, 0, 0, readAgainAt));
        apply(flow, jobEvent("12:f:a", Type::Done, 5, 0, 0, readAgainAt));
        apply(flow, jobEvent("12:f:arr%1", Type::New, 70, 0, 0, readAgainAt));
        EXPECT_EQ(job->getState(), WKJobState::Done) << readAgainAt;
        EXPECT_EQ(job->getJobId(), 5);
        EXPECT_EQ(job->getStartTime().getTime(), 2000) << readAgainAt;
        EXPECT_EQ(job->getFinishTime().getTime(), 2100) << readAgainAt;
        EXPECT_EQ(array->getStartTime().getTime(), 2000) << readAgainAt;
        EXPECT_EQ(record->m_mElements[1].m_state, WKJobState::Done) << readAgainAt;
    }
    // A New of another batch job is a new run: it starts afresh.
    apply(flow, jobEvent("12:f:a", Type::New, 6, 0, 0, 3100));
    EXPECT_EQ(job->getState(), WKJobState::Running);
    EXPECT_EQ(job->getStartTime().getTime(), 3100);
    EXPECT_LE(job->getFinishTime().getTime(), 0);
}

TEST_F(JobEventRun, DelayedModeEvaluatesOnEndOnly) {
    Ref<WKFlowInstance> flow = running("12:f", {{"EndBehaviour", "FlowContinueDelay"}});
    addJob(flow, "f:a");
    runToEnd(flow, "12:f:a", 3);
    EXPECT_EQ(flow->getState(), WKFlowState::Running);
    apply(flow, jobEvent("12:f:a", Type::End, 3));
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
}

TEST_F(JobEventRun, ASuspendedFlowEndsAfterItsResume) {
    Ref<WKFlowInstance> flow = running("12:f");
    addJob(flow, "f:a");
    flow->setState(WKFlowState::Suspended);
    runToEnd(flow, "12:f:a", 3, 2);
    EXPECT_EQ(flow->getState(), WKFlowState::Suspended);
    EXPECT_TRUE(m_log.has(8,
                          "WKFlowInstanceController::setFlowComplete: Flow: <12:f> Finished but "
                          "in a suspended state. Delaying flow complete."));
    // The resume re-evaluates the tree from the bottom.
    flow->setState(WKFlowState::Running);
    flow->evaluateSubFlows();
    EXPECT_EQ(flow->getState(), WKFlowState::Exit);
    EXPECT_EQ(flow->getStatusCode(), 2);
}

TEST_F(JobEventRun, AReEvaluationEndsTheSubFlowsBeforeTheirParent) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKFlowInstance> sub = addSubFlow(flow, "s");
    flow->setMainFlowInstance(flow.get());
    Ref<WKJobInstance> inner = addJob(sub, "f:s:x");
    sub->setState(WKFlowState::Running);
    inner->setState(WKJobState::Done);
    inner->setStatusCode(4);
    flow->evaluateSubFlows();
    EXPECT_EQ(sub->getState(), WKFlowState::Done);
    EXPECT_EQ(sub->getStatusCode(), 4);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
    EXPECT_EQ(flow->getStatusCode(), 4);
    // Only a Waiting or Running instance is evaluated.
    EXPECT_EQ(m_log.count("flow 12:f not in Waiting state"), 0);
    flow->evaluateSubFlows();
    EXPECT_TRUE(m_log.has(9,
                          "WKFlowInstanceController::evaluateSubFlows: flow 12:f not in "
                          "Waiting state, return"));
}

TEST_F(JobEventRun, JobArrayElementsAndTheirTotals) {
    Ref<WKFlowInstance> flow = running("12:f");
    WKJobArrayInstanceInfo* record = addArray(flow, "f:arr");
    Ref<WKJobInstance> array = record->m_jobInstance;
    Ref<WKJobInstance> submission = record->m_rangeJobInstances.front();

    apply(flow, jobEvent("12:f:arr%1", Type::New, 70));
    EXPECT_EQ(submission->getJobId(), 70);
    EXPECT_EQ(array->getJobId(), 70);
    EXPECT_EQ(array->getState(), WKJobState::Running);
    EXPECT_TRUE(record->m_submitted);
    EXPECT_EQ(dataOf("12:f:arr%1", "Started job"), "JobId=70");
    // A second New of the submission is a duplicate.
    apply(flow, jobEvent("12:f:arr%1", Type::New, 71));
    EXPECT_EQ(submission->getJobId(), 70);

    apply(flow, jobEvent("12:f:arr%1", Type::Start, 70, 0, 1));
    apply(flow, jobEvent("12:f:arr%1", Type::Start, 70, 0, 2));
    EXPECT_EQ(record->m_mElements[1].m_state, WKJobState::Running);
    // A running element ignores everything with status 0 but Done.
    apply(flow, jobEvent("12:f:arr%1", Type::Exit, 70, 0, 1));
    EXPECT_EQ(record->m_mElements[1].m_state, WKJobState::Running);
    apply(flow, jobEvent("12:f:arr%1", Type::Done, 70, 0, 1));
    apply(flow, jobEvent("12:f:arr%1", Type::Exit, 70, 4, 2));
    EXPECT_EQ(record->m_mElements[1].m_state, WKJobState::Done);
    EXPECT_EQ(record->m_mElements[2].m_state, WKJobState::Exit);
    EXPECT_EQ(record->m_mElements[2].m_exitCode, 4);
    // A completed element ignores later events.
    apply(flow, jobEvent("12:f:arr%1", Type::Exit, 70, 9, 1));
    EXPECT_EQ(record->m_mElements[1].m_state, WKJobState::Done);
    // Four element events applied, each adding its usage and status.
    EXPECT_DOUBLE_EQ(record->m_cpuUsage, 6.0);
    EXPECT_DOUBLE_EQ(record->m_memoryUsage, 12.0);
    EXPECT_EQ(record->m_statusCode, 4);
    // The array's own end is left to its job array event.
    EXPECT_EQ(array->getState(), WKJobState::Running);

    // An index the array does not have.
    EXPECT_EQ(thrownCode<WKCommonException>(
                  [&] { apply(flow, jobEvent("12:f:arr%1", Type::Start, 70, 0, 9)); }),
              2);
    EXPECT_EQ(flow->getController()->getJobInstanceFromArrayInfo(
                  jobEvent("12:f:arr%2", Type::New, 1).get(), record),
              nullptr);
    EXPECT_EQ(flow->getController()->getJobPtr(jobEvent("12:f:arr%1", Type::New, 1).get()),
              nullptr);
}

TEST_F(JobEventRun, RecoveryResetsTheElementsOfAResubmittedRange) {
    Ref<WKFlowInstance> flow = running("12:f");
    WKJobArrayInstanceInfo* record = addArray(flow, "f:arr");
    record->m_jobInstance->setState(WKJobState::Running);
    record->m_rangeJobInstances.front()->setJobId(70);
    record->m_mElements[1].m_state = WKJobState::Done;
    record->m_mElements[3].m_state = WKJobState::Exit;
    record->m_cpuUsage = 9;
    record->m_statusCode = 2;
    flow->setRecovering(true);
    apply(flow, jobEvent("12:f:arr%1", Type::New, 80));
    for (int index = 1; index <= 3; ++index) {
        EXPECT_EQ(record->m_mElements[index].m_state, 0) << index;
    }
    EXPECT_DOUBLE_EQ(record->m_cpuUsage, 0);
    EXPECT_EQ(record->m_statusCode, 2);
    EXPECT_EQ(record->m_jobInstance->getJobId(), 80);
}

TEST_F(JobEventRun, TheBatchSystemsEventsRunAThenBToDoneThroughTheSwitchboard) {
    ScopedRecordingAgent agent("vyr");
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setMainFlowInstance(flow.get());
    addJob(flow, "f:A");
    addJob(flow, "f:B");
    auto events = std::make_unique<WKEventStateList>();
    events->emplace_back(Ref<WKEventDef>(new WKJobEventDef("12:f:A", Type::Done)));
    flow->getJobMap()["f:B"]->m_pEvents = std::move(events);
    flow->registerEvents(true);
    start(flow);
    EXPECT_EQ(agent->submitted(), std::vector<std::string>({"12:f:A"}));

    JobEventFeed feed;
    feed.publishRun("12:f:A", 101);
    ASSERT_TRUE(eventually([&] { return agent->submitted().size() == 2; }));
    EXPECT_EQ(flow->getState(), WKFlowState::Running);
    feed.publishRun("12:f:B", 102);
    ASSERT_TRUE(eventually([&] { return flow->getState() == WKFlowState::Done; }));
    EXPECT_EQ(flow->getStatusCode(), 0);
    drain("the end events");
    for (const char* job : {"12:f:A", "12:f:B"}) {
        EXPECT_EQ(actions(job), (std::vector<std::string>{"Start job", "Started job", "Execute job",
                                                          "Finished job"}))
            << job;
    }
    EXPECT_EQ(actions("12:f"), (std::vector<std::string>{"Start flow", "Finished flow"}));
    EXPECT_EQ(dataOf("12:f", "Finished flow").rfind("State=Done|Status=0|", 0), 0u);
    flow->cleanup(true);
}

TEST_F(JobEventRun, AJobRunAloneIsFollowedUntilItEndsAndThenLetGo) {
    ScopedRecordingAgent agent("vyr");
    // A finished instance loaded to run one job again, not registered.
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> job = addJob(flow, "f:a");
    addJob(flow, "f:b");
    job->setState(WKJobState::Exit);
    flow->setState(WKFlowState::Exit);
    Ref<WKFlowInstanceController> controller = flow->getController();
    int subscription = flow->runJob("f:a", flow, false, WKUser("bob"));
    ASSERT_GT(subscription, 0);
    EXPECT_FALSE(controller->isAllCompleted(false));

    JobEventFeed feed;
    feed.publishRun("12:f:a", 55);
    ASSERT_TRUE(eventually([&] { return job->getState() == WKJobState::Done; }));
    drain("the run's events");
    // The root is marked complete, the run's subscription is gone and the
    // instance was not evaluated.
    EXPECT_TRUE(flow->getCompleteFlag());
    EXPECT_FALSE(WKEventService::getEventService()->unsubscribe(subscription));
    EXPECT_EQ(flow->getState(), WKFlowState::Exit);
    // The record let go of the run, so that the instance can end again.
    EXPECT_TRUE(controller->isAllCompleted(false));
}
