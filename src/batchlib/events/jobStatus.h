#pragma once

#include <cstdint>

#include "batchlib/base/vyrRusage.h"
#include "batchlib/calls/containers.h"
#include "batchlib/calls/recordCopies.h"

// Job status and execution records, and the usage forms every job record
// shares: usage per execution host, GPU usage per host, the usage of a job's
// processes and job-array index ranges.

// The usage of a job on one execution host.
struct hRusage {
    char* host;
    int mem;
    int swap;
    int64_t utime;
    int64_t stime;
    // Extended pairs; only the key and the value of each entry travel on a line.
    struct paramList hostExtendInfo;
};

// Releases the first count entries' texts and lists and the array, and resets
// the holder; nothing for a count of 0 or less or a null array.
void freeHostRusage(int count, struct hRusage** array);

// A new array with copies of the entries (host names null stay null); null for
// a null source, a count of 0 or less, or (with vyqerrno 55) no memory.
struct hRusage* copyHostRusageList(const struct hRusage* src, int count);

struct pidInfo {
    int pid;
    int ppid;
    int pgid;
    int jobid;
};

// The usage of a job's processes as its execution host reports it.
struct jRusage {
    int mem;
    int swap;
    int64_t utime;
    int64_t stime;
    int npids;
    struct pidInfo* pidInfo;
    int npgids;
    int* pgid;
};

// JOB_STATUS: a job changed state.
struct jobStatusRec {
    int jobId;
    // Bit 0x20 the job exited, 0x40 it is done; either selects the finished
    // job's fields.
    int jStatus;
    int reason;
    int subreasons;
    float cpuTime;
    int64_t endTime;
    // Non-zero when vyrRusage is present.
    int ru;
    struct vyrRusage vyrRusage;
    // The raw wait status of the job's end.
    int exitStatus;
    // The job-array element index (0 for a job that is no array element).
    int idx;
    int exitInfo;
    int numhRusage;
    struct hRusage* hostRusage;
    int maxMem;
    int avgMem;
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
    int maskedJStatus;
    int nextStatusNo;
    int ineligiblePendingTime;
    // The three arrays share one block of 3 x indexRangeCnt ints.
    struct indexRangeList arrayIndex;
    int numGPURusages;
    struct GPURusage* GPURusages;
};

// JOB_CLEAN: a job's records were cleaned.
struct jobCleanRec {
    int jobId;
    int idx;
    struct indexRangeList arrayIndex;
};

// JOB_START_ACCEPT: the execution host accepted a job's start.
struct jobStartAcceptRec {
    int jobId;
    int jobPid;
    int jobPGid;
    int idx;
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
    int nextStatusNo;
};

// JOB_EXECUTE: the job runs, with its execution user and directories.
struct jobExecuteRec {
    int jobId;
    int execUid;
    char* execHome;
    char* execCwd;
    int jobPGid;
    char* execUsername;
    int jobPid;
    int idx;
    char* additionalInfo;
    int SLAscaledRunLimit;
    int position;
    char* execRusage;
    int duration4PreemptBackfill;
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
    char* outdir;
    int nextStatusNo;
};

// Index ranges held in one block: allocIndexRangeList makes the block for
// indexRangeCnt ranges (0, or 55 when memory runs out; nothing for a count of
// 0 or less), freeIndexRangeList releases it, copyIndexRangeList gives dst a
// block of its own with src's values (-1 for a null argument, 0, or 55).
int allocIndexRangeList(struct indexRangeList* list);
void freeIndexRangeList(struct indexRangeList* list);
int copyIndexRangeList(struct indexRangeList* dst, const struct indexRangeList* src);

void freeJobStatusRec_(struct jobStatusRec* rec);
void freeJobCleanRec_(struct jobCleanRec* rec);
void freeJobStartAcceptRec_(struct jobStartAcceptRec* rec);
void freeJobExecuteRec_(struct jobExecuteRec* rec);
// Each makes dst, a byte image of src, own copies of what src owns: 0, or the
// result that the record kind gives when memory runs out.
int copyJobStatusRec_(struct jobStatusRec* dst, const struct jobStatusRec* src);
int copyJobCleanRec_(struct jobCleanRec* dst, const struct jobCleanRec* src);
int copyJobStartAcceptRec_(struct jobStartAcceptRec* dst, const struct jobStartAcceptRec* src);
int copyJobExecuteRec_(struct jobExecuteRec* dst, const struct jobExecuteRec* src);
