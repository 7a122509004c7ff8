#pragma once

#include "service/WKVYRCfgMethod.h"

// Answers WK_GetQueues.
class WKGetQueuesMethod final : public WKVYRCfgMethod {
  public:
    WKGetQueuesMethod() : WKVYRCfgMethod("WK_GetQueues") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
