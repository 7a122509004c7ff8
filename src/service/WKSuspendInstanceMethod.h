#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_SuspendInstance: suspends an active instance through the flow manager; a finished
// one is refused with 8005.
class WKSuspendInstanceMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKSuspendInstanceMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_SuspendInstance", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
