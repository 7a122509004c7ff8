// Links: the agent that "runs" one by publishing its end at once, and the
// generator that reads dependencies on links.
#include <gtest/gtest.h>

#include <xercesc/framework/MemBufInputSource.hpp>

#include <mutex>

#include "common/WKCfgMgr.h"
#include "common/WKXMLTranscoder.h"
#include "daemon/WKSnapshotService.h"
#include "daemon/WKXMLParser.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKSubscriber.h"
#include "execution/WKNullEventGenerator.h"
#include "execution/WKNullExecutionAgent.h"
#include "support/Watchdog.h"
#include "support/instance/InstanceTestSupport.h"

using insttest::InstanceTest;
using insttest::makeJob;
using insttest::thrownCode;

namespace {

// Records the job events the switchboard delivers.
class LinkEventRecorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "LinkEventRecorder"; }
    void onJob(WKJobEvent* event) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.emplace_back(event);
    }
    std::vector<Ref<WKEvent>> events() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }

  private:
    std::mutex m_lock;
    std::vector<Ref<WKEvent>> m_events;
};

WKEventRouter<LinkEventRecorder, WKJobEvent> g_router(&LinkEventRecorder::onJob);
const WKEventRoutingEntry g_entries[] = {{&WKJobEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};
const WKEventRoutingTable LinkEventRecorder::routingTable = {&WKSubscriber::routingTable,
                                                             g_entries};

class LinkItem : public InstanceTest {};

}  // namespace

TEST_F(LinkItem, TheGeneratorReadsDependenciesOnLinks) {
    WKNullEventGenerator generator;
    EXPECT_EQ(generator.getClassName(), "WKNullEventGenerator");
    const std::pair<const char*, const char*> texts[] = {
        {"Done(12:ops:join)", "12:ops:join"},
        {"END(12:ops:join)", "12:ops:join"},
        {" start (12:ops:join)", "12:ops:join"},
        // Whatever the word: a link is passed in one step, ending Done.
        {"Exit(12:ops:join)", "12:ops:join"},
        {"Finished(12:ops:join)", "12:ops:join"},
        {"12:ops:join)", "12:ops:join"},
        {"Done((a))", "(a)"},
    };
    for (const auto& text : texts) {
        Ref<WKEventDef> parsed = generator.parseEvent(text.first);
        auto* job = dynamic_cast<WKJobEventDef*>(parsed.get());
        ASSERT_NE(job, nullptr) << text.first;
        EXPECT_EQ(job->getItemName(), text.second) << text.first;
        EXPECT_EQ(job->getEventType(), WKJobEventDef::Done) << text.first;
        EXPECT_EQ(job->getGeneratorType(), "link") << text.first;
    }
    // A text that names no link is a dependency on nothing.
    for (const char* refused : {"", "Done(12:ops:join", "Done( )"}) {
        EXPECT_EQ(thrownCode<WKCommonException>([&] { generator.parseEvent(refused); }), 18)
            << refused;
    }
    generator.recover();
    EXPECT_TRUE(m_log.has(8, "WKNullEventGenerator::recover(): Entered..."));
}

TEST_F(LinkItem, TheAgentReadsALinkElement) {
    const std::string text =
        "<JobDef ExecutionType=\"link\" Name=\"ops:join\"><UserName Value=\"alice\"/>"
        "text<NoValue/><ExitCodeValue Value=\"ops:a,ops:b\"/></JobDef>";
    WKXMLParser parser;
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                      "link");
    parser.parse(source);
    WKXMLTranscoder::init();
    WKNullExecutionAgent agent;
    EXPECT_EQ(agent.getName(), "link");
    Ref<WKJob> job = agent.parseJobDef(parser.getDocument()->getDocumentElement());
    EXPECT_EQ(job->getExecutionType(), "link");
    EXPECT_EQ(job->getAttributes(),
              (std::map<std::string, std::string>{
                  {"ExitCodeValue", "ops:a,ops:b"}, {"NoValue", ""}, {"UserName", "alice"}}));
    EXPECT_EQ(agent.start(), 0);
    EXPECT_EQ(agent.killJobs({}), 0);
    EXPECT_EQ(agent.suspendJobs({}), 0);
    EXPECT_EQ(agent.resumeJobs({}), 0);
}

TEST_F(LinkItem, RunningALinkPublishesItsEndAtOnce) {
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
    WKCfgMgr::getCfgMgr()->setParam("QN_EVENTSWITCH_THREAD_COUNT", "1");
    WKEventService::init();
    Ref<LinkEventRecorder> recorder = new LinkEventRecorder();
    ASSERT_NE(WKEventService::getEventService()->subscribe(&WKJobEvent::runtimeClass,
                                                           Ref<WKFilter>(), recorder),
              0);
    WKNullExecutionAgent agent;
    Ref<WKJobInstance> link = new WKJobInstance(makeJob("link", "ops:join"), "12:ops:join");
    // The batch generator looks at the New event first; without one nothing
    // is published.
    WKEventGeneratorBase::cleanupAll();
    EXPECT_EQ(thrownCode<WKCommonException>([&] { agent.submitJob(link); }), 2);
    WKEventGeneratorBase::registerEventGenerator("vyr", m_generator);
    EXPECT_EQ(agent.submitJob(link), 0);
    {
        Watchdog watchdog("switchboard drain");
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
    }
    std::vector<Ref<WKEvent>> events = recorder->events();
    ASSERT_EQ(events.size(), 2u);
    std::vector<int> types;
    for (const Ref<WKEvent>& event : events) {
        auto& definition = dynamic_cast<WKJobEventDef&>(*event->getEventDef());
        EXPECT_EQ(definition.getItemName(), "12:ops:join");
        EXPECT_EQ(definition.getGeneratorType(), "link");
        types.push_back(definition.getEventType());
    }
    EXPECT_EQ(types, (std::vector<int>{WKJobEventDef::Done, WKJobEventDef::End}));
    EXPECT_TRUE(m_log.has(7, "WKNullExecutionAgent::submitJob: 12:ops:join"));
    WKEventService::cleanup();
}
