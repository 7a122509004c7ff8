#pragma once

#include <ctime>
#include <string>

#include "common/WKDate.h"
#include "common/WKTime.h"

class WKArchive;

// A point in time as the process's local time. No zone travels with the value:
// the fields are the broken-down local time, and the daylight-saving flag is
// kept so that the instants of a daylight-saving change convert back to the
// same epoch seconds. Holders guard the value; it has no lock of its own.
class WKDateTime {
  public:
    // Every field 0: the "not set" value; its epoch seconds are not positive.
    WKDateTime() = default;
    explicit WKDateTime(time_t seconds);
    // The local date-time that many seconds before the given one.
    WKDateTime(const WKDateTime& from, long secondsBefore);
    // The daylight flag as the C library's: positive in effect, 0 not, negative unknown.
    WKDateTime(const WKDate& date, const WKTime& time, int isDst);
    virtual ~WKDateTime() = default;
    WKDateTime(const WKDateTime&) = default;
    WKDateTime& operator=(const WKDateTime&) = default;

    static WKDateTime now();

    // Epoch seconds through mktime, which normalises out-of-range fields; -1
    // when the value cannot be represented.
    time_t getTime() const;
    // "%ld@%s": epoch seconds and the zone text of that instant (GMT+01:00).
    std::string toString() const;

    // a minus b, in seconds.
    static double difference(const WKDateTime& a, const WKDateTime& b);
    // This value minus the other, in seconds.
    double difference(const WKDateTime& other) const { return difference(*this, other); }

    bool operator<(const WKDateTime& other) const;
    bool operator>(const WKDateTime& other) const;

    const WKDate& getDate() const { return m_date; }
    const WKTime& getTimeOfDay() const { return m_time; }
    int getDst() const { return m_isDst; }
    void setDate(const WKDate& date) { m_date = date; }
    void setTimeOfDay(const WKTime& time) { m_time = time; }
    void setDst(int isDst) { m_isDst = isDst; }

    friend WKArchive& operator<<(WKArchive& ar, const WKDateTime& value);
    friend WKArchive& operator>>(WKArchive& ar, WKDateTime& value);

  private:
    void setFrom(time_t seconds);

    WKDate m_date;
    WKTime m_time;
    int m_isDst = 0;
};

WKArchive& operator<<(WKArchive& ar, const WKDateTime& value);
WKArchive& operator>>(WKArchive& ar, WKDateTime& value);
