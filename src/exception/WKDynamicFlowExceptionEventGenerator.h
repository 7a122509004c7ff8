#pragma once

#include "event/WKDynamicFlowExceptionEventDef.h"
#include "exception/WKDynamicExceptionEventGenerator.h"

// Reads the exception texts of dynamic sub-flows ("dynamicflow_except").
class WKDynamicFlowExceptionEventGenerator final
    : public WKDynamicExceptionEventGenerator<WKDynamicFlowExceptionEventDef> {
  public:
    WKDynamicFlowExceptionEventGenerator()
        : WKDynamicExceptionEventGenerator("WKDynamicFlowExceptionEventGenerator") {}
};
