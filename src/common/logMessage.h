#pragma once

// The logging call of the daemon: the calling source file (or a source name),
// a level from 0 (LOG_EMERG) to 10 (LOG_DEBUG3), a printf format and its
// arguments. Only the first "%m" of the format becomes the errno text. Never throws.
void logMessage(const char* sourceFile, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Whether the daemon's log level shows lines of this level (its source
// filter aside): for a line whose arguments cost more to make than to skip.
[[nodiscard]] bool logLevelShown(int level);

// The extra levels beyond syslog's LOG_DEBUG.
enum { LOG_DEBUG1 = 8, LOG_DEBUG2 = 9, LOG_DEBUG3 = 10 };
