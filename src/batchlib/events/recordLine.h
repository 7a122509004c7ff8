#pragma once

#include <cstdio>

#include "batchlib/events/eventRec.h"

// Writes the body of a record through its family writer: 0, or the writer's
// error (45 for a type without one here). Until the library's one-call writer exists, this is the
// one place that picks a record's writer by its type.
int writeEventRecordBody_(FILE* out, const eventRec* rec);

// The whole line of a record, header ("TYPE" "VERSION" TIME) and body, as the
// batch system writes it, in memory the caller frees; null when the type is
// unknown or its writer refuses the record.
char* eventRecordLine_(const eventRec* rec);
