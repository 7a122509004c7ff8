#pragma once

#include "service/WKInstanceManagerMethod.h"

// WK_ResumeInstance: resumes an active instance through the flow manager; a finished
// one is refused with 8005.
class WKResumeInstanceMethod final : public WKInstanceManagerMethod {
  public:
    explicit WKResumeInstanceMethod(WKInstanceManagerService* service)
        : WKInstanceManagerMethod("WK_ResumeInstance", service) {}

    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
