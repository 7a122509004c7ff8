#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/res/lockedQueue.h"
#include "batchlib/events/fanoutHosts.h"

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

// Readers: 0, 46 (a text appended), 53 (a user lookup failed), 54 (the
// fan-out body did not read) or 55. Writers of the body and its line end: 0,
// 54, or 50 for an occupation record whose queue does not hold its count.
int readChkpnt(const char* body, struct chkpntRec* rec);
int readmig(const char* body, struct migRec* rec);
int readMigTimeout(const char* body, struct migTimeoutRec* rec);
int readJobOccupyReq(const char* body, struct jobOccupyReqRec* rec);
int readJobVacated(const char* body, struct jobVacatedRec* rec);
int readJobFanoutInfo(const char* body, struct jobFanoutInfoRec* rec);
int readEventAdrsvFinish(const char* body, struct eventAdrsvFinishRec* rec);
int writeChkpnt(FILE* out, const struct chkpntRec* rec);
int writeMig(FILE* out, const struct migRec* rec);
int writeMigTimeout(FILE* out, const struct migTimeoutRec* rec);
int writeJobOccupyReq(FILE* out, const struct jobOccupyReqRec* rec);
int writeJobVacated(FILE* out, const struct jobVacatedRec* rec);
int writeJobFanoutInfo(FILE* out, const struct jobFanoutInfoRec* rec);
int writeEventAdrsvFinish(FILE* out, const struct eventAdrsvFinishRec* rec);
