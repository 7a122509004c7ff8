#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_KillFlowArrayInstance: kills a flow array of an instance.
class WKKillFlowArrayMethod final : public WKJobServiceMethod {
  public:
    explicit WKKillFlowArrayMethod(WKJobService* service)
        : WKJobServiceMethod("WK_KillFlowArrayInstance", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
