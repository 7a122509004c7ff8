#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_IsEnableGroupAdmin: whether QN_ENABLE_GROUP_ADMIN is on.
class WKIsEnableGroupAdminMethod final : public WKAccessServiceMethod {
  public:
    explicit WKIsEnableGroupAdminMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_IsEnableGroupAdmin", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
