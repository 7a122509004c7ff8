// Completion of an instance by its criteria, the completeness of its items
// and of its tree, and readiness by the combination of awaited events.
#include <gtest/gtest.h>

#include "event/WKJobEventDef.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"
#include "support/instance/ControllerTestSupport.h"

using insttest::makeJob;
using insttest::thrownCode;

namespace {

class Completion : public ctltest::ControllerTest {
  protected:
    static void finish(const Ref<WKJobInstance>& job, int state, int code, time_t at) {
        job->setState(state);
        job->setStatusCode(code);
        job->setFinishTime(WKDateTime(at));
    }
};

}  // namespace

TEST_F(Completion, CompletionFollowsTheCriteria) {
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setMainFlowInstance(flow.get());
    Ref<WKJobInstance> a = addJob(flow, "f:a");
    Ref<WKJobInstance> b = addJob(flow, "f:b");
    flow->setState(WKFlowState::Running);

    // A job still to run keeps the instance Running, and is named pending.
    finish(a, WKJobState::Done, 2, 1000);
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Running);
    EXPECT_EQ(flow->getUnfinishedItem(), "12:f:b");

    // Suspended: the end waits for the resume.
    finish(b, WKJobState::Done, 3, 2000);
    flow->setState(WKFlowState::Suspended);
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Suspended);
    EXPECT_TRUE(m_log.has(8,
                          "WKFlowInstanceController::setFlowComplete: Flow: <12:f> Finished "
                          "but in a suspended state. Delaying flow complete."));

    flow->setState(WKFlowState::Running);
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
    EXPECT_EQ(flow->getStatusCode(), 5);
    EXPECT_GT(flow->getFinishTime().getTime(), 0);

    // An ended instance is not changed again.
    finish(a, WKJobState::Exit, 9, 3000);
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
    EXPECT_EQ(flow->getStatusCode(), 5);
}

TEST_F(Completion, AnExitedItemEndsTheFlowWithTheLastItemsCode) {
    Ref<WKFlowInstance> flow =
        instance("12:f", WKFlowInstance::kMain, {{"ExitCodeRule", "FromLastItem"}});
    flow->setMainFlowInstance(flow.get());
    Ref<WKJobInstance> a = addJob(flow, "f:a");
    Ref<WKJobInstance> b = addJob(flow, "f:b");
    addJob(flow, "f:c");
    finish(a, WKJobState::Exit, 4, 2000);
    finish(b, WKJobState::Killed, 6, 1000);
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Exit);
    EXPECT_EQ(flow->getStatusCode(), 4);
}

TEST_F(Completion, FlowStopKillRecordsTheStopAfterTheEnd) {
    Ref<WKFlowInstance> flow =
        instance("12:f", WKFlowInstance::kMain, {{"EndBehaviour", "FlowStopKill"}});
    flow->setMainFlowInstance(flow.get());
    finish(addJob(flow, "f:a"), WKJobState::Done, 0, 1000);
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::setFlowComplete: Flow 12:f stopped. Kill "
                          "all running work items by SYSTEM"));
    std::vector<std::string> actions;
    for (const auto& record : historyRecords()) {
        actions.push_back(record.size() > 4 ? record[1] + "/" + record[4] : "");
    }
    EXPECT_EQ(actions, (std::vector<std::string>{
                           "alice/Finished flow",
                           "SYSTEM/Flow stopped. Kill all running work items in flow"}));
}

TEST_F(Completion, CompletenessOfItemsAndOfTheTree) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKJobInstance> job = addJob(flow, "f:a");
    Ref<WKJobInstance> link = addJob(flow, "f:l", "link");
    Ref<WKFlowInstance> sub = addSubFlow(flow, "s");
    Ref<WKJobInstance> inner = addJob(sub, "f:s:x");
    flow->setMainFlowInstance(flow.get());
    Ref<WKFlowInstanceController> controller = flow->getController();
    WKJobInstanceInfo* record = flow->getJobMap()["f:a"].get();

    // A waiting job holds the flow; under ignore-waiting it does not, unless
    // re-evaluated or submitted.
    EXPECT_FALSE(controller->isCompleted(record, false, false));
    EXPECT_TRUE(controller->isCompleted(record, false, true));
    EXPECT_FALSE(controller->isCompleted(record, true, true));
    record->m_submitted = true;
    EXPECT_FALSE(controller->isCompleted(record, false, true));
    record->m_submitted = false;
    // A link job counts as complete unless waiting is ignored.
    EXPECT_TRUE(controller->isCompleted(flow->getJobMap()["f:l"].get(), false, false));
    EXPECT_TRUE(controller->isCompleted(flow->getJobMap()["f:l"].get(), false, true));
    link->setState(WKJobState::Running);
    EXPECT_FALSE(controller->isCompleted(flow->getJobMap()["f:l"].get(), false, true));
    link->setState(WKJobState::Waiting);
    // A held job whose definition holds it does not hold the flow.
    job->hold();
    EXPECT_FALSE(controller->isCompleted(record, false, false));
    job->getJob()->setAttribute("OnHold", "Yes");
    EXPECT_TRUE(controller->isCompleted(record, false, false));
    job->release();
    // Killed with a batch job still known: not complete.
    job->setState(WKJobState::Killed);
    job->setJobId(42);
    EXPECT_FALSE(controller->isCompleted(record, false, false));
    job->setJobId(0);
    EXPECT_TRUE(controller->isCompleted(record, false, false));
    // Recovering, an item marked to run is not complete until it ran.
    flow->setRecovering(true);
    job->setState(WKJobState::Waiting);
    record->m_toRun = true;
    EXPECT_FALSE(controller->isCompleted(record, false, true));
    flow->setRecovering(false);
    record->m_toRun = false;

    // The whole tree: the sub-flow's own running job keeps it incomplete.
    job->setState(WKJobState::Done);
    inner->setState(WKJobState::Running);
    sub->setState(WKFlowState::Done);
    EXPECT_FALSE(controller->isAllCompleted(false));
    inner->setState(WKJobState::Done);
    EXPECT_TRUE(controller->isAllCompleted(false));
    // A user's single run keeps the instance from counting as complete.
    flow->setManualRun(true);
    EXPECT_FALSE(flow->isAllCompleted(false));
    flow->setManualRun(false);

    // On hold: every job held, and no job array.
    EXPECT_FALSE(controller->isAllOnHold());
    job->hold();
    link->hold();
    inner->hold();
    EXPECT_TRUE(controller->isAllOnHold());
    Ref<WKJobInstance> array = new WKJobInstance(makeJob("vyr", "f:arr"), "12:f:arr");
    flow->getJobArrayMap()["f:arr"] =
        std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
    EXPECT_FALSE(controller->isAllOnHold());
}

TEST_F(Completion, ReadinessByCombination) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKFlowInstanceController> controller = flow->getController();
    WKEventStateList events;
    Ref<WKEventDef> one = new WKJobEventDef("12:f:a", 0);
    Ref<WKEventDef> two = new WKJobEventDef("12:f:b", 0);
    events.emplace_back(one);
    events.emplace_back(two);
    EXPECT_TRUE(controller->isReadyToSubmit(nullptr, "And"));
    EXPECT_FALSE(controller->isReadyToSubmit(&events, "And"));
    EXPECT_FALSE(controller->isReadyToSubmit(&events, "Or"));
    // No combination given (the document leaves it optional) waits as "And".
    EXPECT_FALSE(controller->isReadyToSubmit(&events, ""));
    events.front().m_received = true;
    events.front().m_event = one->createEvent();
    EXPECT_TRUE(controller->isReadyToSubmit(&events, "Or"));
    EXPECT_FALSE(controller->isReadyToSubmit(&events, "And"));
    EXPECT_FALSE(controller->isReadyToSubmit(&events, ""));
    events.back().m_received = true;
    events.back().m_event = two->createEvent();
    EXPECT_TRUE(controller->isReadyToSubmit(&events, "And"));
    EXPECT_TRUE(controller->isReadyToSubmit(&events, ""));
}
