#pragma once

#include "batchlib/conf/sigNames.h"

// One queue of the queues file as its reader builds it. The value parsers
// write the fields below; the reader owns the rest of the queue's settings.

// The batch resource limits, by index.
enum {
    VYQ_RLIMIT_CPU = 0,
    VYQ_RLIMIT_FSIZE = 1,
    VYQ_RLIMIT_DATA = 2,
    VYQ_RLIMIT_STACK = 3,
    VYQ_RLIMIT_CORE = 4,
    VYQ_RLIMIT_RSS = 5,  // memory
    VYQ_RLIMIT_NOFILE = 6,
    VYQ_RLIMIT_OPEN_MAX = 7,
    VYQ_RLIMIT_SWAP = 8,
    VYQ_RLIMIT_RUN = 9,
    VYQ_RLIMIT_PROCESS = 10,
    VYQ_RLIMIT_THREAD = 11,
    VYQ_NLIMITS = 12,
};

// Attribute word 1 and word 2 bits the parsers set.
enum {
    QUEUE_ATTRIB_EXCLUSIVE = 0x1,
    QUEUE_ATTRIB_NQS = 0x10,
    QUEUE_ATTRIB_BACKFILL = 0x80,
    QUEUE_ATTRIB_IGNORE_DEADLINE = 0x4000,
    QUEUE_ATTRIB_DISPATCH_BY_QUEUE = 0x40000,
    QUEUE_ATTRIB_ENQUE_INTERACTIVE_AHEAD = 0x80000,
    QUEUE_ATTRIB_RESOURCE_RESERVE = 0x1000000,
    QUEUE_ATTRIB2_SLA_GUARANTEES_IGNORE = 0x1,
    QUEUE_ATTRIB2_DATA_TRANSFER = 0x10,
};

typedef struct queueInfoEnt {
    char* queue;  // first: the readers find a queue by it
    int priority;
    int nice;
    int rLimits[VYQ_NLIMITS];
    int defLimits[VYQ_NLIMITS];
    int minProcLimit;
    int defProcLimit;
    int procLimit;
    int qAttrib;
    int qAttrib2;
    int maxReserveTime;
    int hostReallocWaitTime;
    char* suspendActCmd;
    char* resumeActCmd;
    char* terminateActCmd;
    // By minus the batch signal code; -10 marks a suspension reason that
    // terminates the job instead.
    int sigMap[VY_NSIG_PSEUDO];
    char* requeueEValues;
    char* successEValues;
    // EXCLUSIVE=CU[type]: the type's level (0 for a plain yes/no) and the
    // type text as given (empty for the default type).
    int exclusiveCuLevel;
    char* exclusiveCuType;
} queueInfoEnt;

// A fresh queue: texts null, priority INT_MAX, nice 32767, limits, the task
// limits and the reserve time INT_MAX, attribute words and signal entries 0,
// HOST_REALLOCATION_WAIT_TIME 60. A null queue is ignored.
void initQueueEntry(queueInfoEnt* queue);
// Frees every text the queue holds and nulls it; the record stays its owner's.
void freeQueueEntry(queueInfoEnt* queue);

// What the queues reader returns: its queues, held inline.
typedef struct queuesFileConf {
    int numQueues;
    queueInfoEnt* queues;
} queuesFileConf;

// The queues read so far by the reader at work.
extern queueInfoEnt* queueTable;
extern int numofqueues;

// The first queue of the working table of exactly that name, or null.
queueInfoEnt* findQueue(const char* name);
// Deep (1): each queue's texts too. The array always goes; the count is 0.
void freeQueuesResult(queuesFileConf* conf, int deep);
void freeQueueTable(int deep);
