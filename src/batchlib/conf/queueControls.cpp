// The job control keywords of a Queue section: commands, actions, warning
// action, exit values, checkpointing, rerun, migration and retries. Commands
// and actions are kept as text: the reader never runs them.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/conf/exitValueChecks.h"
#include "batchlib/conf/queuesFile.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/sigActions.h"

namespace {

// The text into the cell when shorter than the limit; else the warning.
void boundedText(queueReadCtx* ctx, const char* value, size_t limit, char** cell,
                 const char* tooLong) {
    // A keyword left out keeps the cell as initQueueInfoEnt made it, which is null.
    if (value == nullptr) {
        return;
    }
    // The limit is exclusive: with 4095, a text of 4094 characters is the longest one stored.
    if (strlen(value) >= limit) {
        // tooLong is a format that takes two strings, the queue's name and then the refused value.
        queueWarn(ctx, "do_Queues", tooLong, ctx->queue->queue, value);
        return;
    }
    *cell = strdup(value);
    // Joined with the earlier value, so a later copy that succeeds does not erase an abort raised
    // by a previous one.
    ctx->abortRead = ctx->abortRead || *cell == nullptr;
}

// Reads one retry limit into its cell. A refused value becomes INT_MAX, the same number
// initQueueInfoEnt uses for unset, so afterwards the two cannot be told apart.
void retryCount(queueReadCtx* ctx, const char* key, int* cell) {
    const char* value = queueValue(ctx, key);
    if (value == nullptr) {
        return;
    }
    int number = 0;
    if (intStrBetween(value, 0, INT_MAX, &number)) {
        *cell = number;
    } else {
        queueWarn(ctx, "do_Queues", "%s must be an integer greater than 0 and less than %d", key,
                  INT_MAX);
        *cell = INT_MAX;
    }
}

}  // namespace

// Splits CHKPNT into a directory and an optional period in minutes. For "/ckpt 30" dir is "/ckpt",
// rest is " 30", period is "30" and the record gets 1800 seconds. Words after the second are
// dropped without a message.
void queueCheckpointAndRerun(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* chkpnt = queueNonNqsValue(ctx, "CHKPNT");
    if (chkpnt != nullptr) {
        std::string text = chkpnt;
        size_t start = text.find_first_not_of(" \t");
        size_t end = text.find_first_of(" \t", start);
        // When no blank follows the directory, end is npos; the difference is then still larger
        // than the rest of the text, and substr stops at its end.
        std::string dir = text.substr(start, end - start);
        std::string rest = end == std::string::npos ? "" : text.substr(end);
        size_t restAt = rest.find_first_not_of(" \t");
        std::string period = restAt == std::string::npos ? "" : rest.substr(restAt);
        period = period.substr(0, period.find_first_of(" \t"));
        // Stays 0 when no period is given, so the stored checkpointPeriod is 0 and differs from
        // the -1 of a queue without CHKPNT.
        int minutes = 0;
        // An overlong directory costs just this keyword: the queue stays without the checkpoint
        // attribute, and the keywords below are still read.
        if (dir.size() > 4000) {
            // Tested as an else branch, so the period of an overlong directory is not looked at.
            // The upper bound keeps the seconds within an int: 35791394 minutes are 2147483640
            // seconds.
            queueWarn(ctx, "do_Queues", "CHKPNT of the queue <%s> is too long <%s>; ignoring",
                      q->queue, dir.c_str());
        } else if (!period.empty() && (!intStrBetween(period.c_str(), -1, 35791395, &minutes))) {
            queueWarn(ctx, "do_Queues",
                      "options for CHKPNT of the queue <%s> is invalid ; ignoring", q->queue);
            vy_syslog(LOG_ERR, "%s: invalid checkpoint period", "do_Queues");
            // A bad period is treated more strictly than a long directory: the queue is marked to
            // be dropped, and the return skips RERUNNABLE and USE_PAM_CREDS.
            ctx->dropQueue = 1;
            return;
        } else {
            q->checkpointDir = strdup(dir.c_str());
            if (q->checkpointDir == nullptr) {
                ctx->abortRead = 1;
                return;
            }
            // Set after the copy has succeeded, so the attribute goes together with a non-null
            // checkpointDir.
            q->qAttrib |= QUEUE_ATTRIB_CHKPNT;
            q->checkpointPeriod = minutes * 60;
        }
    }
    const char* rerun = queueNonNqsValue(ctx, "RERUNNABLE");
    if (rerun != nullptr) {
        int answer = queueYesNo(rerun);
        if (answer == 1) {
            q->qAttrib |= QUEUE_ATTRIB_RERUNNABLE;
        } else {
            // Clears the bit both for a plain no and for an unreadable answer; the warning below
            // is what separates them.
            q->qAttrib &= ~QUEUE_ATTRIB_RERUNNABLE;
            if (answer < 0) {
                queueWarn(ctx, "do_Queues",
                          "options for RERUNNABLE of the queue <%s> is not y|yes|n|no; ignoring",
                          q->queue);
            }
        }
    }
    const char* pam = queueValue(ctx, "USE_PAM_CREDS");
    if (pam != nullptr) {
        // Stored before it is checked, so a refused answer leaves a negative number in the field.
        // The unset value from initQueueInfoEnt is negative too, and 0 keeps its meaning of a
        // given no.
        q->usePamCreds = queueYesNo(pam);
        if (q->usePamCreds < 0) {
            queueWarn(ctx, "do_Queues",
                      "options for USE_PAM_CREDS of the queue <%s> is not y|yes|n|no; ignoring",
                      q->queue);
        }
    }
}

void queueWarningAction(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* action = queueValue(ctx, "JOB_WARNING_ACTION");
    if (action != nullptr) {
        // Leading blanks are stepped over because the comparison with CHKPNT is exact.
        while (*action == ' ' || *action == '\t') {
            ++action;
        }
        if (strcmp(action, "CHKPNT") == 0 || sigNameToNum_(action) > 0) {
            // freeQueueInfoEnt frees warningAction, so the mapped name has to be heap memory that
            // belongs to the record.
            q->warningAction = mapChkpntSignalName(action);
            ctx->abortRead = q->warningAction == nullptr;
        } else {
            vy_syslog(LOG_ERR,
                      "%s: File %s in section Queue at line %d: Value <%s> of %s is an invalid "
                      "signal; ignored.",
                      "parseWarnActCmd", ctx->fileName, ctx->lineNum, action, "JOB_WARN_ACTION");
            vyqerrno = 98;
        }
    }
    const char* period = queueValue(ctx, "JOB_ACTION_WARNING_TIME");
    if (period != nullptr) {
        int seconds = parseTimeToSeconds(period);
        // A negative result means the text could not be converted; the record then keeps the -1 it
        // was initialised with.
        if (seconds < 0) {
            vy_syslog(LOG_ERR,
                      "%s: File %s in section Queue at line %d: Value <%s> of %s can't be "
                      "converted to a positive integer between 1 and %d; ignored.",
                      "parseWarnPeriod", ctx->fileName, ctx->lineNum, period,
                      "JOB_WARN_TIME_PERIOD", 35791394);
            vyqerrno = 98;
        } else {
            q->warningTimePeriod = seconds;
        }
    }
}

void queueMigration(queueReadCtx* ctx) {
    const char* mig = queueNonNqsValue(ctx, "MIG");
    int number = 0;
    // The lower bound of -1 lets 0 through, so MIG can be given as 0. A refused value leaves
    // migThreshold untouched, which is INT_MAX after initQueueInfoEnt.
    if (mig != nullptr && intStrBetween(mig, -1, 35791394, &number)) {
        ctx->queue->migThreshold = number;
    } else if (mig != nullptr) {
        queueWarn(ctx, "do_Queues", "Invalid value <%s> for MIG; no MIG threshold is assumed", mig);
    }
}

// Copies the four command texts, each limited separately, so one that is too long does not stop
// the next from being taken. The exit values go through their own checker afterwards.
void queueCommands(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    boundedText(ctx, queueNonNqsValue(ctx, "PRE_EXEC"), 4095, &q->preExecCommand,
                "PRE_EXEC of the queue <%s> is too long <%s>; ignoring");
    boundedText(ctx, queueNonNqsValue(ctx, "POST_EXEC"), 4095, &q->postExecCommand,
                "POST_EXEC of the queue <%s> is too long <%s>; ignoring");
    boundedText(ctx, queueNonNqsValue(ctx, "HOST_PRE_EXEC"), 4095, &q->hostPreExecCommand,
                "HOST_PRE_EXEC of the queue <%s> is too long <%s>; ignoring");
    boundedText(ctx, queueNonNqsValue(ctx, "HOST_POST_EXEC"), 4095, &q->hostPostExecCommand,
                "HOST_POST_EXEC of the queue <%s> is too long <%s>; ignoring");
    const char* requeue = queueNonNqsValue(ctx, "REQUEUE_EXIT_VALUES");
    if (requeue != nullptr) {
        if (strlen(requeue) >= 512) {
            queueWarn(ctx, "do_Queues",
                      "REQUEUE_EXIT_VALUES  of the queue <%s> is too long <%s>; ignoring", q->queue,
                      requeue);
        } else {
            // The call below reports the failure that must stop the read through vyqerrno 55, not
            // through a result tested here. A 55 left from earlier work would look like that
            // failure and is cleared first, while another value, such as the 98 of an earlier
            // warning, is kept.
            vyqerrno = vyqerrno == 55 ? 0 : vyqerrno;
            checkRequeueExitValues(q, requeue, ctx->fileName, ctx->lineNum);
            ctx->abortRead = ctx->abortRead || vyqerrno == 55;
        }
    }
}

void queueJobStarterAndControls(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* starter = queueValue(ctx, "JOB_STARTER");
    if (starter != nullptr) {
        q->jobStarter = strdup(starter);
        ctx->abortRead = q->jobStarter == nullptr;
    }
    // The parsers take the line number by pointer. They get a local copy, so ctx->lineNum, which
    // later messages print, cannot be changed by them.
    int lineNum = ctx->lineNum;
    const char* controls = queueNonNqsValue(ctx, "JOB_CONTROLS");
    if (controls != nullptr &&
        parseSigActCmd(q, controls, ctx->fileName, &lineNum, "in section Queue ending") < 0) {
        vyqerrno = 98;
        // Controls that cannot be parsed mark the whole queue to be dropped, and TERMINATE_WHEN is
        // then not read.
        ctx->dropQueue = 1;
        return;
    }
    const char* when = queueNonNqsValue(ctx, "TERMINATE_WHEN");
    if (when != nullptr &&
        parseTerminateWhen(q, when, ctx->fileName, &lineNum, "in section Queue ending") < 0) {
        ctx->dropQueue = 1;
    }
}

void queueRetries(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    // This keyword and the next one share a cell, so their order decides: with MAX_PREEXEC_RETRY 3
    // and REMOTE_MAX_PREEXEC_RETRY 5 the record ends with 5.
    retryCount(ctx, "MAX_PREEXEC_RETRY", &q->maxPreexecRetry);
    retryCount(ctx, "REMOTE_MAX_PREEXEC_RETRY", &q->maxPreexecRetry);
    retryCount(ctx, "LOCAL_MAX_PREEXEC_RETRY", &q->localMaxPreexecRetry);
    retryCount(ctx, "MAX_JOB_REQUEUE", &q->maxRequeues);
    const char* action = queueValue(ctx, "LOCAL_MAX_PREEXEC_RETRY_ACTION");
    if (action == nullptr) {
        return;
    }
    // EXIT is stored as 1 and SUSPEND as 0, in whatever case they are written. An unsupported word
    // is stored as -1, which equals the unset value, so it acts like a missing keyword apart from
    // the warning.
    if (strcasecmp(action, "EXIT") == 0) {
        q->localPreexecRetryAction = 1;
    } else if (strcasecmp(action, "SUSPEND") == 0) {
        q->localPreexecRetryAction = 0;
    } else {
        q->localPreexecRetryAction = -1;
        queueWarn(ctx, "do_Queues",
                  "<%s> action is not supported for LOCAL_MAX_PREEXEC_RETRY_ACTION; Ignoring...",
                  action);
    }
}

void queueSuccessExitValues(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* value = queueValue(ctx, "SUCCESS_EXIT_VALUES");
    if (value == nullptr) {
        return;
    }
    // The limit is exclusive, so 511 characters still pass.
    if (strlen(value) >= 512) {
        queueWarn(ctx, "do_Queues",
                  "SUCCESS_EXIT_VALUES for the queue <%s> is too long <%s>. Ignoring", q->queue,
                  value);
        return;
    }
    // The read is aborted when the checker fails and vyqerrno is 55. Another failure leaves the
    // queue in place.
    if (successEValueCheck(&q->successEValues, value, ctx->fileName, q->queue, ctx->lineNum, 0) <
            0 &&
        vyqerrno == 55) {
        ctx->abortRead = 1;
    }
}

void queueExclusive(queueReadCtx* ctx) {
    const char* value = queueValue(ctx, "EXCLUSIVE");
    if (value != nullptr) {
        // Its own warnings tell what was refused; the queue stays.
        checkCU_exclusive(ctx->fileName, ctx->lineNum, ctx->queue, value, QUEUE_ATTRIB_EXCLUSIVE,
                          "EXCLUSIVE");
    }
}
