#pragma once

#include "daemon/WKServiceMethod.h"

// Answers WK_Debug_Reconfig: changes the daemon's logging and passes the settings on to the
// external execution programs.
class WKDebugControl final : public WKServiceMethod {
  public:
    WKDebugControl() : WKServiceMethod("WK_Debug_Reconfig") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
