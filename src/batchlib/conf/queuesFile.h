#pragma once

#include "batchlib/base/confPreproc.h"
#include "batchlib/base/sectionFile.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/conf/queueEntry.h"

// The reader of the batch queues file (vyq.queues): its Queue sections, read
// through a configuration handle the caller opened, into queue records. The
// users, hosts and parameters readers run before it: it takes their results.

// What the options word asks beyond full checking (any non-zero word checks
// names against the users, hosts and cluster configurations).
enum {
    VYQ_QUEUE_OPT_MAX_FACTOR_HOST = 0x1,  // with 0x4: no host spec, the fastest host's factor
    VYQ_QUEUE_OPT_NORMALIZE = 0x4,        // CPU and run limits scaled by a CPU factor
    VYQ_QUEUE_OPT_AS_WRITTEN = 0x8,       // limits as written, "~" in HOSTS not resolved
};

// The result of the last read (null before the first): its records stay
// valid until the next read, which frees them.
extern queuesFileConf* qConf;
// The fastest host of the hosts table and its CPU factor, found at most once
// per read (null and 0 until needed).
extern char* maxHName;
extern float maxFactor;
// The NQS destinations accepted in this process over every read, and the
// most allowed (0 refuses NQS queues; set by the hosting daemon).
extern int numNqsQueues;
extern int maxNqsQueues;
// Whether CPU frequency management is on (the hosting daemon says); off,
// CPU_FREQUENCY is refused.
extern int cpuFreqEnabled;

// Reads every Queue section. The result, or null with vyqerrno 97 (a missing
// input, exhausted memory); vyqerrno 0 when all was taken, 98 after any
// warning. A file without a valid Queue section gives a result of 0 queues.
queuesFileConf* vyq_readqueue(confHandle* conf, vyInfo* vyinfo, int options, sharedConf* sharedConf,
                              clusterConf* clusterConf);
// Frees the result's records (deep 1: their texts and arrays too).
void freeQConf(int deep);

// The working state of one Queue section, handed to each keyword's rule.
typedef struct queueReadCtx {
    queueInfoEnt* queue;
    const char* fileName;
    int lineNum;  // the line of the section's End
    keywordRow* table;
    int numLoad;  // the load-index rows before the queue keywords
    const vyInfo* info;
    int options;
    int abortRead;  // set by a rule: the read is abandoned (vyqerrno 97)
    int dropQueue;  // set by a rule: the queue is dropped (vyqerrno 98)
} queueReadCtx;

// The row of the keyword in the section's table (-1 for none), and the value
// given for it, or null when absent or empty.
int queueRow(const queueReadCtx* ctx, const char* key);
const char* queueValue(const queueReadCtx* ctx, const char* key);
// Whether the queue became an NQS queue (NQS_QUEUES comes first).
int queueIsNqs(const queueReadCtx* ctx);
// The value, or null after the warning that an NQS queue cannot have it.
const char* queueNonNqsValue(queueReadCtx* ctx, const char* key);
// 1 for y or yes, 0 for n or no (any case), -1 for anything else.
int queueYesNo(const char* value);
// Logs one warning of the section in the common prefix (the step, the file,
// the section's end line) and sets vyqerrno 98.
void queueWarn(const queueReadCtx* ctx, const char* step, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
typedef void (*queueRule)(queueReadCtx* ctx);
// The keyword rules, in the groups the reader runs in its fixed order.
void queueNqsQueues(queueReadCtx* ctx);
void queueUsersAndHosts(queueReadCtx* ctx);
void queueImportBacklogs(queueReadCtx* ctx);
void queueRemoteQueues(queueReadCtx* ctx);
void queueAdministrators(queueReadCtx* ctx);
void queuePriorityNice(queueReadCtx* ctx);
void queueCpuRequest(queueReadCtx* ctx);
void queuePartitionKeywords(queueReadCtx* ctx);
void queuePartitionTimes(queueReadCtx* ctx);
void queueMgIgnoreMachineTtl(queueReadCtx* ctx);
void queueHostDefrag(queueReadCtx* ctx);
void queueResourceRequirements(queueReadCtx* ctx);
void queueReservation(queueReadCtx* ctx);
void queueExtSched(queueReadCtx* ctx);
void queueAcResReq(queueReadCtx* ctx);
void queueInterruptibleBackfill(queueReadCtx* ctx);
void queueResRsvLimit(queueReadCtx* ctx);
void queueSpecialRequests(queueReadCtx* ctx);
void queueCsmAndCpuFrequency(queueReadCtx* ctx);
void queueResourceConnector(queueReadCtx* ctx);
void queuePreemption(queueReadCtx* ctx);
void queuePreemptionLimits(queueReadCtx* ctx);
void queuePreemptionTimes(queueReadCtx* ctx);
// The queue's PREEMPTION checked against the accepted queues and rewritten:
// names that are no queue or whose priority is on the wrong side are dropped;
// the preemptive and preemptable bits follow what is kept.
void checkPreemptQueues(queueInfoEnt* queue, queueInfoEnt** queues, int count);
void queueCheckpointAndRerun(queueReadCtx* ctx);
void queueExclusive(queueReadCtx* ctx);
void queueWarningAction(queueReadCtx* ctx);
void queueMigration(queueReadCtx* ctx);
void queueCommands(queueReadCtx* ctx);
void queueJobStarterAndControls(queueReadCtx* ctx);
void queueRetries(queueReadCtx* ctx);
void queueSuccessExitValues(queueReadCtx* ctx);
void queueJobCountLimits(queueReadCtx* ctx);
void queueWindows(queueReadCtx* ctx);
void queueSchedSwitches(queueReadCtx* ctx);
void queueInteractive(queueReadCtx* ctx);
void queueDescription(queueReadCtx* ctx);
void queueThresholds(queueReadCtx* ctx);
void queueDispatchSwitches(queueReadCtx* ctx);
void queueTransferAndPlan(queueReadCtx* ctx);
void queueCpuAndRunLimits(queueReadCtx* ctx);
void queueResourceLimits(queueReadCtx* ctx);
void queueChunkLimits(queueReadCtx* ctx);
void queueThreadLimit(queueReadCtx* ctx);
void queueSjobLimit(queueReadCtx* ctx);
void queueExtendableRunLimit(queueReadCtx* ctx);
void queueJobSizeLimits(queueReadCtx* ctx);
void queuePendTimeLimits(queueReadCtx* ctx);
// POLICIES, FAIRSHARE and the queue's user shares.
void queueFairSharePolicies(queueReadCtx* ctx);
// APS_PRIORITY; refused with vyqerrno 98, nothing kept, where fair share
// by slots, DISPATCH_ORDER=queue, an NQS queue or a host partition rules.
void queueAbsPriority(queueReadCtx* ctx);
// QUEUE_GROUP and FAIRSHARE_QUEUES (after APS_PRIORITY).
void queueFairShareGroups(queueReadCtx* ctx);
// DISPATCH_ORDER, SLOT_SHARE and SLOT_POOL.
void queueSlotShares(queueReadCtx* ctx);
// The fair share factors, HIST_HOURS, ENABLE_HIST_RUN_TIME, RUN_TIME_DECAY,
// FWD_JOB_FACTOR against FAIRSHARE_ADJUSTMENT_FACTOR, FWD_PEND_JOB_FACTOR.
void queueFairShareFactors(queueReadCtx* ctx);
// MAX_SLOTS_IN_POOL and USE_PRIORITY_IN_POOL.
void queuePoolSettings(queueReadCtx* ctx);
