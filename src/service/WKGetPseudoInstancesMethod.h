#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_GetPseudoInstances: the summary records of the instances that pass the
// optional filter and that the caller may see, finished ones first.
class WKGetPseudoInstancesMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKGetPseudoInstancesMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_GetPseudoInstances", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
