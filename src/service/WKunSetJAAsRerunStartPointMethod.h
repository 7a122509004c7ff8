#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_unSetJobArrayAsRerunStartingPoint: takes the rerun start point off a job array of an instance.
class WKunSetJAAsRerunStartPointMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKunSetJAAsRerunStartPointMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_unSetJobArrayAsRerunStartingPoint", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
