#pragma once

#include <cstdio>

#include "batchlib/events/eventRec.h"

// Writes the body of a record through its family writer: 0, or the writer's
// error (45 for a type without one). The one place that picks a record's
// writer by its type.
int writeEventRecordBody_(FILE* out, const eventRec* rec);

// The whole line of a record as vyq_puteventrec writes it, in memory the
// caller frees; null when the writer refuses the record. Lines are built
// whole, so that a file gets a whole line or nothing.
char* eventRecordLine_(const eventRec* rec);

// The version text's leading number, read the same whatever the process's
// locale; a value that is no finite float is refused as 0.
float eventVersionValue_(const char* text);

// How a line failed: its header's name, version or time, a type name not in
// the table, or its body.
enum lineFault_ {
    LINE_READ = 0,
    LINE_BAD_NAME,
    LINE_BAD_VERSION,
    LINE_BAD_TIME,
    LINE_UNKNOWN_TYPE,
    LINE_BAD_BODY,
};

// The line frame every reader of whole lines shares: clears rec, reads the
// header and the body, sets version, eventLineStart, vyqEventErrMsg and
// vyqerrno. 0, or -1 with the fault. logSteps adds the line reader's trace.
int readEventLine_(const char* line, struct eventRec* rec, bool logSteps, lineFault_* fault);
// The header alone: clears rec, fills version, time and type, sets the
// process's version, eventLineStart and vyqEventErrMsg, and points body at
// the line's body. 0, or -1 with the fault (vyqerrno 46, or 45 with
// LINE_UNKNOWN_TYPE).
int readEventHeader_(const char* line, struct eventRec* rec, bool logSteps, lineFault_* fault,
                     const char** body, int* jobEvent);
