// The awaited definitions of a work item with the daemon's own generators:
// proxies reach the batch generator's latch files, dynamic-flow conditions
// become the flow conditions they stand for.
#include "flow/WKEventsDefListType.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "batch/WKVYRJobEventGenerator.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "event/WKDynamicFlowEventDef.h"
#include "event/WKDynamicFlowEventGenerator.h"
#include "event/WKFlowEventDef.h"
#include "event/WKJobEventDef.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

class EventsDefList : public ::testing::Test {
  protected:
    EventsDefList() {
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
        m_batch = new WKVYRJobEventGenerator();
        m_batch->startup();
        WKEventGeneratorBase::registerEventGenerator("vyr", m_batch);
        WKEventGeneratorBase::registerEventGenerator("dynamicflow",
                                                     new WKDynamicFlowEventGenerator());
    }
    ~EventsDefList() override { WKEventGeneratorBase::cleanupAll(); }

    static Ref<WKEventDef> proxy(const std::string& job) {
        Ref<WKEventDef> definition = new WKJobEventDef(job, WKJobEventDef::Done);
        definition->setAttribute("IsProxy", "Yes");
        definition->setAttribute("TimeDuration", "60");
        return definition;
    }

    int latchFiles() const {
        std::string folder = m_work.file("proxy_storage/job");
        if (!std::filesystem::exists(folder)) {
            return 0;
        }
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            count +=
                entry.path().extension() == ".dat" && entry.path().filename() != "lastevent.dat";
        }
        return count;
    }

    LogCapture m_log;
    TempDir m_work;
    Ref<WKVYRJobEventGenerator> m_batch;
};

}  // namespace

TEST_F(EventsDefList, ProxiesReachTheBatchGeneratorsLatchFiles) {
    WKEventsDefListType list("And");
    Ref<WKEventDef> first = proxy("up:load");
    Ref<WKEventDef> plain = new WKJobEventDef("12:ops:a", WKJobEventDef::Done);
    Ref<WKEventDef> second = proxy("up:check");
    list.m_eventDefs = {first, plain, second};
    list.registerProxies();
    EXPECT_EQ(latchFiles(), 2);
    EXPECT_EQ(first->getAttribute("ProxyId"), "1");
    EXPECT_EQ(second->getAttribute("ProxyId"), "2");
    EXPECT_EQ(plain->getAttribute("ProxyId"), "");
    // A copy of the list withdraws the same registrations.
    std::unique_ptr<WKEventsDefListType> copy(WKEventsDefListType::create(list));
    copy->unregisterProxies();
    EXPECT_EQ(latchFiles(), 0);
}

TEST_F(EventsDefList, AnUnknownGeneratorStopsTheWalkAndKeepsWhatCameBefore) {
    WKEventsDefListType list("Or");
    Ref<WKEventDef> stranger = proxy("up:x");
    Ref<WKEventDef> nowhere = new WKJobEventDef("up:y", WKJobEventDef::Done, "nowhere");
    nowhere->setAttribute("IsProxy", "Yes");
    list.m_eventDefs = {stranger, nowhere, proxy("up:z")};
    EXPECT_THROW(list.registerProxies(), WKCommonException);
    EXPECT_EQ(latchFiles(), 1);
    EXPECT_EQ(stranger->getAttribute("ProxyId"), "1");
}

TEST_F(EventsDefList, DynamicFlowConditionsGiveWayToStaticOnes) {
    WKEventsDefListType list("And");
    Ref<WKEventDef> job = new WKJobEventDef("12:ops:a", WKJobEventDef::Done);
    list.m_eventDefs = {job, new WKDynamicFlowEventDef("12:ops:audit", 0)};
    list.replaceDynamicFlowEvents();
    ASSERT_EQ(list.m_eventDefs.size(), 2u);
    EXPECT_EQ(list.m_eventDefs.front(), job);
    auto* flow = dynamic_cast<WKFlowEventDef*>(list.m_eventDefs.back().get());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->getItemName(), "12:ops:audit");
    EXPECT_EQ(flow->getGeneratorType(), "flow");
    // A list without dynamic conditions keeps its definitions in order.
    WKEventsDefListType plain("Or");
    plain.m_eventDefs = {job, proxy("up:b")};
    std::list<Ref<WKEventDef>> before = plain.m_eventDefs;
    plain.replaceDynamicFlowEvents();
    EXPECT_EQ(plain.m_eventDefs, before);
    // The dynamic-flow generator takes proxies without a trace.
    WKEventsDefListType dynamic("And");
    Ref<WKEventDef> waiting = new WKDynamicFlowEventDef("up:audit", 0);
    waiting->setAttribute("IsProxy", "Yes");
    dynamic.m_eventDefs = {waiting};
    dynamic.registerProxies();
    EXPECT_EQ(latchFiles(), 0);
}
