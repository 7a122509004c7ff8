#pragma once

#include "daemon/WKServiceMethod.h"

// Answers WK_AdminReconfig: reads the administrator lists of qn.conf again.
class WKDaemonReconfigAdminMethod final : public WKServiceMethod {
  public:
    WKDaemonReconfigAdminMethod() : WKServiceMethod("WK_AdminReconfig") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
