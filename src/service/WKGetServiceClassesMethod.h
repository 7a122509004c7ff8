#pragma once

#include "service/WKVYRCfgMethod.h"

// Answers WK_GetServiceClasses.
class WKGetServiceClassesMethod final : public WKVYRCfgMethod {
  public:
    WKGetServiceClassesMethod() : WKVYRCfgMethod("WK_GetServiceClasses") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
