#pragma once

#include "service/WKVYRCfgMethod.h"

// Answers WK_GetQueueInfo.
class WKGetQueueInfoMethod final : public WKVYRCfgMethod {
  public:
    WKGetQueueInfoMethod() : WKVYRCfgMethod("WK_GetQueueInfo") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
