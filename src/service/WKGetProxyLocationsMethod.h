#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_GetProxyLocations.
class WKGetProxyLocationsMethod final : public WKSchedulerMethod {
  public:
    WKGetProxyLocationsMethod() : WKSchedulerMethod("WK_GetProxyLocations") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
