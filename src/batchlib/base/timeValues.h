#pragma once

#include <time.h>

// The begin and termination times of a submission and the hh:mm values of
// the batch parameters. A value is one to five decimal fields separated by
// ":", read from the right: minute, hour, day of month, month, year. The
// text is split in place. Every result is local time from the library's
// clock, computed in 64 bits.

// Two to five fields. A value without a year that already passed rolls
// forward to its next occurrence. 0 with the time stored; -1 for a syntax or
// range error; -2 when the result is outside 0 to 2147483646 (the time is
// still stored).
int parseTimeValue(char* text, time_t* out);

// Two to four fields; two fields mean today even when that time passed.
// 0 with the time stored, or -1.
int parseDayTimeValue(char* text, time_t* out);

// As parseDayTimeValue, with a result earlier than now moved a day later.
int parseNextDayTimeValue(char* text, time_t* out);

// "minute", "hour:minute", "day:hour:minute" or "month:day:hour:minute" as
// the next matching time from now (minute 0 to 59, hour 0 to 23, day 1 to
// 31, month 1 to 12). 0 with the time stored, or -1 for a malformed text or
// a field out of range. The text is not changed.
int parseDateTimeSpec(const char* text, time_t* out);
