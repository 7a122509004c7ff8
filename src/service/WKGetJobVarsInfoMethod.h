#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_GetJobVarsInfo: the user, environment and global variables of a job's batch jobs.
// Reading them needs no right.
class WKGetJobVarsInfoMethod final : public WKJobServiceMethod {
  public:
    explicit WKGetJobVarsInfoMethod(WKJobService* service)
        : WKJobServiceMethod("WK_GetJobVarsInfo", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
