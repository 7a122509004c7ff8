#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_GetInstanceInfo: one instance, active or stored, in full.
class WKGetInstanceInfoMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKGetInstanceInfoMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_GetInstanceInfo", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
