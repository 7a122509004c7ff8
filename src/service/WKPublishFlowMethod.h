#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_PublishFlow.
class WKPublishFlowMethod final : public WKSchedulerMethod {
  public:
    WKPublishFlowMethod() : WKSchedulerMethod("WK_PublishFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
