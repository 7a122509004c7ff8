#include "GeneratorTestSupport.h"

#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "flow/WKConditionEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "support/Watchdog.h"

namespace gentest {

namespace {
WKEventRouter<DependencyRecorder, WKFlowEvent> g_flowRouter(&DependencyRecorder::onFlow);
WKEventRouter<DependencyRecorder, WKJobArrayEvent> g_arrayRouter(&DependencyRecorder::onJobArray);
const WKEventRoutingEntry g_entries[] = {{&WKFlowEvent::runtimeClass, &g_flowRouter},
                                         {&WKJobArrayEvent::runtimeClass, &g_arrayRouter},
                                         {nullptr, nullptr}};
}  // namespace

const WKEventRoutingTable DependencyRecorder::routingTable = {&WKSubscriber::routingTable,
                                                              g_entries};

bool RefuseType::passedFilter(const Ref<WKEvent>& event) {
    const auto* condition = dynamic_cast<const WKConditionEventDef*>(event->getEventDef().get());
    return condition == nullptr || condition->getEventType() != m_type;
}

GeneratorTest::GeneratorTest() {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_WORK_DIR", m_work.path());
    cfg->setParam("QN_EVENTSWITCH_THREAD_COUNT", "1");
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
    WKEventService::init();
    WKEventService* board = WKEventService::getEventService();
    for (const WKRuntimeClass* eventClass :
         {&WKFlowEvent::runtimeClass, &WKJobArrayEvent::runtimeClass}) {
        EXPECT_NE(board->subscribe(eventClass, Ref<WKFilter>(), Ref<WKSubscriber>(m_recorder)), 0);
    }
}

GeneratorTest::~GeneratorTest() {
    WKEventService::cleanup();
    WKEventGeneratorBase::cleanupAll();
}

std::vector<Ref<WKEvent>> GeneratorTest::delivered() {
    {
        Watchdog watchdog("switchboard drain");
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
    }
    std::vector<Ref<WKEvent>> events = m_recorder->events();
    m_recorder->clear();
    return events;
}

std::vector<std::string> GeneratorTest::deliveredTexts() {
    std::vector<std::string> texts;
    for (const Ref<WKEvent>& event : delivered()) {
        std::string text = definitionText(*event->getEventDef());
        std::string source = event->getProperty("Source");
        texts.push_back(source.empty() ? text : text + "@" + source);
    }
    return texts;
}

Ref<WKEventDef> GeneratorTest::readLatch(const std::string& path) {
    try {
        WKArchive ar(path, WKArchive::READ);
        Ref<WKEventDef> eventDef;
        ar >> eventDef;
        return eventDef;
    } catch (const WKException&) {
        return Ref<WKEventDef>();
    }
}

const std::vector<LatchCase>& latchCases() {
    static const std::vector<LatchCase> cases = {
        {"15", 0, true},   {"5", 0, false},        {"15", -1, false},   {"", 0, false},
        {"15x", 0, false}, {"15", kNow - 1, true}, {"15", kNow, false}, {"99999999999999", 0, true},
    };
    return cases;
}

std::string definitionText(const WKEventDef& eventDef) {
    std::string text;
    eventDef.getDefinition(text);
    return text;
}

}  // namespace gentest
