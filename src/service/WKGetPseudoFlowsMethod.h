#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_GetPseudoFlowDef: summaries of the definitions a filter keeps.
class WKGetPseudoFlowsMethod final : public WKSchedulerMethod {
  public:
    WKGetPseudoFlowsMethod() : WKSchedulerMethod("WK_GetPseudoFlowDef") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
