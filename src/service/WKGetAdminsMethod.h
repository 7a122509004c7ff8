/*
 * Binds the administrator query to its request name and passes the owning access service to the
 * base class.
 */
#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_GetWKAdmins: the administrators' names.
class WKGetAdminsMethod final : public WKAccessServiceMethod {
  public:
    explicit WKGetAdminsMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_GetWKAdmins", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
