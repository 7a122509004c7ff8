#pragma once

#include "service/WKServerInfoMethod.h"

// Answers WK_GetJID.
class WKGetJIDMethod final : public WKServerInfoMethod {
  public:
    WKGetJIDMethod() : WKServerInfoMethod("WK_GetJID") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
