#pragma once

#include <ctime>

// Days as day keys, year * 10000 + month (January 0) * 100 + day, which sort in
// date order; 0 and 2147483647 stand for no day. Times of day as time keys,
// hour * 100 + minute. The arithmetic follows the calendar change of 1752:
// years up to 1752 are leap years every fourth year.

enum { CAL_NO_DAY = 2147483647 };

// Month lengths of a common year (row 0) and a leap year (row 1); a 13th
// entry of 0 ends each row.
extern const int monthLengths[2][13];
extern const char* const monthNames[12];
extern const char* const weekDayNames[7];

int isLeapYear_(int year);
int makeDayKey(int year, int month, int day);
int makeTimeKey(int hour, int minute);
int dayKeyYear_(int key);
int dayKeyMonth_(int key);
int dayKeyDay_(int key);
// The key count days later (earlier for a negative count), walked a day at a
// time across month and year ends.
int addDaysToDayKey(int key, int count);
int dayOfYear(int day, int month, int year);
// The days from a fixed origin to the key, counted as addDaysToDayKey walks
// them: the difference of two keys' numbers is the days between them.
long long dayNumber_(int key);
// 0 Sunday to 6 Saturday; right for dates from 14 September 1752 on.
int dayOfWeek(int day, int month, int year);
int timeToDayKey(time_t seconds);
int todayDayKey(void);
int timeToTimeKey(time_t seconds);
// "Mon Jan  1 2024", or four blanks, "-" and ten blanks for no day. The text
// stays until the calling thread's next call.
const char* dayKeyToText(int key);
// The Sunday-to-Saturday weeks the span from a to b touches; 0 when b is
// before a. Counted, not walked: a span of centuries costs no more than a day.
int countWeeks(int a, int b);

// Reads "week day:hour:minute", "hour:minute" or a bare hour (the text is cut
// at its colons). A week day of 0 counts as 7. 0, or -1 for text that is no
// such time.
int parseWeekTime(char* text, float* minute, float* hour, int* weekDay);
// The same with the hours as hour + minute / 60.
int parseWeekTimeHours(char* text, double* hours, int* weekDay);
int parseWeekTimeHoursF(char* text, float* hours, int* weekDay);

// Where local time comes from: the daemon installs its time lock's conversion,
// the library alone uses the C library's. Null restores the C library's.
typedef struct tm* (*CalLocaltimeHook)(const time_t* seconds, struct tm* out);
void setCalLocaltimeHook(CalLocaltimeHook hook);
// The local time of the seconds through the installed hook: what the day
// keys above are made of, for callers that need the hour and weekday too.
struct tm* calLocaltime_(time_t seconds, struct tm* out);
