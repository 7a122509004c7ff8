#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_GetFlowArrayInstanceInfo: one element of a flow array, named by the
// array's full name and the element's index.
class WKGetFlowArrayInstanceInfoMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKGetFlowArrayInstanceInfoMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_GetFlowArrayInstanceInfo", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
