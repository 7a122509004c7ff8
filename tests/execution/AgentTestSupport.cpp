/*
 * Lets tests decide what becomes of a submission and see which events follow. Calls enter through
 * submitToAgent and controlJobList, events through a routing table that leads from an event's
 * runtime class to a member function. Agent and recorder each guard their lists with their own
 * mutex and wake waiting tests through a condition variable. A test sets plans and gates before it
 * hands a job over, then waits for a count and reads a copy of the list.
 */
#include "AgentTestSupport.h"

#include <chrono>
#include <stdexcept>

#include "event/WKEventRouter.h"
#include "event/WKExceptionEventBase.h"
#include "event/WKExceptionEventDefBase.h"
#include "event/WKExceptionType.h"
#include "event/WKJobArrayExceptionEvent.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEvent.h"
#include "execution/WKExternalExecutionBase.h"
#include "instance/WKJobInstance.h"

namespace agenttest {

namespace {

// Bounds every wait here; one whose condition comes true returns at once, so the full minute
// passes just when something expected does not happen.
constexpr auto kDeadline = std::chrono::seconds(60);

const char* typeName(int type) {
    switch (type) {
        case WKJobEventDef::Done:
            return "Done";
        case WKJobEventDef::Exit:
            return "Exit";
        case WKJobEventDef::End:
            return "End";
        case WKJobEventDef::New:
            return "New";
        case WKJobEventDef::Start:
            return "Start";
        default:
            return "Other";
    }
}

WKEventRouter<EventRecorder, WKJobEvent> g_jobRouter(&EventRecorder::onJobEvent);
WKEventRouter<EventRecorder, WKExceptionEventBase> g_exceptionRouter(&EventRecorder::onException);
// Both exception classes share a router because onException takes their common base. The table
// gets a bare pointer to this array, so the pair of nulls has to mark its end.
const WKEventRoutingEntry g_entries[] = {
    {&WKJobEvent::runtimeClass, &g_jobRouter},
    {&WKJobExceptionEvent::runtimeClass, &g_exceptionRouter},
    {&WKJobArrayExceptionEvent::runtimeClass, &g_exceptionRouter},
    {nullptr, nullptr}};

}  // namespace

const WKEventRoutingTable EventRecorder::routingTable = {&WKSubscriber::routingTable, g_entries};

TestAgent::TestAgent(int threads) : WKJobExecutionAgent(threads) {
    m_name = "vyr";
}

// Once the base destructor runs, virtual calls no longer reach these overrides and the mutex and
// lists are gone, so cleanup has to come before that.
TestAgent::~TestAgent() {
    cleanup();
}

void TestAgent::plan(const std::string& name, const std::deque<Outcome>& outcomes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_plans[name] = outcomes;
}

void TestAgent::gate(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gated = name;
    m_gateOpen = false;
}

void TestAgent::open() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gateOpen = true;
    m_changed.notify_all();
}

// The name is recorded before the gate, so waitForSubmissions can return while the job is still
// held. A plan of {kRequeue, kSubmitted} answers false with requeue set, then true; a third
// submission finds the plan empty and answers true. The flags are set but not cleared here, which
// is left to the caller.
bool TestAgent::submitToAgent(const Ref<WKJobInstance>& job, bool& requeue, bool& killed,
                              const Ref<WKExternalExecutionBase>&) {
    const std::string name = job->getName();
    Outcome outcome = kSubmitted;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_submitted.push_back(name);
        m_changed.notify_all();
        if (name == m_gated) {
            // The mutex is given up during the wait, which lets open() take it. After the deadline
            // the submission goes on as if the gate had opened.
            m_changed.wait_for(guard, kDeadline, [this] { return m_gateOpen; });
            m_gated.clear();
        }
        std::deque<Outcome>& planned = m_plans[name];
        if (!planned.empty()) {
            outcome = planned.front();
            planned.pop_front();
        }
    }
    switch (outcome) {
        case kFailed:
            return false;
        case kRequeue:
            requeue = true;
            return false;
        case kKilled:
            killed = true;
            return false;
        case kThrows:
            throw std::runtime_error("broken submission");
        default:
            return true;
    }
}

// A call is counted when it begins, but its line is stored after any hold. With holdControl(1) the
// first call waits, a second one stores its line, and after releaseControl the first call's line
// comes second.
void TestAgent::controlJobList(const std::list<Ref<WKJobInstance>>& jobs, int operation) {
    std::string line = std::to_string(operation);
    for (const Ref<WKJobInstance>& job : jobs) {
        line += " " + job->getName();
    }
    std::unique_lock<std::mutex> guard(m_lock);
    const size_t call = ++m_controlCalls;
    m_changed.notify_all();
    if (call == m_heldControl) {
        m_changed.wait_for(guard, kDeadline, [this] { return m_controlReleased; });
    }
    m_controls.push_back(line);
}

// Calls are counted over the agent's whole life, so nth must lie beyond those already begun. The
// initial 0 holds nothing, as the counter is raised before it is compared.
void TestAgent::holdControl(size_t nth) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_heldControl = nth;
    m_controlReleased = false;
}

void TestAgent::releaseControl() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_controlReleased = true;
    m_changed.notify_all();
}

bool TestAgent::waitForControlCalls(size_t count) const {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, kDeadline, [&] { return m_controlCalls >= count; });
}

Ref<WKExternalExecutionBase> TestAgent::getExternalExecution() {
    return Ref<WKExternalExecutionBase>();
}

int TestAgent::_internalExecute(const std::vector<std::string>&, const std::vector<std::string>&,
                                const Ref<WKJobInstance>&, int, const std::string&,
                                const std::string&, int&, bool, bool) {
    // Its submissions are programmed: nothing runs.
    return 103;
}

std::vector<std::string> TestAgent::submitted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_submitted;
}

bool TestAgent::waitForSubmissions(size_t count) const {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, kDeadline, [&] { return m_submitted.size() >= count; });
}

std::vector<std::string> TestAgent::controls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_controls;
}

// Status and index appear for Exit alone, and the host when it is not empty, as in "Exit 1 idx 3
// gen vyr host h1". A definition of another type makes the reference cast throw std::bad_cast.
void EventRecorder::onJobEvent(WKJobEvent* event) {
    auto& definition = dynamic_cast<WKJobEventDef&>(*event->getEventDef());
    std::string text = typeName(definition.getEventType());
    if (definition.getEventType() == WKJobEventDef::Exit) {
        text += " " + std::to_string(event->getExitStatus()) + " idx " +
                std::to_string(event->getJobIndex());
    }
    text += " gen " + definition.getGeneratorType();
    if (!event->getExecHost().empty()) {
        text += " host " + event->getExecHost();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_events[definition.getItemName()].push_back(text);
    m_changed.notify_all();
}

void EventRecorder::onException(WKExceptionEventBase* event) {
    auto& definition = dynamic_cast<WKExceptionEventDefBase&>(*event->getEventDef());
    std::lock_guard<std::mutex> guard(m_lock);
    m_events[definition.getItemName()].push_back(
        WKExceptionType::exceptionTypeName(definition.getExceptionType()));
    m_changed.notify_all();
}

// The copy can be read while more events arrive. An unknown name gives an empty list and adds no
// entry to the map.
std::vector<std::string> EventRecorder::of(const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_events.find(name);
    return it != m_events.end() ? it->second : std::vector<std::string>();
}

bool EventRecorder::waitFor(const std::string& name, size_t count) const {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, kDeadline, [&] {
        auto it = m_events.find(name);
        return it != m_events.end() && it->second.size() >= count;
    });
}

}  // namespace agenttest
