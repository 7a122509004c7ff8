#pragma once

#include <stdint.h>

#include "batchlib/xdr/liveConfReq.h"

// One line of the live reconfiguration history: who asked for which change
// and what it touched. Every text is the record's own.

// The outcome for one object the change touched.
typedef struct liveConfResult {
    int object;
    char* identity;
    int action;
    char* keyValues;
    char* impactedFile;  // the configuration file the change wrote
} liveConfResult;

typedef struct vqconfHistRec {
    char* version;
    int64_t time;
    char* user;
    struct liveConfRequest* request;
    int numResult;
    struct liveConfResult* results;  // numResult entries
    int done;
    char* reserved;
} vqconfHistRec;

// Releases everything the record holds (the pointers nulled); the record
// itself stays the caller's. Null: nothing happens.
void freeVqconfHistRec(struct vqconfHistRec* rec);
