#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_RemoveFlow: removes a flow with all its versions.
class WKRemoveFlowMethod final : public WKSchedulerMethod {
  public:
    WKRemoveFlowMethod() : WKSchedulerMethod("WK_RemoveFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
