#pragma once

#include "service/WKCalendarServiceMethod.h"

// WK_GetCalendar: Answers one current calendar: its name, expression (with names in place of ids),
// owner and description.
class WKGetCalendarMethod final : public WKCalendarServiceMethod {
  public:
    explicit WKGetCalendarMethod(WKCalendarService* service)
        : WKCalendarServiceMethod("WK_GetCalendar", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
