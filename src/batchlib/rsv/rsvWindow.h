#pragma once

#include <stdint.h>
#include <time.h>

#include "batchlib/rsv/rsvEntry.h"

// Reservation time windows: "start-end" of two epoch times (once) or of two
// times of the week (recurring: day:hour:minute, hour:minute or hour), their
// instances, their checks, the weeks of the planners and the disabled dates.

struct modRsvRequest;

// A window text holds at most this many characters.
enum { RSV_WINDOW_MAX = 519 };
// A one-time window may touch at most this many calendar weeks: each one
// costs a weekly planner per host for the life of the table.
enum { RSV_MAX_ONCE_WEEKS = 55 };

// The calendar time of a time text: a time of the week as seen from the
// reference (mode 1: the next such time, now included; mode 2: strictly a
// later day), or an epoch time; -1 for a text that is neither.
time_t RsvTimeWindow_timeAt(const char* text, time_t reference, int mode);
time_t RsvTimeWindow_timeNow(const char* text, int mode);
// The length of one instance of a window; 0 without "-".
int64_t RsvTimeWindow_duration_(const char* window);
int64_t RsvEnt_getDuration(const RsvEnt* entry);
int64_t RsvEnt_timeToWindowEnd(const RsvEnt* entry);
int RsvEnt_getNextInstance(const RsvEnt* entry, int skipDisabled, time_t* start, time_t* end);
int RsvTimeWindow_getCurrentInstanceAtTime(const char* window, vyList* disabled, time_t when,
                                           time_t* start, time_t* end);
int RsvEnt_getCurrentInstance(const RsvEnt* entry, int skipDisabled, time_t when, time_t* start,
                              time_t* end);
int RsvEnt_getCurrentInstanceNow(const RsvEnt* entry, int skipDisabled, time_t* start, time_t* end);
RsvDisabledDuration* RsvEnt_nextInstanceDates(const RsvEnt* entry);
int setCalendarTimeDuration(time_t start, time_t end, char** slot);
int RsvEnt_setNextInstance(RsvEnt* entry, time_t start, time_t end);

// 0 or the error number (36, 247, 248, 337, 385, 323, 55).
int isRecValidTimeWindow(const char* window, int recurring);
int isNonRecValidTimeWindow(const char* window, int recurring);
int isValidModTimeWindow(const char* window, const RsvEnt* entry, int recurring);
int RsvMod_updateModReqTimeWindow(struct modRsvRequest* request, const RsvEnt* entry);

int RsvWeek_ofTime(time_t when, RsvWeek* week);
RsvWeek* RsvWeek_current(void);
const char* RsvTime_toWeekTime(time_t when);
// The halves at the first "-" into buffers of RSV_WINDOW_MAX + 1 bytes: 0, or
// -1 for a window without "-" or longer than RSV_WINDOW_MAX.
int RsvTimeWindow_split(const char* window, char* start, char* end);
// A time of the week, "[day:]hour:minute" (day 1..7, 7 Sunday; 0 when not
// given): 1, or 0 for text that is none or longer than RSV_WINDOW_MAX.
int RsvTime_parseWeekTime(const char* text, int* day, int* hour, int* minute);

int RsvDate_before(const RsvDate* a, const RsvDate* b, int orEqual);
int rsvDateKey_(const RsvDate* date);
void rsvDateFromKey_(int key, RsvDate* date);
time_t rsvDayStart_(int key);
int RsvWeek_disabledDays(const RsvWeek* week, const RsvEnt* entry, int days[7]);

int RsvDisable_parseDate(const char* text, RsvDate* date, int colons, int rejectPast);
RsvDisabledDuration* RsvDisable_parseRange(const char* text, int rejectPast);
int RsvDisabledDuration_toText(const RsvDate* start, const RsvDate* end, char** slot);
int RsvDisable_parseString(const char* text, char** first, char** second, char** range);
int RsvTimeTbl_cleanDisabledDurations(RsvTimeTbl* table);

// Whether the text is an epoch time of a window: digits only, within the
// years a reservation can use; the value goes to *out.
int rsvParseEpoch_(const char* text, int64_t* out);
