/*
 * Holds an hour, a minute and a second as three independent numbers, with no date or time zone.
 */
#pragma once

// A time of day: hour 0 to 23, minute and second 0 to 59.
class WKTime {
  public:
    // Starts at midnight, 00:00:00, from the members' initial values.
    WKTime() = default;
    WKTime(int hour, int minute, int second) : m_hour(hour), m_minute(minute), m_second(second) {}
    virtual ~WKTime() = default;
    WKTime(const WKTime&) = default;
    WKTime& operator=(const WKTime&) = default;

    int getHour() const { return m_hour; }
    int getMinute() const { return m_minute; }
    int getSecond() const { return m_second; }
    // The setters store the number as given and carry nothing over to the other fields.
    void setHour(int hour) { m_hour = hour; }
    void setMinute(int minute) { m_minute = minute; }
    void setSecond(int second) { m_second = second; }

  private:
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
};
