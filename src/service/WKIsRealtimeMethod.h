#pragma once

#include "service/WKServerInfoMethod.h"

// Answers WK_IsRealtime.
class WKIsRealtimeMethod final : public WKServerInfoMethod {
  public:
    WKIsRealtimeMethod() : WKServerInfoMethod("WK_IsRealtime") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
