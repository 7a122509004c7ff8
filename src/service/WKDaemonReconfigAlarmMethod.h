#pragma once

#include "daemon/WKServiceMethod.h"

// Answers WK_AlarmReconfig: reads the alarm definitions again.
class WKDaemonReconfigAlarmMethod final : public WKServiceMethod {
  public:
    WKDaemonReconfigAlarmMethod() : WKServiceMethod("WK_AlarmReconfig") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
