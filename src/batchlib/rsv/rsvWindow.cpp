/*
 * Interprets reservation time windows of the form start-end, where a half is either a time of the
 * week that recurs or a time in epoch seconds. Windows are split at the dash, each half is turned
 * into a concrete time relative to a reference, and from these come durations, current and next
 * instances and the checks of new or modified windows. Disabled durations, ranges of days on which
 * a recurring reservation doesn't run, shift an instance to a later day; the walks over them need
 * the list sorted by date. Days are compared as integer day keys, and months are counted from 0
 * except in text. Failures are reported as error numbers, either returned directly or left in
 * vyqerrno.
 */
#include "batchlib/rsv/rsvWindow.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/rsv/rsvRequests.h"
#include "batchlib/calexpr/dayKey.h"

namespace {

// Epoch times beyond the year 9999 are no window anyone means, and keep the
// arithmetic on them far from overflow.
constexpr int64_t kLastEpoch = 253402300799LL;

struct WeekTime {
    int hour = 0;
    int minute = 0;
    int day = 0;  // 1..7 (7 Sunday), 0 when not given
};

// A time of the week; false for text that is none.
bool parseTime(const char* text, WeekTime* out) {
    return RsvTime_parseWeekTime(text, &out->day, &out->hour, &out->minute) != 0;
}

// Strictly earlier: two equal times give false in both directions, which the callers use to decide
// what happens in the same minute.
bool earlier(int h1, int m1, int h2, int m2) {
    return h1 < h2 || (h1 == h2 && m1 < m2);
}

bool hasDash(const char* window) {
    return window != nullptr && strchr(window, '-') != nullptr;
}

bool debugOn() {
    return (logclass & (LC_ADVRSV | LC_TRACE)) != 0;
}

// Walks the disabled durations from the instance starting at start: an
// instance whose day lies in a duration moves to the first one after it.
time_t skipDisabled(const char* startText, vyList* disabled, time_t start) {
    if (disabled == nullptr) {
        return start;
    }
    // The order matters: the walk stops at the first duration that begins after the day, so a
    // later one is checked only with the start as already moved.
    for (vyListEntry* e = disabled->forw; e != reinterpret_cast<vyListEntry*>(disabled);
         e = e->forw) {
        auto* duration = reinterpret_cast<RsvDisabledDuration*>(e);
        RsvDate day{};
        RsvDate_fromTime(start, &day);
        if (RsvDate_before(&day, &duration->start, 0)) {
            break;
        }
        if (RsvDate_before(&day, &duration->end, 1)) {
            // For a duration from the 10th to the 12th and a daily start at 8:00 on the 11th, the
            // search begins at midnight of the 13th and finds 8:00 on that day. The moved start is
            // then tested against the next duration.
            time_t after = rsvDayStart_(addDaysToDayKey(rsvDateKey_(&duration->end), 1));
            start = RsvTimeWindow_timeAt(startText, after, 1);
        }
    }
    return start;
}

char* ctimeText(time_t when, char* buffer) {
    // The buffer needs at least the 26 bytes that ctime_r writes. The line end it adds is cut off
    // so that the text can stand inside a message.
    ctime_r(&when, buffer);
    char* end = strchr(buffer, '\n');
    if (end != nullptr) {
        *end = '\0';
    }
    return buffer;
}

}  // namespace

int rsvParseEpoch_(const char* text, int64_t* out) {
    // Twelve digits are enough for the last accepted epoch time and far too few to overflow the
    // sum below. A sign or a blank makes the text invalid, and the result is left unset then.
    if (text == nullptr || *text == '\0' || strlen(text) > 12) {
        return 0;
    }
    int64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return 0;
        }
        value = value * 10 + (*p - '0');
    }
    if (value > kLastEpoch) {
        return 0;
    }
    *out = value;
    return 1;
}

int rsvDateKey_(const RsvDate* date) {
    return makeDayKey(date->year, date->mon, date->mday);
}

void rsvDateFromKey_(int key, RsvDate* date) {
    date->year = dayKeyYear_(key);
    date->mon = dayKeyMonth_(key);
    date->mday = dayKeyDay_(key);
    // The weekday is derived from the date, so it can't disagree with the other three fields.
    date->wday = dayOfWeek(date->mday, date->mon, date->year);
}

time_t rsvDayStart_(int key) {
    struct tm parts {};
    parts.tm_year = dayKeyYear_(key) - 1900;
    parts.tm_mon = dayKeyMonth_(key);
    parts.tm_mday = dayKeyDay_(key);
    // With -1 mktime decides by itself whether daylight saving time holds on that day.
    parts.tm_isdst = -1;
    return mktime(&parts);
}

time_t RsvTimeWindow_timeAt(const char* text, time_t reference, int mode) {
    WeekTime t;
    // A time of the week is tried first, and only text that isn't one is read as epoch seconds. An
    // epoch half gives the same time whatever the reference and mode; text that is neither gives
    // -1.
    if (!parseTime(text, &t)) {
        int64_t epoch = 0;
        return rsvParseEpoch_(text, &epoch) ? static_cast<time_t>(epoch) : -1;
    }
    struct tm ref {};
    calLocaltime_(reference, &ref);
    int ahead = 0;
    if (t.day != 0) {
        // Sunday is 7 in the text but 0 in struct tm. From a Wednesday (3), day 1 is (1 - 3 + 7) %
        // 7 = 5 days ahead and day 7 is 4 days ahead.
        int wanted = t.day % 7;
        ahead = (wanted - ref.tm_wday + 7) % 7;
        if (ahead == 0) {
            // On the wanted weekday itself, mode 1 keeps today unless the time has passed, with
            // the same minute still counting as today. Mode 2 goes on to next week in either case.
            if (mode == 2 || earlier(t.hour, t.minute, ref.tm_hour, ref.tm_min)) {
                ahead = 7;
            }
        }
    } else if (mode == 2 || !earlier(ref.tm_hour, ref.tm_min, t.hour, t.minute)) {
        // Without a day the time must still lie ahead to be today's; the same minute, or mode 2,
        // means tomorrow. At 10:00, 11:30 is today and 8:00 is tomorrow.
        ahead = 1;
    }
    // The days are added on the day key, so the ends of months and years need no care here.
    int key = addDaysToDayKey(makeDayKey(ref.tm_year + 1900, ref.tm_mon, ref.tm_mday), ahead);
    struct tm at {};
    at.tm_year = dayKeyYear_(key) - 1900;
    at.tm_mon = dayKeyMonth_(key);
    at.tm_mday = dayKeyDay_(key);
    at.tm_hour = t.hour;
    at.tm_min = t.minute;
    at.tm_isdst = ref.tm_isdst;
    return mktime(&at);
}

time_t RsvTimeWindow_timeNow(const char* text, int mode) {
    return RsvTimeWindow_timeAt(text, time(nullptr), mode);
}

int RsvTime_parseWeekTime(const char* text, int* day, int* hour, int* minute) {
    char buffer[RSV_WINDOW_MAX + 1];
    if (text == nullptr || strlen(text) > RSV_WINDOW_MAX) {
        return 0;
    }
    // The parser gets a local copy, so the caller's text stays as it is whatever happens to the
    // buffer. The length check above makes the copy fit.
    strcpy(buffer, text);
    float minutes = 0;
    float hours = 0;
    int days = 0;
    // The parser reports success as 0, while this function returns 1 for it. The three results are
    // written only on success.
    if (parseWeekTime(buffer, &minutes, &hours, &days) != 0) {
        return 0;
    }
    *day = days;
    *hour = static_cast<int>(hours);
    *minute = static_cast<int>(minutes);
    return 1;
}

int RsvTimeWindow_split(const char* window, char* start, char* end) {
    if (window == nullptr || strlen(window) > RSV_WINDOW_MAX) {
        return -1;
    }
    // The first dash separates the halves. Both output buffers need RSV_WINDOW_MAX + 1 bytes, and
    // the halves are neither checked nor trimmed, so one may be empty.
    const char* dash = strchr(window, '-');
    if (dash == nullptr) {
        return -1;
    }
    size_t left = static_cast<size_t>(dash - window);
    memcpy(start, window, left);
    start[left] = '\0';
    strcpy(end, dash + 1);
    return 0;
}

int64_t RsvTimeWindow_duration_(const char* window) {
    char start[RSV_WINDOW_MAX + 1];
    char end[RSV_WINDOW_MAX + 1];
    if (RsvTimeWindow_split(window, start, end) != 0) {
        return 0;
    }
    time_t from = RsvTimeWindow_timeNow(start, 1);
    // The end is searched from the start found above, not from now, or it could come out before
    // that start. For 22:00 to 6:00 it is 6:00 on the day after the start, which gives 28800
    // seconds when no clock change lies between.
    time_t to = RsvTimeWindow_timeAt(end, from, 1);
    if (from < 0 || to < 0) {
        return 0;
    }
    return static_cast<int64_t>(to - from);
}

int64_t RsvEnt_getDuration(const RsvEnt* entry) {
    return entry != nullptr ? entry->duration : 0;
}

int64_t RsvEnt_timeToWindowEnd(const RsvEnt* entry) {
    char start[RSV_WINDOW_MAX + 1];
    char end[RSV_WINDOW_MAX + 1];
    if (entry == nullptr || RsvTimeWindow_split(entry->timeWindow, start, end) != 0) {
        return 0;
    }
    time_t now = time(nullptr);
    time_t to = RsvTimeWindow_timeAt(end, now, 1);
    // An epoch end that has passed gives a negative number; 0 also stands for a missing or
    // unreadable window.
    return to < 0 ? 0 : static_cast<int64_t>(to - now);
}

int RsvEnt_getNextInstance(const RsvEnt* entry, int skip, time_t* start, time_t* end) {
    char from[RSV_WINDOW_MAX + 1];
    char to[RSV_WINDOW_MAX + 1];
    if (entry == nullptr || start == nullptr || end == nullptr ||
        RsvTimeWindow_split(entry->timeWindow, from, to) != 0) {
        vyqerrno = 52;
        return -1;
    }
    // Mode 1 looks for a start that is still to come, so while an instance of a recurring window
    // is running this is the one after it. An epoch start comes back unchanged, even if it has
    // passed.
    time_t s = RsvTimeWindow_timeNow(from, 1);
    if (skip && entry->disabledDurations != nullptr) {
        s = skipDisabled(from, entry->disabledDurations, s);
    }
    *start = s;
    *end = s + static_cast<time_t>(entry->duration);
    return 0;
}

int RsvTimeWindow_getCurrentInstanceAtTime(const char* window, vyList* disabled, time_t when,
                                           time_t* start, time_t* end) {
    static const char* const kName = "RsvTimeWindow_getCurrentInstanceAtTime";
    char from[RSV_WINDOW_MAX + 1];
    char to[RSV_WINDOW_MAX + 1];
    if (window == nullptr) {
        vy_syslog(LOG_ERR, "%s: function called with timeWindow == NULL", kName);
        vyqerrno = 52;
        return -1;
    }
    if (RsvTimeWindow_split(window, from, to) != 0) {
        // An empty window is an expected state and isn't logged, but it returns the same error as
        // a malformed one.
        if (*window != '\0') {
            vy_syslog(LOG_ERR, "%s: error in timeWindow format", kName);
        }
        vyqerrno = 52;
        return -1;
    }
    int64_t length = RsvTimeWindow_duration_(window);
    // Looking for the next end and going back by the length finds the running instance. For 8:00
    // to 17:00 at 12:00 it gives today's 8:00; at 18:00 the next end is tomorrow, so it gives
    // tomorrow's 8:00.
    time_t s = RsvTimeWindow_timeAt(to, when, 1) - static_cast<time_t>(length);
    s = skipDisabled(from, disabled, s);
    // Either result pointer may be null when the caller needs just the other one.
    if (start != nullptr) {
        *start = s;
    }
    if (end != nullptr) {
        *end = s + static_cast<time_t>(length);
    }
    return 0;
}

int RsvEnt_getCurrentInstance(const RsvEnt* entry, int skip, time_t when, time_t* start,
                              time_t* end) {
    if (entry == nullptr) {
        vyqerrno = 52;
        return -1;
    }
    // Disabled durations are applied only to recurring reservations, and only when the caller asks
    // to skip them.
    vyList* disabled =
        skip && (entry->options & RsvOpt_Recurring) ? entry->disabledDurations : nullptr;
    return RsvTimeWindow_getCurrentInstanceAtTime(entry->timeWindow, disabled, when, start, end);
}

int RsvEnt_getCurrentInstanceNow(const RsvEnt* entry, int skip, time_t* start, time_t* end) {
    return RsvEnt_getCurrentInstance(entry, skip, time(nullptr), start, end);
}

RsvDisabledDuration* RsvEnt_nextInstanceDates(const RsvEnt* entry) {
    if (entry == nullptr || (entry->options & RsvOpt_Recurring) == 0 ||
        entry->timeWindow == nullptr || *entry->timeWindow == '\0') {
        vyqerrno = 52;
        return nullptr;
    }
    time_t start = 0;
    time_t end = 0;
    if (RsvEnt_getNextInstance(entry, 1, &start, &end) != 0) {
        return nullptr;
    }
    // The caller owns the result and must free it.
    auto* dates = static_cast<RsvDisabledDuration*>(
        rsvAlloc_(1, sizeof(RsvDisabledDuration), "RsvEnt_nextInstanceDates"));
    if (dates == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    // Four colons mean that both halves name a day, as in 1:8:0-5:17:0, and the end date is then
    // that of the end time. Otherwise the start date serves for both, even for a window that runs
    // past midnight.
    int colons = 0;
    for (const char* p = entry->timeWindow; *p != '\0'; ++p) {
        colons += *p == ':';
    }
    RsvDate_fromTime(start, &dates->start);
    RsvDate_fromTime(colons == 4 ? end : start, &dates->end);
    return dates;
}

int setCalendarTimeDuration(time_t start, time_t end, char** slot) {
    if (slot == nullptr) {
        vyqerrno = 52;
        return -1;
    }
    char a[64];
    char b[64];
    ctimeText(start, a);
    ctimeText(end, b);
    // The extra 4 bytes are the three characters between the two times and the terminator.
    size_t size = strlen(a) + strlen(b) + 4;
    auto* text = static_cast<char*>(rsvAlloc_(size, 1, "setCalendarTimeDuration"));
    if (text == nullptr) {
        vyqerrno = 55;
        return -1;
    }
    snprintf(text, size, "%s - %s", a, b);
    // The old text is freed only once the new one is complete, so a failure leaves the slot as it
    // was. The slot must hold null or an allocated string.
    free(*slot);
    *slot = text;
    return 0;
}

int RsvEnt_setNextInstance(RsvEnt* entry, time_t start, time_t end) {
    // A reservation that doesn't recur has no next instance to record, which counts as success.
    if (entry == nullptr || (entry->options & RsvOpt_Recurring) == 0) {
        return 0;
    }
    if (setCalendarTimeDuration(start, end, &entry->nextInstance) != 0) {
        return -1;
    }
    if (logclass & LC_ADVRSV) {
        vy_syslog(LOG_DEBUG, "%s: Reservation %s set its time duration: %s",
                  "RsvEnt_setNextInstance()", entry->rsvId != nullptr ? entry->rsvId : "",
                  entry->nextInstance);
    }
    return 0;
}

int isRecValidTimeWindow(const char* window, int) {
    char from[RSV_WINDOW_MAX + 1];
    char to[RSV_WINDOW_MAX + 1];
    if (window == nullptr) {
        if (debugOn()) {
            vy_syslog(LOG_DEBUG, "%s: function called with NULL input", "isRecValidTimeWindow");
        }
        return 36;
    }
    WeekTime s;
    WeekTime e;
    if (RsvTimeWindow_split(window, from, to) != 0 || !parseTime(from, &s) || !parseTime(to, &e)) {
        return 36;
    }
    // Two different days are valid in either order because the week wraps around: 5:17:0-1:8:0
    // runs from Friday to Monday.
    if (s.day != 0 && e.day != 0 && s.day != e.day) {
        return 0;
    }
    // A day on one half only leaves the length of the window unclear, so both halves have a day or
    // neither has.
    if ((s.day == 0) != (e.day == 0)) {
        return 337;
    }
    if (s.hour == e.hour && s.minute == e.minute) {
        return 248;
    }
    // From here on the halves name the same day or none. On the same day an end before the start
    // is refused, so 3:17:0-3:8:0 gives 248, while 22:0-6:0 without days is accepted as running
    // past midnight.
    if (s.day != 0 && earlier(e.hour, e.minute, s.hour, s.minute)) {
        return 248;
    }
    return 0;
}

int isNonRecValidTimeWindow(const char* window, int) {
    char from[RSV_WINDOW_MAX + 1];
    char to[RSV_WINDOW_MAX + 1];
    if (window == nullptr) {
        if (debugOn()) {
            vy_syslog(LOG_DEBUG, "%s: function called with NULL input", "isNonRecValidTimeWindow");
        }
        return 36;
    }
    // Text without a dash isn't a window with two ends, so none of the time checks apply to it and
    // it passes. A null pointer has already been refused.
    if (!hasDash(window)) {
        return 0;
    }
    int64_t start = 0;
    int64_t end = 0;
    if (RsvTimeWindow_split(window, from, to) != 0 || !rsvParseEpoch_(from, &start) ||
        !rsvParseEpoch_(to, &end)) {
        return 36;
    }
    int64_t now = time(nullptr);
    // The start has to lie in the future; a start equal to the present second is already too late.
    if (now >= start) {
        return 247;
    }
    if (now >= end) {
        return 248;
    }
    if (end > start && countWeeks(timeToDayKey(static_cast<time_t>(start)),
                                  timeToDayKey(static_cast<time_t>(end))) > RSV_MAX_ONCE_WEEKS) {
        return 36;
    }
    return 0;
}

int isValidModTimeWindow(const char* window, const RsvEnt* entry, int recurring) {
    char newStart[RSV_WINDOW_MAX + 1];
    char newEnd[RSV_WINDOW_MAX + 1];
    char oldStart[RSV_WINDOW_MAX + 1];
    char oldEnd[RSV_WINDOW_MAX + 1];
    if (entry == nullptr || RsvTimeWindow_split(window, newStart, newEnd) != 0) {
        return 36;
    }
    int active = entry->state == RSV_STATE_ACTIVE;
    int64_t now = time(nullptr);
    int64_t ns = 0;
    int64_t ne = 0;
    // The entry has no window with two ends so far, so there is no old start to compare with and
    // the new times are judged on their own.
    if (RsvTimeWindow_split(entry->timeWindow, oldStart, oldEnd) != 0) {
        if (recurring) {
            return 0;
        }
        if (!rsvParseEpoch_(newStart, &ns) || !rsvParseEpoch_(newEnd, &ne)) {
            return 36;
        }
        if (active) {
            return 0;
        }
        if (ns <= now) {
            return 247;
        }
        if (ne <= now) {
            return 248;
        }
        return ns >= ne ? 385 : 0;
    }
    // The starts are compared as text, so the same time written differently counts as a change.
    int changedStart = strcmp(oldStart, newStart) != 0;
    int rc = 0;
    if (recurring) {
        // For a recurring window only the start of a running reservation is protected here; the
        // format and order of the halves aren't looked at.
        rc = active && changedStart ? 323 : 0;
    } else {
        int64_t os = 0;
        int64_t oe = 0;
        if (!rsvParseEpoch_(newStart, &ns) || !rsvParseEpoch_(newEnd, &ne) ||
            !rsvParseEpoch_(oldStart, &os) || !rsvParseEpoch_(oldEnd, &oe)) {
            return 36;
        }
        if (active) {
            // While the reservation is active its start is fixed, and the end may move to a time
            // still to come.
            rc = changedStart ? 323 : (ne <= now ? 248 : 0);
        } else if (ns <= now && changedStart) {
            rc = 247;
        } else if (ne <= now) {
            rc = 248;
        } else if (ns >= ne) {
            rc = 385;
        } else if (countWeeks(timeToDayKey(static_cast<time_t>(ns)),
                              timeToDayKey(static_cast<time_t>(ne))) > RSV_MAX_ONCE_WEEKS) {
            rc = 36;
        }
    }
    if (logclass & LC_ADVRSV) {
        int mode = recurring ? 2 : 1;
        // All five texts are built before the one log call uses them, so each needs a buffer of
        // its own.
        char b[5][64];
        vy_syslog(LOG_DEBUG,
                  "%s: curr = <%s>, modified <%s > (active = %d) time from <%s - %s> to <%s - %s>",
                  "isValidModTimeWindow", ctimeText(static_cast<time_t>(now), b[0]),
                  entry->rsvId != nullptr ? entry->rsvId : "", active,
                  ctimeText(RsvTimeWindow_timeNow(oldStart, mode), b[1]),
                  ctimeText(RsvTimeWindow_timeNow(oldEnd, mode), b[2]),
                  ctimeText(RsvTimeWindow_timeNow(newStart, mode), b[3]),
                  ctimeText(RsvTimeWindow_timeNow(newEnd, mode), b[4]));
    }
    return rc;
}

namespace {

// One half of a modified window: "null" keeps the old value, "+n" and "-n"
// move the old epoch time by n minutes, anything else replaces it. False for
// a move of a half that is no epoch time or beyond the epoch range.
bool modifiedHalf(const char* spec, const char* old, char* out) {
    if (strncmp(spec, "null", 4) == 0) {
        strcpy(out, old);
        return true;
    }
    if (spec[0] == '+' || spec[0] == '-') {
        int64_t base = 0;
        int64_t minutes = 0;
        if (!rsvParseEpoch_(old, &base) || !rsvParseEpoch_(spec + 1, &minutes)) {
            return false;
        }
        // With an old time of 1700000000, +30 gives 1700001800. Both numbers have passed
        // rsvParseEpoch_, so the product and the sum stay far inside 64 bits.
        int64_t value = base + (spec[0] == '-' ? -minutes : minutes) * 60;
        if (value < 0 || value > kLastEpoch) {
            return false;
        }
        snprintf(out, RSV_WINDOW_MAX + 1, "%lld", static_cast<long long>(value));
        return true;
    }
    if (strlen(spec) > RSV_WINDOW_MAX) {
        return false;
    }
    strcpy(out, spec);
    return true;
}

}  // namespace

int RsvMod_updateModReqTimeWindow(modRsvRequest* request, const RsvEnt* entry) {
    if (debugOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering...", "RsvMod_updateModReqTimeWindow");
    }
    if (request == nullptr || entry == nullptr || request->add.timeWindow == nullptr) {
        return 52;
    }
    const char* spec = request->add.timeWindow;
    // The halves are separated by an ampersand because either may begin with a minus sign, which a
    // split at the dash would misread.
    const char* amp = strchr(spec, '&');
    if (amp == nullptr || strlen(spec) > RSV_WINDOW_MAX) {
        return 36;
    }
    char specStart[RSV_WINDOW_MAX + 1];
    char specEnd[RSV_WINDOW_MAX + 1];
    memcpy(specStart, spec, static_cast<size_t>(amp - spec));
    specStart[amp - spec] = '\0';
    strcpy(specEnd, amp + 1);
    char newStart[RSV_WINDOW_MAX + 1];
    char newEnd[RSV_WINDOW_MAX + 1];
    if (entry->timeWindow != nullptr && *entry->timeWindow != '\0') {
        char oldStart[RSV_WINDOW_MAX + 1];
        char oldEnd[RSV_WINDOW_MAX + 1];
        // For null&+60 on 1700000000-1700003600 the start stays and the end moves by 3600 seconds,
        // giving 1700000000-1700007200.
        if (RsvTimeWindow_split(entry->timeWindow, oldStart, oldEnd) != 0 ||
            !modifiedHalf(specStart, oldStart, newStart) ||
            !modifiedHalf(specEnd, oldEnd, newEnd)) {
            return 36;
        }
    } else {
        // Without an old window there is nothing to keep or move, so the halves are taken
        // literally; null or +60 then fails the check below with 36 because it isn't an epoch
        // time.
        strcpy(newStart, specStart);
        strcpy(newEnd, specEnd);
    }
    size_t size = strlen(newStart) + strlen(newEnd) + 2;
    auto* window = static_cast<char*>(rsvAlloc_(size, 1, "RsvMod_buildTimeWindow"));
    if (window == nullptr) {
        return 55;
    }
    snprintf(window, size, "%s-%s", newStart, newEnd);
    // The window is checked before it goes into the request, so on an error the request still
    // holds the text it came with.
    int rc = isValidModTimeWindow(window, entry, 0);
    if (rc != 0) {
        free(window);
        return rc;
    }
    // The old text may go now, since its halves were copied before. The request owns the new
    // window from here on.
    free(request->add.timeWindow);
    request->add.timeWindow = window;
    return 0;
}

int RsvWeek_ofTime(time_t when, RsvWeek* week) {
    if (week == nullptr) {
        vyqerrno = 52;
        return -1;
    }
    int key = timeToDayKey(when);
    RsvDate day{};
    rsvDateFromKey_(key, &day);
    // Weeks run from Sunday to Saturday. As Sunday has weekday 0, going back by the weekday
    // reaches it: a Wednesday goes back 3 days.
    int sunday = addDaysToDayKey(key, -day.wday);
    rsvDateFromKey_(sunday, &week->start);
    rsvDateFromKey_(addDaysToDayKey(sunday, 6), &week->end);
    return 0;
}

RsvWeek* RsvWeek_current(void) {
    // The result lies in static storage that the next call overwrites, so a caller who needs it
    // longer must copy it, and must not free it.
    static RsvWeek current;
    RsvWeek_ofTime(time(nullptr), &current);
    return &current;
}

const char* RsvTime_toWeekTime(time_t when) {
    static char text[32];
    struct tm parts {};
    calLocaltime_(when, &parts);
    // Sunday is written as 7, the form that the times of the week in this code use, so Sunday 9:05
    // becomes 7:9:5. The text is overwritten by the next call.
    snprintf(text, sizeof(text), "%d:%d:%d", parts.tm_wday == 0 ? 7 : parts.tm_wday, parts.tm_hour,
             parts.tm_min);
    return text;
}

int RsvDate_before(const RsvDate* a, const RsvDate* b, int orEqual) {
    // Only year, month and day count; the weekday field plays no part in the comparison.
    int ka = rsvDateKey_(a);
    int kb = rsvDateKey_(b);
    return orEqual ? ka <= kb : ka < kb;
}

int RsvWeek_disabledDays(const RsvWeek* week, const RsvEnt* entry, int days[7]) {
    // The array is cleared before the inputs are checked, so it is usable even when the function
    // returns early.
    for (int i = 0; i < 7; ++i) {
        days[i] = 0;
    }
    if (week == nullptr || entry == nullptr || entry->disabledDurations == nullptr) {
        return 0;
    }
    vyList* list = entry->disabledDurations;
    vyListEntry* e = list->forw;
    int startKey = rsvDateKey_(&week->start);
    for (int i = 0; i < 7 && e != reinterpret_cast<vyListEntry*>(list); ++i) {
        int day = addDaysToDayKey(startKey, i);
        // The list position is kept from one day to the next, so the list is walked once for the
        // whole week; this needs it sorted. For a week starting on the 5th and a duration from the
        // 7th to the 8th, days 2 and 3 are set.
        while (e != reinterpret_cast<vyListEntry*>(list)) {
            auto* duration = reinterpret_cast<RsvDisabledDuration*>(e);
            // A duration that ended before this day can't cover a later one, so it is left behind
            // for good.
            if (rsvDateKey_(&duration->end) < day) {
                e = e->forw;
                continue;
            }
            if (rsvDateKey_(&duration->start) <= day) {
                days[i] = 1;
            }
            break;
        }
    }
    return 0;
}

namespace {

// A positive decimal number without sign; -1 otherwise.
int readPositive(const char* text, size_t length) {
    // Nine digits fit an int without overflow. A 0 is returned as 0, not as -1, and the callers
    // refuse it through their lower bounds.
    if (length == 0 || length > 9) {
        return -1;
    }
    int value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int countColons(const char* text) {
    int colons = 0;
    for (; *text != '\0'; ++text) {
        colons += *text == ':';
    }
    return colons;
}

}  // namespace

int RsvDisable_parseDate(const char* text, RsvDate* date, int colons, int rejectPast) {
    if (text == nullptr || date == nullptr) {
        return 52;
    }
    if (colons < 0) {
        colons = countColons(text);
    }
    // The count given by the caller must match the text, which also makes sure that the searches
    // for a colon below find one.
    if (colons > 2 || colons != countColons(text)) {
        return 320;
    }
    struct tm today {};
    calLocaltime_(time(nullptr), &today);
    // Parts left out are taken from today: 12 is the 12th of this month, 3:12 is 12 March of this
    // year, and 2024:3:12 names all three.
    int year = today.tm_year + 1900;
    int month = today.tm_mon + 1;
    const char* p = text;
    if (colons == 2) {
        const char* colon = strchr(p, ':');
        year = readPositive(p, static_cast<size_t>(colon - p));
        if (year < 1900) {
            return 320;
        }
        p = colon + 1;
    }
    if (colons >= 1) {
        const char* colon = strchr(p, ':');
        month = readPositive(p, static_cast<size_t>(colon - p));
        if (month < 1) {
            return 320;
        }
        p = colon + 1;
    }
    int day = readPositive(p, strlen(p));
    if (day < 1) {
        return 320;
    }
    // Only a date that normalises to itself is one.
    if (month > 12 || day > monthLengths[isLeapYear_(year)][month - 1]) {
        return 320;
    }
    // The month is counted from 1 in the text and from 0 in the key. An example refused just above
    // is 2023:2:29, where the day exceeds 28.
    int key = makeDayKey(year, month - 1, day);
    // Today itself is still accepted; only earlier days give 334.
    if (rejectPast && key < makeDayKey(today.tm_year + 1900, today.tm_mon, today.tm_mday)) {
        return 334;
    }
    rsvDateFromKey_(key, date);
    return 0;
}

RsvDisabledDuration* RsvDisable_parseRange(const char* text, int rejectPast) {
    if (text == nullptr) {
        vyqerrno = 35;
        return nullptr;
    }
    if (strlen(text) > RSV_WINDOW_MAX) {
        vyqerrno = 320;
        return nullptr;
    }
    char first[RSV_WINDOW_MAX + 1];
    char second[RSV_WINDOW_MAX + 1];
    const char* dash = strchr(text, '-');
    if (dash != nullptr) {
        memcpy(first, text, static_cast<size_t>(dash - text));
        first[dash - text] = '\0';
        strcpy(second, dash + 1);
    } else {
        // A single date stands for a range of one day, so both halves get the same text.
        strcpy(first, text);
        strcpy(second, text);
    }
    int colons = countColons(first);
    // Both halves must be equally detailed, so 3:10-3:12 is accepted while 3:10-12 is refused.
    if (colons != countColons(second)) {
        vyqerrno = 320;
        return nullptr;
    }
    RsvDate start{};
    RsvDate end{};
    int rc = RsvDisable_parseDate(first, &start, colons, rejectPast);
    if (rc == 0) {
        rc = RsvDisable_parseDate(second, &end, colons, rejectPast);
    }
    // Equal dates pass, as the range includes both of its ends.
    if (rc == 0 && RsvDate_before(&end, &start, 0)) {
        rc = 320;
    }
    if (rc != 0) {
        vyqerrno = rc;
        return nullptr;
    }
    auto* duration = static_cast<RsvDisabledDuration*>(
        rsvAlloc_(1, sizeof(RsvDisabledDuration), "RsvDisable_parseRange"));
    if (duration == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    duration->start = start;
    duration->end = end;
    return duration;
}

int RsvDisabledDuration_toText(const RsvDate* start, const RsvDate* end, char** slot) {
    if (start == nullptr || end == nullptr || slot == nullptr) {
        vyqerrno = 52;
        return -1;
    }
    char a[64];
    char b[64];
    // The remainders keep the indexes within the name tables for weekdays and months that aren't
    // negative.
    snprintf(a, sizeof(a), "%s %s %d %d", weekDayNames[start->wday % 7],
             monthNames[start->mon % 12], start->mday, start->year);
    snprintf(b, sizeof(b), "%s %s %d %d", weekDayNames[end->wday % 7], monthNames[end->mon % 12],
             end->mday, end->year);
    char text[160];
    // A range of one day is written as one date. RsvDisable_parseString tells the two cases apart
    // by the separator written here.
    if (strcmp(a, b) == 0) {
        snprintf(text, sizeof(text), "%s", a);
    } else {
        snprintf(text, sizeof(text), "%s - %s", a, b);
    }
    char* copy = strdup(text);
    if (copy == nullptr) {
        vyqerrno = 55;
        return -1;
    }
    free(*slot);
    *slot = copy;
    return 0;
}

int RsvDisable_parseString(const char* text, char** first, char** second, char** range) {
    if (first == nullptr || second == nullptr || range == nullptr) {
        return 52;
    }
    if (text == nullptr) {
        return 35;
    }
    RsvDisabledDuration* duration = RsvDisable_parseRange(text, 0);
    // Here -1 means that the reason is in vyqerrno, unlike the error numbers returned directly
    // above.
    if (duration == nullptr) {
        return -1;
    }
    char* joined = nullptr;
    if (RsvDisabledDuration_toText(&duration->start, &duration->end, &joined) != 0) {
        free(duration);
        return -1;
    }
    *range = static_cast<char*>(calloc(512, 1));
    if (*range == nullptr) {
        free(joined);
        free(duration);
        vyqerrno = 55;
        return -1;
    }
    // The month goes back to counting from 1, so the text has the form that RsvDisable_parseRange
    // accepts.
    snprintf(*range, 512, "%d:%d:%d-%d:%d:%d", duration->start.year, duration->start.mon + 1,
             duration->start.mday, duration->end.year, duration->end.mon + 1, duration->end.mday);
    free(duration);
    char* sep = strstr(joined, " - ");
    // A single day: the joined text itself goes to the caller as the first result, which is why it
    // isn't freed in this case. The return value tells how many different dates there are, and the
    // caller frees all three texts.
    if (sep == nullptr) {
        *first = joined;
        *second = strdup(joined);
        return 1;
    }
    *sep = '\0';
    *first = strdup(joined);
    *second = strdup(sep + 3);
    free(joined);
    return 2;
}

int RsvTimeTbl_cleanDisabledDurations(RsvTimeTbl* table) {
    if (table == nullptr) {
        vy_syslog(LOG_DEBUG, "%s: function called with NULL input",
                  "RsvTimeTbl_cleanDisabledDurations");
        return -1;
    }
    int today = todayDayKey();
    RsvDate day{};
    rsvDateFromKey_(today, &day);
    // The cutoff is the Sunday that began last week, so durations touching this week or the last
    // one are kept. On Wednesday the 15th it is 3 + 7 = 10 days back, the 5th.
    int cutoff = addDaysToDayKey(today, -day.wday - 7);
    hWalk walk{};
    for (hEnt* h = h_walkFirst_(table->nameTbl, &walk); h != nullptr; h = h_walkNext_(&walk)) {
        auto* entry = static_cast<RsvEnt*>(h->hData);
        vyList* list = entry->disabledDurations;
        if (list == nullptr) {
            continue;
        }
        vyListEntry* e = list->forw;
        while (e != reinterpret_cast<vyListEntry*>(list)) {
            // The successor is fetched first, because the element may be freed before the loop
            // moves on.
            vyListEntry* next = e->forw;
            if (rsvDateKey_(&reinterpret_cast<RsvDisabledDuration*>(e)->end) < cutoff) {
                listRemoveEntry(list, e);
                free(e);
            }
            e = next;
        }
        // An emptied list is dropped altogether, since the code using the list takes a null
        // pointer to mean that nothing is disabled.
        if (list->numEnts == 0) {
            listDestroy(list, nullptr);
            entry->disabledDurations = nullptr;
        }
    }
    return 0;
}
