/*
 * Drives a flow instance with hand-made job events and reads the outcome back from the history
 * log. jobEvent builds an event, apply hands it to the instance's controller under its lock, and
 * runToEnd chains three of them into one job's life. The readers at the end parse the history anew
 * on each call, so a test should drain the switchboard first.
 */
#include "support/instance/JobEventTestSupport.h"

#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEventGenerator.h"
#include "instance/WKFlowInstanceController.h"

namespace jobtest {

JobEventTest::JobEventTest(int workers) : ControllerTest(workers) {
    WKEventGeneratorBase::registerEventGenerator("flow", new WKFlowEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
}

Ref<WKJobEvent> JobEventTest::jobEvent(const std::string& item, int type, int jobId, int exitStatus,
                                       int index, time_t at, const std::string& generator) {
    Ref<WKJobEvent> event =
        new WKJobEvent(item, type, generator, jobId, 0, exitStatus, index, 1.5, 2.0, 3.0, "hostA");
    // With 0 the event keeps the time its constructor gave it.
    if (at != 0) {
        event->setTime(WKDateTime(at));
    }
    return event;
}

void JobEventTest::apply(const Ref<WKFlowInstance>& flow, const Ref<WKJobEvent>& event) {
    Ref<WKFlowInstanceController> controller = flow->getController();
    controller->lock();
    try {
        controller->processJobEvent(event.get());
    } catch (...) {
        // The lock is released on the throwing path too, or a test that expects an exception would
        // leave the controller locked.
        controller->unlock();
        throw;
    }
    controller->unlock();
}

void JobEventTest::runToEnd(const Ref<WKFlowInstance>& flow, const std::string& item, int jobId,
                            int exitStatus, time_t finished) {
    apply(flow, jobEvent(item, WKJobEventDef::New, jobId));
    apply(flow, jobEvent(item, WKJobEventDef::Start, jobId));
    // Exit status 0 ends in Done and 3, say, in Exit; only this last event carries the finished
    // time.
    int type = exitStatus == 0 ? WKJobEventDef::Done : WKJobEventDef::Exit;
    apply(flow, jobEvent(item, type, jobId, exitStatus, 0, finished));
}

Ref<WKFlowInstance> JobEventTest::running(const std::string& name,
                                          const std::map<std::string, std::string>& attributes) {
    Ref<WKFlowInstance> flow = instance(name, WKFlowInstance::kMain, attributes);
    // The state is set by hand; start() is not called here.
    flow->setMainFlowInstance(flow.get());
    flow->setState(WKFlowState::Running);
    flow->setStartTime(WKDateTime(1000));
    return flow;
}

void JobEventTest::start(const Ref<WKFlowInstance>& flow) {
    ASSERT_NO_THROW(flow->start());
}

std::vector<Fields> JobEventTest::records() const {
    std::vector<Fields> all;
    for (const Fields& r : historyRecords()) {
        if (r.size() >= 5) {
            all.push_back({r[0], r[1], r[3], r[4]});
        }
    }
    return all;
}

std::vector<std::string> JobEventTest::actions(const std::string& key) const {
    std::vector<std::string> found;
    for (const Fields& r : historyRecords()) {
        if (r.size() >= 5 && r[3] == key) {
            found.push_back(r[4]);
        }
    }
    return found;
}

std::string JobEventTest::dataOf(const std::string& key, const std::string& action) const {
    std::string data;
    for (const Fields& r : historyRecords()) {
        if (r.size() >= 6 && r[3] == key && r[4] == action) {
            // Later matches overwrite earlier ones, so the last record wins; no match gives an
            // empty string.
            data = r[5];
        }
    }
    return data;
}

}  // namespace jobtest
