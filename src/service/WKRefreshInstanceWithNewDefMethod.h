#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_RefreshInstanceWithNewDef: puts the flow definition the request carries
// in place of an instance's, without beginning a new run; answers "return"
// only.
class WKRefreshInstanceWithNewDefMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKRefreshInstanceWithNewDefMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_RefreshInstanceWithNewDef", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
