#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_TriggerFlow: an instance of the effective or a named version.
class WKTriggerFlowMethod final : public WKSchedulerMethod {
  public:
    WKTriggerFlowMethod() : WKSchedulerMethod("WK_TriggerFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
