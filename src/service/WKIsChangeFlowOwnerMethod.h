#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_IsChangeFlowOwner: whether QN_CHANGE_FLOW_OWNER is on.
class WKIsChangeFlowOwnerMethod final : public WKAccessServiceMethod {
  public:
    explicit WKIsChangeFlowOwnerMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_IsChangeFlowOwner", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
