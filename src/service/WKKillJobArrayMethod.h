#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_KillJobArrayInstance: kills a job array of an instance.
class WKKillJobArrayMethod final : public WKJobServiceMethod {
  public:
    explicit WKKillJobArrayMethod(WKJobService* service)
        : WKJobServiceMethod("WK_KillJobArrayInstance", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
