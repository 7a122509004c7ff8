#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_SetJobComplete: marks a job of a stored instance that ended in Exit or Killed
// complete.
class WKSetJobCompleteMethod final : public WKJobServiceMethod {
  public:
    explicit WKSetJobCompleteMethod(WKJobService* service)
        : WKJobServiceMethod("WK_SetJobComplete", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
