// The scheduling and dispatch keywords of a Queue section: priority and nice,
// windows, thresholds, the switches, interactive jobs, accept interval,
// description, relaxed dispatch order and the planning switch.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/timeSource.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/queueValues.h"
#include "batchlib/conf/queuesFile.h"
#include "batchlib/conf/readerFrame.h"

namespace {

// The value, or null after the NQS refusal when the queue is an NQS queue.
int rowOf(const queueReadCtx* ctx, const char* key) {
    return queueRow(ctx, key);
}

char* windows(queueReadCtx* ctx, const char* value) {
    if (value == nullptr) {
        return nullptr;
    }
    char* copy = parseTimeWindows_(value, ctx->fileName, ctx->lineNum, "Queue");
    if (vyerrno == 68) {
        vyerrno = 0;
        vyqerrno = 98;
    }
    return copy;
}

bool setPlanPair(queueReadCtx* ctx, const char* name, int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    if (addQueueExtraParam(ctx->queue, name, text) != 0) {
        ctx->abortRead = 1;
        return false;
    }
    return true;
}

void relaxDispatchOrder(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* value = queueValue(ctx, "RELAX_JOB_DISPATCH_ORDER");
    const int on = QUEUE_ATTRIB2_RELAX_DISPATCH_ON;
    const int off = QUEUE_ATTRIB2_RELAX_DISPATCH_OFF;
    if (getTimeMode() != 0) {
        // A settable clock would make the reuse durations meaningless.
        q->qAttrib2 = (q->qAttrib2 | off) & ~on;
        return;
    }
    if (value == nullptr) {
        return;
    }
    const char* key = "RELAX_JOB_DISPATCH_ORDER";
    std::string text = value;
    const std::string prefix = "ALLOC_REUSE_DURATION[";
    if (strcasecmp(value, "N") == 0) {
        q->qAttrib2 = (q->qAttrib2 | off) & ~on;
    } else if (strcasecmp(value, "Y") == 0) {
        q->qAttrib2 = (q->qAttrib2 | on) & ~off;
        q->relaxDispatchMin = q->relaxDispatchMax = -1;
    } else if (text.compare(0, prefix.size(), prefix) == 0 && text.back() == ']') {
        std::string inner = text.substr(prefix.size(), text.size() - prefix.size() - 1);
        std::vector<std::string> words;
        size_t at = 0;
        while ((at = inner.find_first_not_of(" \t", at)) != std::string::npos) {
            size_t end = inner.find_first_of(" \t", at);
            words.push_back(inner.substr(at, end - at));
            at = end;
        }
        int first = 0;
        int second = 0;
        bool ok = (words.size() == 1 && intStrBetween(words[0].c_str(), 0, INT_MAX, &second)) ||
                  (words.size() == 2 && intStrBetween(words[0].c_str(), -1, INT_MAX, &first) &&
                   intStrBetween(words[1].c_str(), 0, INT_MAX, &second));
        if (!ok) {
            queueWarn(ctx, "do_Queues",
                      "Value <%s> of %s does not consist of 1 or 2 positive integers between 0 "
                      "and %d; ignored",
                      value, key, 2147483646);
            q->qAttrib2 &= ~on;
        } else if (words.size() == 2 && second < first) {
            queueWarn(ctx, "do_Queues", "Value <%s> of %s minimum is greater than maximum; ignored",
                      value, key);
            q->qAttrib2 &= ~on;
        } else {
            q->relaxDispatchMin = words.size() == 2 ? first : -1;
            q->relaxDispatchMax = second;
            q->qAttrib2 = (q->qAttrib2 | on) & ~off;
        }
    } else {
        queueWarn(ctx, "do_Queues", "%s value <%s> is not valid; ignored", key, value);
        q->qAttrib2 &= ~(on | off);
    }
}

}  // namespace

void queuePriorityNice(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* priority = queueValue(ctx, "PRIORITY");
    int number = 0;
    if (priority == nullptr) {
        q->priority = 1;
    } else if (intStrBetween(priority, 0, INT_MAX, &number)) {
        q->priority = number;
    } else {
        queueWarn(ctx, "do_Queues",
                  "Priority value <%s> is not a positive integer between 1 and %d; ignored",
                  priority, 2147483646);
        q->priority = INT_MAX;
    }
    const char* nice = queueValue(ctx, "NICE");
    if (nice != nullptr) {
        if (intStrBetween(nice, -32767, 32767, &number)) {
            q->nice = number;
        } else {
            queueWarn(ctx, "do_Queues", "Nice value <%s> must be an integer; ignored", nice);
        }
    }
}

void queueWindows(queueReadCtx* ctx) {
    ctx->queue->runWindows = windows(ctx, queueNonNqsValue(ctx, "RUN_WINDOW"));
    ctx->queue->dispatchWindows = windows(ctx, queueValue(ctx, "DISPATCH_WINDOW"));
}

void queueSchedSwitches(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    addBinaryAttributes(ctx->fileName, ctx->lineNum, q, &ctx->table[rowOf(ctx, "BACKFILL")],
                        QUEUE_ATTRIB_BACKFILL, "BACKFILL");
    addBinaryAttributes(ctx->fileName, ctx->lineNum, q, &ctx->table[rowOf(ctx, "IGNORE_DEADLINE")],
                        QUEUE_ATTRIB_IGNORE_DEADLINE, "IGNORE_DEADLINE");
    if (queueValue(ctx, "EXCL_RMTJOB") != nullptr) {
        queueWarn(ctx, "do_Queues", "EXCL_RMTJOB is obsolete. This parameter will be ignored.");
    }
    addBinaryAttributes(ctx->fileName, ctx->lineNum, q,
                        &ctx->table[rowOf(ctx, "ENQUE_INTERACTIVE_AHEAD")],
                        QUEUE_ATTRIB_ENQUE_INTERACTIVE_AHEAD, "ENQUE_INTERACTIVE_AHEAD");
}

void queueInteractive(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* interactive = queueValue(ctx, "INTERACTIVE");
    if (interactive != nullptr) {
        if (strcasecmp(interactive, "n") == 0 || strcasecmp(interactive, "no") == 0) {
            q->qAttrib |= QUEUE_ATTRIB_NO_INTERACTIVE;
        } else if (strcasecmp(interactive, "only") == 0) {
            q->qAttrib |= QUEUE_ATTRIB_ONLY_INTERACTIVE;
        } else if (strcasecmp(interactive, "y") != 0 && strcasecmp(interactive, "yes") != 0) {
            queueWarn(ctx, "do_Queues",
                      "INTERACTIVE value <%s> is not one of 'Y', 'y', 'N', 'n' or 'ONLY'; "
                      "ignored",
                      interactive);
        }
    }
    int number = 0;
    const char* accept = queueNonNqsValue(ctx, "JOB_ACCEPT_INTERVAL");
    if (accept != nullptr) {
        std::string text = accept;
        char unit = text.empty() ? '\0' : text.back();
        if (intStrBetween(accept, -1, INT_MAX, &number)) {
            q->jobAcceptInterval = number;
            q->jobAcceptIntervalUnit = 0;
        } else if (strchr("SsMm", unit) != nullptr && unit != '\0' &&
                   intStrBetween(text.substr(0, text.size() - 1).c_str(), -1, INT_MAX, &number)) {
            q->jobAcceptInterval = number;
            q->jobAcceptIntervalUnit = (unit == 'S' || unit == 's') ? 1 : 2;
        } else {
            queueWarn(ctx, "do_Queues",
                      "Incorrect JOB_ACCEPT_INTERVAL value <%s>. JOB_ACCEPT_INTERVAL must be an "
                      "integer between 0 and %d. Optional interval units are S|s|M|m. Ignored.",
                      accept, 2147483646);
        }
    }
    const char* delay = queueNonNqsValue(ctx, "NEW_JOB_SCHED_DELAY");
    if (delay != nullptr) {
        if (intStrBetween(delay, -1, INT_MAX, &number)) {
            q->newJobSchedDelay = number;
        } else {
            queueWarn(ctx, "do_Queues",
                      "NEW_JOB_SCHED_DELAY value <%s> is not an integer greater than -1; ignored",
                      delay);
        }
    }
}

void queueDescription(queueReadCtx* ctx) {
    const char* text = queueValue(ctx, "DESCRIPTION");
    if (text == nullptr) {
        return;
    }
    size_t length = strlen(text);
    if (length > 5120) {
        queueWarn(ctx, "do_Queues", "Too many characters in DESCRIPTION of the queue; truncated");
        length = 5119;
    }
    ctx->queue->description = strndup(text, length);
    if (ctx->queue->description == nullptr) {
        ctx->abortRead = 1;
    }
}

void queueThresholds(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    int count = ctx->info->loadIndexCount;
    q->numLoadIndices = count;
    q->loadSched = static_cast<float*>(calloc(count > 0 ? count : 1, sizeof(float)));
    q->loadStop = static_cast<float*>(calloc(count > 0 ? count : 1, sizeof(float)));
    if (q->loadSched == nullptr || q->loadStop == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Queues", "calloc",
                  static_cast<int>(count * sizeof(float)));
        ctx->abortRead = 1;
        return;
    }
    int lineNum = ctx->lineNum;
    getThresh(ctx->info, ctx->table, q->loadSched, q->loadStop, ctx->fileName, &lineNum,
              " in section Queue ending");
    if (!queueIsNqs(ctx)) {
        return;
    }
    // The unset marks are what a fresh array holds.
    std::vector<float> fresh(count > 0 ? count : 1);
    std::vector<float> freshStop(fresh.size());
    getThresh(ctx->info, nullptr, fresh.data(), freshStop.data(), ctx->fileName, &lineNum, "");
    bool any = false;
    for (int i = 0; i < count; ++i) {
        any = any || q->loadSched[i] != fresh[i] || q->loadStop[i] != freshStop[i];
    }
    if (any) {
        queueWarn(ctx, "do_Queues", "Thresholds cannot be specified for an NQS queue; ignored");
        for (int i = 0; i < count; ++i) {
            q->loadSched[i] = fresh[i];
            q->loadStop[i] = freshStop[i];
        }
    }
}

void queueDispatchSwitches(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    addBinaryAttributes2(ctx->fileName, ctx->lineNum, q,
                         &ctx->table[rowOf(ctx, "SLA_GUARANTEES_IGNORE")],
                         QUEUE_ATTRIB2_SLA_GUARANTEES_IGNORE, "SLA_GUARANTEES_IGNORE");
    addBinaryAttributes(ctx->fileName, ctx->lineNum, q,
                        &ctx->table[rowOf(ctx, "DISPATCH_BY_QUEUE")],
                        QUEUE_ATTRIB_DISPATCH_BY_QUEUE, "DISPATCH_BY_QUEUE");
    const char* byMem = queueValue(ctx, "JOB_ORDER_BY_MEM");
    if (byMem != nullptr) {
        if (strcasecmp(byMem, "Y") == 0) {
            q->qAttrib2 |= QUEUE_ATTRIB2_JOB_ORDER_BY_MEM;
        } else if (strcasecmp(byMem, "N") != 0) {
            queueWarn(ctx, "do_Queues",
                      "JOB_ORDER_BY_MEM value must be Y|N; setting to the default value");
        }
    }
}

void queueTransferAndPlan(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    addBinaryAttributes2(ctx->fileName, ctx->lineNum, q, &ctx->table[rowOf(ctx, "DATA_TRANSFER")],
                         QUEUE_ATTRIB2_DATA_TRANSFER, "DATA_TRANSFER");
    relaxDispatchOrder(ctx);
    const char* plan = queueValue(ctx, "PLAN");
    if (plan == nullptr) {
        return;
    }
    int delay = -1;
    int maxJobs = -1;
    int reschedTime = INT_MAX;
    int answer = parsePlan(plan, &delay, &maxJobs, &reschedTime);
    if (answer != 1) {
        if (answer < 0) {
            vy_syslog(LOG_WARNING,
                      "%s: File %s in section Queue ending at line %d: PLAN value <%s> is not "
                      "valid. Valid values are y|yes|n|no, delay[n] (minutes), or max_jobs[m], or "
                      "rsched_time[t] where n or t is a positive integer between 0 and %d, and m "
                      "is a positive integer between 1 and %d. Ignoring.",
                      "do_Queues", ctx->fileName, ctx->lineNum, plan, 525600, INT_MAX);
            vyqerrno = 98;
        }
        q->qAttrib2 = (q->qAttrib2 | QUEUE_ATTRIB2_PLAN_OFF) & ~QUEUE_ATTRIB2_PLAN_ON;
        return;
    }
    q->qAttrib2 = (q->qAttrib2 | QUEUE_ATTRIB2_PLAN_ON) & ~QUEUE_ATTRIB2_PLAN_OFF;
    setPlanPair(ctx, "delay", delay) && setPlanPair(ctx, "MAX_PLAN_JOBS", maxJobs) &&
        setPlanPair(ctx, "PLAN_RSCHED_TIME", reschedTime);
}
