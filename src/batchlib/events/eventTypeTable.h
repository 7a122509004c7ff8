#pragma once

#include <cstdio>

#include "batchlib/events/eventRec.h"

// What the library does with a record of one type: its name and job-event
// flag, and the reader, writer, deep copy and release of its member of the
// record. A null reader or writer means the type has no body of its own; a
// null copy means the member's image is its copy; a null release means the
// member owns nothing. Every switch over a record's type goes through here.
struct eventTypeOps_ {
    int code;
    const char* name;
    bool jobEvent;
    int (*read)(const char* body, eventRec* rec);
    int (*write)(FILE* out, const eventRec* rec);
    int (*copy)(eventLog& dst, const eventLog& src);
    void (*release)(eventLog& log);
};

// The row of a code, or null for a code without a name.
const eventTypeOps_* eventTypeOps_of(int code);
