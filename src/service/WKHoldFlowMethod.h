#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_HoldFlow: one flow, or every flow of a user ("user:0").
class WKHoldFlowMethod final : public WKSchedulerMethod {
  public:
    WKHoldFlowMethod() : WKSchedulerMethod("WK_HoldFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
