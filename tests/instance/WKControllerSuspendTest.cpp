// Suspend and resume of an instance: its states, its jobs through the
// recording agent (one call per agent for the jobs, one per job array), the
// jobs that change without their agent, and the instances below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/WKException.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/JobEventTestSupport.h"

using insttest::makeJob;
using insttest::thrownCode;
using wktest::RecordingAgent;

namespace {

const char* const kUpdate = "WKUpdateManager::sendUpdate(): Entered.";

class Suspend : public jobtest::JobEventTest {
  protected:
    // A job in the state, marked handed to its agent unless it waits.
    Ref<WKJobInstance> job(const Ref<WKFlowInstance>& flow, const std::string& key,
                           const std::string& type, int state,
                           const std::map<std::string, std::string>& attributes = {}) {
        Ref<WKJobInstance> made = addJob(flow, key, type);
        for (const auto& entry : attributes) {
            made->getJob()->setAttribute(entry.first, entry.second);
        }
        made->setState(state);
        flow->getJobMap()[key]->m_submitted = state != WKJobState::Waiting;
        return made;
    }

    // A running job array of elements 1 to 3 in two batch submissions.
    WKJobArrayInstanceInfo* array(const Ref<WKFlowInstance>& flow, const std::string& key) {
        std::string full = flow->getIdString() + ":" + key;
        Ref<WKJobInstance> whole = new WKJobInstance(makeJob("vyr", key), full);
        whole->setOwner("alice");
        whole->setState(WKJobState::Running);
        auto record = std::make_unique<WKJobArrayInstanceInfo>(whole, nullptr, "And");
        record->m_submitted = true;
        record->m_mElements[1].m_state = WKJobState::Running;
        record->m_mElements[2].m_state = WKJobState::Waiting;
        record->m_mElements[3].m_state = WKJobState::Done;
        for (const char* range : {"[1-2]", "[3]"}) {
            Ref<WKJobInstance> submission = new WKJobInstance(
                makeJob("vyr", key),
                full + "%" + std::to_string(record->m_rangeJobInstances.size() + 1));
            submission->setIndexList(range);
            submission->setOwner("alice");
            submission->setState(WKJobState::Running);
            record->m_rangeJobInstances.push_back(submission);
        }
        WKJobArrayInstanceInfo* raw = record.get();
        flow->getJobArrayMap()[key] = std::move(record);
        return raw;
    }

    static std::vector<std::string> names(const RecordingAgent::Call& call) { return call.names; }

    wktest::ScopedRecordingAgent m_agent{"vyr"};
    WKUser m_bob{"bob"};
};

}  // namespace

TEST_F(Suspend, ARunningInstanceIsSuspendedThroughItsAgentsAndResumed) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> runningJob = job(flow, "f:a", "vyr", WKJobState::Running);
    Ref<WKJobInstance> waiting = job(flow, "f:b", "vyr", WKJobState::Waiting);
    Ref<WKJobInstance> done = job(flow, "f:c", "vyr", WKJobState::Done);
    Ref<WKJobInstance> held = job(flow, "f:d", "vyr", WKJobState::Waiting);
    held->hold();
    Ref<WKJobInstance> script = job(flow, "f:e", "script", WKJobState::Running);
    Ref<WKJobInstance> second = job(flow, "f:g", "vyr", WKJobState::Running);
    WKJobArrayInstanceInfo* arr1 = array(flow, "f:arr1");
    WKJobArrayInstanceInfo* arr2 = array(flow, "f:arr2");

    flow->suspend(m_bob);
    EXPECT_EQ(flow->getState(), WKFlowState::Suspended);
    // One call for the instance's jobs of the agent, one per job array.
    auto calls = m_agent->calls(RecordingAgent::Suspend);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(names(calls[0]), (std::vector<std::string>{"12:f:a", "12:f:g"}));
    EXPECT_EQ(names(calls[1]), (std::vector<std::string>{"12:f:arr1%1", "12:f:arr1%2"}));
    EXPECT_EQ(names(calls[2]), (std::vector<std::string>{"12:f:arr2%1", "12:f:arr2%2"}));
    EXPECT_EQ(runningJob->getState(), WKJobState::RunSuspended);
    EXPECT_EQ(second->getState(), WKJobState::RunSuspended);
    EXPECT_EQ(waiting->getState(), WKJobState::WaitSuspended);
    EXPECT_EQ(done->getState(), WKJobState::Done);
    EXPECT_EQ(held->getState(), WKJobState::Waiting);
    EXPECT_EQ(arr1->m_jobInstance->getState(), WKJobState::RunSuspended);
    EXPECT_EQ(arr1->m_mElements[1].m_state, WKJobState::RunSuspended);
    EXPECT_EQ(arr1->m_mElements[2].m_state, WKJobState::WaitSuspended);
    EXPECT_EQ(arr1->m_mElements[3].m_state, WKJobState::Done);
    EXPECT_EQ(arr2->m_rangeJobInstances.front()->getState(), WKJobState::RunSuspended);
    // No agent stands under "script": said, and its job runs on.
    EXPECT_EQ(script->getState(), WKJobState::Running);
    WKI18NMsg unregistered(26352, 3);
    unregistered << "script";
    EXPECT_TRUE(m_log.has(
        3, "WKFlowInstanceController::suspendJobHelper: " + unregistered.getText() + "."));
    EXPECT_EQ(actions("12:f"), (std::vector<std::string>{"Suspend flow"}));
    EXPECT_EQ(actions("12:f:a"), (std::vector<std::string>{"Suspend job"}));
    EXPECT_TRUE(actions("12:f:e").empty());
    EXPECT_TRUE(actions("12:f:d").empty());

    // Resume: every unfinished job that is not held goes to its agent,
    // suspended or not; the unsubmitted one changes by itself.
    flow->resume(m_bob);
    EXPECT_EQ(flow->getState(), WKFlowState::Running);
    calls = m_agent->calls(RecordingAgent::Resume);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(names(calls[0]), (std::vector<std::string>{"12:f:a", "12:f:g"}));
    EXPECT_EQ(runningJob->getState(), WKJobState::Running);
    EXPECT_EQ(waiting->getState(), WKJobState::Waiting);
    EXPECT_EQ(arr1->m_jobInstance->getState(), WKJobState::Running);
    EXPECT_EQ(arr1->m_mElements[2].m_state, WKJobState::Waiting);
    EXPECT_EQ(actions("12:f"), (std::vector<std::string>{"Suspend flow", "Resume flow"}));
    EXPECT_EQ(actions("12:f:b"), (std::vector<std::string>{"Suspend job", "Resume job"}));
}

TEST_F(Suspend, AJobSuspendedBeforeTheBatchSystemToldOfItIsStoppedWhenItsNewComes) {
    using Type = WKJobEventDef::EventType;
    Ref<WKFlowInstance> flow = running("12:f");
    // Handed to its agent, and suspended with its instance before its New:
    // the agent kept that suspend for the submission's end, which a stop of
    // the daemon may have cut short.
    Ref<WKJobInstance> early = job(flow, "f:a", "vyr", WKJobState::Waiting);
    flow->getJobMap()["f:a"]->m_submitted = true;
    Ref<WKJobInstance> resumed = job(flow, "f:b", "vyr", WKJobState::Waiting);
    flow->getJobMap()["f:b"]->m_submitted = true;
    flow->suspend(m_bob);
    ASSERT_EQ(early->getState(), WKJobState::WaitSuspended);
    resumed->setState(WKJobState::Waiting);
    const size_t before = m_agent->calls(RecordingAgent::Suspend).size();

    apply(flow, jobEvent("12:f:a", Type::New, 101));
    EXPECT_EQ(early->getState(), WKJobState::RunSuspended);
    auto calls = m_agent->calls(RecordingAgent::Suspend);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(names(calls.back()), (std::vector<std::string>{"12:f:a"}));
    EXPECT_EQ(calls.back().jobs.front()->getJobId(), 101);
    // One that was resumed meanwhile runs, and so does a New read again.
    apply(flow, jobEvent("12:f:b", Type::New, 102));
    apply(flow, jobEvent("12:f:a", Type::New, 101));
    EXPECT_EQ(m_agent->calls(RecordingAgent::Suspend).size(), before + 1);
    EXPECT_EQ(resumed->getState(), WKJobState::Running);
}

TEST_F(Suspend, AWaitingInstanceWaitsSuspendedWithItsJobsMarkedAtOnce) {
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setMainFlowInstance(flow.get());
    Ref<WKJobInstance> a = job(flow, "f:a", "vyr", WKJobState::Waiting);
    Ref<WKJobInstance> b = job(flow, "f:b", "vyr", WKJobState::Waiting);
    int updatesBefore = m_log.count(kUpdate);

    flow->suspend(m_bob);
    EXPECT_EQ(flow->getState(), WKFlowState::WaitSuspended);
    EXPECT_EQ(a->getState(), WKJobState::WaitSuspended);
    EXPECT_EQ(b->getState(), WKJobState::WaitSuspended);
    EXPECT_TRUE(m_agent->calls().empty());
    // One message per job and one for the instance.
    EXPECT_EQ(m_log.count(kUpdate) - updatesBefore, 3);
    EXPECT_TRUE(m_log.has(9, "WKFlowInstanceController::suspend: state change to WaitSuspended"));

    flow->resume(m_bob);
    EXPECT_EQ(flow->getState(), WKFlowState::Waiting);
    EXPECT_EQ(a->getState(), WKJobState::Waiting);
    EXPECT_TRUE(m_agent->calls().empty());
}

TEST_F(Suspend, ASuspendedOrFinishedInstanceIsLeftAsItIs) {
    struct Case {
        int state;
        const char* line;
    };
    const Case cases[] = {
        {WKFlowState::Suspended, "WKFlowInstanceController::suspend: flow already suspended, exit"},
        {WKFlowState::WaitSuspended,
         "WKFlowInstanceController::suspend: flow already suspended, exit"},
        {WKFlowState::Done,
         "WKFlowInstanceController::suspend: tried to suspend a finished instance, exit"},
        {WKFlowState::Exit,
         "WKFlowInstanceController::suspend: tried to suspend a finished instance, exit"},
        {WKFlowState::Killed,
         "WKFlowInstanceController::suspend: tried to suspend a finished instance, exit"},
    };
    for (const Case& c : cases) {
        Ref<WKFlowInstance> flow = running("12:f");
        Ref<WKJobInstance> a = job(flow, "f:a", "vyr", WKJobState::Running);
        flow->setState(c.state);
        flow->suspend(m_bob);
        EXPECT_EQ(flow->getState(), c.state);
        EXPECT_EQ(a->getState(), WKJobState::Running);
        EXPECT_TRUE(m_log.has(9, c.line));
    }
    EXPECT_TRUE(m_agent->calls().empty());
    EXPECT_TRUE(records().empty());
}

TEST_F(Suspend, ALocalJobThatMayNotBeSuspendedRunsOn) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> keeps =
        job(flow, "f:l", "local", WKJobState::Running, {{"DisableSuspend", "Yes"}});
    Ref<WKJobInstance> waits =
        job(flow, "f:w", "local", WKJobState::Waiting, {{"DisableSuspend", "Yes"}});
    flow->suspend(m_bob);
    EXPECT_EQ(flow->getState(), WKFlowState::Suspended);
    EXPECT_EQ(keeps->getState(), WKJobState::Running);
    // A waiting one was never handed over: it is suspended all the same.
    EXPECT_EQ(waits->getState(), WKJobState::WaitSuspended);
    std::vector<jobtest::Fields> mine;
    for (const jobtest::Fields& record : records()) {
        if (record[2] == "12:f:l") {
            mine.push_back(record);
        }
    }
    ASSERT_EQ(mine.size(), 2u);
    // Under the job's own user, then under the caller's.
    EXPECT_EQ(mine[0][1], "alice");
    EXPECT_EQ(mine[0][3], "Suspend job");
    EXPECT_EQ(mine[1][1], "bob");
    EXPECT_EQ(mine[1][3], "Unable to suspend job");
    EXPECT_EQ(dataOf("12:f:l", "Unable to suspend job"),
              "Reason: Disable suspension for this job selected in the Job Definition.");
}

TEST_F(Suspend, SubFlowsAndFlowArrayElementsAreSuspendedInTheirOwnControllers) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKFlowInstance> sub = addSubFlow(flow, "s");
    Ref<WKFlowArrayInstance> arr = addFlowArray(flow, "fa", 1, 2);
    flow->setMainFlowInstance(flow.get());
    sub->setState(WKFlowState::Running);
    Ref<WKJobInstance> inner = job(sub, "f:s:x", "vyr", WKJobState::Running);
    arr->setState(WKFlowState::Running);
    arr->getElement(1)->setState(WKFlowState::Running);

    flow->suspend(m_bob);
    EXPECT_EQ(sub->getState(), WKFlowState::Suspended);
    EXPECT_EQ(inner->getState(), WKJobState::RunSuspended);
    EXPECT_EQ(arr->getElement(1)->getState(), WKFlowState::Suspended);
    EXPECT_EQ(arr->getElement(2)->getState(), WKFlowState::WaitSuspended);

    flow->resume(m_bob);
    EXPECT_EQ(sub->getState(), WKFlowState::Running);
    EXPECT_EQ(inner->getState(), WKJobState::Running);
    EXPECT_EQ(arr->getElement(1)->getState(), WKFlowState::Running);
    EXPECT_EQ(arr->getElement(2)->getState(), WKFlowState::Waiting);
}

TEST_F(Suspend, AfterCleanupResumeIsRefusedAndSuspendOnlyLogs) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKFlowInstanceController> controller = flow->getController();
    flow->cleanup(false);
    EXPECT_EQ(thrownCode<WKEngineException>([&] { controller->resume(m_bob); }), 2038);
    EXPECT_TRUE(m_log.has(
        7, "WKFlowInstanceController::resume: tried to resume a finished instance, exit"));
    controller->suspend(m_bob);
    EXPECT_TRUE(m_log.has(
        7, "WKFlowInstanceController::suspend: Finished flow instance no longer exists..."));
    EXPECT_EQ(flow->getState(), WKFlowState::Running);
}

TEST_F(Suspend, AgentFailuresReachTheCaller) {
    Ref<WKFlowInstance> flow = running("12:f");
    job(flow, "f:a", "vyr", WKJobState::Running);
    m_agent->answerNext(RecordingAgent::Suspend, RecordingAgent::kCannotQueue);
    EXPECT_EQ(thrownCode<WKCommonException>([&] { flow->suspend(m_bob); }), 1);
    flow->setState(WKFlowState::Running);
    m_agent->answerNext(RecordingAgent::Suspend, RecordingAgent::kAgentFailed);
    EXPECT_EQ(thrownCode<WKEngineException>([&] { flow->suspend(m_bob); }), 2004);
    // Any other answer is logged and taken as done.
    m_agent->answerNext(RecordingAgent::Suspend, 7);
    flow->suspend(m_bob);
    EXPECT_EQ(flow->getState(), WKFlowState::Suspended);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::suspendJobHelper: Exec Agent <vyr>, Return "
                          "code <7>, not handling, ignoring"));
}
