#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_QueryFlowByVersion.
class WKQueryFlowByVersionMethod final : public WKSchedulerMethod {
  public:
    WKQueryFlowByVersionMethod() : WKSchedulerMethod("WK_QueryFlowByVersion") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
