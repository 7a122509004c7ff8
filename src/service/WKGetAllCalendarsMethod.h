#pragma once

#include "service/WKCalendarServiceMethod.h"

// WK_GetAllCalendars: Every current calendar with its expression, owner and description, for
// every caller (no access check).
class WKGetAllCalendarsMethod final : public WKCalendarServiceMethod {
  public:
    explicit WKGetAllCalendarsMethod(WKCalendarService* service)
        : WKCalendarServiceMethod("WK_GetAllCalendars", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
