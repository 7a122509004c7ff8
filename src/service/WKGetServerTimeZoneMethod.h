#pragma once

#include "service/WKServerInfoMethod.h"

// Answers WK_GetServerTimeZone.
class WKGetServerTimeZoneMethod final : public WKServerInfoMethod {
  public:
    WKGetServerTimeZoneMethod() : WKServerInfoMethod("WK_GetServerTimeZone") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
