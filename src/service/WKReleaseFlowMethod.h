#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_ReleaseFlow.
class WKReleaseFlowMethod final : public WKSchedulerMethod {
  public:
    WKReleaseFlowMethod() : WKSchedulerMethod("WK_ReleaseFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
