#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_IsWKAdmin: 0 for an administrator or a control administrator, 100 otherwise.
class WKIsAdminMethod final : public WKAccessServiceMethod {
  public:
    explicit WKIsAdminMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_IsWKAdmin", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
