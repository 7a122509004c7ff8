/*
 * Reads the Queue sections of a configuration file into qConf, the one result object that is
 * emptied and filled again by each new read. vyq_readqueue checks its inputs, fills in default
 * users and hosts where needed, resets the shared state and calls readSections, which hands each
 * section to do_Queues. There the lines go into a keyword table, the rules of kRuleOrder turn them
 * into a queue record, and addQueue keeps a heap copy; at the end the copies move into one array.
 * The working lists are plain globals without a lock, so two reads must not overlap.
 */
#include "batchlib/conf/queuesFile.h"

#include <strings.h>

#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/conf/hostsReader.h"
#include "batchlib/conf/paramsConf.h"
#include "batchlib/conf/paramsFile.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/userGroups.h"
#include "batchlib/conf/valueChecks.h"

// vyq_readqueue returns this same pointer, so a caller must be done with an earlier result's
// queues before it reads again.
queuesFileConf* qConf = nullptr;
// Cleared together with maxFactor at the start of a read, once the inputs have passed their
// checks.
char* maxHName = nullptr;
float maxFactor = 0.0f;

namespace {

// The queue keywords after the load-index rows, in the table's order.
const char* const kQueueKeywords[] = {"QUEUE_NAME",
                                      "PRIORITY",
                                      "NICE",
                                      "UJOB_LIMIT",
                                      "PJOB_LIMIT",
                                      "RUN_WINDOW",
                                      "CPULIMIT",
                                      "FILELIMIT",
                                      "DATALIMIT",
                                      "STACKLIMIT",
                                      "CORELIMIT",
                                      "MEMLIMIT",
                                      "RUNLIMIT",
                                      "USERS",
                                      "HOSTS",
                                      "EXCLUSIVE",
                                      "DESCRIPTION",
                                      "MIG",
                                      "QJOB_LIMIT",
                                      "POLICIES",
                                      "NQS_QUEUES",
                                      "DISPATCH_WINDOW",
                                      "USER_SHARES",
                                      "DEFAULT_HOST_SPEC",
                                      "SNDJOBS_TO",
                                      "RCVJOBS_FROM",
                                      "PROCLIMIT",
                                      "ADMINISTRATORS",
                                      "PRE_EXEC",
                                      "POST_EXEC",
                                      "REQUEUE_EXIT_VALUES",
                                      "HJOB_LIMIT",
                                      "RES_REQ",
                                      "SLOT_RESERVE",
                                      "RESUME_COND",
                                      "STOP_COND",
                                      "JOB_STARTER",
                                      "SWAPLIMIT",
                                      "PROCESSLIMIT",
                                      "JOB_CONTROLS",
                                      "TERMINATE_WHEN",
                                      "PREEMPTION",
                                      "NEW_JOB_SCHED_DELAY",
                                      "MAX_RSCHED_TIME",
                                      "INTERACTIVE",
                                      "JOB_ACCEPT_INTERVAL",
                                      "BACKFILL",
                                      "IGNORE_DEADLINE",
                                      "CHKPNT",
                                      "RERUNNABLE",
                                      "EXCL_RMTJOB",
                                      "ENQUE_INTERACTIVE_AHEAD",
                                      "PYD_FAST_SCHEDULE",
                                      "IMPT_JOBBKLG",
                                      "CHUNK_JOB_SIZE",
                                      "RESOURCE_RESERVE",
                                      "DEFAULT_EXTSCHED",
                                      "MANDATORY_EXTSCHED",
                                      "THREADLIMIT",
                                      "AC_RES_REQ",
                                      "JOB_WARNING_ACTION",
                                      "JOB_ACTION_WARNING_TIME",
                                      "FAIRSHARE_QUEUES",
                                      "DISPATCH_ORDER",
                                      "SLOT_SHARE",
                                      "SLOT_POOL",
                                      "JOB_OVERRUN",
                                      "JOB_UNDERRUN",
                                      "JOB_IDLE",
                                      "FAIRSHARE",
                                      "CPU_REQ",
                                      "LEND_HOSTS",
                                      "BORROW_HOSTS",
                                      "MAX_CPU_LEND",
                                      "HOST_REALLOCATION_WAIT_TIME",
                                      "JOB_SCHEDULING_INTERVAL",
                                      "CNR_TASK_STOP_GRACE_PERIOD",
                                      "MIN_SSM",
                                      "MAX_SSM",
                                      "SJOB_LIMIT",
                                      "PARTITION_TYPE",
                                      "INTERRUPTIBLE_BACKFILL",
                                      "SERVICE_INSTANCE_PREEMPTION",
                                      "APS_PRIORITY",
                                      "QUEUE_GROUP",
                                      "MAX_JOB_PREEMPT",
                                      "MAX_PREEXEC_RETRY",
                                      "MAX_JOB_REQUEUE",
                                      "SLOT_RESERVE_JLU_QLIMIT",
                                      "THRESHOLD_JOBS_DISPATCHED_PER_SESSION",
                                      "USE_PAM_CREDS",
                                      "REMOTE_MAX_PREEXEC_RETRY",
                                      "LOCAL_MAX_PREEXEC_RETRY",
                                      "RESRSV_LIMIT",
                                      "RUN_TIME_FACTOR",
                                      "CPU_TIME_FACTOR",
                                      "RUN_JOB_FACTOR",
                                      "COMMITTED_RUN_TIME_FACTOR",
                                      "FAIRSHARE_ADJUSTMENT_FACTOR",
                                      "HIST_HOURS",
                                      "ENABLE_HIST_RUN_TIME",
                                      "RUN_TIME_DECAY",
                                      "MAX_SLOTS_IN_POOL",
                                      "USE_PRIORITY_IN_POOL",
                                      "NO_PREEMPT_INTERVAL",
                                      "MAX_TOTAL_TIME_PREEMPT",
                                      "SLA_GUARANTEES_IGNORE",
                                      "MOCK_PARAM_A",
                                      "MOCK_PARAM_B",
                                      "MOCK_PARAM_C",
                                      "PREEMPT_DELAY",
                                      "DISPATCH_BY_QUEUE",
                                      "ABS_CLUSTER_PREFERENCE",
                                      "FWD_PEND_JOB_FACTOR",
                                      "IMPT_TASKBKLG",
                                      "JOB_ORDER_BY_MEM",
                                      "MG_IGNORE_MACHINE_TTL",
                                      "SUCCESS_EXIT_VALUES",
                                      "MAX_PROTOCOL_INSTANCES",
                                      "NETWORK_REQ",
                                      "CPU_FREQUENCY",
                                      "HOSTLIMIT_PER_JOB",
                                      "JOB_SIZE_LIST",
                                      "HOST_PRE_EXEC",
                                      "HOST_POST_EXEC",
                                      "IMPT_SLOTBKLG",
                                      "TASKLIMIT",
                                      "LOCAL_MAX_PREEXEC_RETRY_ACTION",
                                      "MG_HOST_DEFRAG_TIMEOUT",
                                      "MG_HOST_DEFRAG_MIN_MEMSIZE",
                                      "MG_HOST_DEFRAG_MIN_PENDING_TIME",
                                      "MG_HOST_DEFRAG_ORDER_BY",
                                      "DATA_TRANSFER",
                                      "CHUNK_MAX_WAIT_TIME",
                                      "RELAX_JOB_DISPATCH_ORDER",
                                      "PEND_TIME_LIMIT",
                                      "ELIGIBLE_PEND_TIME_LIMIT",
                                      "RC_HOSTS",
                                      "RC_ACCOUNT",
                                      "RC_DEMAND_POLICY",
                                      "GPU_REQ",
                                      "FWD_JOB_FACTOR",
                                      "CSM_REQ",
                                      "EXTENDABLE_RUNLIMIT",
                                      "FWD_USERS",
                                      "PLAN",
                                      "ESTIMATED_RUNTIME"};
// Taken from the array itself, so the table size, the row setup and the name lookup all follow
// when a keyword is added.
constexpr int kNumQueueKeywords = sizeof(kQueueKeywords) / sizeof(kQueueKeywords[0]);
// Catches a comma lost between two names: the compiler would join the two literals into one
// keyword without complaint, and only the count would show it.
static_assert(kNumQueueKeywords == 147, "the queue keyword table has 147 keywords");

// The rule groups in the order the reader runs them; the families not named
// here are read by their own steps as they come.
// clang-format off
const queueRule kRuleOrder[] = {
    queueNqsQueues,
    queuePriorityNice,
    queueJobCountLimits,
    queueWindows,
    queueCpuAndRunLimits,
    queueWarningAction,
    queueResourceLimits,
    queueUsersAndHosts,
    queueCheckpointAndRerun,
    queueExclusive,
    queueSchedSwitches,
    queueImportBacklogs,
    queueInteractive,
    queueFairSharePolicies,
    queueRemoteQueues,
    queueDescription,
    queueMigration,
    queueAdministrators,
    queueCommands,
    queueResourceRequirements,
    queueReservation,
    queueJobStarterAndControls,
    queuePreemption,
    queueThresholds,
    queueChunkLimits,
    queueExtSched,
    queueThreadLimit,
    queueAcResReq,
    queueAbsPriority,
    queueFairShareGroups,
    queueSjobLimit,
    queueCpuRequest,
    queuePartitionKeywords,
    queueInterruptibleBackfill,
    queuePartitionTimes,
    queueSlotShares,
    queuePreemptionLimits,
    queueRetries,
    queueResRsvLimit,
    queueFairShareFactors,
    queuePoolSettings,
    queuePreemptionTimes,
    queueDispatchSwitches,
    queueMgIgnoreMachineTtl,
    queueSuccessExitValues,
    queueSpecialRequests,
    queueExtendableRunLimit,
    queueCsmAndCpuFrequency,
    queueJobSizeLimits,
    queueHostDefrag,
    queueTransferAndPlan,
    queuePendTimeLimits,
    queueResourceConnector,
};
// clang-format on

// The queues accepted so far in this read, each a heap copy.
queueInfoEnt** addedQueues = nullptr;
// The first numAddedQueues slots of addedQueues are in use and addedCapacity slots are allocated;
// the list pointer is null exactly when the capacity is 0.
int numAddedQueues = 0;
int addedCapacity = 0;

// With deep set, the texts and arrays inside the records go too, as needed when a read is given
// up. Without it only the records and the list go, because the contents already belong to the
// result. The wrong choice would free them twice or leak them.
void freeAddedQueues(int deep) {
    for (int i = 0; i < numAddedQueues; ++i) {
        if (deep) {
            freeQueueInfoEnt(addedQueues[i]);
        }
        free(addedQueues[i]);
    }
    free(addedQueues);
    addedQueues = nullptr;
    numAddedQueues = 0;
    addedCapacity = 0;
}

// On true the contents of *queue belong to the list and the caller must not free them; on false
// nothing was taken over and the caller still has to.
bool addQueue(const queueInfoEnt* queue) {
    if (numAddedQueues == addedCapacity) {
        // Grows 5, 10, 20 and so on, so the cost of copying the list stays proportional to the
        // number of queues.
        int capacity = addedCapacity == 0 ? 5 : addedCapacity * 2;
        auto* grown = static_cast<queueInfoEnt**>(
            realloc(addedQueues, static_cast<size_t>(capacity) * sizeof(queueInfoEnt*)));
        // addedQueues still holds the old block here, as a failed realloc leaves it valid. The
        // caller can therefore free the queues accepted earlier.
        if (grown == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addQueue", "myrealloc",
                      static_cast<int>(capacity * sizeof(queueInfoEnt*)));
            return false;
        }
        addedQueues = grown;
        addedCapacity = capacity;
    }
    auto* copy = static_cast<queueInfoEnt*>(malloc(sizeof(queueInfoEnt)));
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addQueue", "malloc",
                  static_cast<int>(sizeof(queueInfoEnt)));
        return false;
    }
    // The copy takes the record's texts and arrays over whole.
    *copy = *queue;
    addedQueues[numAddedQueues++] = copy;
    return true;
}

// The names accepted in the read at work, hashed: a file of many queues is
// read in time linear in its size.
NameSet* acceptedNames = nullptr;

// Outside a read acceptedNames is null and no name counts as taken.
bool isAcceptedName(const char* name) {
    return acceptedNames != nullptr && acceptedNames->has(name);
}

// The section's keyword table: the load-index rows, the queue keywords and
// the closing null row.
keywordRow* newQueueTable(const vyInfo* info, int* numLoad) {
    int nIdx = info->loadIndexCount;
    // With 11 load indices the table has 11 + 147 + 1 = 159 rows. calloc leaves the val of each
    // row null, which is how queueValue recognizes a keyword that was not given.
    auto* table = static_cast<keywordRow*>(
        calloc(static_cast<size_t>(nIdx + kNumQueueKeywords + 1), sizeof(keywordRow)));
    if (table == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Queues", "malloc",
                  static_cast<int>((nIdx + kNumQueueKeywords + 1) * sizeof(keywordRow)));
        return nullptr;
    }
    fillLoadIndexKeys_(table, nullptr, nIdx, nIdx, info);
    for (int i = 0; i < kNumQueueKeywords; ++i) {
        // Queue keyword i must sit at row nIdx + i: queueRow computes that row without searching
        // the table. The keys point at the constant names and are not copies.
        table[nIdx + i].key = kQueueKeywords[i];
        table[nIdx + i].position = -1;
    }
    // The null key ends the table for code that walks it without knowing its length.
    table[nIdx + kNumQueueKeywords].key = nullptr;
    *numLoad = nIdx;
    return table;
}

// The values are freed before the rows that point at them. Pointers obtained from queueValue are
// dead afterwards, so whatever a queue keeps has to be copied first.
void dropTable(keywordRow* table) {
    freeKeyValues_(table);
    free(table);
}

// The checks of the queue's name; false when the queue is dropped.
bool nameAccepted(queueReadCtx* ctx) {
    // queueValue gives null for an empty value too, so a QUEUE_NAME with nothing behind it is
    // refused as missing.
    const char* name = queueValue(ctx, "QUEUE_NAME");
    if (name == nullptr) {
        queueWarn(ctx, "do_Queues", "Queue name is not given; ignoring section");
        return false;
    }
    if (strcmp(name, "default") == 0) {
        queueWarn(ctx, "do_Queues",
                  "Queue name <%s> is a reserved word; ignoring the queue section", name);
        return false;
    }
    // A name of 59 characters is the longest accepted; with its closing zero it takes 60 bytes.
    if (strlen(name) > 59) {
        queueWarn(ctx, "do_Queues", "Queue name <%s> too long; ignoring section", name);
        return false;
    }
    // The first section with a name wins and later ones are dropped. Only queues that were
    // accepted count, so a section dropped for an error does not block its name for a later one.
    if (isAcceptedName(name)) {
        queueWarn(ctx, "do_Queues", "Duplicate queue name <%s>; ignoring section", name);
        return false;
    }
    // A copy, because the table that holds name is freed at the end of the section while the queue
    // lives on in the result.
    ctx->queue->queue = strdup(name);
    if (ctx->queue->queue == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Queues", "malloc",
                  static_cast<int>(strlen(name) + 1));
        // Marks lack of memory as different from a bad name: do_Queues turns it into vyqerrno 55,
        // which stops the whole read, while a bad name costs only this section.
        ctx->abortRead = 1;
        return false;
    }
    return true;
}

// One Queue section after its Begin line. True when the queue was accepted;
// false when it was dropped (vyqerrno 98) or memory ran out (vyqerrno 55).
bool do_Queues(confHandle* conf, const char* fileName, int* lineNum, const vyInfo* info,
               int options) {
    int numLoad = 0;
    keywordRow* table = newQueueTable(info, &numLoad);
    if (table == nullptr) {
        // Every way out with false sets vyqerrno, because readSections looks at it to choose
        // between going on to the next section (98) and giving up (55).
        vyqerrno = 55;
        return false;
    }
    queueInfoEnt queue;
    initQueueInfoEnt(&queue);
    // Set before the rules run, so the value from the parameters stands unless a rule replaces it.
    queue.fwdJobFactor = ParamfwdJobFactor;
    char* line = getNextLine_conf(conf, lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: File %s at line %d, premature EOF", "do_Queues", fileName,
                  *lineNum);
        vyqerrno = 98;
        dropTable(table);
        return false;
    }
    if (isSectionEnd_(line, fileName, lineNum, "queue")) {
        vy_syslog(LOG_WARNING, "%s: File %s at line %d: Empty %s section", "do_Queues", fileName,
                  *lineNum, "queue");
        vyqerrno = 98;
        dropTable(table);
        return false;
    }
    // A first line with '=' means the form with one "keyword = value" on a line, the only one read
    // here. A line without it is taken for a heading of columns.
    if (dbcsStrchr_(line, '=') == nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Vertical Queue section not implented yet; use "
                  "horizontal format; ignoring section",
                  "do_Queues", fileName, *lineNum);
        vyqerrno = 98;
        // Moves past the rest of the section, so that the search for the next Begin line does not
        // start in its middle.
        doSkipSection_conf(conf, lineNum, fileName, "queue");
        dropTable(table);
        return false;
    }
    int read = readHvalues_conf(table, line, conf, lineNum, 0, "queue");
    // The result -2 is the one negative result that keeps the section: the keywords read before
    // the error stay in the table and the queue is built from them. Other negative results drop
    // the section.
    if (read == -2) {
        vy_syslog(LOG_ERR,
                  "%s: Parameter error in %s(%d); remaining parameters in this section will be "
                  "either ignored or set to default values.",
                  "do_Queues", fileName, *lineNum);
        vyqerrno = 98;
    } else if (read < 0) {
        vy_syslog(LOG_ERR, "%s: File %s at line %d: Incorrect section; ignoring this Queue section",
                  "do_Queues", fileName, *lineNum);
        vyqerrno = 98;
        dropTable(table);
        return false;
    }
    // Made after the section has been read, so *lineNum is already at its end; that is why the
    // rules' messages say "ending at line". The context only borrows the queue and the table,
    // which both outlive the rules.
    queueReadCtx ctx{&queue, fileName, *lineNum, table, numLoad, info, options, 0, 0};
    bool accepted = nameAccepted(&ctx);
    // Runs the rules in table order and stops at the first one that asks for the read or the queue
    // to be given up. A refused name starts none of them.
    for (size_t i = 0; accepted && i < sizeof(kRuleOrder) / sizeof(kRuleOrder[0]); ++i) {
        kRuleOrder[i](&ctx);
        accepted = !ctx.abortRead && !ctx.dropQueue;
    }
    // From here the stored copy owns the texts of the local record. Only if storing fails does the
    // record keep them, to be freed below.
    if (accepted && !addQueue(&queue)) {
        ctx.abortRead = 1;
        accepted = false;
    }
    if (accepted) {
        // The name is entered once the queue is safely in the list, and a later section with the
        // same name is then refused as a duplicate.
        acceptedNames->add(queue.queue);
    }
    dropTable(table);
    if (!accepted) {
        freeQueueInfoEnt(&queue);
        // Set last, so it replaces whatever code the rules left. An accepted queue does not pass
        // here and may leave the 98 of a warning behind.
        vyqerrno = ctx.abortRead ? 55 : 98;
    }
    return accepted;
}

// A hosts table of the cluster's hosts with their models' CPU factors, for a
// read asked to check names when the hosts reader has not run.
bool setDefaultHost(const vyInfo* info, const clusterConf* cluster) {
    // A null cluster gives no hosts at all and still counts as success.
    for (int i = 0; cluster != nullptr && i < cluster->numHosts; ++i) {
        const clusterHostEntry& entry = cluster->hosts[i];
        hostConfEnt host;
        initHostConf(&host);
        // The name is borrowed from the cluster's entry and not copied, hence the cast; host must
        // not be freed here.
        host.host = const_cast<char*>(entry.hostName);
        for (int m = 0; m < info->nModels && entry.hostModel != nullptr; ++m) {
            if (strcmp(info->hostModels[m], entry.hostModel) == 0) {
                // The first model with the same name supplies the factor. A host without a model,
                // or with one that info does not list, keeps the factor set by initHostConf.
                host.cpuFactor = info->cpuFactor[m];
                break;
            }
        }
        if (addHost(&host, &entry, 0) == 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "setDefaultHost", "addHost");
            return false;
        }
    }
    return true;
}

// Each null result of vyq_readqueue comes through here, so its caller sees vyqerrno 97 and not the
// 55 used between the functions inside.
queuesFileConf* fatal() {
    vyqerrno = 97;
    return nullptr;
}

}  // namespace

namespace {
queuesFileConf* readSections(confHandle* conf, const vyInfo* vyinfo, int options);
}  // namespace

// Gives the row of a keyword in the section's table. With 11 load indices PRIORITY, at place 1, is
// row 12. This holds only for a table laid out by newQueueTable. A name that is no queue keyword
// is looked up in the table itself.
int queueRow(const queueReadCtx* ctx, const char* key) {
    // The rules look keywords up by name many times a section: the queue
    // keywords by a hash of their fixed places, the load indices by a walk.
    static const std::unordered_map<std::string, int> places = [] {
        std::unordered_map<std::string, int> made;
        for (int i = 0; i < kNumQueueKeywords; ++i) {
            made.emplace(kQueueKeywords[i], i);
        }
        return made;
    }();
    auto place = places.find(key);
    if (place != places.end()) {
        return ctx->numLoad + place->second;
    }
    return keywordIndex_(ctx->table, key);
}

// Treats a missing keyword and an empty value alike, so the rules need a single null test. The
// pointer leads into the table and is good only until the section is finished.
const char* queueValue(const queueReadCtx* ctx, const char* key) {
    int index = queueRow(ctx, key);
    if (index < 0 || ctx->table[index].val == nullptr || ctx->table[index].val[0] == '\0') {
        return nullptr;
    }
    return ctx->table[index].val;
}

void queueWarn(const queueReadCtx* ctx, const char* step, const char* format, ...) {
    char message[8192];
    va_list args;
    va_start(args, format);
    // The text is formatted here and then logged through a fixed "%s", so a percent sign in a
    // value from the file is printed as it is. A message beyond the buffer is cut at 8191
    // characters.
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    vy_syslog(LOG_ERR, "%s: File %s in section Queue ending at line %d: %s", step, ctx->fileName,
              ctx->lineNum, message);
    vyqerrno = 98;
}

// Looks at the attribute word as it is at the time of the call, so a rule that sets the NQS mark
// has to come in kRuleOrder before the rules that ask about it.
int queueIsNqs(const queueReadCtx* ctx) {
    return (ctx->queue->qAttrib & QUEUE_ATTRIB_NQS) != 0;
}

// Null means either that the keyword was not given or that it was refused for an NQS queue. The
// caller need not tell them apart, because the refusal has already been logged.
const char* queueNonNqsValue(queueReadCtx* ctx, const char* key) {
    const char* value = queueValue(ctx, key);
    if (value != nullptr && queueIsNqs(ctx)) {
        queueWarn(ctx, "do_Queues", "%s cannot be specified for an NQS queue; ignored", key);
        return nullptr;
    }
    return value;
}

// Upper and lower case count the same. The value must not be null, and -1 leaves the message about
// a bad word to the caller.
int queueYesNo(const char* value) {
    if (strcasecmp(value, "y") == 0 || strcasecmp(value, "yes") == 0) {
        return 1;
    }
    if (strcasecmp(value, "n") == 0 || strcasecmp(value, "no") == 0) {
        return 0;
    }
    return -1;
}

void freeQConf(int deep) {
    freeQueuesResult(qConf, deep);
}

queuesFileConf* vyq_readqueue(confHandle* conf, vyInfo* vyinfo, int options, sharedConf* sharedConf,
                              clusterConf* clusterConf) {
    // Starts at 0, so a 98 next to a result that is not null tells the caller that this read
    // refused something.
    vyqerrno = 0;
    // sharedConf is required only when options is not 0, the same condition under which users and
    // hosts are prepared below.
    if (vyinfo == nullptr || (options != 0 && sharedConf == nullptr)) {
        vy_syslog(LOG_ERR, "%s: %s is Null", "vyq_readqueue",
                  vyinfo == nullptr ? "vyinfo" : "sharedConf");
        return fatal();
    }
    if (options != 0) {
        if (usersConf == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s is Null", "vyq_readqueue", "uConf");
            if (setDefaultUser() != 0) {
                vy_syslog(LOG_ERR, "%s: %s() failed.", "vyq_readqueue", "setDefaultUser");
                return fatal();
            }
        }
        // The default table is built only when neither the hosts reader's result nor any host
        // exists, so hosts that are already there are not added a second time.
        if (hostsConf == nullptr && numofhosts == 0) {
            vy_syslog(LOG_ERR, "%s: %s is Null", "vyq_readqueue", "hConf");
            if (!setDefaultHost(vyinfo, clusterConf)) {
                vy_syslog(LOG_ERR, "%s: %s() failed.", "vyq_readqueue", "setDefaultHost");
                return fatal();
            }
        }
    }
    // An ESTIMATED_RUNTIME the parameters gave without a host specification
    // waited for the hosts: they are known now.
    fillEstRuntimeHostSpec();
    // The order of the two tests matters: conf->cursor may be read only once conf is known not to
    // be null.
    if (conf == nullptr || conf->cursor == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s is Null", "vyq_readqueue",
                  conf == nullptr ? "conf" : "confhandle");
        return fatal();
    }
    // Only the first read allocates the object. Later ones release what it held and use it again.
    if (qConf == nullptr) {
        qConf = static_cast<queuesFileConf*>(calloc(1, sizeof(queuesFileConf)));
        if (qConf == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "vyq_readqueue", "malloc",
                      static_cast<int>(sizeof(queuesFileConf)));
            return fatal();
        }
    } else {
        freeQConf(1);
    }
    // Each way out of readSections leaves the list without queues, so this just brings the
    // pointer, the count and the capacity back to their start.
    freeAddedQueues(0);
    free(maxHName);
    maxHName = nullptr;
    maxFactor = 0.0f;
    NameSet names(64);
    // The set lives on this function's stack, so the global pointer to it must be cleared again
    // before the return; isAcceptedName would otherwise read a dead object.
    acceptedNames = &names;
    queuesFileConf* result = readSections(conf, vyinfo, options);
    acceptedNames = nullptr;
    return result;
}

namespace {

queuesFileConf* readSections(confHandle* conf, const vyInfo* vyinfo, int options) {
    // Starts from the top wherever the handle was left, so the same handle can be read more than
    // once.
    rewindConf_(conf);
    const std::string fileName = confFileName(conf) != nullptr ? confFileName(conf) : "";
    int lineNum = 0;
    char* begin;
    while ((begin = getBeginLine_conf(conf, &lineNum)) != nullptr) {
        char* cursor = begin;
        const char* word = takeNextWord_(&cursor);
        // Sections of other kinds in the same file are skipped whole. The name is compared without
        // regard to case, so "Begin queue" and "Begin Queue" are the same.
        if (word == nullptr || strcasecmp(word, "queue") != 0) {
            skipForeignSection(conf, "vyq_readqueue", fileName.c_str(), &lineNum, word);
            continue;
        }
        // Only lack of memory ends the read. A section dropped with 98 costs one queue, and the
        // loop goes on to the next Begin line.
        if (!do_Queues(conf, fileName.c_str(), &lineNum, vyinfo, options) && vyqerrno == 55) {
            // Freed with the contents, since nothing has been moved into the result yet and the
            // list is still their only owner.
            freeAddedQueues(1);
            freeQConf(0);
            return fatal();
        }
    }
    // A file without a usable queue is no fatal error: the result is not null but has no queues,
    // and vyqerrno is 98. A caller that tests only for null would miss it.
    if (numAddedQueues == 0) {
        vy_syslog(LOG_ERR, "%s: Queue section missing or invalid.", "vyq_readqueue");
        vyqerrno = 98;
        return qConf;
    }
    auto* queues = static_cast<queueInfoEnt*>(
        calloc(static_cast<size_t>(numAddedQueues), sizeof(queueInfoEnt)));
    if (queues == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "vyq_readqueue", "malloc",
                  static_cast<int>(numAddedQueues * sizeof(queueInfoEnt)));
        freeAddedQueues(1);
        qConf->numQueues = 0;
        return fatal();
    }
    for (int i = 0; i < numAddedQueues; ++i) {
        // Done here and not among the rules because it is given the full list, which exists only
        // after the last section was read: a queue may refer to one defined further down. It comes
        // before the copy of the same record, so what it changes there reaches the result.
        checkPreemptQueues(addedQueues[i], addedQueues, numAddedQueues);
        queues[i] = *addedQueues[i];
    }
    // The copies in the array share their texts with the records of the list, so the list is
    // released without its contents and the texts keep one owner.
    qConf->queues = queues;
    qConf->numQueues = numAddedQueues;
    // The result owns the texts and arrays now.
    freeAddedQueues(0);
    return qConf;
}

}  // namespace
