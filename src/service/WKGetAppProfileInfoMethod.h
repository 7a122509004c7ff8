#pragma once

#include "service/WKVYRCfgMethod.h"

// Answers WK_GetAppProfileInfo.
class WKGetAppProfileInfoMethod final : public WKVYRCfgMethod {
  public:
    WKGetAppProfileInfoMethod() : WKVYRCfgMethod("WK_GetAppProfileInfo") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
