#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_GetUserGroupsFor: the batch user groups the caller administers.
class WKGetVYRUserGroupsMethod final : public WKAccessServiceMethod {
  public:
    explicit WKGetVYRUserGroupsMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_GetUserGroupsFor", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
