#pragma once

#include <stdarg.h>

// The optional log thread that takes lines off the callers' hands. Nothing in
// this program switches it on yet: it stays off, and every line is written by
// the calling thread.

// 1 when the log thread is on.
int logThreadOn_(void);
// 0 when the line was taken; -1 when the caller must write it itself.
int logThreadSubmit_(int level, const char* format, va_list args);
// The thread's copies of the log settings.
void logThreadSetPath_(const char* path);
void logThreadSetIdent_(const char* ident);
void logThreadSetDir_(const char* dir);
void logThreadSetRoll_(int maxMegabytes, int files);
