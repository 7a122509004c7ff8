// Time windows of history queries, read in a fixed time zone at a fixed "now".
#include "common/WKTimeWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

time_t at(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

class TimeWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Friday 15 March 2024, 10:20:30.
    const time_t now = at(2024, 3, 15, 10, 20, 30);
};

}  // namespace

TEST_F(TimeWindow, ValidWindowsGiveTheirStartAndEnd) {
    struct Case {
        const char* text;
        time_t start;
        time_t end;
    };
    const time_t day = 86400;
    const Case cases[] = {
        // One point in time, read for both sides.
        {"2024/3/15", at(2024, 3, 15, 0, 0, 0), at(2024, 3, 15, 23, 59, 59)},
        {"2024/3/15/", at(2024, 3, 15, 0, 0, 0), at(2024, 3, 15, 23, 59, 59)},
        {"2024/2", at(2024, 2, 1, 0, 0, 0), at(2024, 2, 29, 23, 59, 59)},
        {"2023/2", at(2023, 2, 1, 0, 0, 0), at(2023, 2, 28, 23, 59, 59)},
        {"2024/4/", at(2024, 4, 1, 0, 0, 0), at(2024, 4, 30, 23, 59, 59)},
        {"99/", at(1999, 1, 1, 0, 0, 0), at(1999, 12, 31, 23, 59, 59)},
        {"1993/", at(1993, 1, 1, 0, 0, 0), at(1993, 12, 31, 23, 59, 59)},
        {"138/", at(2038, 1, 1, 0, 0, 0), at(2038, 12, 31, 23, 59, 59)},
        {"15", at(2024, 3, 15, 0, 0, 0), at(2024, 3, 15, 23, 59, 59)},
        {"/14", at(2024, 3, 14, 0, 0, 0), at(2024, 3, 14, 23, 59, 59)},
        {"/14/9", at(2024, 3, 14, 0, 0, 0), at(2024, 3, 14, 23, 59, 59)},
        {"2/", at(2024, 2, 1, 0, 0, 0), at(2024, 2, 29, 23, 59, 59)},
        {"3/14", at(2024, 3, 14, 0, 0, 0), at(2024, 3, 14, 23, 59, 59)},
        {"3/14/", at(2024, 3, 14, 0, 0, 0), at(2024, 3, 14, 23, 59, 59)},
        {"2024/3/15/8:", at(2024, 3, 15, 8, 0, 0), at(2024, 3, 15, 8, 59, 59)},
        {"2024/3/14/9:30", at(2024, 3, 14, 9, 30, 0), at(2024, 3, 14, 9, 30, 0)},
        {"3/14/9:30", at(2024, 3, 14, 9, 30, 0), at(2024, 3, 14, 9, 30, 0)},
        {"/14/9:30", at(2024, 3, 14, 9, 30, 0), at(2024, 3, 14, 9, 30, 0)},
        {"14/9:30", at(2024, 3, 14, 9, 30, 0), at(2024, 3, 14, 9, 30, 0)},
        {"/9:30", at(2024, 3, 15, 9, 30, 0), at(2024, 3, 15, 9, 30, 0)},
        {"8:", at(2024, 3, 15, 8, 0, 0), at(2024, 3, 15, 8, 59, 0)},
        {":45", at(2024, 3, 15, 10, 45, 0), at(2024, 3, 15, 10, 45, 0)},
        // A start and an end around a comma.
        {"8:30,17:00", at(2024, 3, 15, 8, 30, 0), at(2024, 3, 15, 17, 0, 0)},
        {"2024/1/10,2024/1/20", at(2024, 1, 10, 0, 0, 0), at(2024, 1, 20, 23, 59, 59)},
        {",", 0, now},
        {",.", 0, now},
        {".,", now, now},
        {"@,@", at(2024, 3, 15, 0, 0, 0), at(2024, 3, 15, 23, 59, 59)},
        {".-2,", now - 2 * day, now},
        {"@-1,@", at(2024, 3, 14, 0, 0, 0), at(2024, 3, 15, 23, 59, 59)},
        {".-1/,", at(2024, 2, 15, 10, 20, 30), now},
        {".-1:30,", at(2024, 3, 15, 8, 50, 30), now},
        {"@-2:,", at(2024, 3, 14, 22, 0, 0), now},
        {"2024/3/1,.-1", at(2024, 3, 1, 0, 0, 0), now - day},
        {"2024/3/1,@-1", at(2024, 3, 1, 0, 0, 0), at(2024, 3, 14, 23, 59, 59)},
        // A year in a distance back counts for nothing.
        {".-2020/,", now, now},
    };
    for (const Case& c : cases) {
        std::pair<time_t, time_t> window{-7, -7};
        ASSERT_EQ(parseTimeWindow(c.text, now, window), 0) << c.text;
        EXPECT_EQ(window.first, c.start) << c.text;
        EXPECT_EQ(window.second, c.end) << c.text;
    }
}

TEST_F(TimeWindow, MalformedWindowsFail) {
    const char* const cases[] = {
        "2024/3/20,2024/3/15",  // start after end
        "2024/2/30",
        "4/31",  // days beyond the month's end
        "13/1",
        "24/1",  // years below 1993
        "92/",
        "2039/",
        "2024/13",
        "2024/0",
        "0",
        "32",
        "",
        "8:60",
        "25:00",
        "8:30:00",
        "2024//3",
        "2024/3/ 15",
        "2024/3/15/8",
        "1/2/3/4",
        "3/14/9:",
        "9/:30",
        "/:30",
        ":",
        "2024/3/15/:30",
        "12345678901234567890",
        "1,2,3",
        "2024.3",
        ".",
        "@",
        ".x,",
        "x,",
        ",x",
        ".-,",
        ".-0,",
        "@1,",
    };
    for (const char* text : cases) {
        std::pair<time_t, time_t> window;
        EXPECT_EQ(parseTimeWindow(text, now, window), -1) << text;
    }
}

TEST_F(TimeWindow, AMonthBackFromTheLastDayOfAMonthFailsWhereTheMonthIsShorter) {
    std::pair<time_t, time_t> window;
    EXPECT_EQ(parseTimeWindow(".-1/,", at(2024, 3, 31, 12, 0, 0), window), -1);
    ASSERT_EQ(parseTimeWindow(".-1/,", at(2024, 3, 30, 12, 0, 0), window), -1);
    ASSERT_EQ(parseTimeWindow(".-1/,", at(2024, 3, 29, 12, 0, 0), window), 0);
    EXPECT_EQ(window.first, at(2024, 2, 29, 12, 0, 0));
}

TEST_F(TimeWindow, AFailedEndKeepsTheStartAndTheCurrentTimeIsTheDefault) {
    std::pair<time_t, time_t> window{-7, -7};
    EXPECT_EQ(parseTimeWindow("2024/3/15,2024/2/30", now, window), -1);
    EXPECT_EQ(window.first, at(2024, 3, 15, 0, 0, 0));
    EXPECT_EQ(window.second, -7);

    time_t before = time(nullptr);
    ASSERT_EQ(parseTimeWindow("@,.", window), 0);
    time_t after = time(nullptr);
    EXPECT_GE(window.second, before);
    EXPECT_LE(window.second, after);
    EXPECT_LE(window.first, window.second);
    EXPECT_EQ(window.first % 86400, 0);
}
