#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_IsLocalJobEnabled: whether local jobs may run.
class WKIsLocalJobEnabledMethod final : public WKAccessServiceMethod {
  public:
    explicit WKIsLocalJobEnabledMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_IsLocalJobEnabled", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
