#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_SetJobAsRerunStartingPoint: marks a job of an instance as a rerun start point, in the
// flow-array elements named, or in all of them.
class WKSetJobAsRerunStartPointMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKSetJobAsRerunStartPointMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_SetJobAsRerunStartingPoint", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
