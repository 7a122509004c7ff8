/*
 * Builds flow arrays for tests and collects what comes of them. The constructor registers the
 * generators, makeArray attaches an array to the fixture's own flow array generator, and
 * endElement plays the end of an element. Results come back two ways: the recorder keeps the text
 * of the flow array events routed to it, and arrayHistory picks the array's lines out of the
 * history records.
 */
#include "FlowArrayTestSupport.h"

#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobEventDef.h"
#include "exception/WKFlowArrayExceptionEventGenerator.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowInstance.h"

namespace fatest {

namespace {
WKEventRouter<FlowArrayEventRecorder, WKFlowArrayEvent> g_router(&FlowArrayEventRecorder::onEvent);
// The table is passed on as a bare pointer without a length, so the null pair has to stay last.
const WKEventRoutingEntry g_entries[] = {{&WKFlowArrayEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};

// An event without a definition gives an empty text, so the recorder still stores an entry for it.
std::string definitionText(const WKEvent& event) {
    std::string text;
    if (event.getEventDef() != nullptr) {
        event.getEventDef()->getDefinition(text);
    }
    return text;
}
}  // namespace

const WKEventRoutingTable FlowArrayEventRecorder::routingTable = {&WKSubscriber::routingTable,
                                                                  g_entries};

void FlowArrayEventRecorder::onEvent(WKFlowArrayEvent* event) {
    // The mutex is shared with received(), so a test may read while another thread delivers
    // events.
    std::lock_guard<std::mutex> lock(m_lock);
    m_received.push_back(definitionText(*event));
}

std::vector<std::string> FlowArrayEventRecorder::received() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_received;
}

bool RefusingFilter::passedFilter(const Ref<WKEvent>& event) {
    // A plain substring search: the word "12:fa" also refuses a text holding "112:fa".
    return definitionText(*event).find(m_word) == std::string::npos;
}

FlowArrayTest::FlowArrayTest() : m_arrayEvents(new WKFlowArrayEventGenerator()) {
    WKEventGeneratorBase::registerEventGenerator("flow", new WKFlowEventGenerator());
    Ref<WKFlowArrayExceptionEventGenerator> except(new WKFlowArrayExceptionEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("flowarray_except", except);
    // The filter has to be the same object that was registered above, since a second generator
    // would keep its own state.
    m_arrayEvents->addEventFilter(except.get());
    WKEventGeneratorBase::registerEventGenerator("flowarray", m_arrayEvents);
}

FlowArrayTest::~FlowArrayTest() = default;

Ref<WKFlow> FlowArrayTest::elementFlow(bool exclusive) {
    Ref<WKFlow> flow = new WKFlow("alice:fa");
    flow->setOwner(WKUser("alice"));
    if (exclusive) {
        flow->setAttribute("Exclusive", "Yes");
    }
    WKEventDefList events;
    // With no event to wait for, the job could run and end its element before the test calls
    // endElement.
    events.push_back(new WKJobEventDef("alice:never", WKJobDepConstants::DONE));
    flow->addJob(insttest::makeJob("vyr", "alice:fa:work", {{"UserName", "alice"}}), events, "And");
    return flow;
}

// Id and name are fixed, so two arrays made in one test share them, and arrayHistory("12:fa")
// returns the records of both. They also share m_main, which is made on the first call.
Ref<WKFlowArrayInstance> FlowArrayTest::makeArray(const std::string& first, const std::string& last,
                                                  bool exclusive) {
    Ref<WKFlowArrayInstance> array = new WKFlowArrayInstance(elementFlow(exclusive), first, last);
    array->setInstanceId(12);
    array->setName("12:fa");
    array->setOwner("alice");
    array->addListener(m_arrayEvents.get());
    // The top of the run, which the elements' completion tests report to.
    if (m_main == nullptr) {
        m_main = instance("12:main");
    }
    array->setMainFlowInstance(m_main.get());
    return array;
}

void FlowArrayTest::endElement(const Ref<WKFlowInstance>& element, int state, int exitCode) {
    {
        // The hold ends with this block, before the event is published, so handlers find the
        // state, code and time set and the controller free.
        WKFlowInstance::ControllerHold hold(*element);
        element->setState(state);
        element->setStatusCode(exitCode);
        element->setFinishTime(WKDateTime::now());
    }
    // The state alone decides: Done with exit code 3 still publishes DONE, and every other state
    // publishes EXIT.
    const int type = state == WKFlowState::Done ? WKJobDepConstants::DONE : WKJobDepConstants::EXIT;
    WKEventService::getEventService()->publishEvent(
        Ref<WKEvent>(new WKFlowEvent(element->getName(), type, element->getId())));
}

Ref<FlowArrayEventRecorder> FlowArrayTest::recordFlowArrayEvents() {
    Ref<FlowArrayEventRecorder> recorder = new FlowArrayEventRecorder();
    // A failed subscription marks the test as failed but still returns the recorder.
    EXPECT_GT(WKEventService::getEventService()->subscribe(
                  &WKFlowArrayEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(recorder)),
              0);
    return recorder;
}

std::vector<std::string> FlowArrayTest::arrayHistory(const std::string& name) const {
    std::vector<std::string> found;
    for (const std::vector<std::string>& record : historyRecords()) {
        // The size check covers the highest index read, 5; shorter records are skipped. The name
        // must match in full.
        if (record.size() >= 6 && record[3] == name) {
            found.push_back(record[4] + "|" + record[5]);
        }
    }
    return found;
}

}  // namespace fatest
