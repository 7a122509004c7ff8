#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_unSetJobAsRerunStartingPoint: takes the rerun start point off a job of an instance.
class WKunSetJobAsRerunStartPointMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKunSetJobAsRerunStartPointMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_unSetJobAsRerunStartingPoint", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
