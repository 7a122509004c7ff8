#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_KillInstance: kills an active instance through the flow manager; a finished
// one is refused with 8005.
class WKKillInstanceMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKKillInstanceMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_KillInstance", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
