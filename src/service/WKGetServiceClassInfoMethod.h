#pragma once

#include "service/WKVYRCfgMethod.h"

// Answers WK_GetServiceClassInfo.
class WKGetServiceClassInfoMethod final : public WKVYRCfgMethod {
  public:
    WKGetServiceClassInfoMethod() : WKVYRCfgMethod("WK_GetServiceClassInfo") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
