#pragma once

#include <cstdint>

// Records that job submissions, job information and event-log records share,
// with their free and copy routines.

// Job-array element ranges: indexRangeCnt triples of first, last and step.
struct indexRangeList {
    int indexRangeCnt;
    int* indexRangeStart;
    int* indexRangeEnd;
    int* indexRangeStep;
};

// The hosts allocated to a job and the slots on each; every text is owned.
struct allocHostInfo {
    int numHosts;
    char** hostNames;
    int* numSlots;
};

// Releases the record and resets the holder.
void freeAllocHostInfo(struct allocHostInfo** holder);
// A null source leaves dst alone; a source without hosts makes dst null;
// otherwise dst becomes a new copy (null, with a log line, when memory runs out).
void copyAllocHostInfo(struct allocHostInfo** dst, const struct allocHostInfo* src);

// A network requirement of a job.
struct networkReq {
    int options;
    int nInstance;
    int nProtocol;
    char* protocols;
};

// One file transfer of a job: the file on the submission and on the
// execution side.
struct xFile {
    char* subFn;
    char* execFn;
    int options;
};

// One data-staging input file of a job.
struct stinFileEnt {
    int options;
    char* host;
    char* name;
    char* hash;
    int64_t size;
    int64_t modifyTime;
};

// dst becomes a new array of count entries with copied texts; null for a count
// of 0 or less, or (with a log line) when memory runs out. A null dst or
// source: nothing.
void copyStinFile(struct stinFileEnt** dst, const struct stinFileEnt* src, int count);

// One cluster's result of a remote job-control action.
struct rmtJobCtrlResult {
    char* rmtCluster;
    char* rmtJobCtrlId;
    int numSuccJobId;
    int64_t* succJobIdArray;
    int numFailJobId;
    int64_t* failJobIdArray;
    int* failReason;
};

// A base job id with the array elements it covers; the three range arrays are
// separate allocations.
struct jobArrayId {
    int baseID;
    struct indexRangeList arrayIndex;
};

// The same result with job-array ids.
struct rmtJobCtrlResult2 {
    char* rmtCluster;
    char* rmtJobCtrlId;
    int numSuccJobId;
    struct jobArrayId* succJobIdArray;
    int numFailJobId;
    struct jobArrayId* failJobIdArray;
    int* failReason;
};

// Each releases what the entry owns and resets its pointers and counts; 0, or
// -1 for a null entry where noted.
int freeRmtJobCtrlResult(struct rmtJobCtrlResult* entry);
int freeRmtJobCtrlResult2(struct rmtJobCtrlResult2* entry);  // -1 for null
int freeJobArrayId(struct jobArrayId* entry);                // -1 for null
