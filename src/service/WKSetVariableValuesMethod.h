#pragma once

#include "daemon/WKServiceMethod.h"

// Answers WK_SetVariableValues: sets user variables.
class WKSetVariableValuesMethod final : public WKServiceMethod {
  public:
    WKSetVariableValuesMethod() : WKServiceMethod("WK_SetVariableValues") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
