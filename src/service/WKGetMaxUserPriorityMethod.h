#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_GetMaxUserPriority: the batch system's maximum user priority.
class WKGetMaxUserPriorityMethod final : public WKAccessServiceMethod {
  public:
    explicit WKGetMaxUserPriorityMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_GetMaxUserPriority", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
