// Begin, termination and hh:mm times against a fixed library clock: the
// rolling forward of values that passed, the range of each field and the
// 32-bit limit of the result.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "batchlib/base/timeValues.h"
#include "support/TestClock.h"

namespace {

time_t utc(int year, int month, int day, int hour, int minute) {
    struct tm at = {};
    at.tm_year = year - 1900;
    at.tm_mon = month - 1;
    at.tm_mday = day;
    at.tm_hour = hour;
    at.tm_min = minute;
    return timegm(&at);
}

using Parser = int (*)(char*, time_t*);

struct Parsed {
    int rc;
    time_t at;
};

Parsed parse(Parser parser, std::string text) {
    Parsed result = {99, -7};
    result.rc = parser(&text[0], &result.at);
    return result;
}

// Local time is UTC for the test; the zone the process had is put back.
class TimeValues : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* zone = getenv("TZ");
        m_hadZone = zone != nullptr;
        m_zone = m_hadZone ? zone : "";
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        if (m_hadZone) {
            setenv("TZ", m_zone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Wednesday 20 May 2026, 10:30:17.
    TestClock m_clock{utc(2026, 5, 20, 10, 30) + 17};

  private:
    bool m_hadZone = false;
    std::string m_zone;
};

TEST_F(TimeValues, ATimeOfDayThatPassedIsTomorrowOnlyForTheSubmissionTime) {
    struct Case {
        const char* text;
        time_t next;
        time_t day;
        time_t nextDay;
    } cases[] = {
        {"10:15", utc(2026, 5, 21, 10, 15), utc(2026, 5, 20, 10, 15), utc(2026, 5, 21, 10, 15)},
        {"9:59", utc(2026, 5, 21, 9, 59), utc(2026, 5, 20, 9, 59), utc(2026, 5, 21, 9, 59)},
        {"10:45", utc(2026, 5, 20, 10, 45), utc(2026, 5, 20, 10, 45), utc(2026, 5, 20, 10, 45)},
        // The current minute has not passed: seconds count from 0.
        {"10:30", utc(2026, 5, 20, 10, 30), utc(2026, 5, 20, 10, 30), utc(2026, 5, 21, 10, 30)},
        {"00:00", utc(2026, 5, 21, 0, 0), utc(2026, 5, 20, 0, 0), utc(2026, 5, 21, 0, 0)},
        {"23:59", utc(2026, 5, 20, 23, 59), utc(2026, 5, 20, 23, 59), utc(2026, 5, 20, 23, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed next = parse(parseTimeValue, c.text);
        EXPECT_EQ(next.rc, 0);
        EXPECT_EQ(next.at, c.next);
        Parsed day = parse(parseDayTimeValue, c.text);
        EXPECT_EQ(day.rc, 0);
        EXPECT_EQ(day.at, c.day);
        Parsed nextDay = parse(parseNextDayTimeValue, c.text);
        EXPECT_EQ(nextDay.rc, 0);
        EXPECT_EQ(nextDay.at, c.nextDay);
    }
}

TEST_F(TimeValues, DaysAndMonthsRollToTheirNextOccurrence) {
    struct Case {
        const char* text;
        time_t at;
    } cases[] = {
        // On the 20th a day before it is next month's.
        {"15:08:00", utc(2026, 6, 15, 8, 0)},
        {"20:10:00", utc(2026, 6, 20, 10, 0)},
        {"20:11:00", utc(2026, 5, 20, 11, 0)},
        {"25:0:0", utc(2026, 5, 25, 0, 0)},
        {"4:20:10:00", utc(2027, 4, 20, 10, 0)},
        {"5:20:10:29", utc(2027, 5, 20, 10, 29)},
        {"5:20:10:31", utc(2026, 5, 20, 10, 31)},
        {"5:19:23:00", utc(2027, 5, 19, 23, 0)},
        {"6:1:0:0", utc(2026, 6, 1, 0, 0)},
        {"12:31:23:59", utc(2026, 12, 31, 23, 59)},
        // A year is taken as it is, even in the past.
        {"2025:5:20:10:00", utc(2025, 5, 20, 10, 0)},
        {"1970:1:1:0:0", 0},
        // Month 0 is December of the year before.
        {"2027:0:15:10:00", utc(2026, 12, 15, 10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed = parse(parseTimeValue, c.text);
        EXPECT_EQ(parsed.rc, 0);
        EXPECT_EQ(parsed.at, c.at);
    }
    // The three- and four-field rules are the same in the other two forms.
    EXPECT_EQ(parse(parseDayTimeValue, "15:08:00").at, utc(2026, 6, 15, 8, 0));
    EXPECT_EQ(parse(parseNextDayTimeValue, "4:20:10:00").at, utc(2027, 4, 20, 10, 0));
}

TEST_F(TimeValues, FieldsOutOfRangeOrNotNumbersFail) {
    const char* bad[] = {
        "24:00",
        "12:60",
        "1:2:3:4:5:6",
        "-1:00",
        "10:-5",
        "10",
        "",
        ":",
        "10:",
        "a:10",
        "10:3x",
        "0:10:00",
        "32:10:00",
        "-3:10:00",
        "13:1:0:0",
        "-1:1:0:0",
        "1969:12:31:23:59",
        "2147483648:1:1:0:0",
        "10:99999999999",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse(parseTimeValue, text).rc, -1);
        EXPECT_EQ(parse(parseDayTimeValue, text).rc, -1);
        EXPECT_EQ(parse(parseNextDayTimeValue, text).rc, -1);
    }
    // A year is for the submission time only.
    EXPECT_EQ(parse(parseDayTimeValue, "2027:1:1:0:0").rc, -1);
    EXPECT_EQ(parse(parseNextDayTimeValue, "2027:1:1:0:0").rc, -1);
    EXPECT_EQ(parseTimeValue(nullptr, nullptr), -1);
}

TEST_F(TimeValues, ATimePastTheThirtyTwoBitRangeIsStoredAndReportedApart) {
    Parsed last = parse(parseTimeValue, "2038:1:19:3:14");
    EXPECT_EQ(last.rc, 0);
    EXPECT_EQ(last.at, utc(2038, 1, 19, 3, 14));

    Parsed beyond = parse(parseTimeValue, "2038:1:19:3:15");
    EXPECT_EQ(beyond.rc, -2);
    EXPECT_EQ(beyond.at, utc(2038, 1, 19, 3, 15));
    EXPECT_GT(static_cast<long long>(beyond.at), 2147483646LL);

    Parsed far = parse(parseTimeValue, "2100:6:1:12:00");
    EXPECT_EQ(far.rc, -2);
    EXPECT_EQ(far.at, utc(2100, 6, 1, 12, 0));

    // A year no calendar holds is still -2, not a wrapped time.
    EXPECT_EQ(parse(parseTimeValue, "2147483647:12:31:23:59").rc, -2);
}

TEST_F(TimeValues, DateTimeSpecIsTheNextMatchingTime) {
    struct Case {
        const char* text;
        time_t at;
    } cases[] = {
        // A minute alone: this hour when it is still to come, else the next.
        {"45", utc(2026, 5, 20, 10, 45)},
        {"30", utc(2026, 5, 20, 10, 30)},
        {"15", utc(2026, 5, 20, 11, 15)},
        {"7:00", utc(2026, 5, 21, 7, 0)},
        {"7:5", utc(2026, 5, 21, 7, 5)},
        {"11:00", utc(2026, 5, 20, 11, 0)},
        {"15:08:00", utc(2026, 6, 15, 8, 0)},
        {"4:20:10:00", utc(2027, 4, 20, 10, 0)},
        {"12:31:23:59", utc(2026, 12, 31, 23, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        time_t at = -7;
        EXPECT_EQ(parseDateTimeSpec(c.text, &at), 0);
        EXPECT_EQ(at, c.at);
    }
    // The caller's text is left as it was.
    const std::string text = "4:20:10:00";
    time_t at = 0;
    EXPECT_EQ(parseDateTimeSpec(text.c_str(), &at), 0);
    EXPECT_EQ(text, "4:20:10:00");
}

TEST_F(TimeValues, DateTimeSpecRefusesMalformedTextAndFieldsOutOfRange) {
    const char* bad[] = {"60",      "24:00",    "7:60",         "0:10:00", "32:10:00",
                         "0:1:0:0", "13:1:0:0", "2027:1:1:0:0", "",        ":",
                         "7:",      "x",        "-1",           "7:5x"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        time_t at = 0;
        EXPECT_EQ(parseDateTimeSpec(text, &at), -1);
    }
    time_t at = 0;
    EXPECT_EQ(parseDateTimeSpec(nullptr, &at), -1);
}

}  // namespace
