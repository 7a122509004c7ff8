#pragma once

#include <ctime>
#include <string>
#include <utility>

// Time windows of history queries: a day, a month, a year, a time of day, a
// full date and time, or two of them around one comma, turned into a start
// and an end in epoch seconds of the local time zone. Fields a time text
// leaves out come from the current local time.
//
//   2024/3/15      the whole day           8:30,17:00   today from 8:30 to 17:00
//   2024/2         the whole month         ,            from the epoch to now
//   99/            the whole year 1999     .-2,         two days back to now
//   15             the 15th of this month  @-1,@        yesterday 0:00 to today 23:59:59

enum class WKWindowSide { START, END };

// 0 and the window when the text is a valid window with start <= end, else
// -1; a start already read stays in the window after a failed end.
[[nodiscard]] int parseTimeWindow(const std::string& text, std::pair<time_t, time_t>& window);
// The same, with "now" given (the daemon's current time otherwise).
[[nodiscard]] int parseTimeWindow(const std::string& text, time_t now,
                                  std::pair<time_t, time_t>& window);

// One time text for one side of a window. With a base time other than 0
// the time text is a distance back from the base instead of a point in
// time. 0 or -1.
[[nodiscard]] int parseTimeSpec(const std::string& text, WKWindowSide side, time_t base, time_t now,
                                time_t& result);
