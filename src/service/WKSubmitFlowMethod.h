#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_SubmitFlow: stores a new definition under its own name.
class WKSubmitFlowMethod final : public WKSchedulerMethod {
  public:
    WKSubmitFlowMethod() : WKSchedulerMethod("WK_SubmitFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
