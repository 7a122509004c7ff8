#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_CompleteDependency: has an active instance treat one dependency of a work
// item as met.
class WKCompleteDependencyMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKCompleteDependencyMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_CompleteDependency", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
