// The service partition and Morphgrid defragmentation keywords of a Queue
// section.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/paramsFile.h"
#include "batchlib/conf/queuesFile.h"
#include "batchlib/conf/readerFrame.h"

namespace {

// A number of milliseconds written "N ms", or seconds written "N", computed
// wide; false when it is no integer above the low bound or too large.
bool milliseconds(const char* value, long long low, int* result) {
    std::string text = value;
    size_t ms = text.find("ms");
    long long scale = 1000;
    if (ms != std::string::npos) {
        text.erase(ms);
        text.erase(text.find_last_not_of(" \t") + 1);
        scale = 1;
    }
    int number = 0;
    if (!intStrBetween(text.c_str(), low, INT_MAX, &number)) {
        return false;
    }
    long long total = static_cast<long long>(number) * scale;
    if (total >= INT_MAX) {
        return false;
    }
    *result = static_cast<int>(total);
    return true;
}

void lendFlag(queueReadCtx* ctx, const char* key, int bit, const char* message) {
    const char* value = queueValue(ctx, key);
    if (value == nullptr) {
        return;
    }
    int answer = queueYesNo(value);
    if (answer == 1) {
        ctx->queue->lendFlags |= bit;
    } else {
        ctx->queue->lendFlags &= ~bit;
        if (answer < 0) {
            queueWarn(ctx, "do_Queues", message, ctx->queue->queue, value);
        }
    }
}

void defragInt(queueReadCtx* ctx, const char* key, int* cell) {
    const char* value = queueValue(ctx, key);
    if (value == nullptr) {
        return;
    }
    int number = 0;
    if (!intStrBetween(value, -1, INT_MAX, &number)) {
        *cell = -1;
        queueWarn(ctx, "do_Queues",
                  "%s must be an integer greater than 0 and less than %d; ignored", key, INT_MAX);
    } else if (ctx->queue->defragTimeout < 0) {
        *cell = -1;
        queueWarn(ctx, "do_Queues", "%s cannot be specified for a queue without %s; ignored", key,
                  "MG_HOST_DEFRAG_TIMEOUT");
    } else {
        *cell = number;
    }
}

}  // namespace

void queueCpuRequest(queueReadCtx* ctx) {
    const char* cpuReq = queueValue(ctx, "CPU_REQ");
    if (cpuReq == nullptr) {
        return;
    }
    if (queueValue(ctx, "RES_REQ") != nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File <%s> in section Queue ending at line %d: CPU_REQ cannot coexist with "
                  "REQ_REQ in the same queue",
                  "do_Queues", ctx->fileName, ctx->lineNum);
        ctx->abortRead = 1;
        return;
    }
    ctx->queue->cpuRequest = strdup(cpuReq);
    ctx->abortRead = ctx->queue->cpuRequest == nullptr;
}

void queuePartitionKeywords(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* name = q->queue;
    int number = 0;
    const char* wait = queueValue(ctx, "HOST_REALLOCATION_WAIT_TIME");
    if (wait != nullptr && intStrBetween(wait, -1, INT_MAX, &number)) {
        q->hostReallocWaitTime = number;
    } else if (wait != nullptr) {
        q->hostReallocWaitTime = 60;
        queueWarn(ctx, "do_Queues",
                  "For service partition<%s>, HOST_REALLOCATION_WAIT_TIME value <%s> is invalid. "
                  "Valid values are 0 or a positive integer. The wait time will be 60 seconds.",
                  name, wait);
    }
    lendFlag(ctx, "LEND_HOSTS", 0x1,
             "For service partition<%s>, LEND_HOSTS<%s> is invalid. Valid values are y|yes|n|no; "
             "Lending will be disabled");
    lendFlag(ctx, "BORROW_HOSTS", 0x2,
             "For service partition<%s>, BORROW_HOSTS<%s> is invalid. Valid values are "
             "y|yes|n|no; Borrowing will be disabled");
    const char* lend = queueValue(ctx, "MAX_CPU_LEND");
    if (lend != nullptr && intStrBetween(lend, -1, INT_MAX, &number)) {
        q->maxCpuLend = number;
    } else if (lend != nullptr) {
        q->maxCpuLend = INT_MAX;
        queueWarn(ctx, "do_Queues",
                  "For service partition<%s>, MAX_CPU_LEND value <%s> is invalid. Valid values "
                  "are 0 or a positive integer. There will be no lending limit.",
                  name, lend);
    }
    const char* type = queueValue(ctx, "PARTITION_TYPE");
    if (type != nullptr && strcmp(type, "ONLINE") == 0) {
        q->qAttrib |= QUEUE_ATTRIB_ONLINE_PARTITION;
    } else {
        q->qAttrib |= QUEUE_ATTRIB_BATCH_PARTITION;
        if (type != nullptr && strcmp(type, "BATCH") != 0) {
            queueWarn(ctx, "do_Queues",
                      "<%s> is not a recognized partition type. ignored. The partition will be "
                      "BATCH type by default.",
                      type);
        }
    }
}

void queuePartitionTimes(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* name = q->queue;
    bool online = (q->qAttrib & QUEUE_ATTRIB_ONLINE_PARTITION) != 0;
    const char* interval = queueValue(ctx, "JOB_SCHEDULING_INTERVAL");
    if (interval != nullptr && !online) {
        queueWarn(ctx, "do_Queues",
                  "For Non Express service partition<%s>, partition level "
                  "JOB_SCHEDULING_INTERVAL is not supported; ignored.",
                  name);
    } else if (interval != nullptr && !milliseconds(interval, 0, &q->partitionSchedInterval)) {
        q->partitionSchedInterval = INT_MAX;
        queueWarn(ctx, "do_Queues",
                  "For service partition<%s>, JOB_SCHEDULING_INTERVAL value <%s> is not "
                  "positive; ignored. The partition will use the cluster level "
                  "JOB_SCHEDULING_INTERVAL configured in vyq.params, or 5 seconds by default.",
                  name, interval);
    }
    if (!online) {
        q->taskStopGracePeriod = INT_MAX;
    }
    const char* grace = queueValue(ctx, "CNR_TASK_STOP_GRACE_PERIOD");
    if (grace != nullptr && !milliseconds(grace, -1, &q->taskStopGracePeriod)) {
        if (!online) {
            q->taskStopGracePeriod = INT_MAX;
            queueWarn(ctx, "do_Queues",
                      "For batch partition<%s>, CNR_TASK_STOP_GRACE_PERIOD value <%s> is invalid. "
                      "Valid values are 0 or a positive integer. The grace period of stopping "
                      "cantrel batch job will be INFINIT by default.",
                      name, grace);
        } else {
            q->taskStopGracePeriod = 250;
            queueWarn(ctx, "do_Queues",
                      "For service partition<%s>, CNR_TASK_STOP_GRACE_PERIOD value <%s> is "
                      "invalid. Valid values are 0 or a positive integer. The grace period of "
                      "stopping cantrel task granularity will be 250 ms by default.",
                      name, grace);
        }
    }
    const char* minText = queueValue(ctx, "MIN_SSM");
    const char* maxText = queueValue(ctx, "MAX_SSM");
    int number = 0;
    for (auto [text, cell, word] :
         {std::tuple<const char*, int*, const char*>{minText, &q->minSsm, "minimum"},
          {maxText, &q->maxSsm, "maximum"}}) {
        if (text == nullptr) {
            continue;
        }
        if (intStrBetween(text, -1, INT_MAX, &number)) {
            *cell = number;
        } else {
            *cell = 0;
            queueWarn(ctx, "do_Queues",
                      "For service partition<%s>, %s value <%s> is invalid. Valid values are 0 or "
                      "a positive integer. The number of %s SSM will be 0 ms by default.",
                      name, cell == &q->minSsm ? "MIN_SSM" : "MAX_SSM", text, word);
        }
    }
    if ((minText == nullptr) != (maxText == nullptr)) {
        q->minSsm = q->maxSsm = 0;
        queueWarn(ctx, "do_Queues",
                  "For service partition<%s>, one of the MIN_SSM value and MAX_SSM value is not "
                  "set. Reset both of them to 0.",
                  name);
    } else if (q->maxSsm < q->minSsm) {
        queueWarn(ctx, "do_Queues",
                  "For service partition<%s>, MAX_SSM value <%d> should not less than MIN_SSM "
                  "value <%d>. Reset both of them to 0.",
                  name, q->maxSsm, q->minSsm);
        q->minSsm = q->maxSsm = 0;
    } else if (q->maxSsm > 0 && q->minSsm == 0) {
        queueWarn(ctx, "do_Queues",
                  "For service partition<%s>, MIN_SSM value <%d> should not be 0 if the MAX_SSM "
                  "value <%d> is great then 0. Reset both of them to 0.",
                  name, q->minSsm, q->maxSsm);
        q->minSsm = q->maxSsm = 0;
    }
    if (online) {
        q->minSsm = q->maxSsm = 1;
    }
    const char* preemption = queueValue(ctx, "SERVICE_INSTANCE_PREEMPTION");
    const char* stored = "RANDOM";
    if (preemption != nullptr && !online) {
        queueWarn(ctx, "do_Queues",
                  "For service partition <%s>, SERVICE_INSTANCE_PREEMPTION parameter not "
                  "supported.",
                  name);
        return;
    }
    if (preemption != nullptr &&
        (strcmp(preemption, "RANDOM") == 0 || strcmp(preemption, "RECENT") == 0)) {
        stored = preemption;
    } else if (preemption != nullptr) {
        queueWarn(ctx, "do_Queues",
                  "For service partition<%s>, SERVICE_INSTANCE_PREEMPTION value <%s> should %s, "
                  "or %s, set to default value <%s>.",
                  name, preemption, "RANDOM", "RECENT", "RANDOM");
    }
    q->serviceInstancePreemption = strdup(stored);
    ctx->abortRead = q->serviceInstancePreemption == nullptr;
}

void queueMgIgnoreMachineTtl(queueReadCtx* ctx) {
    const char* value = queueValue(ctx, "MG_IGNORE_MACHINE_TTL");
    if (value == nullptr) {
        return;
    }
    if (strcasecmp(value, "Y") == 0) {
        ctx->queue->qAttrib2 |= QUEUE_ATTRIB2_MG_IGNORE_MACHINE_TTL;
    } else if (strcasecmp(value, "N") != 0) {
        queueWarn(ctx, "do_Queues",
                  "MG_IGNORE_MACHINE_TTL value must be Y|N; setting to the default value");
    }
}

void queueHostDefrag(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* timeout = queueValue(ctx, "MG_HOST_DEFRAG_TIMEOUT");
    int number = 0;
    if (timeout != nullptr && !intStrBetween(timeout, 0, INT_MAX, &number)) {
        q->defragTimeout = -1;
        queueWarn(ctx, "do_Queues",
                  "%s must be an integer greater than 0 and less than %d; ignored",
                  "MG_HOST_DEFRAG_TIMEOUT", INT_MAX);
    } else if (timeout != nullptr) {
        mgEnabledFunc enabled = vyq_getMgEnabledFunc();
        if (enabled != nullptr && enabled() != 0) {
            q->defragTimeout = number;
            q->qAttrib2 |= QUEUE_ATTRIB2_MG_HOST_DEFRAG;
        } else {
            q->defragTimeout = -1;
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: %s cannot be specified when Morphgrid is not "
                      "enabled. Ignoring line.",
                      "do_Queues", ctx->fileName, ctx->lineNum, "MG_HOST_DEFRAG_TIMEOUT");
            vyqerrno = 98;
        }
    }
    defragInt(ctx, "MG_HOST_DEFRAG_MIN_PENDING_TIME", &q->defragMinPendingTime);
    defragInt(ctx, "MG_HOST_DEFRAG_MIN_MEMSIZE", &q->defragMinMemSize);
    const char* order = queueValue(ctx, "MG_HOST_DEFRAG_ORDER_BY");
    if (order == nullptr) {
        return;
    }
    int by = strcmp(order, "freemem") == 0 ? 2 : strcmp(order, "vmsize") == 0 ? 1 : -1;
    if (by < 0) {
        q->defragOrderBy = -1;
        queueWarn(ctx, "do_Queues",
                  "%s value <%s> is not valid. Valid values are vmsize | freemem; ignored",
                  "MG_HOST_DEFRAG_ORDER_BY", order);
    } else if (q->defragTimeout < 0) {
        q->defragOrderBy = -1;
        queueWarn(ctx, "do_Queues", "%s cannot be specified for a queue without %s; ignored",
                  "MG_HOST_DEFRAG_ORDER_BY", "MG_HOST_DEFRAG_TIMEOUT");
    } else {
        q->defragOrderBy = by;
    }
}
