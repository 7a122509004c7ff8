#pragma once

#include "service/WKCalendarServiceMethod.h"

// WK_GetCalendarIndex: Lists the current calendars of one owner that the caller may read, by bare
// name.
class WKGetCalendarIndexMethod final : public WKCalendarServiceMethod {
  public:
    explicit WKGetCalendarIndexMethod(WKCalendarService* service)
        : WKCalendarServiceMethod("WK_GetCalendarIndex", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
