#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_ClearStartingPoint: clears every rerun start point of an instance.
class WKClearStartingPointMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKClearStartingPointMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_ClearStartingPoint", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
