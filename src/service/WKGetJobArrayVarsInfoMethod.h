#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_GetJobArrayVarsInfo: the variables of every element job of a job array. Reading them
// needs no right.
class WKGetJobArrayVarsInfoMethod final : public WKJobServiceMethod {
  public:
    explicit WKGetJobArrayVarsInfoMethod(WKJobService* service)
        : WKJobServiceMethod("WK_GetJobArrayVarsInfo", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
