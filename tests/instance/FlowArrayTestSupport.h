#pragma once

// What the flow array tests share: the controller tests' engine with the
// daemon's flow, flow array and flow array exception generators registered,
// a definition whose elements wait (a job that awaits an event nobody
// sends), arrays of it, element ends published as the flow event generator
// publishes them, and a recorder of the flow array events.

#include <mutex>
#include <string>
#include <vector>

#include "event/WKFlowArrayEvent.h"
#include "event/WKFlowArrayEventGenerator.h"
#include "flow/WKEventFilter.h"
#include "instance/WKFlowArrayInstance.h"
#include "support/instance/ControllerTestSupport.h"

namespace fatest {

// A global subscriber of flow array events: the definition text of each, in
// arrival order.
class FlowArrayEventRecorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "FlowArrayEventRecorder"; }
    void onEvent(WKFlowArrayEvent* event);
    std::vector<std::string> received() const;

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_received;
};

// Refuses every event whose definition text holds the word.
class RefusingFilter final : public WKEventFilter {
  public:
    explicit RefusingFilter(const std::string& word) : m_word(word) {}
    bool passedFilter(const Ref<WKEvent>& event) override;

  private:
    std::string m_word;
};

class FlowArrayTest : public ctltest::ControllerTest {
  protected:
    FlowArrayTest();
    ~FlowArrayTest() override;

    // "alice:fa": one vyr job that waits for a job nobody runs; Exclusive
    // as asked.
    static Ref<WKFlow> elementFlow(bool exclusive = false);
    // An array of that flow named "12:fa", instance 12, owner alice, in the
    // run of m_main, with the flow array generator listening.
    Ref<WKFlowArrayInstance> makeArray(const std::string& first, const std::string& last,
                                       bool exclusive = false);
    // Sets the element's state and exit code under its controller's lock
    // and publishes its DONE or EXIT, as its end would.
    static void endElement(const Ref<WKFlowInstance>& element, int state, int exitCode);
    // Subscribes the recorder to every flow array event.
    Ref<FlowArrayEventRecorder> recordFlowArrayEvents();
    // The "action|data" of the history records about the array.
    std::vector<std::string> arrayHistory(const std::string& name) const;

    Ref<WKFlowArrayEventGenerator> m_arrayEvents;
    Ref<WKFlowInstance> m_main;
};

}  // namespace fatest
