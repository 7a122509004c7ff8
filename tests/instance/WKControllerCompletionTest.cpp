// Completion of an instance by its criteria, the completeness of its items
// and of its tree, and readiness by the combination of awaited events.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "event/WKFlowArrayEventDef.h"
#include "event/WKFlowEventDef.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobEventDef.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"
#include "support/instance/ControllerTestSupport.h"

using insttest::makeJob;
using insttest::thrownCode;

namespace {

class Completion : public ctltest::ControllerTest {
  protected:
    static void finish(const Ref<WKJobInstance>& job, int state, int code, time_t at) {
        // The times passed in are small numbers of seconds such as 1000 and 2000; they serve only
        // to put the ends in order.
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
    // setFlowComplete() may be called at any point: it asks the criteria and leaves the state
    // alone while an item is still to run. The item that holds the flow is then available by its
    // full name, id included.
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Running);
    EXPECT_EQ(flow->getUnfinishedItem(), "12:f:b");

    // Suspended: the end waits for the resume.
    finish(b, WKJobState::Done, 3, 2000);
    // Both jobs have now ended, so the suspended state is the one thing that keeps the flow from
    // ending.
    flow->setState(WKFlowState::Suspended);
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Suspended);
    EXPECT_TRUE(m_log.has(8,
                          "WKFlowInstanceController::setFlowComplete: Flow: <12:f> Finished "
                          "but in a suspended state. Delaying flow complete."));

    flow->setState(WKFlowState::Running);
    // The delayed end is not made up for by the change of state in this test; a further call is
    // what ends the flow. Its code is the sum 2 + 3 = 5.
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
    EXPECT_EQ(flow->getStatusCode(), 5);
    EXPECT_GT(flow->getFinishTime().getTime(), 0);

    // An ended instance is not changed again.
    finish(a, WKJobState::Exit, 9, 3000);
    // Judged again, the flow would now come out as Exit with 9 + 3 = 12. State and code stay as
    // they were because the end has already been recorded.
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
    // This job has not run and would hold a flow without failures. Here the two failed jobs settle
    // the verdict without it.
    addJob(flow, "f:c");
    // f:a ended later, at 2000 against 1000, so its 4 becomes the status code. The sum would have
    // been 10, and the order in which the jobs were added would have given 6.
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
    // The end behaviour acts on a flow whose one job succeeded, which shows that the stop follows
    // a normal end too and leaves the state at Done.
    finish(addJob(flow, "f:a"), WKJobState::Done, 0, 1000);
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::setFlowComplete: Flow 12:f stopped. Kill "
                          "all running work items by SYSTEM"));
    std::vector<std::string> actions;
    for (const auto& record : historyRecords()) {
        // A record too short to hold both fields becomes an empty string, so it fails the
        // comparison below instead of being read past its end.
        actions.push_back(record.size() > 4 ? record[1] + "/" + record[4] : "");
    }
    // The order is part of the check: the finish is recorded first, under the user, and the stop
    // after it, under SYSTEM.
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
    // This raw pointer stays good as long as the map entry is not replaced, so the test can change
    // the flags of the record between the checks.
    WKJobInstanceInfo* record = flow->getJobMap()["f:a"].get();

    // A waiting job holds the flow; under ignore-waiting it does not, unless
    // re-evaluated or submitted.
    EXPECT_FALSE(controller->isCompleted(record, false, false));
    EXPECT_TRUE(controller->isCompleted(record, false, true));
    EXPECT_FALSE(controller->isCompleted(record, true, true));
    // The mark on the record outweighs the state: a job that has been handed over but still shows
    // Waiting must not be taken for one that will not run.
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
    // The hold of the instance was not enough by itself; together with the attribute on the
    // definition it is. The attribute stays set for the rest of the test, and release() takes away
    // the hold.
    job->getJob()->setAttribute("OnHold", "Yes");
    EXPECT_TRUE(controller->isCompleted(record, false, false));
    job->release();
    // Killed with a batch job still known: not complete.
    job->setState(WKJobState::Killed);
    // A non-zero id means that the batch job is still known, so the kill has not yet taken full
    // effect. Setting it back to 0 is what makes the same Killed job complete.
    job->setJobId(42);
    EXPECT_FALSE(controller->isCompleted(record, false, false));
    job->setJobId(0);
    EXPECT_TRUE(controller->isCompleted(record, false, false));
    // Recovering, an item marked to run is not complete until it ran.
    flow->setRecovering(true);
    job->setState(WKJobState::Waiting);
    // A waiting job would be complete under ignore-waiting, as shown above. During recovery the
    // mark takes precedence, otherwise the flow could end before the job was started again.
    record->m_toRun = true;
    EXPECT_FALSE(controller->isCompleted(record, false, true));
    // Both settings are taken back, since the checks of the whole tree below use the same record.
    flow->setRecovering(false);
    record->m_toRun = false;

    // The whole tree: the sub-flow's own running job keeps it incomplete.
    job->setState(WKJobState::Done);
    // The sub-flow itself is Done, so only a check that goes down into its items can notice the
    // running job. The waiting link job at the top does not stand in the way.
    inner->setState(WKJobState::Running);
    sub->setState(WKFlowState::Done);
    EXPECT_FALSE(controller->isAllCompleted(false));
    inner->setState(WKJobState::Done);
    EXPECT_TRUE(controller->isAllCompleted(false));
    // A user's single run keeps the instance from counting as complete.
    flow->setManualRun(true);
    // This asks the instance rather than the controller. The controller has just reported the tree
    // complete, so the manual run alone makes the difference.
    EXPECT_FALSE(flow->isAllCompleted(false));
    flow->setManualRun(false);

    // On hold: every job held, and no job array.
    EXPECT_FALSE(controller->isAllOnHold());
    // A hold counts whatever the state of the job: the two ordinary jobs are Done and the link job
    // is waiting. The job inside the sub-flow has to be held as well.
    job->hold();
    link->hold();
    inner->hold();
    EXPECT_TRUE(controller->isAllOnHold());
    Ref<WKJobInstance> array = new WKJobInstance(makeJob("vyr", "f:arr"), "12:f:arr");
    // Every job is still held, so the new record alone turns the answer around.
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
    // A null list means that nothing is awaited, so the item is ready at once.
    EXPECT_TRUE(controller->isReadyToSubmit(nullptr, "And"));
    EXPECT_FALSE(controller->isReadyToSubmit(&events, "And"));
    EXPECT_FALSE(controller->isReadyToSubmit(&events, "Or"));
    // No combination given (the document leaves it optional) waits as "And".
    EXPECT_FALSE(controller->isReadyToSubmit(&events, ""));
    // A received event is marked by the flag together with the event itself, so both are set. One
    // of the two entries is enough for "Or", while "And" and the empty combination still wait for
    // the second.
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

// A condition on the end of a sub-flow, flow array or job array of the
// instance is decided once that item has ended Done or Exit, as its generator
// reads the end; what may still come (the item unfinished, killed, to be
// rerun, a count, another instance's item) stays open. A waiting item of any
// kind whose conditions are decided against it is complete.
TEST_F(Completion, AConditionOnTheEndOfAFlowOrArrayIsDecidedByThatEnd) {
    using D = WKJobDepConstants;
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setMainFlowInstance(flow.get());
    Ref<WKFlowInstanceController> controller = flow->getController();
    Ref<WKFlowInstance> sub = addSubFlow(flow, "s");
    Ref<WKFlowArrayInstance> flowArray = addFlowArray(flow, "fa", 1, 2);
    Ref<WKJobInstance> array = new WKJobInstance(makeJob("vyr", "f:arr"), "12:f:arr");
    flow->getJobArrayMap()["f:arr"] =
        std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
    // Kept as a reference because the status code and the awaited events of a job array are set on
    // its record, while its state is set on the instance.
    WKJobArrayInstanceInfo& arrayRecord = *flow->getJobArrayMap()["f:arr"];
    auto subEnds = [&](int state, int code) {
        sub->setState(state);
        sub->setStatusCode(code);
    };
    auto flowArrayEnds = [&](int state, int code) {
        flowArray->setState(state);
        flowArray->setExitCode(code);
    };
    // Unlike the two helpers above, this one splits the end: the state goes to the instance and
    // the code to the record, where the condition on the exit code finds it.
    auto arrayEnds = [&](int state, int code) {
        array->setState(state);
        arrayRecord.m_statusCode = code;
    };
    // Each call makes a new definition on the item of this instance. With operator and value left
    // empty the condition compares no code.
    auto onSub = [](int type, const std::string& op = "", const std::string& value = "") {
        return Ref<WKEventDef>(new WKFlowEventDef("12:f:s", op, value, type));
    };
    auto onFlowArray = [](int type, const std::string& op = "", const std::string& value = "") {
        return Ref<WKEventDef>(new WKFlowArrayEventDef("12:f:fa", op, value, type));
    };
    auto onArray = [](int type, const std::string& op = "", const std::string& value = "") {
        return Ref<WKEventDef>(new WKJobArrayEventDef("12:f:arr", op, value, type));
    };
    const struct {
        const char* what;
        // The end is a function and not a value because all cases work on the same three items; it
        // runs when its case is reached, not while the table is built.
        std::function<void()> end;
        std::vector<Ref<WKEventDef>> conditions;
        // With "Or" every condition must be out of reach: Fail or Done of a Done sub-flow can
        // still start, because Done is met, while Fail or Exit>0 with code 0 cannot.
        std::string combination;
        // True when the awaited condition can no longer come true. For a sub-flow Done with code
        // 0, Exit>0 fails as 0 is not above 0 and gives true, while Exit>=0 holds and gives false.
        // Done>3 is also lost, since 0 is not above 3. A condition on "13:f:s" stays open, because
        // the instance here is 12.
        bool cannotStart;
    } cases[] = {
        {"Fail of a Done sub-flow",
         [&] { subEnds(WKFlowState::Done, 0); },
         {onSub(D::FAIL)},
         "And",
         true},
        {"Done of a Done sub-flow",
         [&] { subEnds(WKFlowState::Done, 0); },
         {onSub(D::DONE)},
         "And",
         false},
        {"End of a Done sub-flow",
         [&] { subEnds(WKFlowState::Done, 0); },
         {onSub(D::END)},
         "And",
         false},
        {"Exit>0 of a Done sub-flow",
         [&] { subEnds(WKFlowState::Done, 0); },
         {onSub(D::EXIT, ">", "0")},
         "And",
         true},
        {"Exit>=0 of a Done sub-flow",
         [&] { subEnds(WKFlowState::Done, 0); },
         {onSub(D::EXIT, ">=", "0")},
         "And",
         false},
        {"Done>3 of a sub-flow Done with 0",
         [&] { subEnds(WKFlowState::Done, 0); },
         {onSub(D::DONE, ">", "3")},
         "And",
         true},
        {"Done of a sub-flow in Exit",
         [&] { subEnds(WKFlowState::Exit, 3); },
         {onSub(D::DONE)},
         "And",
         true},
        {"Fail>5 of a sub-flow in Exit with 3",
         [&] { subEnds(WKFlowState::Exit, 3); },
         {onSub(D::FAIL, ">", "5")},
         "And",
         true},
        {"Fail of a sub-flow in Exit",
         [&] { subEnds(WKFlowState::Exit, 3); },
         {onSub(D::FAIL)},
         "And",
         false},
        {"Fail of a running sub-flow",
         [&] { subEnds(WKFlowState::Running, 0); },
         {onSub(D::FAIL)},
         "And",
         false},
        {"Done of a killed sub-flow",
         [&] { subEnds(WKFlowState::Killed, 0); },
         {onSub(D::DONE)},
         "And",
         false},
        {"a count of a Done sub-flow",
         [&] { subEnds(WKFlowState::Done, 0); },
         {onSub(D::NUMDONE, ">=", "2")},
         "And",
         false},
        {"Fail or Done of a Done sub-flow",
         [&] { subEnds(WKFlowState::Done, 0); },
         {onSub(D::FAIL), onSub(D::DONE)},
         "Or",
         false},
        {"Fail or Exit>0 of a Done sub-flow",
         [&] { subEnds(WKFlowState::Done, 0); },
         {onSub(D::FAIL), onSub(D::EXIT, ">", "0")},
         "Or",
         true},
        {"Fail of a Done sub-flow of another instance",
         [&] { subEnds(WKFlowState::Done, 0); },
         {Ref<WKEventDef>(new WKFlowEventDef("13:f:s", D::FAIL))},
         "And",
         false},
        {"Fail of a Done flow array",
         [&] { flowArrayEnds(WKFlowState::Done, 0); },
         {onFlowArray(D::FAIL)},
         "And",
         true},
        {"Exit>0 of a Done flow array",
         [&] { flowArrayEnds(WKFlowState::Done, 0); },
         {onFlowArray(D::EXIT, ">", "0")},
         "And",
         true},
        {"Done of a flow array in Exit",
         [&] { flowArrayEnds(WKFlowState::Exit, 6); },
         {onFlowArray(D::DONE)},
         "And",
         true},
        {"Fail of a flow array in Exit",
         [&] { flowArrayEnds(WKFlowState::Exit, 6); },
         {onFlowArray(D::FAIL)},
         "And",
         false},
        {"Fail of a Done job array",
         [&] { arrayEnds(WKJobState::Done, 0); },
         {onArray(D::FAIL)},
         "And",
         true},
        {"Exit of a Done job array",
         [&] { arrayEnds(WKJobState::Done, 0); },
         {onArray(D::EXIT)},
         "And",
         true},
        {"Done of a Done job array",
         [&] { arrayEnds(WKJobState::Done, 0); },
         {onArray(D::DONE)},
         "And",
         false},
        {"a count of a Done job array",
         [&] { arrayEnds(WKJobState::Done, 0); },
         {onArray(D::NUMDONE, ">=", "3")},
         "And",
         false},
        {"Done of a job array in Exit",
         [&] { arrayEnds(WKJobState::Exit, 6); },
         {onArray(D::DONE)},
         "And",
         true},
        {"Exit==6 of a job array in Exit with 6",
         [&] { arrayEnds(WKJobState::Exit, 6); },
         {onArray(D::EXIT, "==", "6")},
         "And",
         false},
        {"Exit==5 of a job array in Exit with 6",
         [&] { arrayEnds(WKJobState::Exit, 6); },
         {onArray(D::EXIT, "==", "5")},
         "And",
         true},
        {"Done of a running job array",
         [&] { arrayEnds(WKJobState::Running, 0); },
         {onArray(D::DONE)},
         "And",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All three items go back to Waiting first, so that an end left by the case before cannot
        // decide this one.
        subEnds(WKFlowState::Waiting, 0);
        flowArrayEnds(WKFlowState::Waiting, 0);
        arrayEnds(WKJobState::Waiting, 0);
        c.end();
        WKEventStateList events;
        for (const Ref<WKEventDef>& condition : c.conditions) {
            events.emplace_back(condition);
        }
        EXPECT_EQ(controller->cannotStartAnyMore(&events, c.combination), c.cannotStart);
    }

    // What is to run again decides nothing yet: a job array with a rerun
    // pending, a sub-flow marked for rerun.
    WKEventStateList onArrayFail;
    onArrayFail.emplace_back(onArray(D::FAIL));
    arrayEnds(WKJobState::Done, 0);
    // Fail of a Done array would be decided against the waiting item. The pending rerun may still
    // end in a failure, so the condition stays open.
    array->setRerunPending(true);
    EXPECT_FALSE(controller->cannotStartAnyMore(&onArrayFail, "And"));
    array->setRerunPending(false);
    WKEventStateList onSubFail;
    onSubFail.emplace_back(onSub(D::FAIL));
    subEnds(WKFlowState::Done, 0);
    sub->getController()->setRerun(true);
    EXPECT_FALSE(controller->cannotStartAnyMore(&onSubFail, "And"));
    // The mark has to go, because the records below rely on this condition being decided by the
    // Done sub-flow.
    sub->getController()->setRerun(false);

    // Waiting items of each kind that wait for it are complete; once one has
    // started, it is not.
    Ref<WKJobInstance> job = addJob(flow, "f:w");
    WKJobInstanceInfo& jobRecord = *flow->getJobMap()["f:w"];
    // Each record gets its own copy of the list, so the three items wait independently for the
    // same condition, the failure of a sub-flow that is Done.
    jobRecord.m_pEvents = std::make_unique<WKEventStateList>(onSubFail);
    Ref<WKFlowInstance> waitingSub = addSubFlow(flow, "ws");
    WKSubFlowInstanceInfo& subRecord = *flow->getSubFlowMap()["f:ws"];
    subRecord.m_pEvents = std::make_unique<WKEventStateList>(onSubFail);
    arrayRecord.m_pEvents = std::make_unique<WKEventStateList>(onSubFail);
    // The array was left Done by the rerun check. It must be waiting again, or it would be
    // complete for having ended and not for its lost condition.
    arrayEnds(WKJobState::Waiting, 0);
    EXPECT_TRUE(controller->isCompleted(&jobRecord, false, false));
    EXPECT_TRUE(controller->isCompleted(&subRecord, false, false));
    EXPECT_TRUE(controller->isCompleted(&arrayRecord, false, false));
    // The awaited events are still the same, so the lost condition counts only as long as the item
    // has not started.
    job->setState(WKJobState::Running);
    waitingSub->setState(WKFlowState::Running);
    jobRecord.m_submitted = true;
    EXPECT_FALSE(controller->isCompleted(&jobRecord, false, false));
    EXPECT_FALSE(controller->isCompleted(&subRecord, false, false));
    // The instance ends Done with them.
    job->setState(WKJobState::Waiting);
    jobRecord.m_submitted = false;
    waitingSub->setState(WKFlowState::Waiting);
    // The flow array was last reset to Waiting and awaits nothing, so it would hold the flow. With
    // it ended and the sub-flow Done, the items left are the three whose condition is lost, and
    // these do not prevent the end.
    flowArrayEnds(WKFlowState::Done, 0);
    flow->setState(WKFlowState::Running);
    flow->setFlowComplete(false);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
}
