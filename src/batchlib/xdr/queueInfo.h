#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/describedStruct.h"
#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/xdrConventions.h"

// One batch queue as the master daemon reports it, and the reply that
// carries every queue a query selected. The queues file reader has a
// queueInfoEnt of its own; this is the wire record. The settings the
// protocol does not name are kept by kind and number: texts[n] is text n,
// ints[n] integer n, reals[n] real n (slot 0 unused, and so is real 3).

// Name buffers: 60 characters and the terminator.
enum { QUEUE_NAME_SLOT = 61, QUEUE_NAME_MAX = 60 };
enum { QUEUE_LIMITS = 12, QUEUE_TEXTS = 36, QUEUE_INTS = 56, QUEUE_REALS = 5 };
// The attribute bit that announces text 35.
enum { QUEUE_ATTRIB_TEXT35 = 0x4 };
// The settings that travel as a parameter list from version 24 on.
enum { QUEUE_PARAM_KEYS = 22 };

// One element of the list of triples, and of its two companion lists.
typedef struct queueTriple {
    char* text;
    float real1;
    float real2;
    int integer;
} queueTriple;

typedef struct batchQueueInfoEnt {
    // Buffers of QUEUE_NAME_SLOT bytes that the reply provides.
    char* queue;
    char* secondName;
    char* texts[QUEUE_TEXTS];
    int ints[QUEUE_INTS];
    float reals[QUEUE_REALS];
    short nice;
    int attrib;
    int limits1[QUEUE_LIMITS];
    int limits2[QUEUE_LIMITS];
    // The reply's index count; the arrays point into the reply's pools.
    int nIdx;
    float* thresholds1;
    float* thresholds2;
    // The integer the wire carries twice; the second copy wins.
    int repeated;
    int block25[25];
    int numShareAccts;
    struct shareAcctInfoEnt* shareAccts;
    char* chkpntDir;
    int chkpntPeriod;
    int chunkJobSize;
    // The list of triples (its text is text 32) and the two companion lists
    // of text pairs, numTriples elements each.
    int numTriples;
    struct queueTriple* triples;
    struct textPair* companion1;
    struct textPair* companion2;
    int maxJobPreempt;
    int maxPreexecRetry;
    int maxJobRequeue;
    int localMaxPreexecRetry;
    float runTimeFactor;
    float cpuTimeFactor;
    float runJobFactor;
    float histHours;
    float committedRunTimeFactor;
    int maxSlotsInPool;
    int usePriorityInPool;
    int noPreemptInterval;
    int maxTotalTimePreempt;
    // The parameter list's settings.
    int preemptDelay;
    float fwdPendJobFactor;
    int imptTaskBklg;
    int acp;
    int maxWaitTime;
    char* successExitValues;
    int maxProtocolInstances;
    char* networkReq;
    int cpuFrequency;
    int maxHostLimit;
    int numJobSizes;
    int* jobSizes;
    char* hostPreProc;
    char* hostPostProc;
    int localMaxPreexecRetryAction;
    int chunkMaxWaitTime;
    int pendTimeLimit;
    int eligiblePendTimeLimit;
    float fwdJobFactor;
    char* csmReq;
    char* fwdUsers;
    int estimatedRuntime;
    // Fields that only receive the list's defaults.
    int defaultOnly1;
    int defaultOnly2;
    char* defaultOnlyText;
    struct queueKVP kvp;
} batchQueueInfoEnt;

// One queue; nIdx points to the reply's index count, which the entry takes
// in every direction and whose threshold arrays the caller has pointed the
// entry at. Free releases the share accounts, the checkpoint text and texts
// 33 and 34; the rest of a decoded entry goes with the reply.
int xdr_queueInfoEnt(XDR* xdrs, struct batchQueueInfoEnt* queue, struct VYRHeader* hdr, int* nIdx);
// Every text, list and array a decoded entry holds but its name buffers and
// threshold arrays, each pointer then null and each count 0.
void releaseQueueEntry_(struct batchQueueInfoEnt* queue);
// The entries of a queue's lists: a share account, a triple and an element
// of either companion list. Each frees the texts of its entry and nulls
// them; the entry stays (its list's owner frees the array). Null is
// accepted.
struct textPair;
void freeQueueTextEntry(struct shareAcctInfoEnt* entry);
void freeQueueTextEntry2(struct queueTriple* entry);
void freeTextPair(struct textPair* pair);
void freeTextPair2(struct textPair* pair);

// The open key-value list of an entry, as a described structure.
int xdr_queueKVP(XDR* xdrs, struct queueKVP* kvp, struct VYRHeader* hdr);
unsigned int xdrsize_queueKVP(const struct queueKVP* kvp);

// The parameter list of the entry's settings, in key order, made in list
// when it is given (vyqerrno 35 for a null entry, 55 when memory runs out),
// and its size estimate stored in *size when that is given. 1 or 0.
int translatePost80_queueParamsToPKVPs(const struct batchQueueInfoEnt* queue,
                                       struct paramList* list, unsigned int* size);
int convertPost80_queueParamsToPKVPs(const struct batchQueueInfoEnt* queue, struct paramList* list);

typedef struct queueInfoReply {
    int replyInt;
    int numQueues;
    int nIdx;
    struct batchQueueInfoEnt* queues;
} queueInfoReply;

// Decode hands out entries of process-wide storage that the next decode
// reuses or grows, after releasing what the previous decode left in them;
// the counts and the queue x index product are checked against the bytes
// left before anything grows. Free releases all of the storage and nulls
// the reply's pointer. One thread at a time.
int xdr_queueInfoReply(XDR* xdrs, struct queueInfoReply* reply, struct VYRHeader* hdr);
// 28 + 1152 + 8 x nIdx a queue + the texts, lists and parameter list of
// each; 28 for no queues.
unsigned int xdrsize_postVYR80_queueInfoEnt(const struct queueInfoReply* reply);
// The storage's capacities: entries and reals per pool.
void queueReplyStorageSize_(int* entries, size_t* reals);
