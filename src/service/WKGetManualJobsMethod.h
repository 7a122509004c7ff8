#pragma once

#include "service/WKManualMethod.h"

// Answers WK_GetManualJobs: "return" with the manual job manager's answer,
// then on success "manualJobs", one "item" per waiting job of the instances
// "userName" owns (of every owner without it) that the caller may view.
class WKGetManualJobsMethod final : public WKManualMethod {
  public:
    WKGetManualJobsMethod() : WKManualMethod("WK_GetManualJobs") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
