#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_GetPolicyInfo: the removal policy of finished instances; for a daemon
// running as root it also carries a user's forwarded ticket to the renewal
// manager.
class WKGetPolicyInfoMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKGetPolicyInfoMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_GetPolicyInfo", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
