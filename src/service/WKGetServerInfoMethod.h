#pragma once

#include "service/WKServerInfoMethod.h"

// Answers WK_GetServerInfo.
class WKGetServerInfoMethod final : public WKServerInfoMethod {
  public:
    WKGetServerInfoMethod() : WKServerInfoMethod("WK_GetServerInfo") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
