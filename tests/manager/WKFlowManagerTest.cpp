// The flow manager against the real switchboard, storage, history log and
// pools: submission, duplicate triggers, exclusive flows, flow events and
// the completion of ended instances, recovery and start, snapshots, and the
// control of instances and work items.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "FlowManagerTestSupport.h"
#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "event/WKEventService.h"
#include "event/WKFlowEvent.h"
#include "exception/WKMailer.h"
#include "flow/WKJobDepConstants.h"
#include "flow/WKVariableMgr.h"
#include "support/Poll.h"
#include "support/Watchdog.h"

using fmtest::FlowManagerTest;
using insttest::thrownCode;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds the general pool's only worker until released, so that a start
// handed to the pool has not run yet.
class TaskGate final : public ThreadInfoImplBase {
  public:
    void run() override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

Ref<WKEvent> flowEnd(const std::string& name, long id) {
    return new WKFlowEvent(name, WKJobDepConstants::END, id);
}

class FlowManager : public FlowManagerTest {};

// One worker in the general pool, for tests that hold it.
class FlowManagerOneWorker : public FlowManagerTest {
  protected:
    FlowManagerOneWorker() : FlowManagerTest(1) {}
};

}  // namespace

TEST_F(FlowManager, SplitsItemNamesIntoTheIdAndTheRest) {
    struct Case {
        std::string name;
        long id;
        std::string rest;
    };
    const std::vector<Case> cases = {
        {"17:alice:payroll:extract", 17, "alice:payroll:extract"},
        {"17:", 17, ""},
        {"alice", 0, "alice"},
        {"x7:a", 0, "a"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(WKFlowManager::splitInstanceId(name), c.id) << c.name;
        EXPECT_EQ(name, c.rest) << c.name;
    }
}

TEST_F(FlowManager, ATriggerWithTheSameEventsAsARegisteredInstanceIsAbsorbed) {
    Ref<WKFlow> flow = definition("nightly");
    Ref<WKFlowInstance> first = fresh(flow);
    first->setId(4);
    first->addTriggerEvents({flowEnd("alice:a", 1), flowEnd("alice:b", 2)});
    EXPECT_EQ(manager()->addToFlowList(first), 0);

    Ref<WKFlowInstance> same = fresh(flow);
    same->addTriggerEvents({flowEnd("alice:b", 2)});
    EXPECT_EQ(manager()->submitFlowInstance(same, WKUser("alice"), ""), 4);
    // Nothing was consumed: no id, no file, no record.
    EXPECT_EQ(same->getId(), 0);
    EXPECT_FALSE(WKFile::isRegularFile(activeFile(1)));

    Ref<WKFlowInstance> other = fresh(flow);
    other->addTriggerEvents({flowEnd("alice:c", 3)});
    EXPECT_EQ(manager()->addToFlowList(other), 0);
    // Without trigger events an instance is never a duplicate.
    EXPECT_EQ(manager()->addToFlowList(fresh(flow)), 0);
}

// Instances leave their flow's registrations in any order: the instance
// itself, once for each time it was registered, or, asked for through
// another object of its id (one read again for it), the first registered of
// that id; the others stay registered, and a trigger with their events is
// still absorbed by them.
TEST_F(FlowManager, InstancesLeaveTheirFlowsRegistrationsInAnyOrder) {
    Ref<WKFlow> flow = definition("nightly");
    std::vector<Ref<WKFlowInstance>> registered;
    for (int id = 1; id <= 5; ++id) {
        Ref<WKFlowInstance> instance = fresh(flow);
        instance->setId(id);
        instance->addTriggerEvents({flowEnd("alice:t", id)});
        ASSERT_EQ(manager()->addToFlowList(instance), 0);
        registered.push_back(instance);
    }
    Ref<WKFlowInstance> twice = fresh(flow);
    twice->setId(9);
    ASSERT_EQ(manager()->addToFlowList(twice), 0);
    ASSERT_EQ(manager()->addToFlowList(twice), 0);

    for (int id : {4, 2, 5}) {
        EXPECT_TRUE(manager()->removeFromFlowList(registered[id - 1])) << id;
    }
    Ref<WKFlowInstance> copy = fresh(flow);
    copy->setId(1);
    EXPECT_TRUE(manager()->removeFromFlowList(copy));
    EXPECT_FALSE(manager()->removeFromFlowList(registered[0]));
    EXPECT_FALSE(manager()->removeFromFlowList(registered[3]));
    EXPECT_TRUE(manager()->removeFromFlowList(twice));
    EXPECT_TRUE(manager()->removeFromFlowList(twice));
    EXPECT_FALSE(manager()->removeFromFlowList(twice));

    // Only 3 is left: its events are absorbed by it, those of 1 are not.
    Ref<WKFlowInstance> again = fresh(flow);
    again->addTriggerEvents({flowEnd("alice:t", 3)});
    EXPECT_EQ(manager()->addToFlowList(again), 3);
    Ref<WKFlowInstance> first = fresh(flow);
    first->addTriggerEvents({flowEnd("alice:t", 1)});
    EXPECT_EQ(manager()->addToFlowList(first), 0);
    EXPECT_TRUE(manager()->removeFromFlowList(registered[2]));
}

TEST_F(FlowManager, WithoutAFreeIdTheSubmissionFailsAndLeavesNoRegistration) {
    Ref<WKFlow> flow = definition("nightly");
    // Every id the counter can draw in one submission has a stored instance.
    for (long id = 1; id <= WKFlowManager::kIdDrawLimit; ++id) {
        std::ofstream(activeFile(id)) << "stored\n";
    }
    Ref<WKFlowInstance> refused = fresh(flow);
    refused->addTriggerEvents({flowEnd("alice:a", 1)});
    EXPECT_EQ(thrownCode<WKEngineException>(
                  [&] { (void)manager()->submitFlowInstance(refused, WKUser("alice"), ""); }),
              2095);
    EXPECT_EQ(readAll(activeFile(1)), "stored\n");
    EXPECT_TRUE(manager()->hasNoActiveInstances());
    // The refused trigger absorbs nothing: the same events make a new
    // instance, with the first id past the stored ones.
    Ref<WKFlowInstance> again = fresh(flow);
    again->addTriggerEvents({flowEnd("alice:a", 1)});
    EXPECT_EQ(manager()->submitFlowInstance(again, WKUser("alice"), ""),
              WKFlowManager::kIdDrawLimit + 1);
}

TEST_F(FlowManager, SubmissionGivesIdsNameFileAndRecordAndNeverTakesAStoredId) {
    Ref<WKFlow> flow = definition("nightly");
    // A counter behind the stored instances: ids 2 and 3 already have files.
    std::ofstream(activeFile(2)) << "someone else's\n";
    std::ofstream(finishedFile(3)) << "someone else's too\n";

    std::vector<long> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(manager()->submitFlowInstance(fresh(flow), WKUser("bob"), ""));
    }
    EXPECT_EQ(ids, (std::vector<long>{1, 4, 5}));
    EXPECT_EQ(readAll(activeFile(2)), "someone else's\n");
    EXPECT_EQ(readAll(finishedFile(3)), "someone else's too\n");
    for (long id : ids) {
        Ref<WKFlowInstance> instance = manager()->findInstance(id);
        ASSERT_NE(instance, nullptr) << id;
        EXPECT_EQ(instance->getName(), std::to_string(id) + ":alice:nightly");
        EXPECT_TRUE(WKFile::isRegularFile(activeFile(id))) << id;
        std::vector<std::string> actions = flowActions(instance->getName());
        ASSERT_FALSE(actions.empty()) << id;
        EXPECT_EQ(actions.front(), "Triggered flow");
    }
    // The trigger is recorded for the user who triggered it.
    for (const std::vector<std::string>& record : historyRecords()) {
        if (record.size() >= 5 && record[3] == "1:alice:nightly" && record[4] == "Triggered flow") {
            EXPECT_EQ(record[1], "bob");
        }
    }
}

TEST_F(FlowManager, TheWorkingDirectoryComesFromTheDefaultOrTheFlow) {
    WKCfgMgr::getCfgMgr()->setParam("QN_DEFAULT_FLOW_WORKING_DIR", "/scratch/%u/%t/%u");
    Ref<WKFlowInstance> byDefault = fresh(definition("plain"));
    long id = manager()->submitFlowInstance(byDefault, WKUser("alice"), "");
    const std::string expected =
        "/scratch/alice/" + std::to_string(byDefault->getStartTime().getTime()) + "/%u";
    EXPECT_EQ(byDefault->getFlowWorkDir(), expected);
    EXPECT_EQ(WKVariableMgr::getVariableMgr()->getVariableValues(
                  byDefault->getName())["QN_FLOW_WORKING_DIR"],
              expected)
        << id;

    Ref<WKFlowInstance> byFlow = fresh(definition("own", {{"FlowWorkingDir", "/data/own"}}));
    (void)manager()->submitFlowInstance(byFlow, WKUser("alice"), "");
    EXPECT_EQ(byFlow->getFlowWorkDir(), "/data/own");

    WKCfgMgr::getCfgMgr()->setParam("QN_DEFAULT_FLOW_WORKING_DIR", "");
    Ref<WKFlowInstance> none = fresh(definition("none"));
    (void)manager()->submitFlowInstance(none, WKUser("alice"), "");
    EXPECT_EQ(none->getFlowWorkDir(), "");
    EXPECT_EQ(WKVariableMgr::getVariableMgr()
                  ->getVariableValues(none->getName())
                  .count("QN_FLOW_WORKING_DIR"),
              0u);
}

TEST_F(FlowManagerOneWorker, TwoQuickTriggersOfAnExclusiveFlowNeverBothStart) {
    Watchdog watchdog("exclusive triggers");
    Ref<WKFlow> flow = definition("exclusive", {{"Exclusive", "Yes"}});
    // The only worker is busy: the first instance's start is queued, not run.
    Ref<TaskGate> gate(new TaskGate());
    ThreadPool::getThreadPool()->addTask(Ref<ThreadInfoImplBase>(gate.get()));
    gate->waitEntered();

    long first = manager()->submitFlowInstance(fresh(flow), WKUser("alice"), "");
    long second = manager()->submitFlowInstance(fresh(flow), WKUser("alice"), "");
    ASSERT_EQ(first, 1);
    ASSERT_EQ(second, 2);
    gate->open();
    Ref<WKFlowInstance> running = manager()->findInstance(first);
    Ref<WKFlowInstance> queued = manager()->findInstance(second);
    ASSERT_TRUE(eventually([&] { return running->getState() == WKFlowState::Running; }));
    // The pool has run everything it was given; the second never started.
    ASSERT_TRUE(eventually([] { return ThreadPool::getThreadPool()->isEmpty(); }));
    drain("the first start");
    EXPECT_EQ(queued->getState(), WKFlowState::Waiting);
    EXPECT_TRUE(WKFile::isRegularFile(activeFile(second)));
    EXPECT_EQ(flowActions("2:alice:exclusive"),
              (std::vector<std::string>{"Triggered flow", "Starting flow"}));
    EXPECT_EQ(actionData("2:alice:exclusive", "Starting flow"),
              "Cannot run this flow until the following work item finishes:|1:alice:exclusive");

    // "yes" is not "Yes": another flow's instances start side by side.
    Ref<WKFlow> lower = definition("lower", {{"Exclusive", "yes"}});
    Ref<WKFlowInstance> a = fresh(lower);
    Ref<WKFlowInstance> b = fresh(lower);
    (void)manager()->submitFlowInstance(a, WKUser("alice"), "");
    (void)manager()->submitFlowInstance(b, WKUser("alice"), "");
    EXPECT_TRUE(eventually([&] {
        return a->getState() == WKFlowState::Running && b->getState() == WKFlowState::Running;
    }));
}

TEST_F(FlowManagerOneWorker, AnEndedExclusiveInstanceCompletesAndReleasesTheNextWaitingOne) {
    Watchdog watchdog("exclusive completion");
    Ref<WKFlow> flow = definition("exclusive", {{"Exclusive", "Yes"}});
    Ref<WKFlowInstance> first = fresh(flow);
    (void)manager()->submitFlowInstance(first, WKUser("alice"), "");
    ASSERT_TRUE(eventually([&] { return first->getState() == WKFlowState::Running; }));
    Ref<WKFlowInstance> second = fresh(flow);
    Ref<WKFlowInstance> third = fresh(flow);
    (void)manager()->submitFlowInstance(second, WKUser("alice"), "");
    (void)manager()->submitFlowInstance(third, WKUser("alice"), "");
    ASSERT_EQ(second->getState(), WKFlowState::Waiting);

    // The first ends; its END event enters it among the ended flows once.
    first->setState(WKFlowState::Exit);
    for (int i = 0; i < 2; ++i) {
        WKEventService::getEventService()->publishEvent(flowEnd(first->getName(), first->getId()));
    }
    // An END of a sub-flow of the instance is not the instance's end.
    WKEventService::getEventService()->publishEvent(
        flowEnd(first->getName() + ":sub", first->getId()));
    drain("the END events");
    ASSERT_TRUE(eventually([&] { return !manager()->isTakingInEnds(); }));
    EXPECT_EQ(m_log.count("flow instance already added"), 1);

    manager()->processEndedFlows();
    EXPECT_EQ(manager()->findInstance(first->getId()), nullptr);
    EXPECT_TRUE(WKFile::isRegularFile(finishedFile(first->getId())));
    EXPECT_FALSE(WKFile::isRegularFile(activeFile(first->getId())));
    EXPECT_TRUE(eventually([&] { return second->getState() == WKFlowState::Running; }));
    EXPECT_EQ(third->getState(), WKFlowState::Waiting);
}

TEST_F(FlowManager, AnInstanceThatCannotBeJudgedLeavesTheOthersTheirCompletion) {
    Ref<WKFlow> flow = definition("plain");
    Ref<WKFlowInstance> broken = fresh(flow);
    Ref<WKFlowInstance> good = fresh(flow);
    (void)manager()->submitFlowInstance(broken, WKUser("alice"), "");
    (void)manager()->submitFlowInstance(good, WKUser("alice"), "");
    ASSERT_TRUE(eventually([&] { return good->getState() == WKFlowState::Running; }));
    broken->setState(WKFlowState::Done);
    good->setState(WKFlowState::Done);
    ASSERT_TRUE(manager()->addToEndedFlows(broken));
    ASSERT_TRUE(manager()->addToEndedFlows(good));
    EXPECT_FALSE(manager()->addToEndedFlows(good));
    // Without its controller the first cannot say whether its work is over.
    broken->cleanup(true);

    manager()->processEndedFlows();
    EXPECT_NE(manager()->findInstance(broken->getId()), nullptr);
    EXPECT_EQ(manager()->findInstance(good->getId()), nullptr);
    EXPECT_TRUE(WKFile::isRegularFile(finishedFile(good->getId())));
}

TEST_F(FlowManager, RecoveryRestoresTheActiveInstancesAndTheStartRunsThem) {
    Watchdog watchdog("recovery");
    Ref<WKFlow> exclusive = definition("exclusive", {{"Exclusive", "Yes"}});
    Ref<WKFlow> plain = definition("plain");
    std::vector<Ref<WKFlowInstance>> made;
    for (const Ref<WKFlow>& flow : {exclusive, exclusive, exclusive, plain}) {
        made.push_back(fresh(flow));
        (void)manager()->submitFlowInstance(made.back(), WKUser("alice"), "");
    }
    // Each start runs on a worker of the general pool, so the plain one may
    // be running before the first exclusive one is.
    ASSERT_TRUE(eventually([&] {
        return made[0]->getState() == WKFlowState::Running &&
               made[3]->getState() == WKFlowState::Running;
    }));
    ASSERT_EQ(made[1]->getState(), WKFlowState::Waiting);
    // What a snapshot or a shutdown leaves on disk.
    manager()->doPrepare();
    WKFlowManager::cleanup();
    made.clear();

    WKFlowManager::init();
    WKFlowManager::recover();
    for (long id : {1, 2, 3, 4}) {
        EXPECT_NE(manager()->findInstance(id), nullptr) << id;
    }
    Ref<WKFlowInstance> running = manager()->findInstance(1);
    EXPECT_EQ(running->getState(), WKFlowState::Running);
    std::list<long> ids;
    manager()->getAllRunningInstanceIds(WKUser("alice"), ids);
    EXPECT_EQ(ids, (std::list<long>{1, 2, 3, 4}));

    WKFlowManager::startup();
    drain("the restarted instances");
    EXPECT_TRUE(eventually([] { return ThreadPool::getThreadPool()->isEmpty(); }));
    EXPECT_EQ(manager()->findInstance(2)->getState(), WKFlowState::Waiting);
    EXPECT_EQ(manager()->findInstance(3)->getState(), WKFlowState::Waiting);
    // The next trigger gets the next id.
    EXPECT_EQ(manager()->submitFlowInstance(fresh(plain), WKUser("alice"), ""), 5);
    // And a new instance of the exclusive flow queues behind the restored ones.
    Ref<WKFlowInstance> late = fresh(exclusive);
    (void)manager()->submitFlowInstance(late, WKUser("alice"), "");
    EXPECT_EQ(late->getState(), WKFlowState::Waiting);
}

TEST_F(FlowManager, ControlChecksTheInstanceTheStateAndTheCallersRight) {
    Ref<WKFlow> flow = definition("plain");
    Ref<WKFlowInstance> instance = fresh(flow);
    long id = manager()->submitFlowInstance(instance, WKUser("alice"), "");
    ASSERT_TRUE(eventually([&] { return instance->getState() == WKFlowState::Running; }));
    // The running instance is stored once its start event is taken in, by a
    // task of its own that may still run: stored here as well, the file holds
    // the running state whichever store comes last.
    drain("the start event");
    ASSERT_TRUE(WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance));

    // Work items: a name without ":" names no instance and is refused as
    // such; a caller without the right on alice's instance is refused
    // without a change.
    EXPECT_EQ(
        thrownCode<WKEngineException>([&] { (void)manager()->holdJob(WKUser("alice"), "alice"); }),
        WKFlowManager::kNoInstanceIdRefusal);
    const std::string item = std::to_string(id) + ":alice:plain:job";
    const std::string before = readAll(activeFile(id));
    EXPECT_EQ(manager()->holdJob(WKUser("mallory"), item), WKFlowManager::kItemAccessDenied);
    EXPECT_EQ(manager()->killJobInstance(WKUser("mallory"), item),
              WKFlowManager::kItemAccessDenied);
    EXPECT_EQ(readAll(activeFile(id)), before);
    // Instances: refused callers, unknown ids, finished instances.
    EXPECT_EQ(thrownCode<WKCommonException>(
                  [&] { manager()->suspendFlowInstance(WKUser("mallory"), id); }),
              7);
    EXPECT_EQ(
        thrownCode<WKEngineException>([&] { manager()->suspendFlowInstance(WKUser("alice"), 99); }),
        2);
    EXPECT_EQ(
        thrownCode<WKCommonException>([&] { manager()->killFlowInstance(WKUser("alice"), 99); }),
        2);
    EXPECT_EQ(thrownCode<WKEngineException>(
                  [&] { manager()->setJobComplete(WKUser("alice"), id, "job"); }),
              2014);
    instance->setState(WKFlowState::Done);
    EXPECT_EQ(
        thrownCode<WKEngineException>([&] { manager()->killFlowInstance(WKUser("alice"), id); }),
        2041);
    // Done, not Exit or Killed: no job of it can be marked complete.
    instance->setCompleteFlag(true);
    ASSERT_TRUE(WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance));
    ASSERT_TRUE(manager()->removeFromList(id));
    EXPECT_EQ(thrownCode<WKEngineException>(
                  [&] { manager()->setJobComplete(WKUser("alice"), id, "job"); }),
              2016);
    // Only stored now: a kill of the instance finds no active instance.
    EXPECT_EQ(
        thrownCode<WKCommonException>([&] { manager()->killFlowInstance(WKUser("alice"), id); }),
        2);
}

TEST_F(FlowManager, TheEndMailIsMarkedSentOnceTheMailerTookIt) {
    struct Case {
        const char* when;
        bool mailOn;
        bool sent;
    };
    // A mail the mailer queued, or one the flow does not ask for, is marked
    // sent; with flow-state mail switched off nothing is, and each END
    // reports it.
    const std::vector<Case> cases = {{"Start", true, true},
                                     {"End", true, true},
                                     {"", true, true},
                                     {"Start", false, false},
                                     {"End", false, false}};
    long id = 20;
    for (const Case& c : cases) {
        if (!c.mailOn) {
            WKMailer::cleanup();
            WKCfgMgr::getCfgMgr()->setParam("QN_FLOW_STATE_MAIL", "false");
            WKMailer::init();
        }
        Ref<WKFlowInstance> ended =
            instance(std::to_string(id) + ":alice:mailed", WKFlowInstance::kMain,
                     {{"FlowStateMailWhen", c.when}});
        ended->setState(WKFlowState::Done);
        ASSERT_TRUE(manager()->addToList(id, ended));
        WKEventService::getEventService()->publishEvent(flowEnd(ended->getName(), id));
        drain("the END event");
        ASSERT_TRUE(eventually([&] { return !manager()->isTakingInEnds(); }));
        EXPECT_EQ(ended->isEndMailSent(), c.sent) << c.when << " " << c.mailOn;
        ++id;
    }
    EXPECT_EQ(m_log.count("Unable to send the mail about the flow instance"), 2);
}

// An END taken in before its instance has ended again, as a start replays
// one from the event log ahead of the records that end the instance anew,
// mails nothing and marks nothing: the END once it has ended mails it.
TEST_F(FlowManager, AnEndTakenInBeforeTheInstanceEndedLeavesItsEndMailToItsEnd) {
    const long id = 30;
    Ref<WKFlowInstance> running = instance(std::to_string(id) + ":alice:mailed",
                                           WKFlowInstance::kMain, {{"FlowStateMailWhen", "End"}});
    running->setState(WKFlowState::Running);
    ASSERT_TRUE(manager()->addToList(id, running));
    for (const int state : {WKFlowState::Running, WKFlowState::Done}) {
        running->setState(state);
        WKEventService::getEventService()->publishEvent(flowEnd(running->getName(), id));
        drain("the END event");
        ASSERT_TRUE(eventually([&] { return !manager()->isTakingInEnds(); }));
        EXPECT_EQ(running->isEndMailSent(), state == WKFlowState::Done) << state;
    }
}

// A snapshot and a completion pass write the files of many instances side by
// side: every file still ends up whole, in its place, with the state the
// instance had.
TEST_F(FlowManager, ManyInstancesAreWrittenWholeBySnapshotAndByCompletion) {
    Watchdog watchdog("many instances");
    constexpr int kInstances = 40;
    Ref<WKFlow> flow = definition("plain");
    std::vector<Ref<WKFlowInstance>> made;
    for (int n = 0; n < kInstances; ++n) {
        made.push_back(fresh(flow));
        (void)manager()->submitFlowInstance(made.back(), WKUser("alice"), "");
    }
    ASSERT_TRUE(eventually([&] {
        for (const Ref<WKFlowInstance>& instance : made) {
            if (instance->getState() != WKFlowState::Running) {
                return false;
            }
        }
        return true;
    }));
    WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
    // Every other instance ends Done, the rest Exit; the snapshot records each.
    for (int n = 0; n < kInstances; ++n) {
        made[n]->setState(n % 2 == 0 ? WKFlowState::Done : WKFlowState::Exit);
    }
    manager()->doPrepare();
    for (int n = 0; n < kInstances; ++n) {
        const int id = made[n]->getId();
        ASSERT_TRUE(WKFile::isRegularFile(activeFile(id))) << id;
        Ref<WKFlowInstance> stored;
        storage->getFlowInstance(id, stored);
        ASSERT_NE(stored, nullptr) << id;
        EXPECT_EQ(stored->getState(), made[n]->getState()) << id;
        EXPECT_FALSE(stored->getCompleteFlag()) << id;
    }

    for (const Ref<WKFlowInstance>& instance : made) {
        ASSERT_TRUE(manager()->addToEndedFlows(instance));
    }
    manager()->processEndedFlows();
    for (int n = 0; n < kInstances; ++n) {
        const int id = made[n]->getId();
        EXPECT_EQ(manager()->findInstance(id), nullptr) << id;
        EXPECT_FALSE(WKFile::isRegularFile(activeFile(id))) << id;
        ASSERT_TRUE(WKFile::isRegularFile(finishedFile(id))) << id;
        Ref<WKFlowInstance> stored;
        storage->getFlowInstance(id, stored);
        ASSERT_NE(stored, nullptr) << id;
        EXPECT_TRUE(stored->getCompleteFlag()) << id;
        EXPECT_EQ(stored->getState(), n % 2 == 0 ? WKFlowState::Done : WKFlowState::Exit) << id;
    }
    // No temporary file was left beside them.
    for (const std::string& file : {activeFile(1), finishedFile(1)}) {
        const std::filesystem::path directory = std::filesystem::path(file).parent_path();
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            EXPECT_EQ(entry.path().extension(), ".dat") << entry.path();
        }
    }
}
