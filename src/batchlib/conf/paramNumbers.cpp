// The numeric keywords of the parameters file: integer limits, intervals and
// counts, and the factors of the fair-share and priority formulas.
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/settings.h"
#include "batchlib/conf/paramRules.h"
#include "batchlib/conf/paramsFile.h"
#include "batchlib/xdr/nameLists.h"

float ParamadjustFactor = 2147483648.0f;
float ParamfwdJobFactor = 2147483648.0f;
int cleanTimeoutJobWait4PDone = 0;

namespace {

#define PFX "%s: File %s in section Parameters ending at line %d: "
#define N1 PFX "Value <%s> of %s is not a positive integer between %d and %d; ignored"
#define N2 PFX "Value <%s> of %s is not a positive integer between 1 and %d; ignored"
#define N3 PFX "Value <%s> of %s is not an integer between 0 and %d; ignored"
#define N4 PFX "Value <%s> of <%s> must be a positive integer between 1 and %d. Ignored."
#define N5 PFX "Value <%s> of <%s> must be a positive integer between 0 and %d. Ignored."
#define N6 PFX "Value <%s> of %s is not a positive number; ignored"
#define TESKER_TEXT " must be an integer greater than or equal to 0 and less than %d"

constexpr int kMax = 2147483646;
constexpr size_t kNoField = SIZE_MAX;

int& intField(ParamCtx* ctx, size_t offset) {
    return *reinterpret_cast<int*>(reinterpret_cast<char*>(ctx->param) + offset);
}

float& floatField(ParamCtx* ctx, size_t offset) {
    return *reinterpret_cast<float*>(reinterpret_cast<char*>(ctx->param) + offset);
}

#define F(member) offsetof(parameterInfo, member)

// Integer keywords of the common rule: positive, or non-negative, the lower
// bound the message shows, and where the value goes.
struct SharedInt {
    const char* key;
    size_t offset;
    bool nonNegative;
    int shownLow;
};

const SharedInt kSharedInts[] = {
    {"VQM_SLEEP_TIME", F(vqmSleepTime), false, 1},
    {"CLEAN_PERIOD", F(cleanPeriod), false, 1},
    {"MAX_RETRY", F(maxRetry), false, 1},
    {"VQH_SLEEP_TIME", F(vqhSleepTime), false, 1},
    {"MAX_JOB_NUM", F(maxJobNum), false, 1},
    {"RETRY_INTERVAL", F(retryInterval), false, 1},
    {"MAX_VQH_FAIL", F(maxVqhFail), false, 1},
    {"PREEM_PERIOD", F(preemPeriod), false, 1},
    {"NQS_QUEUES_FLAGS", F(nqsQueuesFlags), false, 1},
    {"NQS_REQUESTS_FLAGS", F(nqsRequestsFlags), false, 1},
    {"MAX_PREEXEC_RETRY", F(maxPreexecRetry), false, 1},
    {"VYQ_ENABLE_PJS", kNoField, false, 1},
    {"EEVENT_CHK_INTVL", F(eeventChkIntvl), false, 1},
    {"RUSAGE_UPDATE_RATE", F(rusageUpdateRate), false, 1},
    {"RUSAGE_UPDATE_PERCENT", F(rusageUpdatePercent), false, 1},
    {"COND_CHECK_TIME", F(condCheckTime), false, 1},
    {"MAX_VQH_CONNS", F(maxVqhConns), false, 1},
    {"EVENT_WATCH_TIME", F(eventWatchTime), false, 1},
    {"MAX_SCHED_STAY", F(maxSchedStay), false, 1},
    {"FRESH_PERIOD", F(freshPeriod), false, 1},
    {"RSCHED_INTERVAL", F(rschedInterval), false, 1},
    {"FY_START", F(fyStart), false, 1},
    {"MAX_JOB_ARRAY_SIZE", F(maxJobArraySize), false, 1},
    {"EXCEPT_REPLAY_PERIOD", F(exceptReplayPeriod), false, 1},
    {"JOB_TERMINATE_INTERVAL", F(jobTerminateInterval), false, 1},
    {"JOB_RUN_TIMES", F(jobRunTimes), false, 1},
    {"DB_DEFAULT_INTVAL", F(dbDefaultIntval), false, 1},
    {"DB_HJOB_COUNT_INTVAL", F(dbHjobCountIntval), false, 1},
    {"DB_QJOB_COUNT_INTVAL", F(dbQjobCountIntval), false, 1},
    {"DB_UJOB_COUNT_INTVAL", F(dbUjobCountIntval), false, 1},
    {"DB_JOB_RES_USAGE_INTVAL", F(dbJobResUsageIntval), false, 1},
    {"DB_LOAD_INTVAL", F(dbLoadIntval), false, 1},
    {"DB_JOB_INFO_INTVAL", F(dbJobInfoIntval), false, 1},
    {"JOB_DEP_LAST_SUB", F(jobDepLastSub), true, 1},
    {"JOB_SYN_JGRP", F(jobSynJgrp), false, 1},
    {"MAX_USER_PRIORITY", F(maxUserPriority), false, 1},
    {"MAX_JOB_MSG_NUM", F(maxJobMsgNum), true, 0},
    {"MAX_JOB_ATTA_SIZE", F(maxJobAttaSize), true, 1},
    {"PYD_RUSAGE_UPDATE_INTERVAL", F(pydRusageUpdateInterval), false, 1},
    {"PRE_EXEC_DELAY", F(preExecDelay), false, 1},
    {"PYD_RECLAIM_DELAY", F(pydReclaimDelay), false, 1},
    {"CHUNK_JOB_DURATION", F(chunkJobDuration), false, 1},
    {"MAX_JOB_NAME_DEP", F(maxJobNameDep), false, 1},
    {"REMOTE_MAX_PREEXEC_RETRY", F(maxPreexecRetry), false, 1},
    {"LOCAL_MAX_PREEXEC_RETRY", F(localMaxPreexecRetry), false, 1},
    {"CLEAN_PERIOD_DONE", F(cleanPeriodDone), false, 1},
};

// What follows the prefix's three places in an own rule's message: V the
// value, K the keyword, d the numbers of the row.
enum Shape { kSilent, kV, kVd, kVK, kVKd, kVKdd, kVKddd, kVKK };

// An integer keyword with a rule of its own: the accepted range, the message
// of a refused value and what the field then holds.
struct OwnInt {
    const char* key;
    size_t offset;
    int low;
    int high;
    int level;
    const char* format;
    Shape shape;
    int d1, d2, d3;
    bool keep;      // a refused value leaves the field as it is
    int fallback;   // else the field takes this
    bool wholeInt;  // any whole integer from low up, without the upper bound
};

const OwnInt kOwnInts[] = {
    {"PG_SUSP_IT", F(pgSuspIt), 0, kMax, LOG_ERR, N3, kVKd, kMax, 0, 0, true, 0, false},
    {"SHARED_RESOURCE_UPDATE_FACTOR", F(sharedResourceUpdateFactor), 1, kMax, LOG_ERR, N2, kVKd,
     kMax, 0, 0, false, INT_MAX, false},
    {"EVENT_UPDATE_INTERVAL", F(eventUpdateInterval), 2, kMax, LOG_ERR, nullptr, kSilent, 0, 0, 0,
     false, -1, false},
    {"MAX_ACCT_ARCHIVE_FILE", F(maxAcctArchiveFile), 1, kMax, LOG_ERR, N2, kVKd, kMax, 0, 0, false,
     -1, false},
    {"ACCT_ARCHIVE_SIZE", F(acctArchiveSize), 1, kMax, LOG_ERR, N2, kVKd, kMax, 0, 0, false, -1,
     false},
    {"ACCT_ARCHIVE_AGE", F(acctArchiveAge), 1, kMax, LOG_ERR, N2, kVKd, kMax, 0, 0, false, -1,
     false},
    {"PREEMPTION_WAIT_TIME", F(preemptionWaitTime), 300, kMax, LOG_ERR,
     PFX "Value <%s> of %s is not a positive integer between %d and %d; use the default value %d ",
     kVKddd, 300, kMax, 300, false, 300, false},
    {"JOB_EXIT_RATE_DURATION", F(jobExitRateDuration), 0, kMax, LOG_ERR, N3, kVKd, kMax, 0, 0, true,
     0, false},
    {"EADMIN_TRIGGER_DURATION", F(eadminTriggerDuration), 0, kMax, LOG_ERR, N3, kVKd, kMax, 0, 0,
     true, 0, false},
    {"MAX_JOBINFO_QUERY_PERIOD", F(maxJobinfoQueryPeriod), 1, kMax, LOG_ERR, N2, kVKd, kMax, 0, 0,
     false, INT_MAX, false},
    {"SUB_TRY_INTERVAL", F(subTryInterval), 1, kMax, LOG_ERR, N2, kVKd, kMax, 0, 0, false, 60,
     false},
    {"MAX_PEND_JOBS", F(maxPendJobs), 1, kMax, LOG_ERR, N2, kVKd, kMax, 0, 0, false, INT_MAX,
     false},
    {"MAX_CONCURRENT_JOB_QUERY", F(maxConcurrentJobQuery), 1, 1000, LOG_ERR, N1, kVKdd, 1, 1000, 0,
     false, INT_MAX, false},
    {"MIN_SWITCH_PERIOD", F(minSwitchPeriod), 1, kMax, LOG_ERR, N2, kVKd, kMax, 0, 0, false, 0,
     false},
    {"DETECT_IDLE_JOB_AFTER", F(detectIdleJobAfter), 1, kMax, LOG_ERR, N3, kVKd, kMax, 0, 0, false,
     0, false},
    {"MAX_INFO_DIRS", F(maxInfoDirs), 1, 1024, LOG_ERR, N2, kVKd, 1024, 0, 0, true, 0, false},
    {"TOVOR_UPDATE_SUMMARY_INTERVAL", F(qzrUpdateSummaryInterval), 0, kMax, LOG_WARNING,
     PFX "Value <%s> of TOVOR_UPDATE_SUMMARY_INTERVAL is not an integer between 0 and %d; ignored",
     kVd, kMax, 0, 0, false, INT_MAX, false},
    {"TESKER_UPDATE_SUMMARY_INTERVAL", F(teskerUpdateSummaryInterval), 0, kMax, LOG_WARNING,
     PFX "Value <%s> of %s" TESKER_TEXT, kVKd, INT_MAX, 0, 0, false, INT_MAX, false},
    {"TESKER_UPDATE_SUMMARY_BY_TASK", F(teskerUpdateSummaryByTask), 0, kMax, LOG_WARNING,
     PFX "Value <%s> of %s" TESKER_TEXT, kVKd, INT_MAX, 0, 0, false, INT_MAX, false},
    {"TESKER_REQUEUE_LIMIT", F(teskerRequeueLimit), 0, kMax, LOG_WARNING,
     PFX "Value <%s> of %s" TESKER_TEXT, kVKd, INT_MAX, 0, 0, false, INT_MAX, false},
    {"TESKER_RETRY_LIMIT", F(teskerRetryLimit), 0, kMax, LOG_WARNING,
     PFX "Value <%s> of %s" TESKER_TEXT, kVKd, INT_MAX, 0, 0, false, INT_MAX, false},
    {"TESKER_MAX_TASKS", F(teskerMaxTasks), 0, kMax, LOG_WARNING,
     PFX "Value <%s> of %s" TESKER_TEXT, kVKd, INT_MAX, 0, 0, false, INT_MAX, false},
    {"TESKER_MAX_RUNTIME", F(teskerMaxRuntime), 0, kMax, LOG_WARNING,
     "\t" PFX "Value <%s> of TESKER_MAX_RUNLIMIT" TESKER_TEXT, kVd, INT_MAX, 0, 0, false, INT_MAX,
     false},
    {"TESKER_MAX_RUNLIMIT", F(teskerMaxRuntime), 0, kMax, LOG_WARNING,
     PFX "Value <%s> of TESKER_MAX_RUNLIMIT" TESKER_TEXT, kVd, INT_MAX, 0, 0, true, 0, false},
    {"MAX_JOB_PREEMPT", F(maxJobPreempt), 1, kMax, LOG_WARNING,
     PFX "Value <%s> of MAX_JOB_PREEMPT is not a positive integer between 1 and %d; ignored", kVd,
     kMax, 0, 0, false, INT_MAX, false},
    {"MAX_JOB_REQUEUE", F(maxJobRequeue), 1, kMax, LOG_WARNING,
     PFX "Value <%s> of MAX_JOB_REQUEUE is not a positive integer between  1 and %d; ignored", kVd,
     kMax, 0, 0, false, INT_MAX, false},
    {"NO_PREEMPT_INTERVAL", F(noPreemptInterval), 0, INT_MAX, LOG_WARNING,
     PFX "Value <%s> of NO_PREEMPT_INTERVAL must be 0 or a positive integer; setting to the "
         "default value (0).",
     kV, 0, 0, 0, false, -1, true},
    {"MAX_TOTAL_TIME_PREEMPT", F(maxTotalTimePreempt), 1, INT_MAX, LOG_WARNING,
     PFX "Value <%s> of MAX_TOTAL_TIME_PREEMPT must be a positive integer; setting to the default "
         "value (largest allowed integer).",
     kV, 0, 0, 0, false, -1, true},
    {"THRESHOLD_JOBS_DISPATCHED_PER_SESSION", F(thresholdJobsDispatchedPerSession), 1, 100, LOG_ERR,
     PFX "value <%s> of <%s> not valid: ignored. Valid values are between 1 and 100.", kVK, 0, 0, 0,
     false, INT_MAX, false},
    {"ADVRSV_USER_LIMIT", F(advrsvUserLimit), 1, 10000, LOG_ERR,
     PFX "Value <%s> of %s is not a positive integer between %d and %d; ignored. Default value %d "
         "will be used.",
     kVKddd, 1, 10000, 100, false, 100, false},
    {"PREEMPT_DELAY", F(preemptDelay), 0, kMax, LOG_ERR,
     PFX "Value <%s> of <%s> must be a non-negative integer between 0 and %d. Ignored.", kVKd, kMax,
     0, 0, false, -1, false},
    {"JOB_PREPROC_TIMEOUT", F(jobPreprocTimeout), 1, kMax, LOG_ERR, N4, kVKd, kMax, 0, 0, true, 0,
     false},
    {"JOB_POSTPROC_TIMEOUT", F(jobPostprocTimeout), 1, kMax, LOG_ERR, N4, kVKd, kMax, 0, 0, true, 0,
     false},
    {"DEP_JOBS_EVAL", F(depJobsEval), 1, kMax, LOG_ERR, N4, kVKd, kMax, 0, 0, true, 0, false},
    {"EVALUATE_JOB_DEPENDENCY", F(depJobsEval), 1, kMax, LOG_ERR, N4, kVKd, kMax, 0, 0, true, 0,
     false},
    {"EGROUP_UPDATE_INTERVAL", F(egroupUpdateInterval), 1, kMax, LOG_ERR, N4, kVKd, kMax, 0, 0,
     true, 0, false},
    {"DEFAULT_VQWAIT_TIMEOUT", F(defaultVqwaitTimeout), 1, 525600, LOG_ERR, N4, kVKd, 525600, 0, 0,
     true, 0, false},
    {"JOB_RUNLIMIT_RATIO", F(jobRunlimitRatio), 0, kMax, LOG_ERR, N5, kVKd, kMax, 0, 0, true, 0,
     false},
    {"XL_RES_UPDATE_INTERVAL", F(xlResUpdateInterval), 1, kMax, LOG_ERR, N5, kVKd, kMax, 0, 0, true,
     0, false},
    {"MAX_PROTOCOL_INSTANCES", F(maxProtocolInstances), 1, kMax, LOG_WARNING, N2, kVKd, kMax, 0, 0,
     false, -1, false},
    {"MAX_CONCURRENT_QUERY", F(maxConcurrentQuery), 1, 1000, LOG_ERR, N1, kVKdd, 1, 1000, 0, false,
     INT_MAX, false},
    {"ORPHAN_JOB_TERM_GRACE_PERIOD", F(orphanJobTermGracePeriod), 0, kMax, LOG_ERR,
     PFX "Value <%s> of <%s> must be an integer between 0 and %d. Ignored.", kVKd, kMax, 0, 0, true,
     0, false},
    {"MAX_PEND_SLOTS", F(maxPendSlots), 1, kMax, LOG_ERR, "                        " N2, kVKd, kMax,
     0, 0, false, INT_MAX, false},
    {"EADMIN_TRIGGER_INTERVAL", F(eadminTriggerInterval), 0, kMax - 1, LOG_ERR,
     PFX "Value <%s> of %s is not a positive integer between %d and %d; use the default value %d.",
     kVKddd, 0, kMax, 0, false, 0, false},
    {"RC_MAX_REQUESTS", F(rcMaxRequests), 0, kMax, LOG_ERR,
     PFX "Value <%s> of <%s> must be a integer between 0 and %d. Ignoring.", kVKd, kMax, 0, 0, true,
     0, false},
    {"MAX_JOB_RESERVED", F(maxJobReserved), 0, kMax, LOG_WARNING,
     "%s: File %s in the Parameters section ending at line %d: Value <%s> for %s is not valid. "
     "Ignoring %s.",
     kVKK, 0, 0, 0, true, 0, false},
    {"SCHEDULER_THREADS", F(schedulerThreads), 0, 100, LOG_ERR,
     PFX "Value <%s> of %s is not a positive integer between %d and %d; use the default value %d.",
     kVKddd, 1, 100, 0, false, 0, false},
    {"PYD_PLUGIN_UPDATE_INTERVAL", F(pydUpdateInterval), 0, kMax, LOG_ERR,
     "%s: File %s ending at line %d: Value <%s> of %s is not zero or a positive integer.", kVK, 0,
     0, 0, true, 0, false},
    {"SLA_TIMER", F(slaTimer), 1, kMax, LOG_WARNING,
     PFX "invalid value of SLA_TIMER %s, using default 10s", kV, 0, 0, 0, false, 10, false},
    {"VQM_UXT_TIME2LIVE", F(vqmUxtTime2live), 1, kMax, LOG_WARNING,
     PFX "invalid value of VQM_UXT_TIME2LIVE %s", kV, 0, 0, 0, false, -1, false},
    {"VQM_UXT_CONNECT_TIMEOUT", F(vqmUxtConnectTimeout), 1, kMax, LOG_WARNING,
     PFX "invalid value of VQM_UXT_CONNECT_TIMEOUT %s", kV, 0, 0, 0, false, -1, false},
    {"VQM_UXT_READ_TIMEOUT", F(vqmUxtReadTimeout), 1, kMax, LOG_WARNING,
     PFX "invalid value of VQM_UXT_READ_TIMEOUT %s", kV, 0, 0, 0, false, -1, false},
    {"DEFAULT_SLA_VELOCITY", F(defaultSlaVelocity), 1, kMax, LOG_WARNING,
     "\t" PFX "invalid value of DEFAULT_SLA_VELOCITY %s, value must be greater than 0", kV, 0, 0, 0,
     false, 1, false},
    {"EXPIRED_TIME", F(expiredTime), 1, kMax, LOG_WARNING,
     PFX "Value <%s> of EXPIRED_TIME is not a positive integer between 1 and %d. Ignored", kVd,
     kMax, 0, 0, false, -1, false},
};

// A keyword as the rules list it, whatever case the file used.
template <typename Row, size_t N>
const Row* findRow(const Row (&rows)[N], const char* key) {
    for (const Row& row : rows) {
        if (strcasecmp(row.key, key) == 0) {
            return &row;
        }
    }
    return nullptr;
}

void refuse(ParamCtx* ctx, const OwnInt& rule) {
    if (rule.shape != kSilent) {
        const char* fn = "do_Param";
        const char* f = ctx->fileName;
        int l = ctx->lineNum;
        const char* v = ctx->value;
        const char* k = rule.key;
        switch (rule.shape) {
            case kV:
                vy_syslog(rule.level, rule.format, fn, f, l, v);
                break;
            case kVd:
                vy_syslog(rule.level, rule.format, fn, f, l, v, rule.d1);
                break;
            case kVK:
                vy_syslog(rule.level, rule.format, fn, f, l, v, k);
                break;
            case kVKd:
                vy_syslog(rule.level, rule.format, fn, f, l, v, k, rule.d1);
                break;
            case kVKdd:
                vy_syslog(rule.level, rule.format, fn, f, l, v, k, rule.d1, rule.d2);
                break;
            case kVKddd:
                vy_syslog(rule.level, rule.format, fn, f, l, v, k, rule.d1, rule.d2, rule.d3);
                break;
            case kVKK:
                vy_syslog(rule.level, rule.format, fn, f, l, v, k, k);
                break;
            case kSilent:
                break;
        }
        vyqerrno = 98;
    }
    if (!rule.keep) {
        intField(ctx, rule.offset) = rule.fallback;
    }
}

// The own rule's check; true when the value was stored.
bool applyOwnInt(ParamCtx* ctx, const OwnInt& rule) {
    int n = 0;
    bool ok;
    if (rule.wholeInt) {
        n = parseIntValue(ctx->value);
        ok = n >= rule.low;
    } else {
        ok = paramIntValue(ctx->value, rule.low, rule.high, &n);
    }
    if (!ok) {
        refuse(ctx, rule);
        return false;
    }
    // A TESKER_MAX_RUNLIMIT of an earlier section speaks for the older name.
    if (strcmp(rule.key, "TESKER_MAX_RUNTIME") == 0 && intField(ctx, rule.offset) != INT_MAX) {
        return true;
    }
    intField(ctx, rule.offset) = n;
    return true;
}

void sayN1(ParamCtx* ctx, int shownLow) {
    vy_syslog(LOG_ERR, N1, "do_Param", ctx->fileName, ctx->lineNum, ctx->value, ctx->key, shownLow,
              kMax);
    vyqerrno = 98;
}

}  // namespace

void sharedIntRule(ParamCtx* ctx) {
    const SharedInt* rule = findRow(kSharedInts, ctx->key);
    if (rule == nullptr) {
        return;
    }
    int n = 0;
    if (!paramIntValue(ctx->value, rule->nonNegative ? 0 : 1, kMax, &n)) {
        sayN1(ctx, rule->shownLow);
        return;
    }
    if (rule->offset == kNoField) {
        return;
    }
    if (strcasecmp(rule->key, "FY_START") == 0) {
        if (n > 12) {
            paramRefuse(ctx, LOG_ERR, "do_Param",
                        "Value <%s> of %s is out of bound (1-12); ignored", ctx->value, rule->key);
            return;
        }
        n -= 1;
    } else if (strcasecmp(rule->key, "DB_LOAD_INTVAL") == 0 && n < 15) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "Value <%s> of %s is less than 15 minutes; 15 minutes is used", ctx->value,
                    rule->key);
        n = 15;
    } else if (strcasecmp(rule->key, "CHUNK_JOB_DURATION") == 0) {
        // Minutes to seconds: a duration whose seconds would come near the
        // largest count takes that count, never a wrapped product.
        n = n > 35791393 ? kMax : static_cast<int>(static_cast<int64_t>(n) * 60);
    } else if (strcasecmp(rule->key, "EEVENT_CHK_INTVL") == 0) {
        vy_syslog(LOG_DEBUG, "%s: eEventCheckIntvl =%d", "do_Param", n);
    }
    if (strcasecmp(rule->key, "EXCEPT_REPLAY_PERIOD") == 0) {
        ctx->param->exceptReplayPeriod = n;
        return;
    }
    intField(ctx, rule->offset) = n;
}

void ownIntRule(ParamCtx* ctx) {
    const OwnInt* rule = findRow(kOwnInts, ctx->key);
    if (rule == nullptr) {
        return;
    }
    if (strcasecmp(rule->key, "EADMIN_TRIGGER_INTERVAL") == 0) {
        ctx->param->eadminTriggerInterval = 0;
    }
    applyOwnInt(ctx, *rule);
}

void expiredTimeRule(ParamCtx* ctx) {
    const OwnInt* rule = findRow(kOwnInts, "EXPIRED_TIME");
    if (!applyOwnInt(ctx, *rule)) {
        return;
    }
    // An expiry only means something for run times kept forever: history
    // on and no rolling window of hours.
    if (!ctx->param->enableHistRunTime || !(ctx->param->histHours <= 0.01f)) {
        ctx->param->expiredTime = -1;
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "when ENABLE_HIST_RUN_TIME=n or HIST_HOURS!=0, EXPIRED_TIME is ignored.");
    }
}

void maxJobIdRule(ParamCtx* ctx) {
    int n = 0;
    bool valid = paramIntValue(ctx->value, 1, kMax, &n);
    if (getXlExecClusterFlag() == 1) {
        if (valid) {
            ctx->param->maxJobid = INT_MAX;
            paramRefuse(ctx, LOG_ERR, "do_Param",
                        "MAX_JOBID is ignored in VYR/XL execution cluster, use default value %d.",
                        INT_MAX);
        }
        return;
    }
    if (!valid || n < 999999) {
        ctx->param->maxJobid = 999999;
        vy_syslog(LOG_ERR,
                  "%s: File%s in section Parameters ending at line %d: maxJobId value %s not in "
                  "[%d, %d], use default value %d;",
                  "do_Param", ctx->fileName, ctx->lineNum, ctx->value, 999999, kMax, 999999);
        vyqerrno = 98;
        return;
    }
    ctx->param->maxJobid = n;
}

void noPreemptTimeRule(ParamCtx* ctx) {
    bool run = strcasecmp(ctx->key, "NO_PREEMPT_RUN_TIME") == 0;
    int& plain = run ? ctx->param->noPreemptRunTime : ctx->param->noPreemptFinishTime;
    int& percent =
        run ? ctx->param->noPreemptRunTimePercent : ctx->param->noPreemptFinishTimePercent;
    int n = 0;
    if (paramIntValue(ctx->value, 1, kMax, &n)) {
        plain = n;
        return;
    }
    n = parsePercentValue(ctx->value, 100, 0);
    if (n != INT_MAX) {
        percent = n;
        return;
    }
    plain = -1;
    percent = -1;
    paramRefuse(ctx, LOG_ERR, "do_Param",
                "Value <%s> of %s is not a positive integer between 1 and %d or a percentage "
                "between 1%% and 99%%; ignored",
                ctx->value, ctx->key, kMax);
}

void cleanPDoneTimeoutRule(ParamCtx* ctx) {
    int n = 0;
    if (paramIntValue(ctx->value, 1, 719, &n)) {
        cleanTimeoutJobWait4PDone = n;
    } else {
        cleanTimeoutJobWait4PDone = 0;
        vy_syslog(LOG_INFO,
                  "%s defined in vyq.params should be larger than 0 and less than 720, invalid "
                  "setting is ignored.",
                  ctx->key);
    }
    vy_syslog(LOG_DEBUG, "%s: VYQ_CLEAN_PDONE_TIMEOUT was set to %d multiple CLEAN_PERIOD",
              ctx->fileName, cleanTimeoutJobWait4PDone);
}

void jobCwdTtlRule(ParamCtx* ctx) {
    int n = parseIntValue(ctx->value);
    if (n >= 0) {
        ctx->param->jobCwdTtl = n;
        return;
    }
    vy_syslog(LOG_WARNING,
              "%s: JOB_CWD_TTL must be a non-negative integer between 0 and %d; ignored",
              "do_Param", INT_MAX);
    vyqerrno = 98;
    ctx->param->jobCwdTtl = -1;
}

void factorRule(ParamCtx* ctx) {
    struct FactorField {
        const char* key;
        size_t offset;
    };
    static const FactorField kFactors[] = {
        {"RUN_TIME_FACTOR", F(runTimeFactor)},
        {"WAIT_TIME_FACTOR", F(waitTimeFactor)},
        {"RUN_JOB_FACTOR", F(runJobFactor)},
        {"CPU_TIME_FACTOR", F(cpuTimeFactor)},
        {"COMMITTED_RUN_TIME_FACTOR", F(committedRunTimeFactor)},
        {"FAIRSHARE_ADJUSTMENT_FACTOR", F(fairshareAdjustmentFactor)},
        {"FWD_PEND_JOB_FACTOR", F(fwdPendJobFactor)},
        {"FWD_JOB_FACTOR", F(fwdJobFactor)},
    };
    const FactorField* field = findRow(kFactors, ctx->key);
    if (field == nullptr) {
        return;
    }
    float f = 0;
    if (!paramFactorValue(ctx->value, &f)) {
        vy_syslog(LOG_ERR, N6, "do_Param", ctx->fileName, ctx->lineNum, ctx->value, ctx->key);
        vyqerrno = 98;
        return;
    }
    parameterInfo* p = ctx->param;
    if (field->offset == F(fairshareAdjustmentFactor)) {
        // The forwarding factor is the newer name of the same weight: when
        // both are given the newer one speaks.
        float other = 0;
        if (paramFactorValue(sectionValue(ctx, "FWD_JOB_FACTOR"), &other)) {
            paramRefuse(ctx, LOG_ERR, "do_Param",
                        "Value <%s> of %s is not compatible with FWD_JOB_FACTOR; ignored",
                        ctx->value, ctx->key);
            return;
        }
        p->fairshareAdjustmentFactor = f;
        p->fwdPendJobFactor = f;
        ParamadjustFactor = f;
        return;
    }
    if (field->offset == F(fwdJobFactor)) {
        p->fwdJobFactor = f;
        p->fairshareAdjustmentFactor = f;
        ParamfwdJobFactor = f;
        return;
    }
    floatField(ctx, field->offset) = f;
}

void histHoursRule(ParamCtx* ctx) {
    float f = 0;
    if (!paramFactorValue(ctx->value, &f) || floorf(f) != f) {
        paramRefuse(ctx, LOG_ERR, "do_Param", "Value <%s> of %s is not a positive integer; ignored",
                    ctx->value, ctx->key);
        return;
    }
    ctx->param->histHours = f;
}

void globalExitRateRule(ParamCtx* ctx) {
    float f = strToFloatInRange_(ctx->value, 2147483648.0f, 0.0f);
    if (f >= 2147483648.0f) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Invalid value <%s> for key <%s>; no global job exit "
                  "rate threshold is assumed",
                  "do_Param", ctx->fileName, ctx->lineNum, ctx->value, ctx->key);
        vyqerrno = 98;
        return;
    }
    ctx->param->globalExitRate = f;
}

void impossibleCaseRule(ParamCtx* ctx) {
    int n = 0;
    if (!paramIntValue(ctx->value, 1, kMax, &n)) {
        sayN1(ctx, 1);
        return;
    }
    vy_syslog(LOG_ERR, "%s: File%s in section Parameters ending at line %d: Impossible cases <%d>.",
              "do_Param", ctx->fileName, ctx->lineNum, ctx->index);
    vyqerrno = 98;
}
