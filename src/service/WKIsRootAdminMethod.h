#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_IsRootWKAdmin: 0 for an administrator, 100 otherwise.
class WKIsRootAdminMethod final : public WKAccessServiceMethod {
  public:
    explicit WKIsRootAdminMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_IsRootWKAdmin", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
