#pragma once

#include "common/WKException.h"

// The failures of the calendar layer: time instances, the calendar cache and
// its files, the calendar services and the timers built on calendars. The
// catalogue holds the texts of its numbers (18001 to 18059, and 100 for the
// service).
class WKCalendarException final : public WKException {
  public:
    WKCalendarException(int code, int severity) : WKException(code, severity) {}
    WKCalendarException(const WKCalendarException& other) = default;
    WKCalendarException& operator=(const WKCalendarException& other) = default;
    ~WKCalendarException() override;

    // Chaining keeps the type, so `throw WKCalendarException(18003, 3) << key;`
    // still throws a WKCalendarException.
    template <class V>
    WKCalendarException& operator<<(const V& value) {
        WKException::operator<<(value);
        return *this;
    }
};
