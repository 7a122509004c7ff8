#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_GetFlowVersionHistory.
class WKGetFlowVersionHistoryMethod final : public WKSchedulerMethod {
  public:
    WKGetFlowVersionHistoryMethod() : WKSchedulerMethod("WK_GetFlowVersionHistory") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
