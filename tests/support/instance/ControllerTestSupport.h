#pragma once

// What the controller tests share: the real switchboard with its workers,
// the history log in the test's work directory, the update manager, the
// exception handler managers, the flow exception generator under
// "flow_except", the lock order check reporting into the test, and builders
// of instance trees.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "event/WKFlowEvent.h"
#include "event/WKSubscriber.h"
#include "flow/WKEventGeneratorBase.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "support/instance/InstanceTestSupport.h"

namespace ctltest {

// A global subscriber of flow events: the names and types it received.
class FlowEventRecorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "FlowEventRecorder"; }
    void onFlowEvent(WKFlowEvent* event);
    // "name/type" per event, in arrival order.
    std::vector<std::string> received() const;

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_received;
};

// Waits until the switchboard has delivered everything, under a watchdog.
void drain(const char* what);
// The lines of the history log of the work directory.
std::vector<std::string> historyLines(const std::string& workDirectory);

// The engine's services a controller reaches, for the life of a test: the
// switchboard with its workers, the history log in the work directory (which
// must be set), the update manager and the exception handler managers.
class EngineServices {
  public:
    explicit EngineServices(int workers = 5);
    ~EngineServices();
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;
};

// For the life of a test, every report of the lock order check fails it,
// on whatever thread it is made.
class LockOrderCheck {
  public:
    LockOrderCheck();
    ~LockOrderCheck();
    LockOrderCheck(const LockOrderCheck&) = delete;
    LockOrderCheck& operator=(const LockOrderCheck&) = delete;
};

class ControllerTest : public insttest::InstanceTest {
  protected:
    explicit ControllerTest(int workers = 5);
    ~ControllerTest() override;

    // A hand-made instance of a flow named after the part after the id.
    Ref<WKFlowInstance> instance(const std::string& name, int kind = WKFlowInstance::kMain,
                                 const std::map<std::string, std::string>& attributes = {});
    Ref<WKJobInstance> addJob(const Ref<WKFlowInstance>& owner, const std::string& key,
                              const std::string& type = "vyr");
    // A sub-flow named after its parent and the segment, filed under the
    // parent's name without its id.
    Ref<WKFlowInstance> addSubFlow(const Ref<WKFlowInstance>& owner, const std::string& segment);
    // A flow array of the elements first to last, each named after the array
    // and its index in parentheses.
    Ref<WKFlowArrayInstance> addFlowArray(const Ref<WKFlowInstance>& owner,
                                          const std::string& segment, int first, int last);

    static void drain(const char* what) { ctltest::drain(what); }
    // The history records' fields: category name, user, time, key, action
    // and action data.
    std::vector<std::vector<std::string>> historyRecords() const;

    LockOrderCheck m_lockOrder;
    EngineServices m_engine;
};

}  // namespace ctltest
