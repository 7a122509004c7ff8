#pragma once

#include "service/WKCalendarUIServiceMethod.h"

// WK_GetDaysFromExpr: The days of one year that a calendar expression typed by the user gives.
class WKGetDaysFromExprMethod final : public WKCalendarUIServiceMethod {
  public:
    explicit WKGetDaysFromExprMethod(WKCalendarUIService* service)
        : WKCalendarUIServiceMethod("WK_GetDaysFromExpr", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
