#pragma once

#include "service/WKVYRCfgMethod.h"

// Answers WK_GetHostInfo.
class WKGetHostInfoMethod final : public WKVYRCfgMethod {
  public:
    WKGetHostInfoMethod() : WKVYRCfgMethod("WK_GetHostInfo") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
