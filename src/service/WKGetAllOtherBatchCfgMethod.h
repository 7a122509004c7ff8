#pragma once

#include "service/WKOtherBatchCfgMethod.h"

// Answers WK_GetAllOtherBatchCfg: every configured other batch system with its settings.
class WKGetAllOtherBatchCfgMethod final : public WKOtherBatchCfgMethod {
  public:
    WKGetAllOtherBatchCfgMethod() : WKOtherBatchCfgMethod("WK_GetAllOtherBatchCfg") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
