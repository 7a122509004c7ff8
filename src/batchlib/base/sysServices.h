#pragma once

#include <stddef.h>
#include <time.h>

// Below the communication layer: the time texts of the library's messages and
// the site's dynamic libraries.

// Time texts of the library's logs and messages, cut from the ctime text
// ("Tue Mar  5 10:00:00 2024\n"): kind 1 without the newline, 2 also without the
// weekday, 3 without the year, 4 month, day, hours and minutes, 5 mm/dd/yyyy,
// 6 hh:mm:ss, 0 and any other kind the whole ctime text.
void timeTextInto_(int ignored, int kind, time_t when, char* buffer, size_t size);
// The same in a per-thread buffer of 80 bytes, valid until the thread's next call.
const char* timeText_(int ignored, int kind, time_t when);

// Dynamic libraries of the site: a handle, or null when the file cannot be
// loaded (getLibError_ then tells why).
void* loadLib_(const char* path);
void* getLibSymbol_(void* handle, const char* name);
// Closes the library; nothing for null.
void unloadLib_(void* handle);
// The last dynamic-loading error text, "" when none.
const char* getLibError_(void);

// 1 when the library and its folder are owned by root or this process's user
// and writable by no one else; otherwise 0, logged with the caller's name.
int libraryTrusted_(const char* path, const char* caller);
