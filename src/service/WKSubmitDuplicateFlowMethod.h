#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_SubmitDuplicateFlow: stores a definition, under a fresh name when
// its own is taken, and answers the name.
class WKSubmitDuplicateFlowMethod final : public WKSchedulerMethod {
  public:
    WKSubmitDuplicateFlowMethod() : WKSchedulerMethod("WK_SubmitDuplicateFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
