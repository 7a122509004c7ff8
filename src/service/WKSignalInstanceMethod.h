#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_SignalInstance: always refused, 8005 for a finished instance and 8007 for
// any other.
class WKSignalInstanceMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKSignalInstanceMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_SignalInstance", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
