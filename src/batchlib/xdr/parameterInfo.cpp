#include "batchlib/xdr/parameterInfo.h"

#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

enum Kind {
    kText,
    kInt,
    kFloat,
    kBool,
    kInt64,
    kIntFromFloat,
    kIntOrNotANumber,
    kTextOrResReqOrder
};
// What a field holds before its value arrives: kNoDefault fields travel in
// every version; kUnchanged ones keep what the record held.
enum Default { kNoDefault, kUnchanged, kEmptyText, kNullText, kTextDefault, kNumber };

struct FixedField {
    Kind kind;
    int since;
    size_t offset;
    Default dflt;
    double number;
    const char* text;
};

// In wire order. Three parameters travel twice; the second value stands.
const FixedField kFixed[] = {
    {kText, 0, offsetof(parameterInfo, defaultQueue), kNoDefault, 0, nullptr},  // 1 DEFAULT_QUEUE
    {kText, 0, offsetof(parameterInfo, defaultHostSpec), kNoDefault, 0,
     nullptr},  // 2 DEFAULT_HOST_SPEC
    {kInt, 0, offsetof(parameterInfo, vqmSleepTime), kNoDefault, 0, nullptr},  // 3 VQM_SLEEP_TIME
    {kInt, 0, offsetof(parameterInfo, vqhSleepTime), kNoDefault, 0, nullptr},  // 4 VQH_SLEEP_TIME
    {kInt, 0, offsetof(parameterInfo, jobAcceptInterval), kNoDefault, 0,
     nullptr},                                                             // 5 JOB_ACCEPT_INTERVAL
    {kInt, 0, offsetof(parameterInfo, maxRetry), kNoDefault, 0, nullptr},  // 6 MAX_RETRY
    {kInt, 0, offsetof(parameterInfo, maxVqhFail), kNoDefault, 0, nullptr},   // 7 MAX_VQH_FAIL
    {kInt, 0, offsetof(parameterInfo, preemPeriod), kNoDefault, 0, nullptr},  // 8 PREEM_PERIOD
    {kInt, 0, offsetof(parameterInfo, cleanPeriod), kNoDefault, 0, nullptr},  // 9 CLEAN_PERIOD
    {kInt, 0, offsetof(parameterInfo, maxJobNum), kNoDefault, 0, nullptr},    // 10 MAX_JOB_NUM
    {kFloat, 0, offsetof(parameterInfo, histHours), kNoDefault, 0, nullptr},  // 11 HIST_HOURS
    {kInt, 0, offsetof(parameterInfo, pgSuspIt), kNoDefault, 0, nullptr},     // 12 PG_SUSP_IT
    {kText, 3, offsetof(parameterInfo, defaultProject), kEmptyText, 0,
     nullptr},  // 13 DEFAULT_PROJECT
    {kInt, 5, offsetof(parameterInfo, maxJobArraySize), kNumber, 0,
     nullptr},  // 14 MAX_JOB_ARRAY_SIZE
    {kInt, 5, offsetof(parameterInfo, jobTerminateInterval), kNumber, 10,
     nullptr},  // 15 JOB_TERMINATE_INTERVAL
    {kBool, 5, offsetof(parameterInfo, disableUacctMap), kNumber, 0,
     nullptr},  // 16 DISABLE_UACCT_MAP
    {kInt, 5, offsetof(parameterInfo, maxJobArraySize), kNumber, 0,
     nullptr},                                                            // 17 MAX_JOB_ARRAY_SIZE
    {kInt, 5, offsetof(parameterInfo, fyStart), kUnchanged, 0, nullptr},  // 18 FY_START
    {kBool, 5, offsetof(parameterInfo, enforceFairshareProj), kNumber, 0,
     nullptr},  // 19 ENFORCE_FAIRSHARE_PROJ
    {kText, 8, offsetof(parameterInfo, jobSpoolDir), kEmptyText, 0, nullptr},  // 20 JOB_SPOOL_DIR
    {kInt, 8, offsetof(parameterInfo, maxUserPriority), kNumber, -1,
     nullptr},  // 21 MAX_USER_PRIORITY
    {kInt, 8, offsetof(parameterInfo, jobPriorityOverTimeValue), kNumber, -1,
     nullptr},  // 22 JOB_PRIORITY_OVER_TIME
    {kInt, 8, offsetof(parameterInfo, jobPriorityOverTimeMinutes), kNumber, -1,
     nullptr},  // 23 JOB_PRIORITY_OVER_TIME
    {kText, 8, offsetof(parameterInfo, jobAttaDir), kNullText, 0, nullptr},  // 24 JOB_ATTA_DIR
    {kInt, 8, offsetof(parameterInfo, maxJobMsgNum), kNumber, -1, nullptr},  // 25 MAX_JOB_MSG_NUM
    {kInt, 8, offsetof(parameterInfo, maxJobAttaSize), kNumber, -1,
     nullptr},  // 26 MAX_JOB_ATTA_SIZE
    {kInt, 8, offsetof(parameterInfo, vqmRefreshTime), kNumber, -1,
     nullptr},  // 27 VQM_REFRESH_TIME
    {kInt, 0, offsetof(parameterInfo, pydRusageUpdateInterval), kNoDefault, 0,
     nullptr},  // 28 PYD_RUSAGE_UPDATE_INTERVAL
    {kText, 8, offsetof(parameterInfo, systemMappingAccount), kEmptyText, 0,
     nullptr},  // 29 SYSTEM_MAPPING_ACCOUNT
    {kInt, 9, offsetof(parameterInfo, maxJobid), kNumber, 999999, nullptr},  // 30 MAX_JOBID
    {kText, 9, offsetof(parameterInfo, preemptableResources), kEmptyText, 0,
     nullptr},  // 31 PREEMPTABLE_RESOURCES
    {kInt, 9, offsetof(parameterInfo, preemptionWaitTime), kNumber, -1,
     nullptr},  // 32 PREEMPTION_WAIT_TIME
    {kInt, 9, offsetof(parameterInfo, maxAcctArchiveFile), kNumber, -1,
     nullptr},  // 33 MAX_ACCT_ARCHIVE_FILE
    {kInt, 9, offsetof(parameterInfo, acctArchiveAge), kNumber, -1,
     nullptr},  // 34 ACCT_ARCHIVE_AGE
    {kInt, 9, offsetof(parameterInfo, acctArchiveSize), kNumber, -1,
     nullptr},  // 35 ACCT_ARCHIVE_SIZE
    {kInt, 9, offsetof(parameterInfo, nqsQueuesFlags), kNumber, -1,
     nullptr},  // 36 NQS_QUEUES_FLAGS
    {kInt, 9, offsetof(parameterInfo, nqsRequestsFlags), kNumber, -1,
     nullptr},  // 37 NQS_REQUESTS_FLAGS
    {kInt, 9, offsetof(parameterInfo, maxPreexecRetry), kNumber, -1,
     nullptr},  // 38 MAX_PREEXEC_RETRY
    {kInt, 9, offsetof(parameterInfo, enableAutoadjust), kNumber, -1,
     nullptr},  // 39 ENABLE_AUTOADJUST
    {kInt, 9, offsetof(parameterInfo, autoadjustAtNumPend), kNumber, -1,
     nullptr},  // 40 AUTOADJUST_AT_NUM_PEND
    {kFloat, 9, offsetof(parameterInfo, autoadjustAtPercent), kNumber, -1.0,
     nullptr},  // 41 AUTOADJUST_AT_PERCENT
    {kInt, 9, offsetof(parameterInfo, jobDepLastSub), kNumber, -1, nullptr},  // 42 JOB_DEP_LAST_SUB
    {kFloat, 9, offsetof(parameterInfo, runTimeFactor), kNumber, -1.0,
     nullptr},  // 43 RUN_TIME_FACTOR
    {kInt, 9, offsetof(parameterInfo, sharedResourceUpdateFactor), kNumber, -1,
     nullptr},  // 44 SHARED_RESOURCE_UPDATE_FACTOR
    {kFloat, 9, offsetof(parameterInfo, runJobFactor), kNumber, -1.0,
     nullptr},  // 45 RUN_JOB_FACTOR
    {kFloat, 9, offsetof(parameterInfo, cpuTimeFactor), kNumber, -1.0,
     nullptr},  // 46 CPU_TIME_FACTOR
    {kFloat, 9, offsetof(parameterInfo, committedRunTimeFactor), kNumber, 0,
     nullptr},  // 47 COMMITTED_RUN_TIME_FACTOR
    {kInt, 9, offsetof(parameterInfo, enableHistRunTime), kNumber, 0,
     nullptr},  // 48 ENABLE_HIST_RUN_TIME
    {kInt, 11, offsetof(parameterInfo, pydReclaimDelay), kNumber, 0,
     nullptr},  // 49 PYD_RECLAIM_DELAY
    {kInt, 11, offsetof(parameterInfo, slotResourceReserve), kNumber, 0,
     nullptr},  // 50 SLOT_RESOURCE_RESERVE
    {kInt, 11, offsetof(parameterInfo, chunkJobDuration), kNumber, -1,
     nullptr},  // 51 CHUNK_JOB_DURATION
    {kInt, 11, offsetof(parameterInfo, userAdvanceReservation), kNumber, 0,
     nullptr},  // 52 USER_ADVANCE_RESERVATION
    {kInt, 11, offsetof(parameterInfo, enableUserResume), kNumber, 0,
     nullptr},  // 53 ENABLE_USER_RESUME
    {kInt, 11, offsetof(parameterInfo, userAdvanceReservation), kNumber, 0,
     nullptr},  // 54 USER_ADVANCE_RESERVATION
    {kInt, 11, offsetof(parameterInfo, jobSchedulingInterval), kNumber, 0,
     nullptr},  // 55 JOB_SCHEDULING_INTERVAL
    {kInt, 11, offsetof(parameterInfo, pendReasonMaxJobs), kNumber, 0,
     nullptr},  // 56 PEND_REASON_MAX_JOBS
    {kInt, 11, offsetof(parameterInfo, pendReasonUpdateInterval), kNumber, 0,
     nullptr},  // 57 PEND_REASON_UPDATE_INTERVAL
    {kInt, 11, offsetof(parameterInfo, pydPendingReasonUpdateInterval), kNumber, 0,
     nullptr},  // 58 PYD_PENDING_REASON_UPDATE_INTERVAL
    {kInt, 11, offsetof(parameterInfo, pydPendingReasonPkgSize), kNumber, 0,
     nullptr},  // 59 PYD_PENDING_REASON_PKG_SIZE
    {kInt, 12, offsetof(parameterInfo, noPreemptRunTime), kUnchanged, 0,
     nullptr},  // 60 NO_PREEMPT_RUN_TIME
    {kInt, 12, offsetof(parameterInfo, noPreemptFinishTime), kUnchanged, 0,
     nullptr},  // 61 NO_PREEMPT_FINISH_TIME
    {kText, 12, offsetof(parameterInfo, acctArchiveTime), kEmptyText, 0,
     nullptr},                                                              // 62 ACCT_ARCHIVE_TIME
    {kInt, 13, offsetof(parameterInfo, absRunlimit), kNumber, 0, nullptr},  // 63 ABS_RUNLIMIT
    {kInt, 13, offsetof(parameterInfo, jobExitRateDuration), kNumber, 2147483647,
     nullptr},  // 64 JOB_EXIT_RATE_DURATION
    {kInt, 13, offsetof(parameterInfo, eadminTriggerDuration), kNumber, 2147483647,
     nullptr},  // 65 EADMIN_TRIGGER_DURATION
    {kInt, 14, offsetof(parameterInfo, subTryInterval), kNumber, -2147483647,
     nullptr},  // 66 SUB_TRY_INTERVAL
    {kInt, 14, offsetof(parameterInfo, maxPendJobs), kNumber, -2147483647,
     nullptr},  // 67 MAX_PEND_JOBS
    {kInt, 14, offsetof(parameterInfo, maxConcurrentJobQuery), kNumber, 2147483647,
     nullptr},  // 68 MAX_CONCURRENT_JOB_QUERY
    {kInt, 14, offsetof(parameterInfo, minSwitchPeriod), kNumber, 0,
     nullptr},  // 69 MIN_SWITCH_PERIOD
    {kInt, 14, offsetof(parameterInfo, condensePendingReasons), kNumber, 0,
     nullptr},  // 70 CONDENSE_PENDING_REASONS
    {kBool, 14, offsetof(parameterInfo, parallelSchedBySlot), kNumber, 0,
     nullptr},  // 71 PARALLEL_SCHED_BY_SLOT
    {kBool, 14, offsetof(parameterInfo, jobPositionControlByAdmin), kNumber, 0,
     nullptr},  // 72 JOB_POSITION_CONTROL_BY_ADMIN
    {kInt, 14, offsetof(parameterInfo, preemptFor), kNumber, 0, nullptr},  // 73 PREEMPT_FOR
    {kInt, 14, offsetof(parameterInfo, detectIdleJobAfter), kNumber, 0,
     nullptr},  // 74 DETECT_IDLE_JOB_AFTER
    {kInt, 15, offsetof(parameterInfo, maxInfoDirs), kNumber, 0, nullptr},   // 75 MAX_INFO_DIRS
    {kInt, 15, offsetof(parameterInfo, maxVqhConns), kNumber, -1, nullptr},  // 76 MAX_VQH_CONNS
    {kInt, 15, offsetof(parameterInfo, eventUpdateInterval), kNumber, -1,
     nullptr},  // 77 EVENT_UPDATE_INTERVAL
    {kBool, 15, offsetof(parameterInfo, enableHistRunTime), kNumber, 0,
     nullptr},  // 78 ENABLE_HIST_RUN_TIME
    {kInt, 15, offsetof(parameterInfo, vqmRefreshTimeMin), kNumber, -1,
     nullptr},  // 79 VQM_REFRESH_TIME
    {kText, 17, offsetof(parameterInfo, defaultApplication), kEmptyText, 0,
     nullptr},  // 80 DEFAULT_APPLICATION
    {kText, 17, offsetof(parameterInfo, eventStreamFile), kEmptyText, 0,
     nullptr},  // 81 EVENT_STREAM_FILE
    {kInt, 17, offsetof(parameterInfo, enableEventStream), kNumber, 0,
     nullptr},  // 82 ENABLE_EVENT_STREAM
    {kInt, 17, offsetof(parameterInfo, maxEventStreamSize), kNumber, 0,
     nullptr},  // 83 MAX_EVENT_STREAM_SIZE
    {kInt, 17, offsetof(parameterInfo, vyqSyncHostStatLim), kNumber, 0,
     nullptr},  // 84 VYQ_SYNC_HOST_STAT_LIM
    {kText, 17, offsetof(parameterInfo, enableDefaultUxtSla), kEmptyText, 0,
     nullptr},  // 85 ENABLE_DEFAULT_UXT_SLA
    {kInt, 17, offsetof(parameterInfo, slaTimer), kNumber, 0, nullptr},  // 86 SLA_TIMER
    {kInt, 17, offsetof(parameterInfo, vqmUxtTime2live), kNumber, 0,
     nullptr},  // 87 VQM_UXT_TIME2LIVE
    {kInt, 17, offsetof(parameterInfo, vqmUxtConnectTimeout), kNumber, 0,
     nullptr},  // 88 VQM_UXT_CONNECT_TIMEOUT
    {kInt, 17, offsetof(parameterInfo, vqmUxtReadTimeout), kNumber, 0,
     nullptr},  // 89 VQM_UXT_READ_TIMEOUT
    {kInt, 17, offsetof(parameterInfo, vqmUseUxtMxj), kNumber, 0, nullptr},  // 90 VQM_USE_UXT_MXJ
    {kInt, 17, offsetof(parameterInfo, vqmUxtReclaimByQueue), kNumber, 0,
     nullptr},  // 91 VQM_UXT_RECLAIM_BY_QUEUE
    {kText, 17, offsetof(parameterInfo, vqmQueryCpus), kEmptyText, 0,
     nullptr},  // 92 VQM_QUERY_CPUS
    {kInt, 0, offsetof(parameterInfo, maxJobinfoQueryPeriod), kNoDefault, 0,
     nullptr},  // 93 MAX_JOBINFO_QUERY_PERIOD
    {kText, 18, offsetof(parameterInfo, exitRateType), kTextDefault, 0,
     "JOBEXIT"},  // 94 EXIT_RATE_TYPE
    {kFloat, 18, offsetof(parameterInfo, globalExitRate), kNumber, 2147483648.0,
     nullptr},  // 95 GLOBAL_EXIT_RATE
    {kInt, 18, offsetof(parameterInfo, enableExitRatePerSlot), kNumber, 0,
     nullptr},  // 96 ENABLE_EXIT_RATE_PER_SLOT
    {kInt, 18, offsetof(parameterInfo, schedMetricEnable), kNumber, 0,
     nullptr},  // 97 SCHED_METRIC_ENABLE
    {kInt, 18, offsetof(parameterInfo, schedMetricSamplePeriod), kNumber, 0,
     nullptr},  // 98 SCHED_METRIC_SAMPLE_PERIOD
    {kInt, 34, offsetof(parameterInfo, jobAcceptIntervalUnit), kNumber, 0,
     nullptr},  // 99 JOB_ACCEPT_INTERVAL
};

struct ListedField {
    const char* key;
    Kind kind;
    size_t offset;
    Default dflt;
    double number;
    const char* text;
};

// In the order the builder lists them.
const ListedField kListed[] = {
    {"DEFAULT_SLA_VELOCITY", kInt, offsetof(parameterInfo, defaultSlaVelocity), kNumber, 1,
     nullptr},
    {"NEWJOB_REFRESH", kInt, offsetof(parameterInfo, newjobRefresh), kNumber, 0, nullptr},
    {"JOB_RUNLIMIT_RATIO", kInt, offsetof(parameterInfo, jobRunlimitRatio), kNumber, 0, nullptr},
    {"JOB_INCLUDE_POSTPROC", kInt, offsetof(parameterInfo, jobIncludePostproc), kNumber, 0,
     nullptr},
    {"JOB_POSTPROC_TIMEOUT", kInt, offsetof(parameterInfo, jobPostprocTimeout), kNumber, 2147483647,
     nullptr},
    {"DEFAULT_JOBGROUP", kText, offsetof(parameterInfo, defaultJobgroup), kNullText, 0, nullptr},
    {"TESKER_UPDATE_SUMMARY_INTERVAL", kInt, offsetof(parameterInfo, teskerUpdateSummaryInterval),
     kNumber, -1, nullptr},
    {"TESKER_UPDATE_SUMMARY_BY_TASK", kInt, offsetof(parameterInfo, teskerUpdateSummaryByTask),
     kNumber, -1, nullptr},
    {"TESKER_REQUEUE_LIMIT", kInt, offsetof(parameterInfo, teskerRequeueLimit), kNumber, -1,
     nullptr},
    {"TESKER_RETRY_LIMIT", kInt, offsetof(parameterInfo, teskerRetryLimit), kNumber, -1, nullptr},
    {"TESKER_MAX_TASKS", kInt, offsetof(parameterInfo, teskerMaxTasks), kNumber, -1, nullptr},
    {"TESKER_MAX_RUNTIME", kInt, offsetof(parameterInfo, teskerMaxRuntime), kNumber, -1, nullptr},
    {"TESKER_ACCT_DIR", kText, offsetof(parameterInfo, teskerAcctDir), kNullText, 0, nullptr},
    {"PREEMPT_JOBTYPE", kInt, offsetof(parameterInfo, preemptJobtype), kNumber, 0, nullptr},
    {"MAX_JOB_PREEMPT", kInt, offsetof(parameterInfo, maxJobPreempt), kNumber, 2147483647, nullptr},
    {"MAX_JOB_REQUEUE", kInt, offsetof(parameterInfo, maxJobRequeue), kNumber, 2147483647, nullptr},
    {"NO_PREEMPT_RUN_TIME_PERCENT", kInt, offsetof(parameterInfo, noPreemptRunTimePercent), kNumber,
     -1, nullptr},
    {"NO_PREEMPT_FINISH_TIME_PERCENT", kInt, offsetof(parameterInfo, noPreemptFinishTimePercent),
     kNumber, -1, nullptr},
    {"JOB_GROUP_CLEAN", kInt, offsetof(parameterInfo, jobGroupClean), kNumber, 0, nullptr},
    {"SLOT_RESERVE_JLU_QLIMIT", kInt, offsetof(parameterInfo, slotReserveJluQlimit), kNumber, 0,
     nullptr},
    {"THRESHOLD_JOBS_DISPATCHED_PER_SESSION", kInt,
     offsetof(parameterInfo, thresholdJobsDispatchedPerSession), kNumber, 2147483647, nullptr},
    {"USE_SUSP_SLOTS", kInt, offsetof(parameterInfo, useSuspSlots), kNumber, 1, nullptr},
    {"EXPIRED_TIME", kInt, offsetof(parameterInfo, expiredTime), kNumber, -1, nullptr},
    {"MAX_EVENT_STREAM_FILE_NUMBER", kInt, offsetof(parameterInfo, maxEventStreamFileNumber),
     kNumber, 10, nullptr},
    {"LOCAL_MAX_PREEXEC_RETRY", kInt, offsetof(parameterInfo, localMaxPreexecRetry), kUnchanged, 0,
     nullptr},
    {"LOCAL_MAX_PREEXEC_RETRY_ACTION", kInt, offsetof(parameterInfo, localMaxPreexecRetryAction),
     kNumber, -1, nullptr},
    {"ENABLE_HOST_INTERSECTION", kInt, offsetof(parameterInfo, enableHostIntersection), kNumber, 0,
     nullptr},
    {"ENFORCE_ONE_UG_LIMITS", kInt, offsetof(parameterInfo, enforceOneUgLimits), kNumber, 0,
     nullptr},
    {"COMPUTE_UNIT_TYPES", kText, offsetof(parameterInfo, computeUnitTypes), kUnchanged, 0,
     nullptr},
    {"FAIRSHARE_ADJUSTMENT_FACTOR", kFloat, offsetof(parameterInfo, fairshareAdjustmentFactor),
     kNumber, 0, nullptr},
    {"PRIVILEGED_USER_FORCE_VQKILL", kInt, offsetof(parameterInfo, privilegedUserForceVqkill),
     kUnchanged, 0, nullptr},
    {"PYD_SCHEDULING_ENHANCE", kInt, offsetof(parameterInfo, pydSchedulingEnhance), kNumber, 0,
     nullptr},
    {"PYD_UPDATE_INTERVAL", kInt, offsetof(parameterInfo, pydUpdateInterval), kNumber, 0, nullptr},
    {"SIM_CPU_FACTOR", kInt, offsetof(parameterInfo, simCpuFactor), kUnchanged, 0, nullptr},
    {"EXTEND_JOB_EXCEPTION_NOTIFY", kIntFromFloat,
     offsetof(parameterInfo, extendJobExceptionNotify), kNumber, 0, nullptr},
    {"PREEXEC_EXCLUDE_HOST_EXIT_VALUES", kText,
     offsetof(parameterInfo, preexecExcludeHostExitValues), kNullText, 0, nullptr},
    {"RUN_TIME_DECAY", kInt, offsetof(parameterInfo, runTimeDecay), kNumber, 0, nullptr},
    {"NO_PREEMPT_INTERVAL", kInt, offsetof(parameterInfo, noPreemptInterval), kNumber, -1, nullptr},
    {"MAX_TOTAL_TIME_PREEMPT", kInt, offsetof(parameterInfo, maxTotalTimePreempt), kNumber, -1,
     nullptr},
    {"STRICT_UG_CONTROL", kInt, offsetof(parameterInfo, strictUgControl), kNumber, 0, nullptr},
    {"DEFAULT_USER_GROUP", kText, offsetof(parameterInfo, defaultUserGroup), kNullText, 0, nullptr},
    {"ENFORCE_UG_TREE", kInt, offsetof(parameterInfo, enforceUgTree), kNumber, 0, nullptr},
    {"ADVRSV_USER_LIMIT", kInt, offsetof(parameterInfo, advrsvUserLimit), kNumber, 100, nullptr},
    {"ALLOW_EVENT_TYPE", kText, offsetof(parameterInfo, allowEventType), kNullText, 0, nullptr},
    {"RUNTIME_LOG_INTERVAL", kInt, offsetof(parameterInfo, runtimeLogInterval), kNumber, -1,
     nullptr},
    {"GROUP_PEND_JOBS_BY", kText, offsetof(parameterInfo, groupPendJobsBy), kTextDefault, 0,
     "username&queue"},
    {"PENDING_REASONS_EXCLUDE", kText, offsetof(parameterInfo, pendingReasonsExclude), kNullText, 0,
     nullptr},
    {"PENDING_TIME_RANKING", kText, offsetof(parameterInfo, pendingTimeRanking), kNullText, 0,
     nullptr},
    {"INCLUDE_DETAIL_REASONS", kInt, offsetof(parameterInfo, includeDetailReasons), kNumber, 1,
     nullptr},
    {"PREEMPT_DELAY", kInt, offsetof(parameterInfo, preemptDelay), kUnchanged, 0, nullptr},
    {"JOB_PREPROC_TIMEOUT", kInt, offsetof(parameterInfo, jobPreprocTimeout), kNumber, 2147483647,
     nullptr},
    {"PENDING_REASONS_TMP_DIR", kText, offsetof(parameterInfo, pendingReasonsTmpDir), kNullText, 0,
     nullptr},
    {"REMOVE_HUNG_JOBS_FOR", kInt, offsetof(parameterInfo, removeHungJobsFor), kNumber, 0, nullptr},
    {"XL_RES_RATIO", kText, offsetof(parameterInfo, xlResRatio), kNullText, 0, nullptr},
    {"XL_RES_UPDATE_INTERVAL", kInt, offsetof(parameterInfo, xlResUpdateInterval), kNumber, 0,
     nullptr},
    {"DEP_JOBS_EVAL", kInt, offsetof(parameterInfo, depJobsEval), kNumber, 0, nullptr},
    {"FWD_PEND_JOB_FACTOR", kFloat, offsetof(parameterInfo, fwdPendJobFactor), kNumber, 0, nullptr},
    {"SCHEDULER_THREADS", kInt, offsetof(parameterInfo, schedulerThreads), kNumber, 0, nullptr},
    {"VQJOBS_RES_REQ_DISPLAY", kText, offsetof(parameterInfo, vqjobsResReqDisplay), kUnchanged, 0,
     nullptr},
    {"JOB_SWITCH2_EVENT", kInt, offsetof(parameterInfo, jobSwitch2Event), kUnchanged, 0, nullptr},
    {"PYD_RESOURCE_MATCHING_CRITERIA", kText, offsetof(parameterInfo, pydResourceMatchingCriteria),
     kNullText, 0, nullptr},
    {"EGROUP_UPDATE_INTERVAL", kInt, offsetof(parameterInfo, egroupUpdateInterval), kNumber, -1,
     nullptr},
    {"ENABLE_DIAGNOSE", kText, offsetof(parameterInfo, enableDiagnose), kNullText, 0, nullptr},
    {"DIAGNOSE_LOGDIR", kText, offsetof(parameterInfo, diagnoseLogdir), kNullText, 0, nullptr},
    {"SCHED_PER_JOB_SORT", kInt, offsetof(parameterInfo, schedPerJobSort), kUnchanged, 0, nullptr},
    {"DEFAULT_JOB_CWD", kText, offsetof(parameterInfo, defaultJobCwd), kNullText, 0, nullptr},
    {"JOB_CWD_TTL", kIntOrNotANumber, offsetof(parameterInfo, jobCwdTtl), kNumber, -1, nullptr},
    {"MG_VMJOB_MEM_REQ", kInt, offsetof(parameterInfo, mgVmjobMemReq), kNumber, 1024, nullptr},
    {"MG_JOB_DISPATCH_RETRY_NUM", kInt, offsetof(parameterInfo, mgJobDispatchRetryNum), kNumber, 5,
     nullptr},
    {"MG_JOBVM_RESTORE_DELAY_TIME", kInt, offsetof(parameterInfo, mgJobvmRestoreDelayTime), kNumber,
     0, nullptr},
    {"MG_VM_MEMSIZE_STEP", kInt, offsetof(parameterInfo, mgVmMemsizeStep), kNumber, 512, nullptr},
    {"MG_PERMIT_ALTERNATIVE_RESREQ", kInt, offsetof(parameterInfo, mgPermitAlternativeResreq),
     kNumber, 0, nullptr},
    {"DEFAULT_JOB_OUTDIR", kText, offsetof(parameterInfo, defaultJobOutdir), kNullText, 0, nullptr},
    {"VQSWITCH_MODIFY_RUSAGE", kInt, offsetof(parameterInfo, vqswitchModifyRusage), kNumber, 0,
     nullptr},
    {"RESIZABLE_JOBS", kInt, offsetof(parameterInfo, resizableJobs), kNumber, 0, nullptr},
    {"UXT_SLOTBASED_VELOCITY_SLA", kInt, offsetof(parameterInfo, uxtSlotbasedVelocitySla), kNumber,
     1, nullptr},
    {"RELEASE_MEM_FOR_SUSP_JOBS", kInt, offsetof(parameterInfo, releaseMemForSuspJobs), kNumber, 0,
     nullptr},
    {"STRIPING_WITH_MINIMUM_NETWORK", kInt, offsetof(parameterInfo, stripingWithMinimumNetwork),
     kNumber, 0, nullptr},
    {"MAX_PROTOCOL_INSTANCES", kInt, offsetof(parameterInfo, maxProtocolInstances), kNumber, 2,
     nullptr},
    {"JOB_DISTRIBUTE_ON_HOST", kInt, offsetof(parameterInfo, jobDistributeOnHost), kNumber, 0,
     nullptr},
    {"DEFAULT_RESREQ_ORDER", kTextOrResReqOrder, offsetof(parameterInfo, defaultResreqOrder),
     kNullText, 0, nullptr},
    {"MG_TIMEOUT_WAITING_VQH_START", kInt, offsetof(parameterInfo, mgTimeoutWaitingVqhStart),
     kNumber, -1, nullptr},
    {"MAX_CONCURRENT_QUERY", kInt, offsetof(parameterInfo, maxConcurrentQuery), kUnchanged, 0,
     nullptr},
    {"CLEAN_PERIOD_DONE", kInt, offsetof(parameterInfo, cleanPeriodDone), kUnchanged, 0, nullptr},
    {"POWER_SUSPEND_TIMEOUT", kInt, offsetof(parameterInfo, powerSuspendTimeout), kUnchanged, 0,
     nullptr},
    {"REMOVE_HUNG_JOBS_FOR_STR", kText, offsetof(parameterInfo, removeHungJobsForStr), kNullText, 0,
     nullptr},
    {"POWER_STATUS_LOG_MAX", kInt, offsetof(parameterInfo, powerStatusLogMax), kUnchanged, 0,
     nullptr},
    {"POWER_ON_WAIT", kInt, offsetof(parameterInfo, powerOnWait), kUnchanged, 0, nullptr},
    {"POWER_SUSPEND_CMD", kText, offsetof(parameterInfo, powerSuspendCmd), kUnchanged, 0, nullptr},
    {"POWER_RESUME_CMD", kText, offsetof(parameterInfo, powerResumeCmd), kUnchanged, 0, nullptr},
    {"POWER_RESET_CMD", kText, offsetof(parameterInfo, powerResetCmd), kUnchanged, 0, nullptr},
    {"SECURE_JOB_INFO_LEVEL", kInt, offsetof(parameterInfo, secureJobInfoLevel), kNumber, 0,
     nullptr},
    {"ENABLE_JOB_INFO_BY_ADMIN_ROLE", kInt, offsetof(parameterInfo, enableJobInfoByAdminRole),
     kNumber, 0, nullptr},
    {"SECURE_INFODIR_USER_ACCESS", kInt, offsetof(parameterInfo, secureInfodirUserAccess),
     kUnchanged, 0, nullptr},
    {"MAX_JOB_PREEMPT_RESET", kInt, offsetof(parameterInfo, maxJobPreemptReset), kNumber, 1,
     nullptr},
    {"PERFORMANCE_THRESHOLD_FILE", kText, offsetof(parameterInfo, performanceThresholdFile),
     kNullText, 0, nullptr},
    {"ORPHAN_JOB_TERM_GRACE_PERIOD", kInt, offsetof(parameterInfo, orphanJobTermGracePeriod),
     kUnchanged, 0, nullptr},
    {"QZR_UPDATE_SUMMARY_INTERVAL", kInt, offsetof(parameterInfo, qzrUpdateSummaryInterval),
     kNumber, -1, nullptr},
    {"MG_HOST_DEFRAG_MAX_CONCURRENT_NUM_JOBS", kInt,
     offsetof(parameterInfo, mgHostDefragMaxConcurrentNumJobs), kNumber, -1, nullptr},
    {"MG_HOST_DEFRAG_ACCT_DISABLE", kInt, offsetof(parameterInfo, mgHostDefragAcctDisable),
     kUnchanged, 0, nullptr},
    {"ADAPTIVE_CHUNKING", kInt, offsetof(parameterInfo, adaptiveChunking), kNumber, -1, nullptr},
    {"ESTIMATOR_MAX_TIME_PREDICTION", kInt, offsetof(parameterInfo, estimatorMaxTimePrediction),
     kNumber, 10080, nullptr},
    {"ESTIMATOR_MAX_JOBS_PREDICTION", kInt, offsetof(parameterInfo, estimatorMaxJobsPrediction),
     kNumber, 1000, nullptr},
    {"ESTIMATOR_MAX_JOBS_PER_REPORT", kInt, offsetof(parameterInfo, estimatorMaxJobsPerReport),
     kNumber, 200, nullptr},
    {"ESTIMATOR_REPORT_INTERVAL", kInt, offsetof(parameterInfo, estimatorReportInterval), kNumber,
     5, nullptr},
    {"ESTIMATOR_SIM_MAX_STEP_TIME", kInt, offsetof(parameterInfo, estimatorSimMaxStepTime), kNumber,
     0, nullptr},
    {"ESTIMATOR_SIM_ROUND_UP_TIME", kInt, offsetof(parameterInfo, estimatorSimRoundUpTime), kNumber,
     0, nullptr},
    {"ESTIMATOR_SIM_START_INTERVAL", kInt, offsetof(parameterInfo, estimatorSimStartInterval),
     kNumber, 30, nullptr},
    {"TRACK_ELIGIBLE_PENDINFO", kInt, offsetof(parameterInfo, trackEligiblePendinfo), kNumber, 0,
     nullptr},
    {"ELIGIBLE_PENDINFO_SNAPSHOT_INTERVAL", kInt,
     offsetof(parameterInfo, eligiblePendinfoSnapshotInterval), kNumber, 5, nullptr},
    {"ESTIMATOR_MAX_RUNTIME_PREDICTION", kInt,
     offsetof(parameterInfo, estimatorMaxRuntimePrediction), kNumber, 30, nullptr},
    {"ESTIMATOR_CPUS", kText, offsetof(parameterInfo, estimatorCpus), kNullText, 0, nullptr},
    {"JOB_INFO_MEMORY_CACHE_SIZE", kInt64, offsetof(parameterInfo, jobInfoMemoryCacheSize), kNumber,
     1073741824, nullptr},
    {"JOB_INFO_EVENT_DUMP_INTERVAL", kInt, offsetof(parameterInfo, jobInfoEventDumpInterval),
     kNumber, 15, nullptr},
    {"RELAX_JOB_DISPATCH_ORDER", kInt, offsetof(parameterInfo, relaxJobDispatchOrder), kNumber, 0,
     nullptr},
    {"MIN_ALLOC_REUSE_TIME", kInt, offsetof(parameterInfo, minAllocReuseTime), kNumber, -1,
     nullptr},
    {"MAX_ALLOC_REUSE_TIME", kInt, offsetof(parameterInfo, maxAllocReuseTime), kNumber, -1,
     nullptr},
    {"RESIZABLE_JOBS_CMPND_RESREQ", kInt, offsetof(parameterInfo, resizableJobsCmpndResreq),
     kNumber, 0, nullptr},
    {"PYD_SORT_BY_SUBMIT_TIME", kInt, offsetof(parameterInfo, pydSortBySubmitTime), kNumber, 0,
     nullptr},
    {"JOB_ARRAY_EVENTS_COMBINE", kInt, offsetof(parameterInfo, jobArrayEventsCombine), kNumber, 0,
     nullptr},
    {"MAX_JOB_RESERVED", kInt, offsetof(parameterInfo, maxJobReserved), kNumber, 2147483647,
     nullptr},
    {"EVALUATE_JOB_DEPENDENCY_TIMEOUT", kInt, offsetof(parameterInfo, evaluateJobDependencyTimeout),
     kNumber, 0, nullptr},
    {"DEFAULT_VQWAIT_TIMEOUT", kInt, offsetof(parameterInfo, defaultVqwaitTimeout), kNumber, 0,
     nullptr},
    {"EVALUATE_WAIT_CONDITION_TIMEOUT", kInt, offsetof(parameterInfo, evaluateWaitConditionTimeout),
     kNumber, 0, nullptr},
    {"MAX_PEND_SLOTS", kInt, offsetof(parameterInfo, maxPendSlots), kUnchanged, 0, nullptr},
    {"VQCONF_DUPLICATE_UNIX_UG", kInt, offsetof(parameterInfo, vqconfDuplicateUnixUg), kNumber, 0,
     nullptr},
    {"FWD_JOB_FACTOR", kFloat, offsetof(parameterInfo, fwdJobFactor), kNumber, 0, nullptr},
    {"EADMIN_TRIGGER_INTERVAL", kInt, offsetof(parameterInfo, eadminTriggerInterval), kNumber, 0,
     nullptr},
    {"PERSIST_LIVE_CONF", kInt, offsetof(parameterInfo, persistLiveConf), kNumber, 1, nullptr},
    {"ALLOCATION_PLANNER", kInt, offsetof(parameterInfo, allocationPlanner), kNumber, 0, nullptr},
    {"ALLOC_PLANNER_WINDOW", kInt, offsetof(parameterInfo, allocPlannerWindow), kNumber, -1,
     nullptr},
    {"ALLOC_PLANNER_MAX_TIME", kInt, offsetof(parameterInfo, allocPlannerMaxTime), kNumber, -1,
     nullptr},
    {"ENABLE_RESERVE", kInt, offsetof(parameterInfo, enableReserve), kNumber, 0, nullptr},
    {"PLAN_DELAY", kInt, offsetof(parameterInfo, planDelay), kNumber, -1, nullptr},
    {"PLAN_MAX_JOBS", kInt, offsetof(parameterInfo, planMaxJobs), kNumber, -1, nullptr},
    {"ESTIMATED_RUNTIME", kInt, offsetof(parameterInfo, estimatedRuntime), kNumber, -1, nullptr},
    {"HOSTSPEC_ESTIMATED_RUNTIME", kText, offsetof(parameterInfo, hostspecEstimatedRuntime),
     kNullText, 0, nullptr},
    {"RC_MAX_REQUESTS", kInt, offsetof(parameterInfo, rcMaxRequests), kNumber, 300, nullptr},
    {"PLAN_RSCHED_TIME", kInt, offsetof(parameterInfo, planRschedTime), kNumber, 2147483647,
     nullptr},
};

constexpr int kListedCount = sizeof kListed / sizeof kListed[0];
static_assert(kListedCount == 139, "the list carries 139 parameters");

void setText(char** field, const char* text) {
    free(*field);
    *field = text != nullptr ? strdup(text) : nullptr;
}

void setNumber(parameterInfo* info, Kind kind, size_t offset, double value) {
    switch (kind) {
        case kFloat:
            parameterField<float>(info, offset) = static_cast<float>(value);
            break;
        case kInt64:
            parameterField<int64_t>(info, offset) = static_cast<int64_t>(value);
            break;
        default:
            parameterField<int>(info, offset) = static_cast<int>(value);
            break;
    }
}

bool isText(Kind kind) {
    return kind == kText || kind == kTextOrResReqOrder;
}

locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// A decimal text that fills the whole value and fits the range.
bool wholeInteger(const char* text, long long lowest, long long highest, long long* value) {
    errno = 0;
    char* end = nullptr;
    long long number = strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || number < lowest || number > highest) {
        return false;
    }
    while (*end == ' ' || *end == '\t' || *end == '\n') {
        ++end;
    }
    *value = number;
    return *end == '\0';
}

bool wholeFloat(const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    double number = strtod_l(text, &end, cLocale());
    if (end == text || errno == ERANGE || !std::isfinite(number)) {
        return false;
    }
    while (*end == ' ' || *end == '\t' || *end == '\n') {
        ++end;
    }
    *value = number;
    return *end == '\0';
}

// Sets one newer parameter from its text. A value that is no number of its
// kind, or does not fit its field, leaves the default and is logged: the
// field never takes the result of an undefined conversion. False only when
// memory runs out.
bool applyEntry(parameterInfo* info, const ListedField& field, const char* value) {
    if (isText(field.kind)) {
        char** slot = &parameterField<char*>(info, field.offset);
        free(*slot);
        *slot = strdup(value);
        return *slot != nullptr;
    }
    long long whole = 0;
    double real = 0;
    bool fits = false;
    switch (field.kind) {
        case kInt:
            fits = wholeInteger(value, INT_MIN, INT_MAX, &whole);
            if (fits) {
                parameterField<int>(info, field.offset) = static_cast<int>(whole);
            }
            break;
        case kInt64:
            fits = wholeInteger(value, LLONG_MIN, LLONG_MAX, &whole);
            if (fits) {
                parameterField<int64_t>(info, field.offset) = whole;
            }
            break;
        case kIntOrNotANumber:
            if (!isIntStr_(value)) {
                // Not an integer: the value a reader knows as "not given".
                parameterField<int>(info, field.offset) = INT_MIN + 1;
                return true;
            }
            fits = wholeInteger(value, INT_MIN, INT_MAX, &whole);
            if (fits) {
                parameterField<int>(info, field.offset) = static_cast<int>(whole);
            }
            break;
        case kIntFromFloat:
            fits = wholeFloat(value, &real) && real > INT_MIN - 1.0 && real < INT_MAX + 1.0;
            if (fits) {
                parameterField<int>(info, field.offset) = static_cast<int>(real);
            }
            break;
        case kFloat:
            fits = wholeFloat(value, &real) && fabs(real) <= 3.4028234663852886e38;
            if (fits) {
                parameterField<float>(info, field.offset) = static_cast<float>(real);
            }
            break;
        default:
            break;
    }
    if (!fits) {
        vy_syslog(LOG_WARNING, "%s: value <%s> of %s does not fit; the default is kept",
                  "xdr_parameterInfo", value, field.key);
    }
    return true;
}

// A reply lists every key: found by halving, not by a walk per entry.
const ListedField* findListed(const char* key) {
    static const std::vector<const ListedField*> byKey = [] {
        std::vector<const ListedField*> sorted;
        for (const ListedField& field : kListed) {
            sorted.push_back(&field);
        }
        std::sort(sorted.begin(), sorted.end(), [](const ListedField* a, const ListedField* b) {
            return strcmp(a->key, b->key) < 0;
        });
        return sorted;
    }();
    auto at = std::lower_bound(byKey.begin(), byKey.end(), key,
                               [](const ListedField* field, const char* wanted) {
                                   return strcmp(field->key, wanted) < 0;
                               });
    return at != byKey.end() && strcmp((*at)->key, key) == 0 ? *at : nullptr;
}

void giveOlderDefault(parameterInfo* info, const FixedField& field) {
    switch (field.dflt) {
        case kEmptyText:
            setText(&parameterField<char*>(info, field.offset), "");
            break;
        case kNullText:
            setText(&parameterField<char*>(info, field.offset), nullptr);
            break;
        case kTextDefault:
            setText(&parameterField<char*>(info, field.offset), field.text);
            break;
        case kNumber:
            setNumber(info, field.kind, field.offset, field.number);
            break;
        default:
            break;
    }
}

bool travelledBefore(const FixedField& field, int version) {
    for (const FixedField* earlier = kFixed; earlier != &field; ++earlier) {
        if (earlier->offset == field.offset && earlier->since <= version) {
            return true;
        }
    }
    return false;
}

bool codeFixed(XDR* xdrs, parameterInfo* info, const FixedField& field) {
    switch (field.kind) {
        case kText:
            return xdr_ownedText_(xdrs, &parameterField<char*>(info, field.offset)) != 0;
        case kFloat:
            return xdr_float(xdrs, &parameterField<float>(info, field.offset)) != 0;
        case kBool: {
            // On the wire a boolean is 0 or 1, whatever the field held.
            bool_t value = parameterField<int>(info, field.offset) != 0;
            if (!xdr_bool(xdrs, &value)) {
                return false;
            }
            if (xdrs->x_op == XDR_DECODE) {
                parameterField<int>(info, field.offset) = value != 0;
            }
            return true;
        }
        default:
            return xdr_int(xdrs, &parameterField<int>(info, field.offset)) != 0;
    }
}

}  // namespace

void freeParameterInfo(struct parameterInfo* info) {
    freeParameterRecordTexts(info);
}

void initParameterInfoExt(struct parameterInfo* info) {
    if (info == nullptr) {
        return;
    }
    for (const ListedField& field : kListed) {
        switch (field.dflt) {
            case kNullText:
                setText(&parameterField<char*>(info, field.offset), nullptr);
                break;
            case kTextDefault:
                setText(&parameterField<char*>(info, field.offset), field.text);
                break;
            case kNumber:
                setNumber(info, field.kind, field.offset, field.number);
                break;
            default:
                break;
        }
    }
}

int buildParameterList(const struct parameterInfo* info, struct paramList* list) {
    if (info == nullptr || list == nullptr) {
        vyqerrno = 35;
        return 0;
    }
    freeParamList(list);
    time_t now = time(nullptr);
    char stamp[64] = "";
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr) {
        (void)asctime_r(&local, stamp);
    }
    list->timeStamp = strdup(stamp);
    list->params = static_cast<paramEntry*>(calloc(kListedCount, sizeof(paramEntry)));
    if (list->timeStamp == nullptr || list->params == nullptr) {
        freeParamList(list);
        vyqerrno = 55;
        return 0;
    }
    list->numParams = kListedCount;
    for (int i = 0; i < kListedCount; ++i) {
        const ListedField& field = kListed[i];
        char number[64];
        const char* value = number;
        switch (field.kind) {
            case kText:
            case kTextOrResReqOrder: {
                const char* text = parameterField<char*>(info, field.offset);
                value = text != nullptr ? text : field.kind == kTextOrResReqOrder ? "r15s:pg" : "";
                break;
            }
            case kFloat:
            case kIntFromFloat:
                if (field.kind == kFloat) {
                    snprintf(number, sizeof number, "%f",
                             static_cast<double>(parameterField<float>(info, field.offset)));
                } else {
                    snprintf(number, sizeof number, "%d", parameterField<int>(info, field.offset));
                }
                break;
            case kInt64:
                snprintf(number, sizeof number, "%lld",
                         static_cast<long long>(parameterField<int64_t>(info, field.offset)));
                break;
            default:
                snprintf(number, sizeof number, "%d", parameterField<int>(info, field.offset));
                break;
        }
        list->params[i].key = strdup(field.key);
        list->params[i].value = strdup(value);
        list->params[i].flags = 1;
        if (list->params[i].key == nullptr || list->params[i].value == nullptr) {
            freeParamList(list);
            vyqerrno = 55;
            return 0;
        }
    }
    return 1;
}

int xdr_parameterInfo(XDR* xdrs, struct parameterInfo* info, struct paramList* list,
                      struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeParameterInfo(info);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        freeParameterInfo(info);
    }
    const int version = xdrVersionOf_(hdr);
    for (const FixedField& field : kFixed) {
        if (version < field.since) {
            // A parameter that travels twice keeps the value its first copy
            // brought when the sender is too old for the second.
            if (decode && !travelledBefore(field, version)) {
                giveOlderDefault(info, field);
            }
            continue;
        }
        if (!codeFixed(xdrs, info, field)) {
            if (decode && field.offset >= offsetof(parameterInfo, jobAttaDir) &&
                field.offset <= offsetof(parameterInfo, maxJobAttaSize)) {
                setText(&info->jobAttaDir, nullptr);
            }
            return 0;
        }
    }
    if (version < 19) {
        if (decode) {
            initParameterInfoExt(info);
        }
        return 1;
    }
    if (!decode) {
        return list != nullptr ? xdr_paramList(xdrs, list, hdr) : 1;
    }
    paramList own{};
    paramList* into = list != nullptr ? list : &own;
    if (!xdr_paramList(xdrs, into, hdr)) {
        freeParamList(into);
        return 0;
    }
    initParameterInfoExt(info);
    bool ok = true;
    for (int i = 0; ok && i < into->numParams; ++i) {
        const paramEntry& entry = into->params[i];
        const ListedField* field = entry.key != nullptr ? findListed(entry.key) : nullptr;
        if (field != nullptr && entry.value != nullptr) {
            ok = applyEntry(info, *field, entry.value);
        }
    }
    if (!ok) {
        freeParamList(into);
        return 0;
    }
    freeParamList(&own);
    return 1;
}

int xdr_parameterReply(XDR* xdrs, struct parameterInfo* info, struct VYRHeader* hdr) {
    return xdr_parameterInfo(xdrs, info, nullptr, hdr);
}

unsigned xdrsize_parameterInfo(const struct parameterInfo* info, const struct paramList* list) {
    if (info == nullptr) {
        return 0;
    }
    unsigned size = 0;
    for (const FixedField& field : kFixed) {
        size += field.kind == kText ? xdrTextTerm_(parameterField<char*>(info, field.offset)) : 4;
    }
    return size + (list != nullptr ? static_cast<unsigned>(xdrsize_paramList(list)) : 0);
}
