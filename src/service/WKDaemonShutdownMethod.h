#pragma once

#include "daemon/WKServiceMethod.h"

// Answers WK_Shutdown: stops the daemon after the answer.
class WKDaemonShutdownMethod final : public WKServiceMethod {
  public:
    WKDaemonShutdownMethod() : WKServiceMethod("WK_Shutdown") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
