#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/base/vyrRusage.h"
#include "batchlib/comm/containers.h"
#include "batchlib/xdr/recordCopies.h"
#include "batchlib/comm/commonRecords.h"

// Job status and execution records, and the usage forms every job record
// shares: usage per execution host, GPU usage per host, the usage of a job's
// processes and job-array index ranges.

// A new array with copies of the entries (host names null stay null); null for
// a null source, a count of 0 or less, or (with vyqerrno 55) no memory.
struct hRusage* copyHostRusageList(const struct hRusage* src, int count);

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

// Readers: 0, 46 (a text appended to vyqEventErrMsg) or 55.
int readJobStatus(const char* body, struct jobStatusRec* rec);
int readJobClean(const char* body, struct jobCleanRec* rec);
int readJobStartAccept(const char* body, struct jobStartAcceptRec* rec);
int readJobExecute(const char* body, struct jobExecuteRec* rec);
// Writers of the body and its line end: 0, or 54.
int writeJobStatus(FILE* out, const struct jobStatusRec* rec);
int writeJobClean_(FILE* out, const struct jobCleanRec* rec);
int writeJobStartAccept(FILE* out, const struct jobStartAcceptRec* rec);
int writeJobExecute(FILE* out, const struct jobExecuteRec* rec);

// The index-range list of a line: the count, then a start, end and step per
// range. Reading gives 0 or 55 (46 for a count the line cannot hold) and the
// characters taken less one; a list that cannot be read stays empty or in
// part 0. Writing gives 0 or 54.
int readIndexRangeList(const char* text, struct indexRangeList* list, int* consumed);
int writeIndexRangeList(FILE* out, const struct indexRangeList* list);

class bodyReader_;
// The index-range list at a reader's position, for the readers of records
// that carry one.
int readIndexRangesAt_(bodyReader_& r, struct indexRangeList* list);
// The 19 usage values at a reader's position, with their failure text.
int readVyrRusageAt_(bodyReader_& r, struct vyrRusage* ru);
// GPU entries at a reader's position, each joined to its host's usage entry.
int readGpuEntries_(bodyReader_& r, int* count, struct GPURusage** entries, struct hRusage* hosts,
                    int numHosts);
// Writes GPU entries as the job records carry them.
class lineWriter_;
void writeGpuEntries_(lineWriter_& w, int count, const struct GPURusage* entries);
// True for a text that a line can carry unquoted: not empty, no white space.
bool bareWord_(const char* text);
