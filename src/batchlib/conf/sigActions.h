#pragma once

#include "batchlib/conf/queueEntry.h"

// The JOB_CONTROLS and TERMINATE_WHEN values of a queue, and the converters
// the queue reader shares with the submission options.

// An action may hold at most this many characters.
enum { VYQ_MAX_ACTION_LEN = 4094 };

// The number of a signal name: a system signal's positive number, a batch
// signal's negative code, else INT_MAX.
int batchSignalNumber(const char* name);

// SUSPEND[action] RESUME[action] TERMINATE[action], in any order, into the
// queue's three actions; a later action of a keyword replaces the earlier.
// 0; -1 no keyword, -2 a keyword other than the three (case matters), -3 no
// "[", -5 no "]", -7 CHKPNT as the RESUME action (vyqerrno left alone; the
// others set 98). An action over VYQ_MAX_ACTION_LEN characters is dropped with
// its message and vyqerrno 98, and the rest is read. Messages only with a
// file name.
int parseSigActCmd(queueInfoEnt* queue, const char* value, const char* fileName, int* lineNum,
                   const char* section);
// USER, LOAD, WINDOW and PREEMPT words mark their suspension reasons to
// terminate (-10). 0, or -1 at the first other word (vyqerrno 98), the words
// before it applied.
int parseTerminateWhen(queueInfoEnt* queue, const char* value, const char* fileName, int* lineNum,
                       const char* section);
// A new copy of the text, "SIG_CHKPNT" for exactly "CHKPNT"; null when memory
// runs out.
char* mapChkpntSignalName(const char* text);
// Seconds of minutes (1 or more) or hours:minutes (hours 1 or more); -1 for
// anything else and for a result past 2147483647.
int parseTimeToSeconds(const char* text);
