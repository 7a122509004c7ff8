#include "batchlib/base/timeValues.h"

#include <stdlib.h>

#include <string>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/numText.h"

namespace {

enum { MINUTE, HOUR, DAY, MONTH, YEAR, MAX_FIELDS };

enum class Variant { Next, Day, NextDay, Spec };

const long long kLatestTime = 2147483646LL;

// The fields from the right into values[MINUTE..]; the count, or -1 for more
// fields than allowed or a field that is not a 32-bit integer.
int splitFields(char* text, int maxFields, long long* values) {
    int count = 0;
    for (;;) {
        char* separator = dbcsStrrchr_(text, ':');
        const char* field = separator != nullptr ? separator + 1 : text;
        if (count == maxFields || !isIntStr_(field)) {
            return -1;
        }
        values[count++] = strtoll(field, nullptr, 10);
        if (separator == nullptr) {
            return count;
        }
        *separator = '\0';
    }
}

// Whether a time of day (hour, minute) on today's date lies before now.
bool clockPast(const struct tm& now, long long hour, long long minute) {
    return hour < now.tm_hour || (hour == now.tm_hour && minute < now.tm_min);
}

int parseValue(char* text, time_t* out, Variant variant) {
    if (text == nullptr || out == nullptr) {
        return -1;
    }
    long long values[MAX_FIELDS] = {0, 0, 0, 0, 0};
    int count = splitFields(text, variant == Variant::Next ? 5 : 4, values);
    if (count < (variant == Variant::Spec ? 1 : 2)) {
        return -1;
    }
    // Compared as unsigned so that a negative field fails with the large ones.
    if (static_cast<unsigned long long>(values[MINUTE]) > 59 ||
        static_cast<unsigned long long>(values[HOUR]) > 23) {
        return -1;
    }
    time_t nowSeconds = time(nullptr);
    struct tm now;
    if (localtime_r(&nowSeconds, &now) == nullptr) {
        return -1;
    }
    struct tm wanted = now;
    wanted.tm_sec = 0;
    wanted.tm_min = static_cast<int>(values[MINUTE]);
    wanted.tm_hour = static_cast<int>(values[HOUR]);
    if (count == 1) {
        // A minute alone: its next occurrence, this hour or the next.
        wanted.tm_hour = now.tm_hour;
        if (values[MINUTE] < now.tm_min) {
            wanted.tm_hour += 1;
        }
    } else if (count == 2) {
        if ((variant == Variant::Next || variant == Variant::Spec) &&
            clockPast(now, values[HOUR], values[MINUTE])) {
            wanted.tm_mday += 1;
        }
    } else {
        long long day = values[DAY];
        if (day < 1 || day > 31) {
            return -1;
        }
        wanted.tm_mday = static_cast<int>(day);
        bool beforeNow = day < now.tm_mday ||
                         (day == now.tm_mday && clockPast(now, values[HOUR], values[MINUTE]));
        if (count == 3) {
            if (beforeNow) {
                wanted.tm_mon += 1;
            }
        } else {
            // Month 0 passes: the C library makes it December of the year before.
            long long month = values[MONTH];
            if (static_cast<unsigned long long>(month) > 12 ||
                (variant == Variant::Spec && month == 0)) {
                return -1;
            }
            wanted.tm_mon = static_cast<int>(month) - 1;
            if (count == 4) {
                long long current = now.tm_mon + 1;
                if (month < current || (month == current && beforeNow)) {
                    wanted.tm_year += 1;
                }
            } else {
                long long year = values[YEAR];
                if (year < 1970) {
                    return -1;
                }
                wanted.tm_year = static_cast<int>(year - 1900);
            }
        }
    }
    wanted.tm_isdst = -1;
    long long result = static_cast<long long>(mktime(&wanted));
    if (variant == Variant::NextDay && result < static_cast<long long>(nowSeconds)) {
        result += 86400;
    }
    *out = static_cast<time_t>(result);
    if (variant == Variant::Next && (result < 0 || result > kLatestTime)) {
        return -2;
    }
    return 0;
}

}  // namespace

int parseTimeValue(char* text, time_t* out) {
    return parseValue(text, out, Variant::Next);
}

int parseDayTimeValue(char* text, time_t* out) {
    return parseValue(text, out, Variant::Day);
}

int parseNextDayTimeValue(char* text, time_t* out) {
    return parseValue(text, out, Variant::NextDay);
}

int parseDateTimeSpec(const char* text, time_t* out) {
    if (text == nullptr) {
        return -1;
    }
    std::string copy = text;
    return parseValue(&copy[0], out, Variant::Spec) == 0 ? 0 : -1;
}
