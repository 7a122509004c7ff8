// The ends of job arrays, sub-flows and flow arrays in their parent's
// controller, delivered through the switchboard; and the starts of sub-flows
// and flow arrays when their parent starts or is refreshed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "event/WKEventService.h"
#include "event/WKFlowArrayEvent.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEvent.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobEventDef.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "support/instance/ControllerTestSupport.h"

using insttest::makeJob;
using insttest::thrownCode;

namespace {

// The instance's controller lock for a scope, as the controller's callers
// hold it.
class Held {
  public:
    // Takes the lock on construction; it is given back when the member goes at the end of the
    // scope, also when a failed assertion or an exception leaves it early.
    explicit Held(const Ref<WKFlowInstance>& instance) : m_hold(*instance) {}

  private:
    WKFlowInstance::ControllerHold m_hold;
};

// The log line by which the tests see that the flow was evaluated. It names instance "12:f", so
// evaluations of a sub-flow such as "12:f:s" do not count.
const char* const kEvaluated = "WKFlowEventGenerator::evaluate: Entered ...,Flow Instance: <12:f>";

// Fixture that publishes item events to a running top-level flow and reads the effect from the
// item's state, the history and the number of evaluations in the log.
class ItemEvents : public ctltest::ControllerTest {
  protected:
    // Both generators are registered before a flow is made. Without the one for "flow" the line
    // that evaluations() counts would not be written.
    ItemEvents() {
        WKEventGeneratorBase::registerEventGenerator("flow", new WKFlowEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    }

    // A Running top-level instance "12:f" with the attributes, subscribed
    // for job array, flow and flow array events.
    void makeTop(const std::map<std::string, std::string>& attributes = {}) {
        m_top = instance("12:f", WKFlowInstance::kMain, attributes);
        m_top->setMainFlowInstance(m_top.get());
        m_top->setState(WKFlowState::Running);
        // The tests rely on this time: publish() stamps events with 2000, after the start, and the
        // old event in the first test carries 10, before it.
        m_top->setStartTime(WKDateTime(1000));
        for (const WKRuntimeClass* events :
             {&WKJobArrayEvent::runtimeClass, &WKFlowEvent::runtimeClass,
              &WKFlowArrayEvent::runtimeClass}) {
            // The empty filter lets events for every item through. A failed assertion leaves
            // makeTop only, not the test that called it.
            ASSERT_GT(WKEventService::getEventService()->subscribe(
                          events, Ref<WKFilter>(), Ref<WKSubscriber>(m_top->getController())),
                      0);
        }
    }
    // The job array "f:a" with elements in the states given and the sums an
    // element's events leave.
    WKJobArrayInstanceInfo* addArray(const std::vector<int>& elements) {
        Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "f:a"), "12:f:a");
        job->setState(WKJobState::Running);
        // A reference to the map's own entry, so the assignment below puts the record into the map
        // and the returned pointer refers to the record the controller finds.
        auto& record = m_top->getJobArrayMap()["f:a"];
        record = std::make_unique<WKJobArrayInstanceInfo>(job, nullptr, "And");
        int index = 1;
        for (int state : elements) {
            // Elements are numbered from 1: {Done, Exit} makes element 1 Done and element 2 Exit.
            // An empty list leaves the array without elements.
            record->m_mElements[index++].m_state = state;
        }
        // Four different values, so that a sum copied into the wrong field of the job shows.
        record->m_cpuUsage = 3.5;
        record->m_swapUsage = 20;
        record->m_memoryUsage = 10;
        record->m_statusCode = 4;
        return record.get();
    }
    // Publishes and then waits until the event has been worked off, so that a test can check the
    // result on the next line. Every event sent this way has the time 2000.
    static void publish(WKEvent* event) {
        event->setTime(WKDateTime(2000));
        WKEventService::getEventService()->publishEvent(Ref<WKEvent>(event));
        drain("the event");
    }
    int evaluations() const { return m_log.count(kEvaluated); }

    Ref<WKFlowInstance> m_top;
};

}  // namespace

// The sums are kept in the record and copied to the array's job when the end is applied. Changing
// m_cpuUsage between events therefore shows whether an event was applied: the job's value either
// follows or stays.
TEST_F(ItemEvents, AJobArrayEndsWithTheSumsOfItsElements) {
    makeTop();
    WKJobArrayInstanceInfo* record = addArray({WKJobState::Done, WKJobState::Done});
    const int before = evaluations();
    publish(new WKJobArrayEvent("12:f:a", WKJobDepConstants::DONE));
    const Ref<WKJobInstance>& array = record->m_jobInstance;
    EXPECT_EQ(array->getState(), WKJobState::Done);
    // The finish time is the time of the event, not the moment it was handled.
    EXPECT_EQ(array->getFinishTime().getTime(), 2000);
    EXPECT_DOUBLE_EQ(array->getCPUUsage(), 3.5);
    EXPECT_DOUBLE_EQ(array->getSwapUsage(), 20);
    EXPECT_DOUBLE_EQ(array->getMemoryUsage(), 10);
    EXPECT_EQ(array->getStatusCode(), 4);
    EXPECT_GT(evaluations(), before);

    // A second Done changes nothing outside recovery...
    record->m_cpuUsage = 99;
    publish(new WKJobArrayEvent("12:f:a", WKJobDepConstants::DONE));
    EXPECT_DOUBLE_EQ(array->getCPUUsage(), 3.5);
    // ...and is applied again while the instance recovers.
    m_top->setRecovering(true);
    publish(new WKJobArrayEvent("12:f:a", WKJobDepConstants::DONE));
    EXPECT_DOUBLE_EQ(array->getCPUUsage(), 99);

    // An event from before the instance started is left alone.
    record->m_cpuUsage = 7;
    // Published by hand, since publish() would overwrite the time. The instance is still
    // recovering, so a repeated Done would be applied, as just seen; what keeps the value at 99
    // instead of 7 is the event's time, 10 against a start at 1000.
    Ref<WKEvent> old = new WKJobArrayEvent("12:f:a", WKJobDepConstants::DONE);
    old->setTime(WKDateTime(10));
    WKEventService::getEventService()->publishEvent(old);
    drain("an old event");
    EXPECT_DOUBLE_EQ(array->getCPUUsage(), 99);
}

// The elements decide the final state, not the type of the event alone. An array without elements
// ends in Exit: having no element that failed is not enough to count as Done.
TEST_F(ItemEvents, AnExitEventEndsAnArrayDoneOnlyWhenEveryElementIsDone) {
    struct Case {
        std::vector<int> elements;
        int state;
    };
    for (const Case& c : std::vector<Case>{{{WKJobState::Done, WKJobState::Done}, WKJobState::Done},
                                           {{WKJobState::Done, WKJobState::Exit}, WKJobState::Exit},
                                           {{}, WKJobState::Exit}}) {
        makeTop();
        WKJobArrayInstanceInfo* record = addArray(c.elements);
        publish(new WKJobArrayEvent("12:f:a", WKJobDepConstants::EXIT));
        EXPECT_EQ(record->m_jobInstance->getState(), c.state) << c.elements.size();
        // Each case builds its own "12:f", so the one before is cleaned up first.
        m_top->cleanup(true);
    }
}

// The same seven events go through both modes. Normally all but the last cause an evaluation; with
// FlowContinueDelay only the three END events do.
TEST_F(ItemEvents, InDelayedModeOnlyEndEventsEvaluateTheFlow) {
    struct Case {
        std::map<std::string, std::string> attributes;
        bool delayed;
    };
    for (const Case& c :
         std::vector<Case>{{{}, false}, {{{"EndBehaviour", "FlowContinueDelay"}}, true}}) {
        SCOPED_TRACE(c.delayed);
        makeTop(c.attributes);
        addArray({WKJobState::Done});
        Ref<WKFlowInstance> sub = addSubFlow(m_top, "s");
        // Handed to the handlers as the switchboard's delivery does once the
        // items have been informed.
        Ref<WKFlowInstanceController> controller = m_top->getController();
        // The handlers are called directly on this thread, so the evaluation count can be compared
        // as soon as the call returns, without draining the switchboard.
        auto jobArray = [&](int type) {
            Ref<WKJobArrayEvent> event = new WKJobArrayEvent("12:f:a", type);
            event->setTime(WKDateTime(2000));
            controller->processJobArrayEvent(event.get());
        };
        auto flow = [&](int type) {
            Ref<WKFlowEvent> event = new WKFlowEvent("12:f:s", type, 12);
            event->setTime(WKDateTime(2000));
            controller->processFlowEvent(event.get());
        };
        auto flowArray = [&](int type) {
            Ref<WKFlowArrayEvent> event = new WKFlowArrayEvent("12:f:fa", type);
            event->setTime(WKDateTime(2000));
            controller->processFlowArrayEvent(event.get());
        };
        // Each pair holds the call and whether it must evaluate the flow in the current mode.
        // NUMDONE is the odd one: for a job array it evaluates in normal mode, for a flow array in
        // neither.
        const std::vector<std::pair<std::function<void()>, bool>> events = {
            {[&] { jobArray(WKJobDepConstants::NUMDONE); }, !c.delayed},
            {[&] { jobArray(WKJobDepConstants::END); }, true},
            {[&] { flow(WKJobDepConstants::DONE); }, !c.delayed},
            {[&] { flow(WKJobDepConstants::END); }, true},
            {[&] { flowArray(WKJobDepConstants::EXIT); }, !c.delayed},
            {[&] { flowArray(WKJobDepConstants::END); }, true},
            {[&] { flowArray(WKJobDepConstants::NUMDONE); }, false},
        };
        // The handlers expect the controller lock to be held. It is taken by hand around the whole
        // loop, so the checks inside must not be fatal ones, which would leave without the unlock.
        controller->lock();
        for (size_t i = 0; i < events.size(); ++i) {
            // Read anew for each event, so that one event's evaluation is not credited to the
            // next.
            const int before = evaluations();
            events[i].first();
            EXPECT_EQ(evaluations() > before, events[i].second) << i;
        }
        controller->unlock();
        m_top->cleanup(true);
    }
}

// The state alone could not show a second start, as it is Running either way. The history can: a
// repeated NEW must not add another "Start flow" entry.
TEST_F(ItemEvents, ASubFlowsNewEventSetsItRunningOnce) {
    makeTop();
    Ref<WKFlowInstance> sub = addSubFlow(m_top, "s");
    publish(new WKFlowEvent("12:f:s", WKJobDepConstants::NEW, 12));
    EXPECT_EQ(sub->getState(), WKFlowState::Running);
    EXPECT_EQ(sub->getStartTime().getTime(), 2000);
    auto starts = [&] {
        int n = 0;
        for (const auto& record : historyRecords()) {
            // Field 3 holds the item's full name and field 4 the action; the size is tested first
            // because records may be shorter.
            n += record.size() >= 5 && record[3] == "12:f:s" && record[4] == "Start flow" ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(starts(), 1);
    publish(new WKFlowEvent("12:f:s", WKJobDepConstants::NEW, 12));
    EXPECT_EQ(starts(), 1);
}

TEST_F(ItemEvents, SubFlowsStartWithTheirParentUnlessTheyWait) {
    makeTop();
    // In name order: one suspended while waiting, one whose dependency has
    // not come, one free to start.
    Ref<WKFlowInstance> suspended = addSubFlow(m_top, "a");
    suspended->setState(WKFlowState::WaitSuspended);
    Ref<WKFlowInstance> waiting = addSubFlow(m_top, "b");
    auto events = std::make_unique<WKEventStateList>();
    WKEventState awaited;
    // The received flag is left as constructed, so this event is still outstanding and "b" has to
    // wait.
    awaited.m_eventDef = new WKJobEventDef("12:f:j", WKJobDepConstants::DONE);
    events->push_back(awaited);
    m_top->getSubFlowMap().at("f:b")->m_pEvents = std::move(events);
    Ref<WKFlowInstance> free = addSubFlow(m_top, "c");
    {
        // The scope ends before the checks, which gives the lock back to the sub-flow events that
        // the start has set off.
        Held held(m_top);
        m_top->getController()->startItems(WKWorkItemInfo::Kind::kSubFlow);
    }
    EXPECT_EQ(suspended->getState(), WKFlowState::WaitSuspended);
    EXPECT_EQ(waiting->getState(), WKFlowState::Waiting);
    // Started; without items of its own it may have ended already.
    EXPECT_NE(free->getState(), WKFlowState::Waiting);

    // A finished instance is not refreshed. The started sub-flow's events may
    // still be at work on the switchboard's thread: the item map changes
    // under the lock they take.
    Ref<WKFlowInstance> later;
    {
        Held held(m_top);
        later = addSubFlow(m_top, "d");
        m_top->setState(WKFlowState::Done);
    }
    // Sub-flow "d" is waiting and has no dependencies, so it would be free to start; the Done
    // state of the parent is what holds it back.
    m_top->startForRefresh();
    EXPECT_EQ(later->getState(), WKFlowState::Waiting);
}

// Outside the names, the two flow arrays differ in one point: "b" has a dependency and "a" has
// none.
TEST_F(ItemEvents, ARecoveringParentStartsOnlyFlowArraysWithoutDependencies) {
    makeTop();
    Ref<WKFlowArrayInstance> ready = addFlowArray(m_top, "a", 1, 1);
    Ref<WKFlowArrayInstance> waiting = addFlowArray(m_top, "b", 1, 1);
    auto events = std::make_unique<WKEventStateList>();
    WKEventState received;
    received.m_eventDef = new WKJobEventDef("12:f:j", WKJobDepConstants::DONE);
    // The dependency is already met, with its event stored. That "b" stays Waiting can thus not be
    // put down to a missing event: in recovery, having dependencies at all keeps it from starting
    // here.
    received.m_received = true;
    received.m_event = received.m_eventDef->createEvent();
    events->push_back(received);
    m_top->getFlowArrayMap().at("f:b")->m_pEvents = std::move(events);
    m_top->setRecovering(true);
    {
        Held held(m_top);
        (void)thrownCode<WKException>(
            [&] { m_top->getController()->startItems(WKWorkItemInfo::Kind::kFlowArray); });
    }
    EXPECT_NE(ready->getState(), WKFlowState::Waiting);
    EXPECT_EQ(waiting->getState(), WKFlowState::Waiting);
}
