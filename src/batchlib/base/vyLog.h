#pragma once

// The batch library's one logging call and the switches its callers test
// before they log detail. Until a log is opened the mask is 0 and nothing is
// written; the daemon logs through its own logger and never opens this one.

// Log classes that guard detailed lines.
enum { LC_EXEC = 0x2, LC_TRACE = 0x4, LC_AUTH = 0x200 };

// The enabled log classes (a bit set of the values above).
extern int logclass;

// Writes one line when the level's bit is in the mask: to standard error when
// the destination is 2, else to the system log. "%m" is the errno text; errno is
// the same afterwards. Returns 0.
int vy_syslog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Bit n set lets level n through; masks cover every level up to some level.
void setSyslogMask_(int mask);
int getLogMask_(void);
// 0 the system log, 2 standard error.
void setLogDest_(int dest);
int getLogDest_(void);
