#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_IsLimitUserView: whether QN_LIMIT_USER_VIEW is on.
class WKIsLimitUserViewMethod final : public WKAccessServiceMethod {
  public:
    explicit WKIsLimitUserViewMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_IsLimitUserView", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
