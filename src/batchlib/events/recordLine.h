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
