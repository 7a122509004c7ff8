#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_QueryFlow: the effective definition with its held events.
class WKQueryFlowMethod final : public WKSchedulerMethod {
  public:
    WKQueryFlowMethod() : WKSchedulerMethod("WK_QueryFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
