#pragma once

#include <cstdio>

// The batch layer's error number and its messages. vyqerrno is the number of
// the calling thread, as the base library's is: every caller reads it right
// after its own call, and the daemon makes those calls on many threads at once
// (the event-log follower reads while submissions run), so one number for the
// whole process was written by one thread while another read it.

extern thread_local int __vyqerrno__;
int* vyq_errnoPtr(void);
#define vyqerrno (*vyq_errnoPtr())

enum { VYQ_NERR = 805 };

// The message texts by error number, 0 to 804, then a null entry.
extern const char* const vyq_errmsg[VYQ_NERR + 1];

// The text of the current vyqerrno: a text of the table, or one composed in a
// buffer that the next call overwrites. 54 adds the system's text of errno, 53
// the base library's text of its own error number.
const char* vyq_sysmsg(void);

// The table's text of a number, without the additions of 53 and 54, in a
// buffer of its own that the next call overwrites.
const char* vyq_errmsgText(int number);

// On standard error: the prefix and ": " (when given), the message, and a line
// end (the first) or none (the second).
void vyq_perror(const char* prefix);
void vyq_perrorNoNewline(const char* prefix);

// A new text, the prefix, ": " and the message (the message alone for a null
// prefix); null with vyerrno 23 when memory runs out.
char* vyq_sysmsgWithPrefix(const char* prefix);

// On standard error: the prefix and ": " (when given), then the text and a line
// end when the text is given.
void printPrefixedMsg(const char* prefix, const char* text);
