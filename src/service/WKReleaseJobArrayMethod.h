#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_ReleaseJobArray: releases a held job array of an instance.
class WKReleaseJobArrayMethod final : public WKJobServiceMethod {
  public:
    explicit WKReleaseJobArrayMethod(WKJobService* service)
        : WKJobServiceMethod("WK_ReleaseJobArray", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
