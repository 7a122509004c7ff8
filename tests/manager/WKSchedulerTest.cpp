// The scheduler over the real flow cache, flow storage, version histories and
// switchboard in a temporary work directory: version numbering and duplicate
// names, triggers combined by "And" and "Or", and the held events in the
// trigger-event file across a restart played inside the process.
#include "manager/WKScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKFile.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKFlowStorageBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKPeriodicManager.h"
#include "common/WKUpdateManager.h"
#include "common/WKXMLTranscoder.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEventGenerator.h"
#include "event/WKJobArrayEventGenerator.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKVariableMgr.h"
#include "history/WKHistoryLog.h"
#include "manager/WKFlowManager.h"
#include "manager/WKInstanceManager.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "storage/WKFlowInstanceStorage.h"
#include "storage/WKFlowStorage.h"
#include "storage/WKFlowVersionStorage.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "support/flow/TestAgents.h"
#include "support/flow/TestEventModel.h"

namespace {

// A one-job flow of root with the given trigger conditions.
std::string document(const std::string& name, const std::string& triggers = "") {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"link\" Name=\"" + full +
           ":step\"><UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"" + full + "\">" +
           triggers + "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":step\"/></TaskweaveDef></TaskweaveReq>";
}

std::string doneOf(const std::string& combination) {
    return "<Events CombinationType=\"" + combination +
           "\"><Event GeneratorType=\"vyr\">Done(root:x:one)</Event>"
           "<Event GeneratorType=\"vyr\">Done(root:x:two)</Event></Events>";
}

class Scheduler : public ::testing::Test {
  protected:
    void SetUp() override {
        try {
            setUpEngine();
        } catch (const WKException& e) {
            FAIL() << "set-up failed with " << e.getCode() << ": " << e.getText();
        }
    }
    void setUpEngine() {
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        cfg->setParam("QN_WORK_DIR", m_work.path());
        cfg->setParam("QN_ADMINS", "root");
        WKAdminMgr::cleanup();
        WKAdminMgr::setBatchQueries({[](std::list<Ref<WKVYRUserGroupInfo>>&) {}, nullptr});
        WKAdminMgr::init();
        WKAccessMask::initGranted();
        WKAccessMask::initDenied();
        WKXMLTranscoder::init();
        WKVariableMgr::init();
        WKHistoryRecord::initCategoryNames();
        WKHistoryLog::init();
        registerTestGenerators();
        // The controller registers instances with the real array generators.
        WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("flowarray", new WKFlowArrayEventGenerator());
        registerTestAgents();
        WKFlowStorage::create();
        WKFlowInstanceStorage::create();
        WKFlowVersionStorage::init();
        WKPeriodicManager::init();
        ThreadPool::initThreadPool(2);
        WKEventService::init();
        WKUpdateManager::init();
        WKFlowManager::init();
        WKInstanceManager::init();
        WKScheduler::init();
    }
    void TearDown() override {
        WKScheduler::cleanup();
        WKInstanceManager::cleanup();
        WKFlowManager::cleanup();
        WKUpdateManager::cleanup();
        WKEventService::cleanup();
        ThreadPool::cleanupThreadPool();
        WKPeriodicManager::destroy();
        WKFlowPtrCacheManager::reset();
        WKFlowVersionStorage::cleanup();
        WKFlowInstanceStorageBase::cleanup();
        WKFlowStorageBase::cleanup();
        WKEventGeneratorBase::cleanupAll();
        WKExecutionAgentBase::cleanupAll();
        WKVariableMgr::cleanup();
        WKHistoryLogBase::cleanup();
        WKAdminMgr::cleanup();
    }

    static WKScheduler* scheduler() { return WKScheduler::getScheduler(); }

    int submit(const std::string& doc, int mode, const std::string& userVersion = "",
               std::string* version = nullptr, std::string* name = nullptr) {
        return scheduler()->submitFlow(m_root, doc, true, "", userVersion, mode, version, name);
    }

    // An event of the flow's trigger that reads Done(root:x:<item>), seconds
    // after the flow's release.
    static Ref<WKEvent> occurrence(const Ref<WKFlow>& flow, const std::string& item, long after) {
        std::string combination;
        for (const Ref<WKEventDef>& def : flow->getTriggeringEvents(combination)) {
            std::string text;
            def->getDefinition(text);
            if (text == "Done(root:x:" + item + ")") {
                Ref<WKEvent> event = def->createEvent();
                event->setTime(WKDateTime(static_cast<time_t>(flow->getReleaseTime() + after)));
                return event;
            }
        }
        return Ref<WKEvent>();
    }

    static Ref<WKFlow> effective(const std::string& name) {
        return scheduler()->findFlow(name, WKScheduler::kEffective, "");
    }

    // A restart up to the scheduler's recovery: the cache and the scheduler
    // start again from the files.
    static void recoverAgain() {
        WKScheduler::cleanup();
        WKFlowPtrCacheManager::reset();
        WKFlowPtrCacheManager::getFlowPtrCacheManager()->recover();
        WKScheduler::init();
        scheduler()->recover();
    }

    // The definition texts of the flow's held events, in their order.
    static std::vector<std::string> heldTexts(const std::string& name) {
        std::vector<std::string> texts;
        for (const Ref<WKEvent>& event : scheduler()->getHeldEvents(name)) {
            std::string text;
            event->getEventDef()->getDefinition(text);
            texts.push_back(text);
        }
        return texts;
    }

    TempDir m_work;
    WKUser m_root{"root"};
};

}  // namespace

TEST_F(Scheduler, VersionsFollowTheNewestOrTheUsersChoice) {
    std::string version;
    ASSERT_EQ(submit(document("f"), WKScheduler::kPlain), 0);
    EXPECT_EQ(submit(document("f"), WKScheduler::kPlain), 2);
    const struct {
        const char* userVersion;
        int result;
        const char* version;
    } steps[] = {{"1.4", 0, "1.4"}, {"", 0, "1.5"}, {"2.0", 0, "2.0"}, {"x.1", 23, ""}};
    for (const auto& step : steps) {
        version.clear();
        EXPECT_EQ(submit(document("f"), WKScheduler::kNewVersion, step.userVersion, &version),
                  step.result)
            << step.userVersion;
        EXPECT_EQ(version, step.version) << step.userVersion;
    }
    for (const char* notGreater : {"2.0", "1.9"}) {
        try {
            (void)submit(document("f"), WKScheduler::kNewVersion, notGreater, &version);
            ADD_FAILURE() << notGreater;
        } catch (const WKSchedulerException& e) {
            EXPECT_EQ(e.getCode(), 4003);
            EXPECT_EQ(e.getParameters(), std::vector<std::string>{"2.0"});
        }
    }
    // The old versions stay queryable; the newest is in effect.
    EXPECT_EQ(effective("root:f")->getFlowVersion().getVersion(), "2.0");
    EXPECT_NE(scheduler()->findFlow("root:f", WKScheduler::kByVersion, "1.4"), nullptr);
    EXPECT_FALSE(scheduler()->findFlow("root:f", WKScheduler::kByVersion, "1.4")->isEffective());

    // A new flow in new-version mode takes 0.1 but not 0.0.
    EXPECT_EQ(submit(document("g"), WKScheduler::kNewVersion, "0.0", &version), 23);
    EXPECT_EQ(submit(document("g"), WKScheduler::kNewVersion, "0.1", &version), 0);
    EXPECT_EQ(version, "0.1");
}

TEST_F(Scheduler, DuplicatesSkipTakenNames) {
    std::string name;
    ASSERT_EQ(submit(document("d"), WKScheduler::kPlain), 0);
    ASSERT_EQ(submit(document("d_1"), WKScheduler::kPlain), 0);
    EXPECT_EQ(submit(document("d"), WKScheduler::kDuplicate, "", nullptr, &name), 0);
    EXPECT_EQ(name, "root:d_2");
    EXPECT_NE(effective("root:d_2"), nullptr);
    EXPECT_EQ(submit(document("free"), WKScheduler::kDuplicate, "", nullptr, &name), 0);
    EXPECT_EQ(name, "root:free");
}

TEST_F(Scheduler, AndWaitsForEveryConditionOrForAny) {
    ASSERT_EQ(submit(document("both", doneOf("And")), WKScheduler::kPlain), 0);
    ASSERT_EQ(submit(document("any", doneOf("Or")), WKScheduler::kPlain), 0);
    Ref<WKFlow> both = effective("root:both");
    Ref<WKFlow> any = effective("root:any");
    const long released = static_cast<long>(both->getReleaseTime());

    scheduler()->informFlow(occurrence(both, "one", 1), both);
    EXPECT_EQ(scheduler()->getHeldEvents("root:both").size(), 1U);
    EXPECT_EQ(both->getAttribute("Flow_LastInstantiated"), "");
    // A second occurrence of the same condition replaces the first.
    scheduler()->informFlow(occurrence(both, "one", 2), both);
    EXPECT_EQ(scheduler()->getHeldEvents("root:both").size(), 1U);
    scheduler()->informFlow(occurrence(both, "two", 3), both);
    EXPECT_TRUE(scheduler()->getHeldEvents("root:both").empty());
    EXPECT_EQ(both->getAttribute("Flow_LastInstantiated"), std::to_string(released + 3));
    EXPECT_EQ(both->getReleaseTime(), released + 3);
    // An event older than the release is ignored.
    scheduler()->informFlow(occurrence(both, "one", -1), both);
    EXPECT_TRUE(scheduler()->getHeldEvents("root:both").empty());

    scheduler()->informFlow(occurrence(any, "two", 1), any);
    EXPECT_TRUE(scheduler()->getHeldEvents("root:any").empty());
    EXPECT_EQ(any->getAttribute("Flow_LastInstantiated"),
              std::to_string(static_cast<long>(any->getReleaseTime())));

    // A held flow takes no event.
    EXPECT_EQ(scheduler()->holdFlow(m_root, "root:both"), 0);
    EXPECT_EQ(scheduler()->holdFlow(m_root, "root:both"), 0);
    scheduler()->informFlow(occurrence(both, "one", 10), both);
    EXPECT_TRUE(scheduler()->getHeldEvents("root:both").empty());
}

TEST_F(Scheduler, HeldEventsComeBackFromTheFileAfterARestart) {
    ASSERT_EQ(submit(document("b", doneOf("And")), WKScheduler::kPlain), 0);
    ASSERT_EQ(submit(document("plain"), WKScheduler::kPlain), 0);
    ASSERT_EQ(submit(document("early", doneOf("And")), WKScheduler::kPlain), 0);
    Ref<WKFlow> flow = effective("root:b");
    scheduler()->informFlow(occurrence(flow, "one", 5), flow);
    ASSERT_EQ(scheduler()->getHeldEvents("root:b").size(), 1U);
    // An event in the second of the release is taken, but does not outlive
    // a restart.
    flow = effective("root:early");
    scheduler()->informFlow(occurrence(flow, "one", 0), flow);
    ASSERT_EQ(scheduler()->getHeldEvents("root:early").size(), 1U);
    flow = nullptr;
    scheduler()->doPrepare();
    scheduler()->doCommit();
    const std::string path = scheduler()->getTriggerEventsPath();
    EXPECT_TRUE(WKFile::isRegularFile(path));
    EXPECT_FALSE(WKFile::isRegularFile(path + ".update"));

    recoverAgain();
    WKScheduler::endRecovery();
    EXPECT_EQ(heldTexts("root:b"), std::vector<std::string>{"Done(root:x:one)"});
    EXPECT_TRUE(scheduler()->getHeldEvents("root:plain").empty());
    EXPECT_TRUE(scheduler()->getHeldEvents("root:early").empty());

    // The second condition now completes the flow.
    flow = effective("root:b");
    scheduler()->informFlow(occurrence(flow, "two", 6), flow);
    EXPECT_TRUE(scheduler()->getHeldEvents("root:b").empty());
    EXPECT_NE(flow->getAttribute("Flow_LastInstantiated"), "");
}

TEST_F(Scheduler, EventsHeardDuringTheRecoveryActAtItsEnd) {
    ASSERT_EQ(submit(document("b", doneOf("And")), WKScheduler::kPlain), 0);
    recoverAgain();

    // What the start replays and reads anew is published before the flow
    // manager runs: the restored triggers hear it, and nothing acts yet.
    Ref<WKFlow> flow = effective("root:b");
    WKEventService* switchboard = WKEventService::getEventService();
    // From the event log, in the second of the flow's last release: taken
    // before the stop.
    switchboard->setState(WKEventService::STATE_REPLAYING);
    switchboard->publishEvent(occurrence(flow, "two", 0));
    switchboard->waitUntilQueueIsEmpty();
    switchboard->setState(WKEventService::STATE_RUNNING);
    // Read anew in that second: it counts, as it would have without a stop.
    switchboard->publishEvent(occurrence(flow, "one", 0));
    switchboard->waitUntilQueueIsEmpty();
    EXPECT_TRUE(scheduler()->getHeldEvents("root:b").empty());

    WKScheduler::endRecovery();
    EXPECT_EQ(heldTexts("root:b"), std::vector<std::string>{"Done(root:x:one)"});
    EXPECT_EQ(flow->getAttribute("Flow_LastInstantiated"), "");

    // From now on events act as they come.
    const long released = static_cast<long>(flow->getReleaseTime());
    switchboard->publishEvent(occurrence(flow, "two", 1));
    EXPECT_TRUE(eventually([&] { return scheduler()->getHeldEvents("root:b").empty(); }, 30));
    EXPECT_EQ(flow->getAttribute("Flow_LastInstantiated"), std::to_string(released + 1));
}

// Ends of several instances of another flow in one second each make an
// instance, also when a start reads them again from the event log: a start
// killed after the first of them had acted, and before the others did, must
// not lose those. The ones that had acted make none again.
TEST_F(Scheduler, EventsOfOneSecondReadAgainActOnceEach) {
    ASSERT_EQ(submit(document("any", doneOf("Or")), WKScheduler::kPlain), 0);
    Ref<WKFlow> flow = effective("root:any");
    const std::vector<Ref<WKEvent>> ends{occurrence(flow, "one", 1), occurrence(flow, "two", 1),
                                         occurrence(flow, "one", 1)};
    // The instances the scheduler made (or tried to make) of the flow.
    const auto instances = [this](const Ref<WKFlow>&) {
        size_t made = 0;
        for (const std::string& line : readLines(m_work.file("history/history.log.1"))) {
            made += line.find("\"root:any\" \"Instantiat") != std::string::npos;
        }
        return made;
    };
    scheduler()->informFlow(ends[0], flow);
    ASSERT_EQ(instances(flow), 1u);
    const std::string second = flow->getAttribute("Flow_LastInstantiated");

    recoverAgain();
    flow = effective("root:any");
    for (const Ref<WKEvent>& end : ends) {
        scheduler()->informFlow(end, flow, true);
    }
    EXPECT_EQ(instances(flow), 3u);
    EXPECT_EQ(flow->getAttribute("Flow_LastInstantiated"), second);
    // Read once more, none of them acts again.
    recoverAgain();
    flow = effective("root:any");
    for (const Ref<WKEvent>& end : ends) {
        scheduler()->informFlow(end, flow, true);
    }
    EXPECT_EQ(instances(flow), 3u);
}

TEST_F(Scheduler, AbortSettlesAnInterruptedSnapshot) {
    const std::string path = scheduler()->getTriggerEventsPath();
    // Only the new file: it becomes the file.
    scheduler()->doPrepare();
    scheduler()->doAbort();
    EXPECT_TRUE(WKFile::isRegularFile(path));
    EXPECT_FALSE(WKFile::isRegularFile(path + ".update"));
    // Both: the new one goes.
    scheduler()->doPrepare();
    scheduler()->doAbort();
    EXPECT_TRUE(WKFile::isRegularFile(path));
    EXPECT_FALSE(WKFile::isRegularFile(path + ".update"));
    // A commit without a new file changes nothing.
    EXPECT_NO_THROW(scheduler()->doCommit());
}

TEST_F(Scheduler, TheEffectiveVersionMovesOnlyWhenTheCacheTakesIt) {
    ASSERT_EQ(submit(document("v", doneOf("Or")), WKScheduler::kPlain), 0);
    std::string version;
    ASSERT_EQ(submit(document("v", doneOf("Or")), WKScheduler::kNewVersion, "", &version), 0);
    ASSERT_EQ(version, "1.1");
    // A version the flow does not have is its own refusal, not "no such flow".
    EXPECT_EQ(scheduler()->setDefaultVer(m_root, "root:v", "9.9"), 21);
    EXPECT_EQ(effective("root:v")->getFlowVersion().getVersion(), "1.1");
    EXPECT_EQ(scheduler()->setDefaultVer(m_root, "root:v", "1.1"), 0);
    EXPECT_EQ(scheduler()->setDefaultVer(m_root, "root:v", "1.0"), 0);
    EXPECT_EQ(effective("root:v")->getFlowVersion().getVersion(), "1.0");
    EXPECT_FALSE(scheduler()->findFlow("root:v", WKScheduler::kByVersion, "1.1")->isEffective());
    // The triggers now belong to 1.0: an event reaches it.
    Ref<WKFlow> flow = effective("root:v");
    scheduler()->informFlow(occurrence(flow, "one", 1), flow);
    EXPECT_NE(flow->getAttribute("Flow_LastInstantiated"), "");
}

TEST_F(Scheduler, HoldingEveryFlowOfAUser) {
    ASSERT_EQ(submit(document("one"), WKScheduler::kPlain), 0);
    ASSERT_EQ(submit(document("two"), WKScheduler::kPlain), 0);
    EXPECT_EQ(scheduler()->holdFlow(m_root, "root:0"), 0);
    EXPECT_FALSE(effective("root:one")->isReleased());
    EXPECT_FALSE(effective("root:two")->isReleased());
    std::list<WKPseudoFlowDef> listed;
    EXPECT_EQ(scheduler()->getPseudoFlows(m_root, listed, "ready=false"), 0);
    EXPECT_EQ(listed.size(), 2U);
    EXPECT_EQ(scheduler()->releaseFlow(m_root, "root:one"), 0);
    listed.clear();
    EXPECT_EQ(scheduler()->getPseudoFlows(m_root, listed, "ready=true"), 0);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed.front().getName(), "root:one");
    EXPECT_EQ(scheduler()->removeFlow(m_root, "root:two", false), 0);
    EXPECT_EQ(effective("root:two"), nullptr);
    EXPECT_EQ(scheduler()->removeFlow(m_root, "root:two", false), 1);
}
