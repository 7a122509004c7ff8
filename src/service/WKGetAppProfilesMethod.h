#pragma once

#include "service/WKVYRCfgMethod.h"

// Answers WK_GetAppProfiles.
class WKGetAppProfilesMethod final : public WKVYRCfgMethod {
  public:
    WKGetAppProfilesMethod() : WKVYRCfgMethod("WK_GetAppProfiles") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
