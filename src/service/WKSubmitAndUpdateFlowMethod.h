#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_SubmitAndUpdateFlow: stores a definition as the new version of
// its flow and answers the version.
class WKSubmitAndUpdateFlowMethod final : public WKSchedulerMethod {
  public:
    WKSubmitAndUpdateFlowMethod() : WKSchedulerMethod("WK_SubmitAndUpdateFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
