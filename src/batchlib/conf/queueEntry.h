#pragma once

#include <stdio.h>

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

// Attribute word 1 and word 2 (the scheduling flags) bits.
enum {
    QUEUE_ATTRIB_EXCLUSIVE = 0x1,
    QUEUE_ATTRIB_FAIRSHARE = 0x4,
    QUEUE_ATTRIB_PREEMPTIVE = 0x8,
    QUEUE_ATTRIB_NQS = 0x10,
    QUEUE_ATTRIB_PREEMPTABLE = 0x40,
    QUEUE_ATTRIB_BACKFILL = 0x80,
    QUEUE_ATTRIB_NO_INTERACTIVE = 0x800,
    QUEUE_ATTRIB_ONLY_INTERACTIVE = 0x1000,
    QUEUE_ATTRIB_IGNORE_DEADLINE = 0x4000,
    QUEUE_ATTRIB_CHKPNT = 0x8000,
    QUEUE_ATTRIB_RERUNNABLE = 0x10000,
    QUEUE_ATTRIB_DISPATCH_BY_QUEUE = 0x40000,
    QUEUE_ATTRIB_ENQUE_INTERACTIVE_AHEAD = 0x80000,
    QUEUE_ATTRIB_RESOURCE_RESERVE = 0x1000000,
    QUEUE_ATTRIB_FS_DISPATCH_ORDER_QUEUE = 0x2000000,
    QUEUE_ATTRIB_BATCH_PARTITION = 0x4000000,
    QUEUE_ATTRIB_ONLINE_PARTITION = 0x8000000,
    QUEUE_ATTRIB_INTERRUPTIBLE_BACKFILL = 0x10000000,
    QUEUE_ATTRIB_APS = 0x20000000,
    QUEUE_ATTRIB2_SLA_GUARANTEES_IGNORE = 0x1,
    QUEUE_ATTRIB2_JOB_ORDER_BY_MEM = 0x2,
    QUEUE_ATTRIB2_MG_IGNORE_MACHINE_TTL = 0x4,
    QUEUE_ATTRIB2_MG_HOST_DEFRAG = 0x8,
    QUEUE_ATTRIB2_DATA_TRANSFER = 0x10,
    QUEUE_ATTRIB2_RELAX_DISPATCH_ON = 0x20,
    QUEUE_ATTRIB2_RELAX_DISPATCH_OFF = 0x40,
    QUEUE_ATTRIB2_PLAN_ON = 0x100,
    QUEUE_ATTRIB2_PLAN_OFF = 0x200,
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

    // The rest of the queue's settings, each unset until its keyword is read.
    char* description;
    char* userList;
    char* hostList;
    char* hostListSpec;  // HOSTS as written when it excludes with "~"
    int numLoadIndices;
    float* loadSched;
    float* loadStop;
    int perUserJobLimit;
    float perProcessorJobLimit;
    char* runWindows;
    char* cpuHostSpec;
    int shareFlags;
    int queueJobLimit;
    int migThreshold;
    int newJobSchedDelay;
    int jobAcceptInterval;
    int jobAcceptIntervalUnit;  // 0 a plain number, 1 seconds, 2 minutes
    char* dispatchWindows;
    char* nqsDestinations;
    char* userShares;
    char* defaultHostSpec;
    char* administrators;
    char* preExecCommand;
    char* postExecCommand;
    int hostJobLimit;
    char* resReq;
    char* sendToQueues;
    char* receiveFromClusters;
    char* resumeCondition;
    char* stopCondition;
    char* jobStarter;
    char* preemption;
    int maxRemoteSchedTime;
    char* checkpointDir;
    int checkpointPeriod;
    int importJobBacklog;
    int chunkJobSize;
    char* fairshareQueues;
    char* defaultExtSched;
    char* mandatoryExtSched;
    int slotShare;
    char* slotPool;
    int underrunLimit;
    int overrunLimit;
    float idleFactor;
    int warningTimePeriod;
    char* warningAction;
    char* acResReq;
    int sjobLimit;
    char* cpuRequest;
    int lendFlags;
    int maxCpuLend;
    int partitionSchedInterval;  // milliseconds
    int taskStopGracePeriod;     // milliseconds
    int minSsm;
    int maxSsm;
    char* serviceInstancePreemption;
    int interruptibleBackfill;
    char* queueGroup;
    int numApsFactors;
    struct apsFactorEnt* apsFactors;
    int maxJobPreempt;
    int maxPreexecRetry;
    int localMaxPreexecRetry;
    int maxRequeues;
    int usePamCreds;
    char* resRsvLimit;
    float runTimeFactor;
    float cpuTimeFactor;
    float runJobFactor;
    float histHours;
    float committedRunTimeFactor;
    float fairshareAdjustmentFactor;
    int enableHistRunTime;
    int runTimeDecay;
    float fwdPendJobFactor;
    float fwdJobFactor;
    int maxSlotsInPool;
    int usePriorityInPool;
    int noPreemptInterval;
    int maxTotalTimePreempt;
    int preemptDelay;
    int absClusterPreference;
    int maxWaitTime;
    int importTaskBacklog;
    int maxProtocolInstances;
    char* networkReq;
    int cpuFrequency;
    int hostLimitPerJob;
    int* jobSizeList;
    int numJobSizes;
    char* hostPreExecCommand;
    char* hostPostExecCommand;
    int localPreexecRetryAction;  // 1 EXIT, 0 SUSPEND
    int defragTimeout;
    int defragMinPendingTime;
    int defragMinMemSize;
    int defragOrderBy;
    int chunkMaxWaitTime;
    int relaxDispatchMin;
    int relaxDispatchMax;
    int pendTimeLimit;          // seconds
    int eligiblePendTimeLimit;  // seconds
    char* gpuRequest;
    int numExtraParams;
    struct queueExtraParam* extraParams;
    char* csmReq;
    char* fwdUsers;
    int estimatedRuntime;  // seconds
} queueInfoEnt;

// An absolute priority factor of a queue.
typedef struct apsFactorEnt {
    char* name;
    float weight;  // 2147483648.0 until given
    float limit;
    int gracePeriod;  // seconds
} apsFactorEnt;

// A setting a queue carries by name (RC_HOSTS, EXTENDABLE_RUNLIMIT, PLAN ...).
typedef struct queueExtraParam {
    char* name;
    char* value;
} queueExtraParam;

// Every field, one line each, in the record's documented order: what the
// golden files of the queues reader hold.
void dumpQueueRecord(const queueInfoEnt* queue, FILE* out);
// Appends the pair (copies); 0, or -1 when memory runs out.
int addQueueExtraParam(queueInfoEnt* queue, const char* name, const char* value);
// The value of the named pair, or null.
const char* queueExtraParamValue(const queueInfoEnt* queue, const char* name);

// A fresh queue: texts and arrays null, every limit and count limit INT_MAX
// (floats 2147483648.0), nice 32767, HOST_REALLOCATION_WAIT_TIME 60 s,
// CNR_TASK_STOP_GRACE_PERIOD 250 ms, the "not given" marks -1 (-2 for the
// defragmentation settings, -1.0 for the share factors), the rest 0. A null
// queue is ignored.
void initQueueInfoEnt(queueInfoEnt* queue);
// Frees every text and array the queue holds and nulls it; the record stays
// its owner's.
void freeQueueInfoEnt(queueInfoEnt* queue);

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
