#pragma once

#include "daemon/WKServiceMethod.h"

// Answers WK_RemoveVariableValues: removes user variables.
class WKRemoveVariableValuesMethod final : public WKServiceMethod {
  public:
    WKRemoveVariableValuesMethod() : WKServiceMethod("WK_RemoveVariableValues") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
