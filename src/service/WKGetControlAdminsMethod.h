#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_GetWKControlAdmins: the control administrators' names.
class WKGetControlAdminsMethod final : public WKAccessServiceMethod {
  public:
    explicit WKGetControlAdminsMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_GetWKControlAdmins", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
