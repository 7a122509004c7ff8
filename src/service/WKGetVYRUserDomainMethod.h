#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_GetVYRUserDomain: the batch user domain and the server type.
class WKGetVYRUserDomainMethod final : public WKAccessServiceMethod {
  public:
    explicit WKGetVYRUserDomainMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_GetVYRUserDomain", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
