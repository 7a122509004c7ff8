#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_SetUpdateTypeForItem.
class WKSetUpdateTypeMethod final : public WKSchedulerMethod {
  public:
    WKSetUpdateTypeMethod() : WKSchedulerMethod("WK_SetUpdateTypeForItem") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
