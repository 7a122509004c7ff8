#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_KillJobInstance: kills one job of an instance.
class WKKillJobMethod final : public WKJobServiceMethod {
  public:
    explicit WKKillJobMethod(WKJobService* service)
        : WKJobServiceMethod("WK_KillJobInstance", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
