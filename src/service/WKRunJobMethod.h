#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_RunJobInstance: runs one job of an instance by hand.
class WKRunJobMethod final : public WKJobServiceMethod {
  public:
    explicit WKRunJobMethod(WKJobService* service)
        : WKJobServiceMethod("WK_RunJobInstance", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
