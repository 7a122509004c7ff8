#pragma once

#include "daemon/WKServiceMethod.h"

// Answers GetAlarms: every alarm definition, in the order of their names.
// Writes "return" only when it fails.
class WKGetAlarmsMethod final : public WKServiceMethod {
  public:
    WKGetAlarmsMethod() : WKServiceMethod("GetAlarms") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
