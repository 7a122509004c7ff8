#pragma once

#include <cstdint>

#include "batchlib/res/lockedQueue.h"
#include "batchlib/submit/fanoutHosts.h"

// Checkpoint, migration, occupation, fan-out and reservation records.

struct chkpntRec {
    int jobId;
    int64_t period;
    int pid;
    int ok;
    int flags;
    int idx;
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
};

struct migRec {
    int jobId;
    int numAskedHosts;
    char** askedHosts;
    int userId;
    int idx;
    char userName[60];
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
    int sig1Flags;
    int acAction;
    char* acActionStr;
};

struct migTimeoutRec {
    int jobId;
    int idx;
};

// One occupation request of JOB_OCCUPY_REQ.
struct occupyReq {
    int64_t jobId;
    int64_t execJid;
    char* execCluster;
    int numOccupyHosts;
    char** occupyHosts;
};

// The queue's compare, 0 on a match: mode 0 by execution job id (the key
// argument is the 64-bit id itself), mode 1 by execution cluster (the key is a
// text; otherwise the order of the two texts); any other mode gives 1.
int occupyReqCompare(const void* key, const void* entry, int mode);
// Releases a request and what it owns; the queue's entry destructor.
void freeOccupyReq(void* entry);

struct jobOccupyReqRec {
    int userId;
    int jobId;
    int numOccupyRequests;
    struct lockedQueue* occupyReqQueue;
    int idx;
    char userName[60];
};

struct jobVacatedRec {
    int userId;
    int jobId;
    int idx;
    char userName[60];
};

struct rsvAlloc {
    char* resName;
    int count;
};

struct eventAdrsvFinishRec {
    int64_t rsvReqTime;
    int options;
    int uid;
    char* rsvId;
    char* name;
    int numReses;
    struct rsvAlloc* alloc;
    char* timeWindow;
    int64_t duration;
    char* creator;
    char* rsvUnit;
    char* users;
};

// JOB_FANOUT_INFO: the job id, a 64-bit and three 32-bit values that only the
// fan-out handling interprets, and one host's fan-out data.
struct jobFanoutInfoRec {
    int64_t jobId;
    int64_t fanoutLong;
    int fanoutInt1;
    int fanoutInt2;
    int fanoutInt3;
    struct fanoutHostSpec hostSpec;
};

void freeChkpntRec_(struct chkpntRec* rec);
void freeMigRec_(struct migRec* rec);
void freeJobOccupyReqRec_(struct jobOccupyReqRec* rec);
void freeEventAdrsvFinishRec(struct eventAdrsvFinishRec* rec);
int copyChkpntRec_(struct chkpntRec* dst, const struct chkpntRec* src);
int copyMigRec_(struct migRec* dst, const struct migRec* src);
int copyJobOccupyReqRec_(struct jobOccupyReqRec* dst, const struct jobOccupyReqRec* src);

// dst becomes a new queue with copies of src's requests in queue order (null
// for a null src): 0, or 55 when memory runs out (dst then null).
int copyOccupyQueue_(struct lockedQueue** dst, struct lockedQueue* src);
