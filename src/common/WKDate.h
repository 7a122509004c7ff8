#pragma once

// A calendar date as the C library's broken-down time holds it, except that
// the year is kept in full (2024, not 124).
class WKDate {
  public:
    WKDate() = default;
    // Month counted from 0 (January) to 11 (December).
    WKDate(int day, int month, int year) : m_day(day), m_month(month), m_year(year) {}
    virtual ~WKDate() = default;
    WKDate(const WKDate&) = default;
    WKDate& operator=(const WKDate&) = default;

    int getDay() const { return m_day; }
    int getMonth() const { return m_month; }
    int getYear() const { return m_year; }
    void setDay(int day) { m_day = day; }
    void setMonth(int month) { m_month = month; }
    void setYear(int year) { m_year = year; }

  private:
    int m_day = 0;
    int m_month = 0;
    int m_year = 0;
};
