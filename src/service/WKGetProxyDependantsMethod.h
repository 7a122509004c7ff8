#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_GetProxyDependants.
class WKGetProxyDependantsMethod final : public WKSchedulerMethod {
  public:
    WKGetProxyDependantsMethod() : WKSchedulerMethod("WK_GetProxyDependants") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
