// The fair share keywords of a Queue section: POLICIES, FAIRSHARE and the
// user shares, the queue-based fair share keywords and the fair share
// factors.
#include <strings.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/paramsFile.h"
#include "batchlib/conf/queuesFile.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/userGroups.h"
#include "batchlib/conf/userShares.h"
#include "batchlib/conf/shareChecks.h"

namespace {

// Does three jobs: the mark of a factor nobody gave, the upper bound for a parsed one, and the
// parser's failure value. 2^31 is a power of two, so a float holds it exactly and comparing with
// == is reliable.
constexpr float kUnsetFloat = 2147483648.0f;

// A factor of the fair share formula into the cell: false, the cell left
// alone, when the text is no float above -0.001 and below 2^31.
bool factorValue(const char* value, float* factor) {
    // The failure value equals the upper bound, so no accepted number can be mistaken for it. The
    // lower bound sits just under zero so that "0" passes, while "-1" fails.
    float number = strToFloatInRange_(value, kUnsetFloat, -0.001f);
    if (number == kUnsetFloat) {
        return false;
    }
    *factor = number;
    return true;
}

// The cluster-wide factors hold the unset mark until a parameters file
// gives them: only a given one counts.
bool givenFactor(float factor) {
    return factor < kUnsetFloat;
}

// Replaces a text the queue owns. The old text goes first, so value must not point into *cell.
// When memory runs out the cell is left null and abortRead tells the callers to stop.
bool copyText(queueReadCtx* ctx, char** cell, const char* value) {
    free(*cell);
    *cell = strdup(value);
    if (*cell == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "do_Queues", "strdup()");
        ctx->abortRead = 1;
        return false;
    }
    return true;
}

// Turns each blank-separated word into an attribute bit. Bits are only added, so repeated words do
// no harm, and an unknown word costs a warning without dropping the others.
void policies(queueReadCtx* ctx) {
    const char* value = queueNonNqsValue(ctx, "POLICIES");
    if (value == nullptr) {
        return;
    }
    std::string text = value;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = text.find_first_of(" \t", at);
        // For "FAIRSHARE EXCLUSIVE" the first pass has at 0 and end 9, the second at 10 and end
        // npos. The oversized length npos - 10 is cut at the end of the text by substr, and at =
        // npos then makes the next search fail, which ends the loop.
        std::string word = text.substr(at, end - at);
        at = end;
        const char* w = word.c_str();
        if (strcasecmp(w, "FAIRSHARE") == 0) {
            // fairShareText makes the same test, since either keyword can set the fair share bit
            // and neither may do so beside a host partition.
            if (numofHostPartitions > 0) {
                queueWarn(ctx, "do_Queues",
                          "Fairshare policy cannot be specified when a host partition is defined "
                          "in the system; ignoring <%s>",
                          w);
            } else {
                ctx->queue->qAttrib |= QUEUE_ATTRIB_FAIRSHARE;
            }
        } else if (strcasecmp(w, "PREEMPTIVE") == 0) {
            ctx->queue->qAttrib |= QUEUE_ATTRIB_PREEMPTIVE;
        } else if (strcasecmp(w, "PREEMPTABLE") == 0) {
            ctx->queue->qAttrib |= QUEUE_ATTRIB_PREEMPTABLE;
        } else if (strcasecmp(w, "EXCLUSIVE") == 0) {
            ctx->queue->qAttrib |= QUEUE_ATTRIB_EXCLUSIVE;
        } else {
            queueWarn(ctx, "do_Queues", "POLICIES value <%s> unrecognizable; ignored", w);
        }
    }
}

// FAIRSHARE: the share text from USER_SHARES on with its outer brackets
// gone (the caller's), or null when the keyword was refused or absent.
char* fairShareText(queueReadCtx* ctx) {
    // Null does not mean that the queue has no fair share: POLICIES may have set the bit already,
    // so the caller tests the bit and not this result. The checks run before anything is stored,
    // so a refused keyword leaves the queue untouched.
    const char* value = queueValue(ctx, "FAIRSHARE");
    if (value == nullptr) {
        return nullptr;
    }
    if (queueIsNqs(ctx)) {
        queueWarn(ctx, "do_Queues", "FAIRSHARE cannot be specified for an NQS queue; ignored");
        return nullptr;
    }
    const char* shares = strstr(value, "USER_SHARES");
    if (shares == nullptr) {
        queueWarn(ctx, "do_Queues",
                  "No USER_SHARES defined in FAIRSHARE parameter; ignoring FAIRSHARE");
        return nullptr;
    }
    // Only white space may stand before USER_SHARES: " USER_SHARES[[u1, 5]]" passes, "x
    // USER_SHARES[[u1, 5]]" is refused.
    for (const char* c = value; c < shares; ++c) {
        if (!isspace(static_cast<unsigned char>(*c))) {
            queueWarn(ctx, "do_Queues",
                      "USER_SHARES must follow the equal sign after keyword FAIRSHARE; ignoring "
                      "<%s>",
                      value);
            return nullptr;
        }
    }
    if (numofHostPartitions > 0) {
        queueWarn(ctx, "do_Queues",
                  "Fairshare policy cannot be specified when a host partition is defined in the "
                  "system; ignoring <%s>",
                  value);
        return nullptr;
    }
    int code = 0;
    // The verdict is read from code alone. Only 1 accepts the text; a code left at 0 falls to the
    // default case and is refused as well.
    LiC_checkQueueFairShare(shares, nullptr, &code);
    const char* reason = nullptr;
    switch (code) {
        case 1:
            break;
        case -1:
            reason =
                "<%s> in FAIRSHARE parameter doesn't have '[' at beginning; ignoring FAIRSHARE";
            break;
        case -2:
            reason = "<%s> in FAIRSHARE parameter syntax error; ignoring FAIRSHARE";
            break;
        case -3:
            reason =
                "<%s> in FAIRSHARE parameter user share must in square brackets; ignoring "
                "FAIRSHARE";
            break;
        default:
            reason =
                "<%s> in FAIRSHARE parameter doesn't have the correct pairs of square brackets; "
                "ignoring FAIRSHARE";
            break;
    }
    if (reason != nullptr) {
        // The chosen reason is itself the format string, so each one must hold exactly one %s,
        // filled by shares.
        queueWarn(ctx, "do_Queues", reason, shares);
        return nullptr;
    }
    // stripSquareBrackets works through the pointer's address, so it gets a copy of its own and
    // the value read from the section stays intact.
    char* text = strdup(shares);
    if (text == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "do_Queues", "strdup()");
        ctx->abortRead = 1;
        return nullptr;
    }
    // Set only once the copy exists, so a failed strdup does not leave the bit on from here.
    ctx->queue->qAttrib |= QUEUE_ATTRIB_FAIRSHARE;
    stripSquareBrackets(&text);
    return text;
}

// The queue's share list as "[name, share] ..." from the share text.
void userShares(queueReadCtx* ctx, const char* text) {
    queueInfoEnt* q = ctx->queue;
    // The text is null when POLICIES asks for fair share and neither FAIRSHARE nor USER_SHARES
    // supplies shares; %s needs a real string, hence the empty one.
    vy_syslog(LOG_DEBUG, "%s: parsing Fairshare String: %s", ctx->fileName,
              text != nullptr ? text : "");
    // A global that is tested after the parse. Clearing it first keeps an earlier queue's result
    // from marking this one.
    defaultShareAcct = 0;
    char** names = nullptr;
    int* shares = nullptr;
    // The parser gets a copy of the line number, so whatever it does to it leaves the reader's own
    // position alone.
    int lineNum = ctx->lineNum;
    int count = vyq_parseShares(text, ctx->fileName, &lineNum, &names, &shares,
                                " in section Queue ending", nullptr, ctx->options);
    // Only this error ends the whole reading. Any other negative count falls through to the count
    // <= 0 branch, which costs just this queue its fair share.
    if (count < 0 && vyqerrno == 55) {
        ctx->abortRead = 1;
        return;
    }
    if (defaultShareAcct) {
        q->shareFlags |= 0x40;
    }
    // INT_MAX is a signal and not a number of entries, so it has to be caught before the loop
    // below would index names and shares with it.
    if (count == INT_MAX) {
        copyText(ctx, &q->userShares, "[default, 10]");
        return;
    }
    if (count <= 0) {
        queueWarn(ctx, "do_Queues", "no valid USER_SHARES defined; ignoring FAIRSHARE");
        // Takes back the bit that POLICIES or FAIRSHARE set, so that the queue is not left marked
        // for fair share without a share list.
        q->qAttrib &= ~QUEUE_ATTRIB_FAIRSHARE;
        return;
    }
    std::string list;
    for (int i = 0; i < count; ++i) {
        // Names u1 and u2 with shares 5 and 3 give "[u1, 5] [u2, 3] ", the trailing blank
        // included. Each name is freed as soon as it is copied, the two arrays after the loop.
        list += "[" + std::string(names[i]) + ", " + std::to_string(shares[i]) + "] ";
        free(names[i]);
    }
    free(names);
    free(shares);
    if (copyText(ctx, &q->userShares, list.c_str())) {
        vy_syslog(LOG_DEBUG, "%s: queue.userShares = %s", ctx->fileName, q->userShares);
    }
}

// An absent keyword leaves the cell as it was; a bad value overwrites it with -1, the "not given"
// mark of the share factors, so an earlier value does not survive.
void factorKeyword(queueReadCtx* ctx, const char* key, float* cell) {
    const char* value = queueValue(ctx, key);
    if (value != nullptr && !factorValue(value, cell)) {
        queueWarn(ctx, "do_Queues", "%s <%s> is not a positive number; Parameter ignored.", key,
                  value);
        *cell = -1.0f;
    }
}

// The answer is stored before it is checked, so after a bad value the cell keeps the negative
// result of queueYesNo. An absent keyword leaves the cell alone.
void yesNoKeyword(queueReadCtx* ctx, const char* key, int* cell) {
    const char* value = queueValue(ctx, key);
    if (value == nullptr) {
        return;
    }
    *cell = queueYesNo(value);
    if (*cell < 0) {
        queueWarn(ctx, "do_Queues",
                  "%s <%s> is not one of the valid values y|Y|n|N; Parameter ignored.", key, value);
    }
}

}  // namespace

// POLICIES and FAIRSHARE must both be read before the shares, since either can set the bit that
// decides whether shares are parsed at all.
void queueFairSharePolicies(queueReadCtx* ctx) {
    policies(ctx);
    char* fairShare = fairShareText(ctx);
    // Nothing needs freeing here: fairShareText returns null whenever it sets abortRead.
    if (ctx->abortRead) {
        return;
    }
    const char* userSharesValue = queueValue(ctx, "USER_SHARES");
    if (ctx->queue->qAttrib & QUEUE_ATTRIB_FAIRSHARE) {
        // Shares inside FAIRSHARE win over a separate USER_SHARES. The latter serves when POLICIES
        // set the bit and FAIRSHARE gave no usable text.
        userShares(ctx, fairShare != nullptr ? fairShare : userSharesValue);
    } else if (userSharesValue != nullptr) {
        queueWarn(ctx, "do_Queues", "Fairshare policy is not defined; ignoring <%s>",
                  userSharesValue);
    }
    free(fairShare);
}

// QUEUE_GROUP outranks FAIRSHARE_QUEUES. The APS test reads a bit of qAttrib that is not set here,
// so that bit must be settled before this call.
void queueFairShareGroups(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* group = queueValue(ctx, "QUEUE_GROUP");
    if (group != nullptr && queueIsNqs(ctx)) {
        queueWarn(ctx, "do_Queues", "QUEUE_GROUP cannot be specified for an NQS queue. Ignored");
        // From here on a refused group counts as not given, so it neither reaches the queue nor
        // overrides FAIRSHARE_QUEUES.
        group = nullptr;
    }
    if (group != nullptr && !copyText(ctx, &q->queueGroup, group)) {
        return;
    }
    const char* queues = queueNonNqsValue(ctx, "FAIRSHARE_QUEUES");
    if (queues == nullptr) {
        return;
    }
    if (group != nullptr) {
        queueWarn(ctx, "do_Queues", "Parameter QUEUE_GROUP is defined. FAIRSHARE_QUEUES ignored");
        // With both keywords given, fairshareQueues receives the group's text and the list from
        // FAIRSHARE_QUEUES is dropped. Without FAIRSHARE_QUEUES the field is not touched.
        copyText(ctx, &q->fairshareQueues, group);
    } else if (q->qAttrib & QUEUE_ATTRIB_APS) {
        queueWarn(ctx, "do_Queues",
                  "Parameter FAIRSHARE_QUEUES cannot be used for an APS queue. Use QUEUE_GROUP "
                  "instead.  FAIRSHARE_QUEUES ignored");
    } else {
        copyText(ctx, &q->fairshareQueues, queues);
    }
}

void queueSlotShares(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* order = queueValue(ctx, "DISPATCH_ORDER");
    if (order != nullptr) {
        if (strcasecmp(order, "queue") == 0) {
            q->qAttrib |= QUEUE_ATTRIB_FS_DISPATCH_ORDER_QUEUE;
            vy_syslog(LOG_DEBUG, "%s: queue %s defines Q_ATTRIB_FS_DISPATCH_ORDER_QUEUE 0x%x",
                      "do_Queues", q->queue, QUEUE_ATTRIB_FS_DISPATCH_ORDER_QUEUE);
        } else {
            queueWarn(ctx, "do_Queues", "<%s> is not supported for DISPATCH_ORDER; ignored", order);
        }
    }
    const char* share = queueValue(ctx, "SLOT_SHARE");
    if (share != nullptr) {
        int number = 0;
        // The bounds themselves are excluded, as with MAX_SLOTS_IN_POOL, where -1 and INT_MAX
        // stand for 0 to INT_MAX - 1. So 1 to 100 is accepted here.
        if (intStrBetween(share, 0, 101, &number)) {
            q->slotShare = number;
        } else {
            // A bad share resets the field, whereas a bad MAX_SLOTS_IN_POOL leaves its field as it
            // was.
            q->slotShare = 0;
            queueWarn(ctx, "do_Queues", "%s: invalid value %s for SLOT_SHARE ignored", q->queue,
                      share);
        }
    }
    const char* pool = queueValue(ctx, "SLOT_POOL");
    if (pool != nullptr) {
        copyText(ctx, &q->slotPool, pool);
    }
}

void queuePoolSettings(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* slots = queueValue(ctx, "MAX_SLOTS_IN_POOL");
    int number = 0;
    if (slots != nullptr) {
        if (intStrBetween(slots, -1, INT_MAX, &number)) {
            q->maxSlotsInPool = number;
        } else {
            queueWarn(ctx, "do_Queues",
                      "MAX_SLOTS_IN_POOL must be a positive integer between 0 and %d. Parameter "
                      "ignored.",
                      INT_MAX - 1);
        }
    }
    // Not done through yesNoKeyword, which would store a negative number for a bad value; here the
    // field keeps what it had.
    const char* priority = queueValue(ctx, "USE_PRIORITY_IN_POOL");
    if (priority != nullptr) {
        if (strcasecmp(priority, "y") == 0) {
            q->usePriorityInPool = 1;
        } else if (strcasecmp(priority, "n") == 0) {
            q->usePriorityInPool = 0;
        } else {
            queueWarn(ctx, "do_Queues",
                      " USE_PRIORITY_IN_POOL value <%s> is not one of valid values y|Y|n|N. "
                      "Parameter ignored.",
                      priority);
        }
    }
}

// FWD_JOB_FACTOR has to be settled before FAIRSHARE_ADJUSTMENT_FACTOR is read, because a
// forwarding factor fills that field and shuts the keyword out.
void queueFairShareFactors(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    factorKeyword(ctx, "RUN_TIME_FACTOR", &q->runTimeFactor);
    factorKeyword(ctx, "CPU_TIME_FACTOR", &q->cpuTimeFactor);
    factorKeyword(ctx, "RUN_JOB_FACTOR", &q->runJobFactor);
    factorKeyword(ctx, "COMMITTED_RUN_TIME_FACTOR", &q->committedRunTimeFactor);

    // fwdJobFactor starts at the cluster-wide factor (do_Queues).
    const char* fwd = queueValue(ctx, "FWD_JOB_FACTOR");
    if (fwd != nullptr && !factorValue(fwd, &q->fwdJobFactor)) {
        queueWarn(ctx, "do_Queues",
                  "FWD_JOB_FACTOR <%s> is not a positive number; Parameter ignored.", fwd);
        // Zero and not the usual -1: the bad value also discards the cluster-wide factor, and 0
        // fails both tests below, so FAIRSHARE_ADJUSTMENT_FACTOR stays usable.
        q->fwdJobFactor = 0.0f;
    }
    // The forwarded-job factor takes the adjustment factor's place; the
    // unset mark is no factor.
    bool forwarding = givenFactor(q->fwdJobFactor) && q->fwdJobFactor > 0.001f;
    if (forwarding) {
        q->fairshareAdjustmentFactor = q->fwdJobFactor;
        // Only logs the clash; the cluster-wide factor itself is not changed, as other queues may
        // still use it.
        if (givenFactor(ParamadjustFactor) && ParamadjustFactor > 0.0f) {
            vy_syslog(LOG_ERR,
                      "FAIRSHARE_ADJUSTMENT_FACTOR  is not compatiable with FWD_JOB_FACTOR; "
                      "Parameter ignored.");
        }
    }
    const char* adjust = queueValue(ctx, "FAIRSHARE_ADJUSTMENT_FACTOR");
    if (adjust != nullptr) {
        // With FWD_JOB_FACTOR 2.5 the adjustment factor is already 2.5, and a
        // FAIRSHARE_ADJUSTMENT_FACTOR of 1 is refused, so 2.5 stays.
        if (givenFactor(q->fwdJobFactor) && q->fwdJobFactor > 0.0f) {
            queueWarn(ctx, "do_Queues",
                      "FAIRSHARE_ADJUSTMENT_FACTOR <%s> is not compatiable with FWD_JOB_FACTOR; "
                      "Parameter ignored.",
                      adjust);
        } else {
            factorKeyword(ctx, "FAIRSHARE_ADJUSTMENT_FACTOR", &q->fairshareAdjustmentFactor);
        }
    }

    const char* hours = queueValue(ctx, "HIST_HOURS");
    if (hours != nullptr) {
        float number = 0.0f;
        // Parsed into a local first, so a fraction never reaches the queue: 5 passes, 2.5 has
        // floor 2 and is refused. The floor test also stops the slightly negative numbers
        // factorValue lets through, as -0.0005 has floor -1.
        if (factorValue(hours, &number) && std::floor(number) == number) {
            q->histHours = number;
        } else {
            q->histHours = -1.0f;
            queueWarn(ctx, "do_Queues",
                      "HIST_HOURS <%s> is not a non-negative integer; Parameter ignored.", hours);
        }
    }
    yesNoKeyword(ctx, "ENABLE_HIST_RUN_TIME", &q->enableHistRunTime);
    yesNoKeyword(ctx, "RUN_TIME_DECAY", &q->runTimeDecay);
    factorKeyword(ctx, "FWD_PEND_JOB_FACTOR", &q->fwdPendJobFactor);
}
