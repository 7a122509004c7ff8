#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

// The base layer's error number, one per thread, and its texts. Library calls
// report failure by -1 or null and leave the number here; nothing resets it on
// success, so it holds the last failure of the thread.

// The calling thread's number; never null (a thread whose own slot cannot be
// had falls back to a per-thread static one).
int* vyerrnoAddr_(void);
#define vyerrno (*vyerrnoAddr_())
// Frees the calling thread's slot and the key; the accessor must not be used
// again in the process.
void vyerrnoRelease_(void);

// The number of rows in vy_errmsg.
enum { VYE_NERR = 152 };
extern const char* const vy_errmsg[VYE_NERR];

// Set by the load-daemon calls when the master load daemon is down; number 5
// then reads as number 102.
extern int masterLimDown;

// The text of the current vyerrno: the row's text, the row's text with the
// system text of errno for the system-call rows, or "Error %d". Per-thread
// buffer, valid until the thread's next call.
const char* vy_errnoText(void);
// Writes "text: " (when not null), the text of vyerrno and a newline to stderr.
void vy_printErrno(const char* text);

// The format with its first "%M" (the text of vyerrno), else its first "%m" or
// "%k" (the system text of the saved error number) replaced; the inserted text
// has its "%" doubled so that the formatter prints it as it is. Returns the
// format itself when there is no marker or the expansion does not fit the
// destination, else the destination.
const char* expandErrFmt_(int savedErrno, const char* format, char* dest, size_t size);

// Writes one log line "time pid level version message" to the stream, with the
// repeat suppression of identical messages within 600 seconds. A negative level
// writes no level field.
void writeLogLine_(int level, FILE* stream, const char* format, va_list args);
void writeLogLineNoLevel_(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Writes "time message" without repeat suppression.
void writePlainLogLine_(FILE* stream, const char* format, va_list args);

// 0 leaves the line layout plain; otherwise 2 when the log mask shows debug
// levels (an extra time field), else 1.
void setEstMode_(int flag);
int getEstMode_(void);
