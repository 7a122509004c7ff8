#pragma once

#include "service/WKCalendarUIServiceMethod.h"

// WK_GetDaysFromCalendar: The days of one year that a stored calendar gives.
class WKGetDaysFromCalendarMethod final : public WKCalendarUIServiceMethod {
  public:
    explicit WKGetDaysFromCalendarMethod(WKCalendarUIService* service)
        : WKCalendarUIServiceMethod("WK_GetDaysFromCalendar", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
