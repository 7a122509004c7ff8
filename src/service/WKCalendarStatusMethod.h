#pragma once

#include "service/WKCalendarServiceMethod.h"

// WK_CalendarStatus: Whether a calendar is in use: always false, for any name.
class WKCalendarStatusMethod final : public WKCalendarServiceMethod {
  public:
    explicit WKCalendarStatusMethod(WKCalendarService* service)
        : WKCalendarServiceMethod("WK_CalendarStatus", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
