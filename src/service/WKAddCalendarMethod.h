#pragma once

#include "service/WKCalendarServiceMethod.h"

// WK_AddCalendar: Adds a calendar, or replaces the current version of the same name and owner
// and re-links the calendars that refer to it.
class WKAddCalendarMethod final : public WKCalendarServiceMethod {
  public:
    explicit WKAddCalendarMethod(WKCalendarService* service)
        : WKCalendarServiceMethod("WK_AddCalendar", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
