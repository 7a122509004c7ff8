#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_HoldJobArray: holds a job array of an instance.
class WKHoldJobArrayMethod final : public WKJobServiceMethod {
  public:
    explicit WKHoldJobArrayMethod(WKJobService* service)
        : WKJobServiceMethod("WK_HoldJobArray", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
