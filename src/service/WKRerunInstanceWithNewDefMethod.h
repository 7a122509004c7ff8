#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_RerunInstanceWithNewDef: runs an instance again with the flow definition
// the request carries; a refusal of the engine comes back as its number,
// with its text in "errormessages".
class WKRerunInstanceWithNewDefMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKRerunInstanceWithNewDefMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_RerunInstanceWithNewDef", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
