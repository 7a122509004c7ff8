#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_SetJobArrayAsRerunStartingPoint: marks a job array of an instance as a rerun start point, with
// the elements to run again.
class WKSetJAAsRerunStartPointMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKSetJAAsRerunStartPointMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_SetJobArrayAsRerunStartingPoint", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
