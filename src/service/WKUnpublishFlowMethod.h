/*
 * Binds a request name to a scheduler method through the base constructor and declares its invoke
 * override.
 */
#pragma once

#include "service/WKSchedulerMethod.h"

// Answers WK_UnpublishFlow.
class WKUnpublishFlowMethod final : public WKSchedulerMethod {
  public:
    WKUnpublishFlowMethod() : WKSchedulerMethod("WK_UnpublishFlow") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
