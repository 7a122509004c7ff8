#pragma once

#include "exception/WKActivityExceptionEventGenerator.h"

// The exception event generator of flow arrays, registered as
// "flowarray_except" and given to the flow array event generator as its
// filter. It watches each flow array as a whole by the array's NEW and END;
// its Overrun timer fires at the limit itself, and at an END the last
// qualifying exception alone goes out, its verdict standing for the END's.
// Only flow array exception definitions are registered with it: the texts it
// reads become flow exception definitions, watched by "flow_except".
class WKFlowArrayExceptionEventGenerator final : public WKActivityExceptionEventGenerator {
  public:
    WKFlowArrayExceptionEventGenerator();
    ~WKFlowArrayExceptionEventGenerator() override = default;

  protected:
    bool readActivityEvent(WKEvent* event, std::string& activity, int& type) const override;
};
