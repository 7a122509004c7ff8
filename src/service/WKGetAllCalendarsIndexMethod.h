#pragma once

#include "service/WKCalendarServiceMethod.h"

// WK_GetAllCalendarsIndex: The indexes of every current calendar the caller may read.
class WKGetAllCalendarsIndexMethod final : public WKCalendarServiceMethod {
  public:
    explicit WKGetAllCalendarsIndexMethod(WKCalendarService* service)
        : WKCalendarServiceMethod("WK_GetAllCalendarsIndex", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
