#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_IsLimitGroupFlowOwner: whether group administration limits the flow owners.
class WKIsLimitGroupFlowOwnerMethod final : public WKAccessServiceMethod {
  public:
    explicit WKIsLimitGroupFlowOwnerMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_IsLimitGroupFlowOwner", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
