#pragma once

#include "service/WKVYRCfgMethod.h"

// Answers WK_GetHosts.
class WKGetHostsMethod final : public WKVYRCfgMethod {
  public:
    WKGetHostsMethod() : WKVYRCfgMethod("WK_GetHosts") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
