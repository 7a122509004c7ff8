#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_ReleaseJob: releases a held job of an instance.
class WKReleaseJobMethod final : public WKJobServiceMethod {
  public:
    explicit WKReleaseJobMethod(WKJobService* service)
        : WKJobServiceMethod("WK_ReleaseJob", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
