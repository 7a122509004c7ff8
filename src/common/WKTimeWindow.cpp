#include "common/WKTimeWindow.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "common/WKSystemSyncMgr.h"

namespace {

// The fields one time text names, as read from its text.
struct TimeFields {
    bool hasYear = false, hasMonth = false, hasDay = false, hasHour = false, hasMinute = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // Which fields count when the time text is a distance back.
    bool countMonths = false, countDays = false, countHours = false, countMinutes = false;
    // The time of day a side takes where the text names no time.
    enum Shape {
        DAY,        // a date to the day: 00:00:00 to 23:59:59
        MONTH,      // a month: day 1 to its last day
        YEAR,       // a year: 1 January to 31 December
        TIME,       // hour and minute: seconds 0
        DATE_HOUR,  // a date and an hour: minute 0 second 0 to minute 59 second 59
        HOUR,       // an hour alone: minute 0 to minute 59, seconds 0
        MINUTE      // a minute of the current hour
    } shape = DAY;
};

// Digits only; a number too long for an int reads as INT_MAX, out of every range.
int number(const std::string& digits) {
    long value = strtol(digits.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::vector<std::string> splitSlashes(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t slash = text.find('/', from);
        parts.push_back(
            text.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos) {
            return parts;
        }
        from = slash + 1;
    }
}

// Takes the value into the field when it lies in its range.
bool setField(bool& has, int& field, int value, int low, int high) {
    if (value < low || value > high) {
        return false;
    }
    has = true;
    field = value;
    return true;
}

// Years are written in full from 1993 to 2038, or counted from 1900.
bool setYear(TimeFields& fields, int value) {
    return setField(fields.hasYear, fields.year, value > 1900 ? value - 1900 : value, 93, 138);
}

bool setMonth(TimeFields& fields, int value) {
    return setField(fields.hasMonth, fields.month, value, 1, 12);
}

bool setDay(TimeFields& fields, int value) {
    return setField(fields.hasDay, fields.day, value, 1, 31);
}

// The date before a time of day: "", "D", "M/D" (or "/D"), "Y/M/D".
bool readDateOfTime(const std::string& text, TimeFields& fields) {
    std::vector<std::string> parts = splitSlashes(text);
    switch (parts.size()) {
        case 1:
            if (text.empty()) {
                return true;
            }
            fields.countDays = true;
            return setDay(fields, number(parts[0]));
        case 2:
            fields.countDays = true;
            if (!parts[0].empty()) {
                fields.countMonths = true;
                if (!setMonth(fields, number(parts[0]))) {
                    return false;
                }
            }
            return setDay(fields, number(parts[1]));
        case 3:
            fields.countMonths = fields.countDays = true;
            return setYear(fields, number(parts[0])) && setMonth(fields, number(parts[1])) &&
                   setDay(fields, number(parts[2]));
        default:
            return false;
    }
}

// A date without a time of day; the text has passed the checks of readTimeText.
bool readDate(const std::string& text, TimeFields& fields) {
    std::vector<std::string> parts = splitSlashes(text);
    if (parts.size() >= 2 && parts[0].empty()) {
        // "/D": what follows a second "/" is not read.
        fields.countDays = true;
        return setDay(fields, number(parts[1]));
    }
    // A "/" at the end closes the date: "M/D/" and "Y/M/" read as "M/D" and
    // "Y/M", "Y/M/D/" as "Y/M/D".
    if (parts.size() == 4 || (parts.size() == 3 && parts[2].empty())) {
        parts.pop_back();
    }
    const int first = number(parts[0]);
    switch (parts.size()) {
        case 1:
            // "D"; an empty text is a day of 0.
            fields.countDays = true;
            return setDay(fields, first);
        case 2:
            if (parts[1].empty()) {
                if (first < 13) {
                    fields.shape = TimeFields::MONTH;
                    fields.countMonths = true;
                    return setMonth(fields, first);
                }
                fields.shape = TimeFields::YEAR;
                return setYear(fields, first);
            }
            if (first < 13) {
                fields.countMonths = fields.countDays = true;
                return setMonth(fields, first) && setDay(fields, number(parts[1]));
            }
            fields.shape = TimeFields::MONTH;
            fields.countMonths = true;
            return setYear(fields, first) && setMonth(fields, number(parts[1]));
        case 3:
            fields.countMonths = fields.countDays = true;
            return setYear(fields, first) && setMonth(fields, number(parts[1])) &&
                   setDay(fields, number(parts[2]));
        default:
            return false;
    }
}

bool readTimeText(const std::string& text, TimeFields& fields) {
    int slashes = 0;
    int colons = 0;
    for (char c : text) {
        if (c == '/') {
            ++slashes;
        } else if (c == ':') {
            ++colons;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    if (slashes > 3 || colons > 1) {
        return false;
    }
    size_t first = text.find('/');
    if (first != std::string::npos && text.find('/', first + 1) == first + 1) {
        return false;
    }
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        if (slashes == 3 && text.back() != '/') {
            return false;
        }
        return readDate(text, fields);
    }
    if ((colon > 0 && text[colon - 1] == '/') || text.find('/', colon) != std::string::npos) {
        return false;
    }
    size_t lastSlash = text.rfind('/', colon);
    std::string date = lastSlash == std::string::npos ? std::string() : text.substr(0, lastSlash);
    std::string hour = text.substr(lastSlash == std::string::npos ? 0 : lastSlash + 1,
                                   colon - (lastSlash == std::string::npos ? 0 : lastSlash + 1));
    std::string minute = text.substr(colon + 1);
    if (!readDateOfTime(date, fields)) {
        return false;
    }
    const bool fullDate = fields.hasYear;
    if (!hour.empty() && !setField(fields.hasHour, fields.hour, number(hour), 0, 23)) {
        return false;
    }
    if (!minute.empty() && !setField(fields.hasMinute, fields.minute, number(minute), 0, 59)) {
        return false;
    }
    // With a full date, only the date counts in a distance back.
    fields.countHours = fields.hasHour && !fullDate;
    fields.countMinutes = fields.hasMinute && !fullDate;
    if (fields.hasHour && fields.hasMinute) {
        fields.shape = TimeFields::TIME;
    } else if (fields.hasHour) {
        // An hour alone: with a full date it names the whole hour; after a
        // shorter date it still needs its minute.
        if (!date.empty() && !fullDate) {
            return false;
        }
        fields.shape = fullDate ? TimeFields::DATE_HOUR : TimeFields::HOUR;
    } else if (fields.hasMinute) {
        if (!date.empty()) {
            return false;
        }
        fields.shape = TimeFields::MINUTE;
    } else {
        return false;
    }
    return true;
}

int lastDayOfMonth(int month, int yearSince1900) {
    switch (month) {
        case 1:
            return ((yearSince1900 + 1900) % 4 == 0) ? 29 : 28;
        case 3:
        case 5:
        case 8:
        case 10:
            return 30;
        default:
            return 31;
    }
}

// The month a conversion must not have moved forward: a day beyond the end
// of its month comes back as a day of the next one.
bool convert(struct tm& tm, time_t& result) {
    const int wantedMonth = ((tm.tm_mon % 12) + 12) % 12;
    const int wantedDay = tm.tm_mday;
    result = WKSystemSyncMgr::mktime(&tm);
    if (result < 0) {
        return false;
    }
    return !(tm.tm_mon == (wantedMonth + 1) % 12 && tm.tm_mday != wantedDay);
}

time_t todayAt(time_t now, int hour, int minute, int second) {
    struct tm tm {};
    WKSystemSyncMgr::localtime(&now, &tm);
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return WKSystemSyncMgr::mktime(&tm);
}

// One side of a window: "." and "@" with or without "-" and a distance back,
// or a time text.
int readSide(const std::string& part, WKWindowSide side, time_t now, time_t& result) {
    const bool start = side == WKWindowSide::START;
    if (part.empty()) {
        result = start ? 0 : now;
        return 0;
    }
    if (part[0] == '.' || part[0] == '@') {
        time_t base = part[0] == '.' ? now
                      : start        ? todayAt(now, 0, 0, 0)
                                     : todayAt(now, 23, 59, 59);
        if (part.size() == 1) {
            result = base;
            return 0;
        }
        if (part[1] != '-') {
            return -1;
        }
        return parseTimeSpec(part.substr(2), side, base, now, result);
    }
    return parseTimeSpec(part, side, 0, now, result);
}

}  // namespace

int parseTimeSpec(const std::string& text, WKWindowSide side, time_t base, time_t now,
                  time_t& result) {
    TimeFields fields;
    if (!readTimeText(text, fields)) {
        return -1;
    }
    struct tm tm {};
    if (base != 0) {
        WKSystemSyncMgr::localtime(&base, &tm);
        if (fields.countMonths) {
            tm.tm_mon -= fields.month;
        }
        if (fields.countDays) {
            tm.tm_mday -= fields.day;
        }
        if (fields.countHours) {
            tm.tm_hour -= fields.hour;
        }
        if (fields.countMinutes) {
            tm.tm_min -= fields.minute;
        }
        return convert(tm, result) ? 0 : -1;
    }
    WKSystemSyncMgr::localtime(&now, &tm);
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    if (fields.hasYear) {
        tm.tm_year = fields.year;
    }
    if (fields.hasMonth) {
        tm.tm_mon = fields.month - 1;
    }
    if (fields.hasDay) {
        tm.tm_mday = fields.day;
    }
    if (fields.hasHour) {
        tm.tm_hour = fields.hour;
    }
    if (fields.hasMinute) {
        tm.tm_min = fields.minute;
    }
    const bool end = side == WKWindowSide::END;
    switch (fields.shape) {
        case TimeFields::YEAR:
            tm.tm_mon = end ? 11 : 0;
            tm.tm_mday = end ? 31 : 1;
            [[fallthrough]];
        case TimeFields::DAY:
            tm.tm_hour = end ? 23 : 0;
            tm.tm_min = end ? 59 : 0;
            tm.tm_sec = end ? 59 : 0;
            break;
        case TimeFields::MONTH:
            tm.tm_mday = end ? lastDayOfMonth(tm.tm_mon, tm.tm_year) : 1;
            tm.tm_hour = end ? 23 : 0;
            tm.tm_min = end ? 59 : 0;
            tm.tm_sec = end ? 59 : 0;
            break;
        case TimeFields::DATE_HOUR:
            tm.tm_min = end ? 59 : 0;
            tm.tm_sec = end ? 59 : 0;
            break;
        case TimeFields::HOUR:
            tm.tm_min = end ? 59 : 0;
            break;
        case TimeFields::TIME:
        case TimeFields::MINUTE:
            break;
    }
    return convert(tm, result) ? 0 : -1;
}

int parseTimeWindow(const std::string& text, time_t now, std::pair<time_t, time_t>& window) {
    size_t comma = text.find(',');
    if (comma == std::string::npos) {
        if (text.find('.') != std::string::npos) {
            return -1;
        }
        time_t start = 0;
        time_t end = 0;
        if (parseTimeSpec(text, WKWindowSide::START, 0, now, start) != 0) {
            return -1;
        }
        window.first = start;
        if (parseTimeSpec(text, WKWindowSide::END, 0, now, end) != 0) {
            return -1;
        }
        window.second = end;
        return start <= end ? 0 : -1;
    }
    if (text.find(',', comma + 1) != std::string::npos) {
        return -1;
    }
    time_t start = 0;
    time_t end = 0;
    if (readSide(text.substr(0, comma), WKWindowSide::START, now, start) != 0) {
        return -1;
    }
    window.first = start;
    if (readSide(text.substr(comma + 1), WKWindowSide::END, now, end) != 0) {
        return -1;
    }
    window.second = end;
    return start <= end ? 0 : -1;
}

int parseTimeWindow(const std::string& text, std::pair<time_t, time_t>& window) {
    return parseTimeWindow(text, time(nullptr), window);
}
