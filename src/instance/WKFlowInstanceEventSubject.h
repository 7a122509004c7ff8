#pragma once

#include "event/WKFlowEventSubject.h"

class WKFlowInstance;

// A flow instance as the flow generator sees it: made on the stack around
// one evaluation.
class WKFlowInstanceEventSubject final : public WKFlowEventSubject {
  public:
    explicit WKFlowInstanceEventSubject(WKFlowInstance& instance) : m_instance(instance) {}

    std::string name() const override;
    int64_t id() const override;
    Ref<WKFlow> flow() const override;
    int state() const override;
    int statusCode() const override;
    bool isFinished() const override;
    bool isAllCompleted(bool reevaluate) override;
    void setFlowComplete(bool reevaluate) override;
    bool rerunSet() override;
    // Counted under the controller's lock, from the instance's tally while
    // its jobs are all members of it.
    JobCounts countJobs() override;

  private:
    WKFlowInstance& m_instance;
};
