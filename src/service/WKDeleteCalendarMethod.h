#pragma once

#include "service/WKCalendarServiceMethod.h"

// WK_DeleteCalendar: Removes the current version of a calendar; its file goes once nothing uses
// or refers to it any more.
class WKDeleteCalendarMethod final : public WKCalendarServiceMethod {
  public:
    explicit WKDeleteCalendarMethod(WKCalendarService* service)
        : WKCalendarServiceMethod("WK_DeleteCalendar", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
