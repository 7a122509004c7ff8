#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_SubmitAndRunFlow: runs a definition once without keeping it.
class WKSubmitAndRunFlowMethod final : public WKSchedulerMethod {
  public:
    WKSubmitAndRunFlowMethod() : WKSchedulerMethod("WK_SubmitAndRunFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
