#pragma once

#include <string>

#include "exception/WKTimer.h"

// The calendar side of the timers over the daemon's calendar cache: each
// timer's one-day calendar lives only in the cache (never in a calendar
// file), and its time event is a calendar time event the timer thread
// publishes.
class WKTimerCalendars final : public WKTimer::Calendars {
  public:
    bool addCalendar(const std::string& name, const std::string& expression,
                     const std::string& key) override;
    Ref<WKEventDef> makeTimeEventDef(const std::string& instanceText) override;
    void removeCalendar(const std::string& key) override;
    void resetPublishedOccurrence(const Ref<WKEventDef>& timeEventDef) override;
};
