#pragma once

#include "event/WKDynamicFlowArrayExceptionEventDef.h"
#include "exception/WKDynamicExceptionEventGenerator.h"

// Reads the exception texts of dynamic flow arrays ("dynamicflowarray_except").
class WKDynamicFlowArrayExceptionEventGenerator final
    : public WKDynamicExceptionEventGenerator<WKDynamicFlowArrayExceptionEventDef> {
  public:
    WKDynamicFlowArrayExceptionEventGenerator()
        : WKDynamicExceptionEventGenerator("WKDynamicFlowArrayExceptionEventGenerator") {}
};
