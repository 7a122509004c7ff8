#pragma once

// The library's table of exception handlers: a program attaches its own
// reaction to a named situation that the library meets deep inside a call.

typedef int (*vyqExceptionHandler_)(void* argument);

// Creates the table (once): 0, or -1 when memory runs out (no table then).
int initExceptionTable_(void);

// Registers the handler of a key (a second registration replaces the
// handler): 0; -1 with vyqerrno 35 for a null or empty key, 53 when there is
// no table, 52 when the entry cannot be had.
int vyq_catch(const char* key, vyqExceptionHandler_ handler);

// Calls the key's handler with the argument; nothing when there is none.
void raiseException_(const char* key, void* argument);

// The handler start-up registers for a bad submit argument. The submission
// client, the one that raises it, sets its own when it is linked in, so the
// layer's start-up need not know it.
void setSubUsageHandler_(vyqExceptionHandler_ handler);
vyqExceptionHandler_ subUsageHandler_(void);
