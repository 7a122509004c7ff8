#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/calls/requirements.h"
#include "batchlib/xdr/affinityData.h"

// Job start records (JOB_START, PRE_EXEC_START, JOB_ROUTE) and the host-list
// form of the event log: a count and that many quoted names, where an entry
// "N*name" stands for N entries of the name.

struct jobStartRec {
    int jobId;
    int jStatus;
    int jobPid;
    int jobPGid;
    float hostFactor;
    int numExHosts;
    char** execHosts;
    char* queuePreCmd;
    char* queuePostCmd;
    int jFlags;
    char* userGroup;
    int idx;
    char* additionalInfo;
    int duration4PreemptBackfill;
    int jFlags2;
    char* effectiveResReq;
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
    int num_network;
    struct networkAlloc* networkAlloc;
    struct affinityJobData* affinity;
    int nextStatusNo;
    int optInt912;
    // One host name per allocated slot.
    int numAllocSlots;
    char** allocSlots;
    int optInt101a;
    int optInt101b;
    int optInt101c;
    int64_t optLong101a;
    int64_t optLong101b;
    int64_t optLong101c;
};

// Releases what a start record owns, wherever it is held.
void freeJobStartRec(struct jobStartRec* rec);
// dst, a byte image of src, gets copies of what src owns: 0, or 55 when
// memory runs out (what was not copied is then null with its count 0).
int copyJobStartRec(struct jobStartRec* dst, const struct jobStartRec* src);

// Releases count networks and the array.
void freeNetworkAlloc_(int count, struct networkAlloc** array);
// A copy of count networks; null for a count of 0 or less or no memory.
struct networkAlloc* copyNetworkAlloc_(const struct networkAlloc* src, int count);

// Makes what a start record owns null without releasing it: a byte image of
// another record that is not to be copied further.
void detachStartRecord_(struct jobStartRec* rec);

// Readers and the body writer: 0, 46, 55 or expandHostList's result; the
// writer 0 or 54, ending the line when withLineEnd is set.
int readJobStart(const char* body, struct jobStartRec* rec);
int writeJobStart(FILE* out, const struct jobStartRec* rec, int withLineEnd);

// Unfolds "N*name" entries into N names when the line's version is above 5.1:
// 0, 35 for bad arguments or more names than the library holds, 55 when
// memory runs out (the list is then as it was).
int expandHostList(int* count, char*** list);
// Writes " count" and the quoted names, folded when the option word asks: 0,
// or -1 for bad arguments or a failed write.
int putHostList(FILE* out, int count, char* const* list);
// The folded form of a list when folding is on and names repeat (outList
// null otherwise): 0, or -1.
int compressHostList(int count, char* const* list, int* outCount, char*** outList);

class bodyReader_;
class lineWriter_;
// The start record at a reader's position, which ends after it: for the
// records that hold a start record with fields after it.
int readJobStartAt_(bodyReader_& r, struct jobStartRec* rec);
// An affinity text: none when empty, else the parsed tree; a text that does
// not parse fails the record without a text of its own. Written as the empty
// text when there is none (a tree that gives no text fails the line).
int readAffinity_(bodyReader_& r, struct affinityJobData** affinity);
void writeAffinity_(lineWriter_& w, const struct affinityJobData* affinity);
// Writes a host list through the line writer's stream.
void writeHostList_(lineWriter_& w, int count, char* const* list);
// The networks of a job as its start and finish records carry them: a count,
// then a quoted id and a window count each.
int readNetworks_(bodyReader_& r, int* count, struct networkAlloc** array);
void writeNetworks_(lineWriter_& w, int count, const struct networkAlloc* array);

// The most names one host list unfolds into.
enum { MAX_EXPANDED_HOSTS = 1 << 22 };
