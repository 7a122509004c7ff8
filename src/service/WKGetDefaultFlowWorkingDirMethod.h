#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_GetDefaultFlowWorkingDir: the default working directory of flows.
class WKGetDefaultFlowWorkingDirMethod final : public WKAccessServiceMethod {
  public:
    explicit WKGetDefaultFlowWorkingDirMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_GetDefaultFlowWorkingDir", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
