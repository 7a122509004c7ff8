#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_RerunInstance: runs an ended instance again, from its exited items and
// start points or from its start points only; a refusal of the engine comes
// back as its number, with its text in "errormessages".
class WKRerunInstanceMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKRerunInstanceMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_RerunInstance", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
