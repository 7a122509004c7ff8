#pragma once

#include "daemon/WKServiceMethod.h"

// Answers WK_GetVariableValues: the user variables of a scope.
class WKGetVariableValuesMethod final : public WKServiceMethod {
  public:
    WKGetVariableValuesMethod() : WKServiceMethod("WK_GetVariableValues") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
