// Time expressions handed to callers: the parse under the library lock, then
// the hour and minute arrays in their caller's form.
#include "batchlib/calexpr/timeExpr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calExpr.h"
#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/calParse.h"

int timparse(TimeSpec** spec) {
    calExprLock_();
    int rc = timparseUnlocked_(spec);
    calExprUnlock_();
    return rc;
}

namespace {

int* handOver(const TimeList& list, bool sorted) {
    auto* array = static_cast<int*>(malloc(sizeof(int) * (static_cast<size_t>(list.count) + 1)));
    if (array == nullptr) {
        return nullptr;
    }
    array[0] = list.count;
    memcpy(array + 1, list.values, sizeof(int) * static_cast<size_t>(list.count));
    if (sorted) {
        std::stable_sort(array + 1, array + 1 + list.count);
    }
    return array;
}

bool allWithin(const TimeList& list, int highest) {
    for (int i = 0; i < list.count; ++i) {
        if (list.values[i] < 0 || list.values[i] > highest) {
            return false;
        }
    }
    return true;
}

int parseTime(const char* text, char** calendar, int** hours, int** minutes, int* duration,
              int maxHour, int maxMinute, bool sorted) {
    calExprLock_();
    yybuff = const_cast<char*>(text == nullptr ? "" : text);
    calerrno = 0;
    TimeSpec* spec = nullptr;
    int rc = timparseUnlocked_(&spec);
    if (rc != 0) {
        arenaFreeAll_(&timAllocHead);
        calExprUnlock_();
        return -1;
    }
    arenaDrop_(&timAllocHead);
    calExprUnlock_();
    if (calendar == nullptr || hours == nullptr || minutes == nullptr || duration == nullptr) {
        freeTimeSpec_(spec);
        return 0;
    }
    *calendar = nullptr;
    *hours = nullptr;
    *minutes = nullptr;
    char* name = nullptr;
    if (spec->calendar != nullptr) {
        name = strdup(spec->calendar);
    }
    int* h = handOver(spec->hours, sorted);
    int* m = handOver(spec->minutes, sorted);
    bool failed = (spec->calendar != nullptr && name == nullptr) || h == nullptr || m == nullptr;
    if (failed) {
        calerrno = CAL_ERR_MEMORY;
    } else if (spec->hours.count == 0 || spec->minutes.count == 0 ||
               !allWithin(spec->hours, maxHour) || !allWithin(spec->minutes, maxMinute)) {
        failed = true;
    }
    int result = 0;
    if (failed) {
        free(name);
        free(h);
        free(m);
        result = -1;
    } else {
        *calendar = name;
        *hours = h;
        *minutes = m;
        *duration = spec->duration;
    }
    freeTimeSpec_(spec);
    return result;
}

}  // namespace

int parseTimeExpr(const char* text, char** calendar, int** hours, int** minutes, int* duration) {
    return parseTime(text, calendar, hours, minutes, duration, 23, 59, true);
}

int vy_parseTimeExpr(const char* text, char** calendar, int** hours, int** minutes, int* duration) {
    return parseTime(text, calendar, hours, minutes, duration, 24, 60, false);
}
