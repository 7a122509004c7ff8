/*
 * Converts between calendar dates and integer keys that sort in date order, and does the
 * arithmetic on them: stepping by days, numbering days, finding weekdays and counting weeks.
 * Stepping and numbering share one leap year rule and one month table, so they agree with each
 * other and must be changed together. Conversions from seconds go through one replaceable local
 * time hook, held in an atomic. A separate group of functions reads week day, hour and minute from
 * a text, which it cuts up as it goes.
 */
#include "batchlib/calexpr/dayKey.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/numText.h"

const int monthLengths[2][13] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0},
};
const char* const monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const weekDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

namespace {

std::atomic<CalLocaltimeHook> g_localtime{nullptr};

struct tm* localTime(time_t seconds, struct tm* out) {
    // Loaded once, so the pointer tested is the pointer called even if the hook is replaced in
    // between.
    CalLocaltimeHook hook = g_localtime.load();
    if (hook != nullptr) {
        return hook(&seconds, out);
    }
    return localtime_r(&seconds, out);
}

// A key that holds no month of the year (never one the arithmetic made) gets
// 31-day months rather than a read outside the table.
int monthLength(int month, int year) {
    if (month < 0 || month > 11) {
        return 31;
    }
    return monthLengths[isLeapYear_(year)][month];
}

// A whole, non-negative decimal number; -1 for anything else.
int readCount(const char* text) {
    if (!isIntStr_(text)) {
        return -1;
    }
    int value = intStrInRange_(text, 2147483647, -1);
    // 2147483647 itself is refused too, which costs nothing: the largest value a caller accepts is
    // 59.
    return value == 2147483647 ? -1 : value;
}

}  // namespace

struct tm* calLocaltime_(time_t seconds, struct tm* out) {
    return localTime(seconds, out);
}

void setCalLocaltimeHook(CalLocaltimeHook hook) {
    g_localtime.store(hook);
}

// The result picks the row of monthLengths, so it must be exactly 0 or 1. 1700 is a leap year
// here, 1800 is not, 2000 is.
int isLeapYear_(int year) {
    if (year <= 1752) {
        return year % 4 == 0;
    }
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Months count from 0, so 29 February 2024 is 20240129. Nothing is checked: a day or month of 100
// or more would spill into the next field.
int makeDayKey(int year, int month, int day) {
    return year * 10000 + month * 100 + day;
}

int makeTimeKey(int hour, int minute) {
    return hour * 100 + minute;
}

int dayKeyYear_(int key) {
    return key / 10000;
}

int dayKeyMonth_(int key) {
    return key / 100 % 100;
}

int dayKeyDay_(int key) {
    return key % 100;
}

// From 20240031, 30 days on: one step reaches 1 February, 28 more reach the 29th, and the last one
// crosses to 1 March, 20240201.
int addDaysToDayKey(int key, int count) {
    int year = dayKeyYear_(key);
    int month = dayKeyMonth_(key);
    int day = dayKeyDay_(key);
    // The same as a walk of one day at a time, taken a month at a time: a day
    // at or past the month's end steps to the 1st of the next month.
    while (count > 0) {
        int length = monthLength(month, year);
        if (day >= length) {
            day = 1;
            if (++month == 12) {
                month = 0;
                ++year;
            }
            --count;
        } else if (count <= length - day) {
            day += count;
            count = 0;
        } else {
            count -= length - day;
            day = length;
        }
    }
    while (count < 0) {
        // Goes back within the month at most to the 1st; from there one step lands on the last day
        // of the month before. From 20240201, -2 gives 29 February and then 20240128.
        if (day >= 2) {
            int back = -count < day - 1 ? -count : day - 1;
            day -= back;
            count += back;
            continue;
        }
        if (--month < 0) {
            month = 11;
            --year;
        }
        day = monthLength(month, year);
        ++count;
    }
    return makeDayKey(year, month, day);
}

// Adds the lengths of the months before this one: 1 March 2024 is 31 + 29 + 1 = 61. Stopping at 12
// keeps a bad month inside the table.
int dayOfYear(int day, int month, int year) {
    int leap = isLeapYear_(year);
    for (int m = 0; m < month && m < 12; ++m) {
        day += monthLengths[leap][m];
    }
    return day;
}

namespace {

// Plain division rounds toward zero and would give 0 for -1 / 4; this gives -1. Year 0 counts as a
// leap year, so the days before year 1 need that rounding.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The leap years from year 1 to year n (counted backwards for n below 0), by
// the rule isLeapYear_ applies on either side of 1752.
long long leapYearsThrough(long long n) {
    if (n <= 1752) {
        return floorDiv(n, 4);
    }
    auto gregorian = [](long long y) { return y / 4 - y / 100 + y / 400; };
    // Every fourth year through 1752, then the later rule for the years after it. For 2023 that is
    // 438 + 490 - 425 = 503.
    return 1752 / 4 + gregorian(n) - gregorian(1752);
}

}  // namespace

// 1 January 2024 is 365 * 2023 + 503 + 1 = 738899.
long long dayNumber_(int key) {
    long long year = dayKeyYear_(key);
    int month = dayKeyMonth_(key);
    int day = dayKeyDay_(key);
    return 365 * (year - 1) + leapYearsThrough(year - 1) +
           dayOfYear(day, month, static_cast<int>(year));
}

// Counts days with corrections for the century years and takes the rest by 7. For 1 January 2024
// the count is 738395 + 505 - 3 + 1 + 1 - 6 = 738893, which leaves 1, a Monday.
int dayOfWeek(int day, int month, int year) {
    long long y = year - 1;
    long long century = year > 1701 ? y / 100 - 17 : 0;
    long long quad = year > 1601 ? (year - 1601) / 400 : 0;
    long long count = y * 365 + y / 4 - century + quad + dayOfYear(day, month, year) - 6;
    int wd = static_cast<int>(count % 7);
    // The remainder of a negative count is negative in C++. 1 January of year 1 counts -5 and
    // becomes 2, so the result stays a valid index of weekDayNames.
    return wd < 0 ? wd + 7 : wd;
}

// tm_mon counts from 0 just as the keys do, so it goes in unchanged. A failed conversion gives 0,
// the key for no day.
int timeToDayKey(time_t seconds) {
    struct tm parts {};
    if (localTime(seconds, &parts) == nullptr) {
        return 0;
    }
    return makeDayKey(parts.tm_year + 1900, parts.tm_mon, parts.tm_mday);
}

int todayDayKey(void) {
    return timeToDayKey(time(nullptr));
}

// A failed conversion gives 0, which is also the key of midnight.
int timeToTimeKey(time_t seconds) {
    struct tm parts {};
    if (localTime(seconds, &parts) == nullptr) {
        return 0;
    }
    return makeTimeKey(parts.tm_hour, parts.tm_min);
}

const char* dayKeyToText(int key) {
    static thread_local char text[48];
    if (key == 0 || key == CAL_NO_DAY) {
        snprintf(text, sizeof(text), "    -          ");
        return text;
    }
    int year = dayKeyYear_(key);
    int month = dayKeyMonth_(key);
    int day = dayKeyDay_(key);
    const char* monthName = month >= 0 && month < 12 ? monthNames[month] : "???";
    snprintf(text, sizeof(text), "%s %s %2d %d", weekDayNames[dayOfWeek(day, month, year)],
             monthName, day, year);
    return text;
}

// Saturday 20240006 to Sunday 20240007 touches two weeks: their Sundays are 738898 and 738905, and
// 7 / 7 + 1 is 2.
int countWeeks(int a, int b) {
    if (b < a) {
        return 0;
    }
    // The Sundays that start the weeks of a and of b, as day numbers.
    long long first = dayNumber_(a) - dayOfWeek(dayKeyDay_(a), dayKeyMonth_(a), dayKeyYear_(a));
    long long last = dayNumber_(b) - dayOfWeek(dayKeyDay_(b), dayKeyMonth_(b), dayKeyYear_(b));
    return static_cast<int>((last - first) / 7 + 1);
}

// Reads from the right and cuts the text at each colon: "3:14:30" gives minute 30, then hour 14,
// then week day 3. On -1 the text may already be cut and some results already set.
int parseWeekTime(char* text, float* minute, float* hour, int* weekDay) {
    *minute = 0;
    *hour = 0;
    *weekDay = 0;
    char* colon = dbcsStrrchr_(text, ':');
    if (colon != nullptr) {
        int value = readCount(colon + 1);
        if (value < 0 || value > 59) {
            return -1;
        }
        *minute = static_cast<float>(value);
        *colon = '\0';
        colon = dbcsStrrchr_(text, ':');
        if (colon != nullptr) {
            value = readCount(colon + 1);
            if (value < 0 || value > 23) {
                return -1;
            }
            *hour = static_cast<float>(value);
            *colon = '\0';
            value = readCount(text);
            if (value == 0) {
                value = 7;
            }
            if (value < 1 || value > 7) {
                return -1;
            }
            *weekDay = value;
            return 0;
        }
    }
    // Reached with a bare hour, or with the hour left over once the minute is cut from "14:30".
    // The week day then stays 0, meaning none was given.
    int value = readCount(text);
    if (value < 0 || value > 23) {
        return -1;
    }
    *hour = static_cast<float>(value);
    return 0;
}

// "0:6:45" gives 6.75 hours and week day 7. *hours is written on failure too, from whatever was
// read, so the return code must be checked first.
int parseWeekTimeHours(char* text, double* hours, int* weekDay) {
    float minute = 0;
    float hour = 0;
    int rc = parseWeekTime(text, &minute, &hour, weekDay);
    *hours = static_cast<double>(hour) + static_cast<double>(minute) / 60.0;
    return rc;
}

int parseWeekTimeHoursF(char* text, float* hours, int* weekDay) {
    float minute = 0;
    float hour = 0;
    int rc = parseWeekTime(text, &minute, &hour, weekDay);
    *hours = hour + minute / 60.0f;
    return rc;
}
