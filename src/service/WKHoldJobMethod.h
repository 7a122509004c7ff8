#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_HoldJob: holds one job of an instance.
class WKHoldJobMethod final : public WKJobServiceMethod {
  public:
    explicit WKHoldJobMethod(WKJobService* service) : WKJobServiceMethod("WK_HoldJob", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
