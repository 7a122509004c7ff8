#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_KillSubflowInstance: kills a sub-flow of an instance.
class WKKillSubflowMethod final : public WKJobServiceMethod {
  public:
    explicit WKKillSubflowMethod(WKJobService* service)
        : WKJobServiceMethod("WK_KillSubflowInstance", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
