#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_SetDefaultVersionForFlow.
class WKSetDefaultVerMethod final : public WKSchedulerMethod {
  public:
    WKSetDefaultVerMethod() : WKSchedulerMethod("WK_SetDefaultVersionForFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
