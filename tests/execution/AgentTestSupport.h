#pragma once

// What the execution agent tests share: an agent whose submissions a test
// programs, and a recorder of the job and job exception events published.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "event/WKSubscriber.h"
#include "execution/WKJobExecutionAgent.h"

class WKExceptionEventBase;
class WKJobEvent;

namespace agenttest {

// An agent of execution type "vyr" whose submitToAgent records the job and
// answers what the test planned for it (submitted when nothing was), and
// whose controlJobList records its list.
class TestAgent final : public WKJobExecutionAgent {
  public:
    enum Outcome { kSubmitted, kFailed, kRequeue, kKilled, kThrows };

    explicit TestAgent(int threads = 1);
    ~TestAgent() override;

    // The outcomes of the next submissions of the job, in order.
    void plan(const std::string& name, const std::deque<Outcome>& outcomes);
    // The next submission of the job waits in submitToAgent until open.
    void gate(const std::string& name);
    void open();

    bool submitToAgent(const Ref<WKJobInstance>& job, bool& requeue, bool& killed,
                       const Ref<WKExternalExecutionBase>& runner) override;
    void controlJobList(const std::list<Ref<WKJobInstance>>& jobs, int operation) override;
    Ref<WKExternalExecutionBase> getExternalExecution() override;
    int _internalExecute(const std::vector<std::string>& command,
                         const std::vector<std::string>& environment, const Ref<WKJobInstance>& job,
                         int operation, const std::string& scriptPath,
                         const std::string& outputPath, int& status, bool asRoot,
                         bool userIsRoot) override;

    // The job names handed to submitToAgent, in order.
    std::vector<std::string> submitted() const;
    // Waits (generously) until that many submissions were made.
    bool waitForSubmissions(size_t count) const;
    // "operation name name ..." per controlJobList call, in the order the
    // calls went on (as the batch system would see them).
    std::vector<std::string> controls() const;
    // The nth call of controlJobList (counted from 1) waits, once begun,
    // until releaseControl.
    void holdControl(size_t nth);
    void releaseControl();
    // Waits (generously) until that many calls of controlJobList began.
    bool waitForControlCalls(size_t count) const;

  private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::map<std::string, std::deque<Outcome>> m_plans;
    std::string m_gated;
    bool m_gateOpen = false;
    std::vector<std::string> m_submitted;
    std::vector<std::string> m_controls;
    size_t m_controlCalls = 0;
    size_t m_heldControl = 0;
    bool m_controlReleased = false;
};

// A global subscriber of job events ("Exit 1 idx 3 gen vyr") and of the
// exception events of jobs and job arrays ("CannotRun"), by item name.
class EventRecorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "AgentEventRecorder"; }
    void onJobEvent(WKJobEvent* event);
    void onException(WKExceptionEventBase* event);
    std::vector<std::string> of(const std::string& name) const;
    // Waits (generously) until the item has that many events.
    bool waitFor(const std::string& name, size_t count) const;

  private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::map<std::string, std::vector<std::string>> m_events;
};

}  // namespace agenttest
