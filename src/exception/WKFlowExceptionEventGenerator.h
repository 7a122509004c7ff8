#pragma once

#include "common/Ref.h"
#include "exception/WKActivityExceptionEventGenerator.h"
#include "instance/WKFlowExceptionWatch.h"

class WKFlowInstance;

// The exception event generator of flow instances and sub-flows, registered
// as "flow_except" and given to the flow event generator as its filter. It
// watches every sub-flow, with its dependencies, and every top-level
// instance and flow-array element by its own handlers, and measures an
// Overrun from the minute after the limit.
class WKFlowExceptionEventGenerator final : public WKActivityExceptionEventGenerator,
                                            public WKFlowExceptionWatch {
  public:
    WKFlowExceptionEventGenerator();
    ~WKFlowExceptionEventGenerator() override = default;

    // Brings a restored instance's record up to its stored state: a finished
    // one publishes the last of its exceptions that its lifetime shows, a
    // running one is watched from its real start.
    void updateFlowInstance(const Ref<WKFlowInstance>& instance) override;

  protected:
    bool readActivityEvent(WKEvent* event, std::string& activity, int& type) const override;
};
