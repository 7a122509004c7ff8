// The controller's first stage: its lock, the link to the top of the tree,
// starting an instance, completion by the criteria, the look-ups by name,
// and a clear refusal of everything that comes later.
#include "instance/WKFlowInstanceController.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "InstanceTestSupport.h"
#include "common/LockRank.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"
#include "support/Watchdog.h"

using insttest::InstanceTest;
using insttest::makeJob;
using insttest::thrownCode;

namespace {

class Controller : public InstanceTest {
  protected:
    Ref<WKFlowInstance> instance(const std::string& name, int kind = WKFlowInstance::kMain,
                                 const std::map<std::string, std::string>& attributes = {}) {
        Ref<WKFlow> flow = new WKFlow(name.substr(name.find(':') + 1));
        for (const auto& entry : attributes) {
            flow->setAttribute(entry.first, entry.second);
        }
        Ref<WKFlowInstance> made = new WKFlowInstance(flow);
        made->setId(12);
        made->setName(name);
        made->setKind(kind);
        return made;
    }

    Ref<WKJobInstance> addJob(const Ref<WKFlowInstance>& owner, const std::string& key,
                              const std::string& type = "vyr") {
        std::string full = std::to_string(owner->getId()) + ":" + key;
        Ref<WKJobInstance> job = new WKJobInstance(makeJob(type, key), full);
        owner->getJobMap()[key] = std::make_unique<WKJobInstanceInfo>(job, nullptr, "And");
        return job;
    }

    Ref<WKFlowInstance> addSubFlow(const Ref<WKFlowInstance>& owner, const std::string& segment) {
        Ref<WKFlowInstance> sub =
            instance(owner->getName() + ":" + segment, WKFlowInstance::kSubFlow);
        sub->setNestingDepth(owner->getNestingDepth() + 1);
        std::string key = owner->getName().substr(owner->getName().find(':') + 1) + ":" + segment;
        owner->getSubFlowMap()[key] = std::make_unique<WKSubFlowInstanceInfo>(sub, nullptr, "And");
        return sub;
    }

    static void finish(const Ref<WKJobInstance>& job, int state, int code, time_t at) {
        job->setState(state);
        job->setStatusCode(code);
        job->setFinishTime(WKDateTime(at));
    }
};

// The names that lock-order reports carry in this test process.
std::vector<std::string>& reports() {
    static std::vector<std::string> seen;
    return seen;
}

}  // namespace

TEST_F(Controller, TheLockIsRecursiveAndExcludesOtherThreads) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKFlowInstanceController> controller = flow->getController();
    controller->lock();
    controller->lock();
    controller->unlock();
    controller->unlock();
    int counter = 0;
    Watchdog watchdog("controller lock");
    auto add = [&] {
        for (int i = 0; i < 20000; ++i) {
            flow->lockController();
            ++counter;
            flow->unlockController();
        }
    };
    std::thread a(add);
    std::thread b(add);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST_F(Controller, NestedControllersAreRankedByDepth) {
    Ref<WKFlowInstance> top = instance("12:f");
    Ref<WKFlowInstance> sub = addSubFlow(top, "s");
    LockRank::Handler previous =
        LockRank::setHandler([](const std::string& text) { reports().push_back(text); });
    // Parent before child passes.
    top->lockController();
    sub->lockController();
    sub->unlockController();
    top->unlockController();
    EXPECT_TRUE(reports().empty());
    // Child before parent is reported (on a tree of its own, so that no pair
    // of locks is ever taken in both orders).
    Ref<WKFlowInstance> otherTop = instance("13:f");
    Ref<WKFlowInstance> otherSub = addSubFlow(otherTop, "s");
    otherSub->lockController();
    otherTop->lockController();
    otherTop->unlockController();
    otherSub->unlockController();
    LockRank::setHandler(previous);
    if (LockRank::enabled()) {
        EXPECT_EQ(reports().size(), 1u);
    }
}

TEST_F(Controller, TheMainInstanceReachesEverySubFlow) {
    Ref<WKFlowInstance> top = instance("12:f");
    Ref<WKFlowInstance> sub = addSubFlow(top, "s");
    Ref<WKFlowInstance> deeper = addSubFlow(sub, "t");
    // Only a top-level instance is taken as the main one.
    sub->setMainFlowInstance(sub.get());
    EXPECT_EQ(sub->getController()->getMainFlowInstance(), nullptr);
    top->setMainFlowInstance(top.get());
    EXPECT_EQ(top->getController()->getMainFlowInstance(), top.get());
    EXPECT_EQ(sub->getController()->getMainFlowInstance(), top.get());
    EXPECT_EQ(deeper->getController()->getMainFlowInstance(), top.get());
}

TEST_F(Controller, StartSetsRunningOnceAndRefusesWhatItCannotDoYet) {
    Ref<WKFlowInstance> flow = instance("12:f");
    addJob(flow, "f:j");
    flow->setRecovering(true);
    EXPECT_EQ(thrownCode<WKEngineException>([&] { flow->start(); }), 2090);
    EXPECT_EQ(flow->getState(), WKFlowState::Running);
    EXPECT_FALSE(flow->isRecovering());
    time_t started = flow->getStartTime().getTime();
    EXPECT_GT(started, 0);
    flow->setStartTime(WKDateTime(1000));
    EXPECT_EQ(thrownCode<WKEngineException>([&] { flow->start(); }), 2090);
    EXPECT_EQ(flow->getStartTime().getTime(), 1000);

    // Suspended while waiting: nothing happens.
    Ref<WKFlowInstance> waiting = instance("12:g");
    waiting->setState(WKFlowState::WaitSuspended);
    waiting->start();
    EXPECT_EQ(waiting->getState(), WKFlowState::WaitSuspended);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::start: called start on subflow <12:g> "
                          "while waiting suspended"));
    // Without work items it would be evaluated at once, which comes later.
    Ref<WKFlowInstance> empty = instance("12:h");
    EXPECT_EQ(thrownCode<WKEngineException>([&] { empty->start(); }), 2090);
    EXPECT_EQ(empty->getState(), WKFlowState::Running);
}

TEST_F(Controller, CompletionFollowsTheCriteria) {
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

TEST_F(Controller, AnExitedItemEndsTheFlowWithTheLastItemsCode) {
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

TEST_F(Controller, FlowStopKillCannotKillYetAndSaysSo) {
    Ref<WKFlowInstance> flow =
        instance("12:f", WKFlowInstance::kMain, {{"EndBehaviour", "FlowStopKill"}});
    flow->setMainFlowInstance(flow.get());
    finish(addJob(flow, "f:a"), WKJobState::Done, 0, 1000);
    EXPECT_EQ(thrownCode<WKEngineException>([&] { flow->setFlowComplete(false); }), 2090);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::setFlowComplete: Flow 12:f stopped. Kill "
                          "all running work items by SYSTEM"));
}

TEST_F(Controller, CompletenessOfItemsAndOfTheTree) {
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

TEST_F(Controller, ReadinessByCombination) {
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
    EXPECT_TRUE(controller->isReadyToSubmit(&events, ""));
    events.front().m_received = true;
    events.front().m_event = one->createEvent();
    EXPECT_TRUE(controller->isReadyToSubmit(&events, "Or"));
    EXPECT_FALSE(controller->isReadyToSubmit(&events, "And"));
    events.back().m_received = true;
    events.back().m_event = two->createEvent();
    EXPECT_TRUE(controller->isReadyToSubmit(&events, "And"));
}

TEST_F(Controller, FindsRecordsByQualifiedNameThroughTheTree) {
    Ref<WKFlowInstance> top = instance("12:f");
    Ref<WKJobInstance> job = addJob(top, "f:j");
    Ref<WKFlowInstance> sub = addSubFlow(top, "s");
    Ref<WKJobInstance> inner = addJob(sub, "f:s:k");
    Ref<WKJobInstance> array = new WKJobInstance(makeJob("vyr", "f:s:arr"), "12:f:s:arr");
    sub->getJobArrayMap()["f:s:arr"] =
        std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");

    EXPECT_EQ(top->findSubFlowByNameRecursive("12:f"), top);
    EXPECT_EQ(top->findSubFlowByNameRecursive("12:f:s"), sub);
    EXPECT_EQ(top->findSubFlowByNameRecursive("12:g"), nullptr);
    EXPECT_EQ(top->findSubFlowByNameRecursive("12:fx"), nullptr);
    EXPECT_EQ(top->findJobInfoByNameRecursive("12:f:j")->m_jobInstance, job);
    EXPECT_EQ(top->findJobInfoByNameRecursive("12:f:s:k")->m_jobInstance, inner);
    EXPECT_EQ(top->findJobArrayInfoByNameRecursive("12:f:s:arr")->m_jobInstance, array);
    EXPECT_EQ(top->findSubFlowInfoByName("12:f:s")->m_flowInstance, sub);
    EXPECT_EQ(top->findJobInfoByNameRecursive("12:f:nothing"), nullptr);
    EXPECT_EQ(top->findJobInfoByNameRecursive("12:f:t:k"), nullptr);
    EXPECT_EQ(top->findJobInfoByNameRecursive("nocolon"), nullptr);
    EXPECT_EQ(top->findFlowArrayInfoByName("12:f:fa"), nullptr);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::findJobInfoByNameRecursive: parent flow "
                          "12:f:t not found"));
}

TEST_F(Controller, EverythingThatComesLaterIsRefusedByName) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKFlowInstanceController> c = flow->getController();
    Ref<WKJobInstance> job = addJob(flow, "f:j");
    WKUser user("alice");
    std::map<std::string, std::string> a, b, d;
    std::list<std::string> names;
    std::string text;
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"__inform", [&] { c->__inform(Ref<WKEvent>()); }},
        {"cleanup", [&] { c->cleanup(true); }},
        {"registerEvents", [&] { flow->registerEvents(true); }},
        {"registerManualJobs", [&] { flow->registerManualJobs(); }},
        {"updateDefinition", [&] { flow->updateDefinition(flow->getFlow(), flow); }},
        {"prepareVarsForFlowBasedForm", [&] { c->prepareVarsForFlowBasedForm(12); }},
        {"evaluateSubFlows", [&] { flow->evaluateSubFlows(); }},
        {"runJob", [&] { flow->runJob("12:f:j", flow, true, user); }},
        {"runJob", [&] { flow->runJob(job); }},
        {"runJobArray", [&] { flow->runJobArray(nullptr); }},
        {"runJobArray", [&] { flow->runJobArray("12:f:a", flow, true, false, user); }},
        {"releaseJob", [&] { flow->releaseJob("12:f:j", user); }},
        {"holdJob", [&] { flow->holdJob("12:f:j", user); }},
        {"releaseJobArray", [&] { flow->releaseJobArray("12:f:a", user); }},
        {"holdJobArray", [&] { flow->holdJobArray("12:f:a", user); }},
        {"killJob", [&] { flow->killJob("12:f:j", user); }},
        {"killSubflow", [&] { flow->killSubflow("12:f:s", user); }},
        {"killFlowArray", [&] { flow->killFlowArray("12:f:fa", user); }},
        {"searchAndKillJobArray", [&] { flow->killJobArray("12:f:a", user); }},
        {"killJobInstance", [&] { flow->killJobInstance(job, nullptr); }},
        {"kill", [&] { flow->kill(user, false); }},
        {"suspend", [&] { flow->suspend(user); }},
        {"resume", [&] { flow->resume(user); }},
        {"setJobComplete", [&] { flow->setJobComplete("12:f:j", 0, user); }},
        {"completeDependency", [&] { flow->completeDependency("12:f:j", nullptr, user); }},
        {"setJobAsRerunStartPoint", [&] { flow->setJobAsRerunStartPoint("f:j", 0, user, {}); }},
        {"unsetJobAsRerunStartPoint", [&] { flow->unsetJobAsRerunStartPoint("f:j", 0, user); }},
        {"setJobArrayAsRerunStartPoint",
         [&] { flow->setJobArrayAsRerunStartPoint("f:a", 0, user, false, {}, {}); }},
        {"unsetJobArrayAsRerunStartPoint",
         [&] { flow->unsetJobArrayAsRerunStartPoint("f:a", 0, user); }},
        {"unsetJobArrayAsRerunStartPoint", [&] { flow->unsetAllRerunStartPoints(user); }},
        {"jobHasExecHost", [&] { flow->jobHasExecHost("12:f:j"); }},
        {"rerun", [&] { flow->rerun(); }},
        {"reset", [&] { flow->reset(); }},
        {"resetForRerun", [&] { flow->resetForRerun(); }},
        {"resetExitElements", [&] { flow->resetExitElements(true); }},
        {"rerunFromExit", [&] { flow->rerunFromExit("", false); }},
        {"canRerun", [&] { flow->canRerun(0, text); }},
        {"anyRerunSet", [&] { flow->anyRerunSet(); }},
        {"setRerunRecursively", [&] { flow->setRerunRecursively(true); }},
        {"updateHandlerInfo", [&] { flow->updateHandlerInfo(nullptr, 1); }},
        {"fillJobArrayInstanceInfoList_", [&] { c->fillJobArrayInstanceInfoList_("f:a"); }},
        {"getJobVarsInfo", [&] { flow->getJobVarsInfo("f:j", a, b, d); }},
        {"getJobArrayVarsInfo", [&] { flow->getJobArrayVarsInfo("f:a", a, b, d); }},
        {"hasProxyFor", [&] { flow->hasProxyFor("f", text); }},
        {"collectProxyDependants", [&] { flow->collectProxyDependants(names, "f"); }},
        {"getMailContent", [&] { flow->getMailContent(text, 10); }},
        {"appendFailedItems", [&] { flow->appendFailedItems(text, 10); }},
    };
    for (const auto& call : calls) {
        try {
            call.second();
            ADD_FAILURE() << call.first << " returned";
        } catch (const WKEngineException& e) {
            EXPECT_EQ(e.getCode(), 2090) << call.first;
            ASSERT_FALSE(e.getParameters().empty()) << call.first;
            EXPECT_EQ(e.getParameters().front(),
                      std::string("WKFlowInstanceController::") + call.first);
        }
    }
    // The instance's state is left as it was.
    EXPECT_EQ(flow->getState(), WKFlowState::Waiting);
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
}

TEST_F(Controller, AControllerOutlivingItsInstanceFindsItGone) {
    Ref<WKFlowInstanceController> controller;
    {
        Ref<WKFlowInstance> flow = instance("12:f");
        controller = flow->getController();
        EXPECT_EQ(controller->getSubscriptionKey(), 12);
        EXPECT_EQ(controller->getClassName(), "12:f");
    }
    EXPECT_EQ(controller->getFlowInstance(), nullptr);
    EXPECT_EQ(controller->getSubscriptionKey(), 0);
    controller->start();
    controller->setFlowComplete(false);
    EXPECT_EQ(m_log.count("Finished flow instance no longer exists..."), 2);
}
