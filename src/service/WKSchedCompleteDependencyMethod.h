#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_SchedCompleteDependency: completes a trigger condition by hand.
class WKSchedCompleteDependencyMethod final : public WKSchedulerMethod {
  public:
    WKSchedCompleteDependencyMethod() : WKSchedulerMethod("WK_SchedCompleteDependency") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
