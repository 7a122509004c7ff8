#pragma once

#include "service/WKServerInfoMethod.h"

// Answers WK_GetServerTime.
class WKGetServerTimeMethod final : public WKServerInfoMethod {
  public:
    WKGetServerTimeMethod() : WKServerInfoMethod("WK_GetServerTime") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
