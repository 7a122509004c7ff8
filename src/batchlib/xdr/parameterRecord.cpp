// The parameter record's fields as one table: its initial values, its texts
// and its dump all walk the same rows, in the record's order.
#include "batchlib/xdr/parameterRecord.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum ParamKind { kParamText, kParamInt, kParamFloat, kParamInt64 };

struct ParamField {
    const char* name;
    ParamKind kind;
    size_t offset;
    double initial;
    const char* text;  // the initial text of a text field; null for none
};

// The interval fields of the job database start unset like their neighbours
// (DB_DEFAULT_INTVAL speaks for them); the reserved fields and
// RESIZABLE_JOBS_CMPND_RESREQ, which no keyword sets, start at 0.
const ParamField kFields[] = {
    {"DEFAULT_QUEUE", kParamText, offsetof(parameterInfo, defaultQueue), 0, nullptr},
    {"DEFAULT_HOST_SPEC", kParamText, offsetof(parameterInfo, defaultHostSpec), 0, nullptr},
    {"VQM_SLEEP_TIME", kParamInt, offsetof(parameterInfo, vqmSleepTime), 2147483647, nullptr},
    {"VQH_SLEEP_TIME", kParamInt, offsetof(parameterInfo, vqhSleepTime), 2147483647, nullptr},
    {"JOB_ACCEPT_INTERVAL", kParamInt, offsetof(parameterInfo, jobAcceptInterval), 2147483647,
     nullptr},
    {"unit of JOB_ACCEPT_INTERVAL", kParamInt, offsetof(parameterInfo, jobAcceptIntervalUnit), 0,
     nullptr},
    {"MAX_RETRY", kParamInt, offsetof(parameterInfo, maxRetry), 2147483647, nullptr},
    {"MAX_VQH_FAIL", kParamInt, offsetof(parameterInfo, maxVqhFail), 2147483647, nullptr},
    {"PREEM_PERIOD", kParamInt, offsetof(parameterInfo, preemPeriod), 2147483647, nullptr},
    {"CLEAN_PERIOD", kParamInt, offsetof(parameterInfo, cleanPeriod), 2147483647, nullptr},
    {"MAX_JOB_NUM", kParamInt, offsetof(parameterInfo, maxJobNum), 2147483647, nullptr},
    {"HIST_HOURS", kParamFloat, offsetof(parameterInfo, histHours), 2147483648.0, nullptr},
    {"PG_SUSP_IT", kParamInt, offsetof(parameterInfo, pgSuspIt), 2147483647, nullptr},
    {"DEFAULT_PROJECT", kParamText, offsetof(parameterInfo, defaultProject), 0, nullptr},
    {"RETRY_INTERVAL", kParamInt, offsetof(parameterInfo, retryInterval), 2147483647, nullptr},
    {"NQS_QUEUES_FLAGS", kParamInt, offsetof(parameterInfo, nqsQueuesFlags), 2147483647, nullptr},
    {"NQS_REQUESTS_FLAGS", kParamInt, offsetof(parameterInfo, nqsRequestsFlags), 2147483647,
     nullptr},
    {"MAX_PREEXEC_RETRY", kParamInt, offsetof(parameterInfo, maxPreexecRetry), 2147483647, nullptr},
    {"LOCAL_MAX_PREEXEC_RETRY", kParamInt, offsetof(parameterInfo, localMaxPreexecRetry),
     2147483647, nullptr},
    {"EVENT_WATCH_TIME", kParamInt, offsetof(parameterInfo, eventWatchTime), 2147483647, nullptr},
    {"RUN_TIME_FACTOR", kParamFloat, offsetof(parameterInfo, runTimeFactor), 2147483648.0, nullptr},
    {"WAIT_TIME_FACTOR", kParamFloat, offsetof(parameterInfo, waitTimeFactor), 2147483648.0,
     nullptr},
    {"RUN_JOB_FACTOR", kParamFloat, offsetof(parameterInfo, runJobFactor), 2147483648.0, nullptr},
    {"EEVENT_CHK_INTVL", kParamInt, offsetof(parameterInfo, eeventChkIntvl), 2147483647, nullptr},
    {"RUSAGE_UPDATE_RATE", kParamInt, offsetof(parameterInfo, rusageUpdateRate), 2147483647,
     nullptr},
    {"RUSAGE_UPDATE_PERCENT", kParamInt, offsetof(parameterInfo, rusageUpdatePercent), 2147483647,
     nullptr},
    {"COND_CHECK_TIME", kParamInt, offsetof(parameterInfo, condCheckTime), 2147483647, nullptr},
    {"MAX_VQH_CONNS", kParamInt, offsetof(parameterInfo, maxVqhConns), 2147483647, nullptr},
    {"RSCHED_INTERVAL", kParamInt, offsetof(parameterInfo, rschedInterval), 2147483647, nullptr},
    {"MAX_SCHED_STAY", kParamInt, offsetof(parameterInfo, maxSchedStay), 2147483647, nullptr},
    {"FRESH_PERIOD", kParamInt, offsetof(parameterInfo, freshPeriod), 2147483647, nullptr},
    {"PREEMPT_FOR", kParamInt, offsetof(parameterInfo, preemptFor), 0, nullptr},
    {"ENABLE_USER_RESUME", kParamInt, offsetof(parameterInfo, enableUserResume), 0, nullptr},
    {"USER_ADVANCE_RESERVATION", kParamInt, offsetof(parameterInfo, userAdvanceReservation), 0,
     nullptr},
    {"CPU_TIME_FACTOR", kParamFloat, offsetof(parameterInfo, cpuTimeFactor), 2147483648.0, nullptr},
    {"FY_START", kParamInt, offsetof(parameterInfo, fyStart), 2147483647, nullptr},
    {"MAX_JOB_ARRAY_SIZE", kParamInt, offsetof(parameterInfo, maxJobArraySize), 2147483647,
     nullptr},
    {"EXCEPT_REPLAY_PERIOD", kParamInt64, offsetof(parameterInfo, exceptReplayPeriod), 2147483647,
     nullptr},
    {"JOB_TERMINATE_INTERVAL", kParamInt, offsetof(parameterInfo, jobTerminateInterval), 2147483647,
     nullptr},
    {"DISABLE_UACCT_MAP", kParamInt, offsetof(parameterInfo, disableUacctMap), 0, nullptr},
    {"ENFORCE_FAIRSHARE_PROJ", kParamInt, offsetof(parameterInfo, enforceFairshareProj), 0,
     nullptr},
    {"CHECK_PROJECT_UGRPMEMBERSHIP", kParamInt, offsetof(parameterInfo, checkProjectUgrpmembership),
     0, nullptr},
    {"JOB_RUN_TIMES", kParamInt, offsetof(parameterInfo, jobRunTimes), 2147483647, nullptr},
    {"DB_DEFAULT_INTVAL", kParamInt, offsetof(parameterInfo, dbDefaultIntval), 5, nullptr},
    {"DB_HJOB_COUNT_INTVAL", kParamInt, offsetof(parameterInfo, dbHjobCountIntval), 2147483647,
     nullptr},
    {"DB_QJOB_COUNT_INTVAL", kParamInt, offsetof(parameterInfo, dbQjobCountIntval), 2147483647,
     nullptr},
    {"DB_UJOB_COUNT_INTVAL", kParamInt, offsetof(parameterInfo, dbUjobCountIntval), 2147483647,
     nullptr},
    {"DB_JOB_RES_USAGE_INTVAL", kParamInt, offsetof(parameterInfo, dbJobResUsageIntval), 2147483647,
     nullptr},
    {"DB_LOAD_INTVAL", kParamInt, offsetof(parameterInfo, dbLoadIntval), 60, nullptr},
    {"DB_JOB_INFO_INTVAL", kParamInt, offsetof(parameterInfo, dbJobInfoIntval), 2147483647,
     nullptr},
    {"JOB_DEP_LAST_SUB", kParamInt, offsetof(parameterInfo, jobDepLastSub), 0, nullptr},
    {"MAX_JOB_NAME_DEP", kParamInt, offsetof(parameterInfo, maxJobNameDep), 2147483647, nullptr},
    {"DB_SELECT_LOAD", kParamText, offsetof(parameterInfo, dbSelectLoad), 0, nullptr},
    {"JOB_SYN_JGRP", kParamInt, offsetof(parameterInfo, jobSynJgrp), 0, nullptr},
    {"JOB_SPOOL_DIR", kParamText, offsetof(parameterInfo, jobSpoolDir), 0, nullptr},
    {"MAX_USER_PRIORITY", kParamInt, offsetof(parameterInfo, maxUserPriority), -1, nullptr},
    {"JOB_PRIORITY_OVER_TIME value", kParamInt, offsetof(parameterInfo, jobPriorityOverTimeValue),
     -1, nullptr},
    {"JOB_PRIORITY_OVER_TIME interval", kParamInt,
     offsetof(parameterInfo, jobPriorityOverTimeMinutes), -1, nullptr},
    {"ENABLE_AUTOADJUST", kParamInt, offsetof(parameterInfo, enableAutoadjust), 0, nullptr},
    {"AUTOADJUST_AT_NUM_PEND", kParamInt, offsetof(parameterInfo, autoadjustAtNumPend), -1,
     nullptr},
    {"AUTOADJUST_AT_PERCENT", kParamFloat, offsetof(parameterInfo, autoadjustAtPercent), -1.0,
     nullptr},
    {"SHARED_RESOURCE_UPDATE_FACTOR", kParamInt,
     offsetof(parameterInfo, sharedResourceUpdateFactor), 2147483647, nullptr},
    {"SCHE_RAW_LOAD", kParamInt, offsetof(parameterInfo, scheRawLoad), 0, nullptr},
    {"JOB_ATTA_DIR", kParamText, offsetof(parameterInfo, jobAttaDir), 0, nullptr},
    {"MAX_JOB_MSG_NUM", kParamInt, offsetof(parameterInfo, maxJobMsgNum), 2147483647, nullptr},
    {"MAX_JOB_ATTA_SIZE", kParamInt, offsetof(parameterInfo, maxJobAttaSize), 2147483647, nullptr},
    {"VQM_REFRESH_TIME", kParamInt, offsetof(parameterInfo, vqmRefreshTime), 5, nullptr},
    {"PYD_RUSAGE_UPDATE_INTERVAL", kParamInt, offsetof(parameterInfo, pydRusageUpdateInterval), -1,
     nullptr},
    {"SYSTEM_MAPPING_ACCOUNT", kParamText, offsetof(parameterInfo, systemMappingAccount), 0,
     nullptr},
    {"PRE_EXEC_DELAY", kParamInt, offsetof(parameterInfo, preExecDelay), 2147483647, nullptr},
    {"EVENT_UPDATE_INTERVAL", kParamInt, offsetof(parameterInfo, eventUpdateInterval), -1, nullptr},
    {"slot resource reservation", kParamInt, offsetof(parameterInfo, slotResourceReserve), 0,
     nullptr},
    {"MAX_JOBID", kParamInt, offsetof(parameterInfo, maxJobid), 2147483647, nullptr},
    {"PREEMPTABLE_RESOURCES", kParamText, offsetof(parameterInfo, preemptableResources), 0,
     nullptr},
    {"PREEMPTION_WAIT_TIME", kParamInt, offsetof(parameterInfo, preemptionWaitTime), 2147483647,
     nullptr},
    {"MAX_ACCT_ARCHIVE_FILE", kParamInt, offsetof(parameterInfo, maxAcctArchiveFile), -1, nullptr},
    {"ACCT_ARCHIVE_AGE", kParamInt, offsetof(parameterInfo, acctArchiveAge), -1, nullptr},
    {"ACCT_ARCHIVE_SIZE", kParamInt, offsetof(parameterInfo, acctArchiveSize), -1, nullptr},
    {"COMMITTED_RUN_TIME_FACTOR", kParamFloat, offsetof(parameterInfo, committedRunTimeFactor), 0.0,
     nullptr},
    {"ENABLE_HIST_RUN_TIME", kParamInt, offsetof(parameterInfo, enableHistRunTime), 0, nullptr},
    {"PYD_RECLAIM_DELAY", kParamInt, offsetof(parameterInfo, pydReclaimDelay), 10, nullptr},
    {"CHUNK_JOB_DURATION", kParamInt, offsetof(parameterInfo, chunkJobDuration), -1, nullptr},
    {"JOB_SCHEDULING_INTERVAL", kParamInt, offsetof(parameterInfo, jobSchedulingInterval),
     2147483647, nullptr},
    {"PEND_REASON_MAX_JOBS", kParamInt, offsetof(parameterInfo, pendReasonMaxJobs), 2147483647,
     nullptr},
    {"PEND_REASON_UPDATE_INTERVAL", kParamInt, offsetof(parameterInfo, pendReasonUpdateInterval),
     2147483647, nullptr},
    {"PEND_REASON_UPDATEALL_INTERVAL", kParamInt,
     offsetof(parameterInfo, pendReasonUpdateallInterval), 2147483647, nullptr},
    {"PYD_PENDING_REASON_UPDATE_INTERVAL", kParamInt,
     offsetof(parameterInfo, pydPendingReasonUpdateInterval), 2147483647, nullptr},
    {"PYD_PENDING_REASON_PKG_SIZE", kParamInt, offsetof(parameterInfo, pydPendingReasonPkgSize),
     2147483647, nullptr},
    {"NO_PREEMPT_RUN_TIME", kParamInt, offsetof(parameterInfo, noPreemptRunTime), -1, nullptr},
    {"NO_PREEMPT_FINISH_TIME", kParamInt, offsetof(parameterInfo, noPreemptFinishTime), -1,
     nullptr},
    {"ACCT_ARCHIVE_TIME", kParamText, offsetof(parameterInfo, acctArchiveTime), 0, nullptr},
    {"ABS_RUNLIMIT", kParamInt, offsetof(parameterInfo, absRunlimit), 0, nullptr},
    {"JOB_EXIT_RATE_DURATION", kParamInt, offsetof(parameterInfo, jobExitRateDuration), 2147483647,
     nullptr},
    {"EADMIN_TRIGGER_DURATION", kParamInt, offsetof(parameterInfo, eadminTriggerDuration),
     2147483647, nullptr},
    {"MAX_JOBINFO_QUERY_PERIOD", kParamInt, offsetof(parameterInfo, maxJobinfoQueryPeriod),
     2147483647, nullptr},
    {"SUB_TRY_INTERVAL", kParamInt, offsetof(parameterInfo, subTryInterval), 2147483647, nullptr},
    {"MAX_PEND_JOBS", kParamInt, offsetof(parameterInfo, maxPendJobs), 2147483647, nullptr},
    {"MAX_PEND_SLOTS", kParamInt, offsetof(parameterInfo, maxPendSlots), 2147483647, nullptr},
    {"(reserved)", kParamInt, offsetof(parameterInfo, reserved1), 0, nullptr},
    {"MAX_CONCURRENT_JOB_QUERY", kParamInt, offsetof(parameterInfo, maxConcurrentJobQuery),
     2147483647, nullptr},
    {"MIN_SWITCH_PERIOD", kParamInt, offsetof(parameterInfo, minSwitchPeriod), 0, nullptr},
    {"CONDENSE_PENDING_REASONS", kParamInt, offsetof(parameterInfo, condensePendingReasons), 0,
     nullptr},
    {"PARALLEL_SCHED_BY_SLOT", kParamInt, offsetof(parameterInfo, parallelSchedBySlot), 0, nullptr},
    {"JOB_POSITION_CONTROL_BY_ADMIN", kParamInt, offsetof(parameterInfo, jobPositionControlByAdmin),
     0, nullptr},
    {"DETECT_IDLE_JOB_AFTER", kParamInt, offsetof(parameterInfo, detectIdleJobAfter), 0, nullptr},
    {"USE_SYMBOLIC_JOB_PRIORITY", kParamInt, offsetof(parameterInfo, useSymbolicJobPriority), 0,
     nullptr},
    {"JOB_PRIORITY_MAPPING_ROUNDING", kParamInt,
     offsetof(parameterInfo, jobPriorityMappingRounding), 1, nullptr},
    {"JOB_PRIORITY_MAPPING", kParamText, offsetof(parameterInfo, jobPriorityMapping), 0, nullptr},
    {"MAX_INFO_DIRS", kParamInt, offsetof(parameterInfo, maxInfoDirs), 0, nullptr},
    {"minimum VQM_REFRESH_TIME", kParamInt, offsetof(parameterInfo, vqmRefreshTimeMin), 10,
     nullptr},
    {"EXPIRED_TIME", kParamInt, offsetof(parameterInfo, expiredTime), -1, nullptr},
    {"VQM_QUERY_CPUS", kParamText, offsetof(parameterInfo, vqmQueryCpus), 0, nullptr},
    {"DEFAULT_APPLICATION", kParamText, offsetof(parameterInfo, defaultApplication), 0, nullptr},
    {"ENABLE_EVENT_STREAM", kParamInt, offsetof(parameterInfo, enableEventStream), 0, nullptr},
    {"EVENT_STREAM_FILE", kParamText, offsetof(parameterInfo, eventStreamFile), 0, nullptr},
    {"MAX_EVENT_STREAM_SIZE", kParamInt, offsetof(parameterInfo, maxEventStreamSize), 0, nullptr},
    {"VYQ_SYNC_HOST_STAT_LIM", kParamInt, offsetof(parameterInfo, vyqSyncHostStatLim), 1, nullptr},
    {"ENABLE_DEFAULT_UXT_SLA", kParamText, offsetof(parameterInfo, enableDefaultUxtSla), 0,
     nullptr},
    {"SLA_TIMER", kParamInt, offsetof(parameterInfo, slaTimer), -1, nullptr},
    {"VQM_UXT_TIME2LIVE", kParamInt, offsetof(parameterInfo, vqmUxtTime2live), -1, nullptr},
    {"VQM_UXT_CONNECT_TIMEOUT", kParamInt, offsetof(parameterInfo, vqmUxtConnectTimeout), -1,
     nullptr},
    {"VQM_UXT_READ_TIMEOUT", kParamInt, offsetof(parameterInfo, vqmUxtReadTimeout), -1, nullptr},
    {"VQM_USE_UXT_MXJ", kParamInt, offsetof(parameterInfo, vqmUseUxtMxj), 0, nullptr},
    {"VQM_UXT_RECLAIM_BY_QUEUE", kParamInt, offsetof(parameterInfo, vqmUxtReclaimByQueue), 0,
     nullptr},
    {"DEFAULT_SLA_VELOCITY", kParamInt, offsetof(parameterInfo, defaultSlaVelocity), 0, nullptr},
    {"EXIT_RATE_TYPE", kParamText, offsetof(parameterInfo, exitRateType), 0, nullptr},
    {"GLOBAL_EXIT_RATE", kParamFloat, offsetof(parameterInfo, globalExitRate), 2147483648.0,
     nullptr},
    {"ENABLE_EXIT_RATE_PER_SLOT", kParamInt, offsetof(parameterInfo, enableExitRatePerSlot), 0,
     nullptr},
    {"SCHED_METRIC_ENABLE", kParamInt, offsetof(parameterInfo, schedMetricEnable), 0, nullptr},
    {"SCHED_METRIC_SAMPLE_PERIOD", kParamInt, offsetof(parameterInfo, schedMetricSamplePeriod), 60,
     nullptr},
    {"APS value bound", kParamFloat, offsetof(parameterInfo, apsValueBound), 1000000.0, nullptr},
    {"NEWJOB_REFRESH", kParamInt, offsetof(parameterInfo, newjobRefresh), 0, nullptr},
    {"PREEMPT_JOBTYPE", kParamInt, offsetof(parameterInfo, preemptJobtype), 0, nullptr},
    {"DEFAULT_JOBGROUP", kParamText, offsetof(parameterInfo, defaultJobgroup), 0, nullptr},
    {"JOB_RUNLIMIT_RATIO", kParamInt, offsetof(parameterInfo, jobRunlimitRatio), 0, nullptr},
    {"JOB_INCLUDE_POSTPROC", kParamInt, offsetof(parameterInfo, jobIncludePostproc), 0, nullptr},
    {"JOB_POSTPROC_TIMEOUT", kParamInt, offsetof(parameterInfo, jobPostprocTimeout), 2147483647,
     nullptr},
    {"TESKER_UPDATE_SUMMARY_INTERVAL", kParamInt,
     offsetof(parameterInfo, teskerUpdateSummaryInterval), 2147483647, nullptr},
    {"TESKER_UPDATE_SUMMARY_BY_TASK", kParamInt, offsetof(parameterInfo, teskerUpdateSummaryByTask),
     2147483647, nullptr},
    {"TESKER_REQUEUE_LIMIT", kParamInt, offsetof(parameterInfo, teskerRequeueLimit), 2147483647,
     nullptr},
    {"TESKER_RETRY_LIMIT", kParamInt, offsetof(parameterInfo, teskerRetryLimit), 2147483647,
     nullptr},
    {"TESKER_MAX_TASKS", kParamInt, offsetof(parameterInfo, teskerMaxTasks), 2147483647, nullptr},
    {"TESKER_MAX_RUNTIME", kParamInt, offsetof(parameterInfo, teskerMaxRuntime), 2147483647,
     nullptr},
    {"TESKER_ACCT_DIR", kParamText, offsetof(parameterInfo, teskerAcctDir), 0, nullptr},
    {"JOB_GROUP_CLEAN", kParamInt, offsetof(parameterInfo, jobGroupClean), 0, nullptr},
    {"MAX_JOB_PREEMPT", kParamInt, offsetof(parameterInfo, maxJobPreempt), 2147483647, nullptr},
    {"MAX_JOB_REQUEUE", kParamInt, offsetof(parameterInfo, maxJobRequeue), 2147483647, nullptr},
    {"NO_PREEMPT_RUN_TIME_PERCENT", kParamInt, offsetof(parameterInfo, noPreemptRunTimePercent), -1,
     nullptr},
    {"NO_PREEMPT_FINISH_TIME_PERCENT", kParamInt,
     offsetof(parameterInfo, noPreemptFinishTimePercent), -1, nullptr},
    {"SLOT_RESERVE_JLU_QLIMIT", kParamInt, offsetof(parameterInfo, slotReserveJluQlimit), 0,
     nullptr},
    {"THRESHOLD_JOBS_DISPATCHED_PER_SESSION", kParamInt,
     offsetof(parameterInfo, thresholdJobsDispatchedPerSession), 2147483647, nullptr},
    {"USE_SUSP_SLOTS", kParamInt, offsetof(parameterInfo, useSuspSlots), 1, nullptr},
    {"MAX_EVENT_STREAM_FILE_NUMBER", kParamInt, offsetof(parameterInfo, maxEventStreamFileNumber),
     10, nullptr},
    {"PRIVILEGED_USER_FORCE_VQKILL", kParamInt, offsetof(parameterInfo, privilegedUserForceVqkill),
     0, nullptr},
    {"PYD_PLUGIN_SCHEDULE_ENHANCE", kParamInt, offsetof(parameterInfo, pydSchedulingEnhance), 0,
     nullptr},
    {"PYD_PLUGIN_UPDATE_INTERVAL", kParamInt, offsetof(parameterInfo, pydUpdateInterval), 0,
     nullptr},
    {"ENABLE_HOST_INTERSECTION", kParamInt, offsetof(parameterInfo, enableHostIntersection), 0,
     nullptr},
    {"ENFORCE_ONE_UG_LIMITS", kParamInt, offsetof(parameterInfo, enforceOneUgLimits), 0, nullptr},
    {"LOG_RUNTIME_EST_EXCEEDED", kParamInt, offsetof(parameterInfo, logRuntimeEstExceeded), 1,
     nullptr},
    {"COMPUTE_UNIT_TYPES", kParamText, offsetof(parameterInfo, computeUnitTypes), 0, nullptr},
    {"FAIRSHARE_ADJUSTMENT_FACTOR", kParamFloat, offsetof(parameterInfo, fairshareAdjustmentFactor),
     2147483648.0, nullptr},
    {"SIM_CPU_FACTOR", kParamInt, offsetof(parameterInfo, simCpuFactor), 0, nullptr},
    {"EXTEND_JOB_EXCEPTION_NOTIFY", kParamInt, offsetof(parameterInfo, extendJobExceptionNotify), 0,
     nullptr},
    {"PREEXEC_EXCLUDE_HOST_EXIT_VALUES", kParamText,
     offsetof(parameterInfo, preexecExcludeHostExitValues), 0, nullptr},
    {"RUN_TIME_DECAY", kParamInt, offsetof(parameterInfo, runTimeDecay), 0, nullptr},
    {"ADVRSV_USER_LIMIT", kParamInt, offsetof(parameterInfo, advrsvUserLimit), 100, nullptr},
    {"NO_PREEMPT_INTERVAL", kParamInt, offsetof(parameterInfo, noPreemptInterval), -1, nullptr},
    {"MAX_TOTAL_TIME_PREEMPT", kParamInt, offsetof(parameterInfo, maxTotalTimePreempt), -1,
     nullptr},
    {"VQCONF_DUPLICATE_UNIX_UG", kParamInt, offsetof(parameterInfo, vqconfDuplicateUnixUg), 0,
     nullptr},
    {"STRICT_UG_CONTROL", kParamInt, offsetof(parameterInfo, strictUgControl), 0, nullptr},
    {"DEFAULT_USER_GROUP", kParamText, offsetof(parameterInfo, defaultUserGroup), 0, nullptr},
    {"ENFORCE_UG_TREE", kParamInt, offsetof(parameterInfo, enforceUgTree), 0, nullptr},
    {"PREEMPT_DELAY", kParamInt, offsetof(parameterInfo, preemptDelay), -1, nullptr},
    {"JOB_PREPROC_TIMEOUT", kParamInt, offsetof(parameterInfo, jobPreprocTimeout), 2147483647,
     nullptr},
    {"ALLOW_EVENT_TYPE", kParamText, offsetof(parameterInfo, allowEventType), 0, nullptr},
    {"RUNTIME_LOG_INTERVAL", kParamInt, offsetof(parameterInfo, runtimeLogInterval), -1, nullptr},
    {"GROUP_PEND_JOBS_BY", kParamText, offsetof(parameterInfo, groupPendJobsBy), 0, nullptr},
    {"PENDING_REASONS_EXCLUDE", kParamText, offsetof(parameterInfo, pendingReasonsExclude), 0,
     nullptr},
    {"PENDING_TIME_RANKING", kParamText, offsetof(parameterInfo, pendingTimeRanking), 0, nullptr},
    {"INCLUDE_DETAIL_REASONS", kParamInt, offsetof(parameterInfo, includeDetailReasons), -1,
     nullptr},
    {"PENDING_REASONS_TMP_DIR", kParamText, offsetof(parameterInfo, pendingReasonsTmpDir), 0,
     nullptr},
    {"REMOVE_HUNG_JOBS_FOR", kParamInt, offsetof(parameterInfo, removeHungJobsFor), 0, nullptr},
    {"XL_RES_RATIO", kParamText, offsetof(parameterInfo, xlResRatio), 0, nullptr},
    {"XL_RES_UPDATE_INTERVAL", kParamInt, offsetof(parameterInfo, xlResUpdateInterval), 2147483647,
     nullptr},
    {"DEP_JOBS_EVAL", kParamInt, offsetof(parameterInfo, depJobsEval), 2147483647, nullptr},
    {"FWD_PEND_JOB_FACTOR", kParamFloat, offsetof(parameterInfo, fwdPendJobFactor), 2147483648.0,
     nullptr},
    {"SCHEDULER_THREADS", kParamInt, offsetof(parameterInfo, schedulerThreads), 0, nullptr},
    {"VQJOBS_RES_REQ_DISPLAY", kParamText, offsetof(parameterInfo, vqjobsResReqDisplay), 0,
     nullptr},
    {"JOB_SWITCH2_EVENT", kParamInt, offsetof(parameterInfo, jobSwitch2Event), 0, nullptr},
    {"ENABLE_DIAGNOSE", kParamText, offsetof(parameterInfo, enableDiagnose), 0, nullptr},
    {"DIAGNOSE_LOGDIR", kParamText, offsetof(parameterInfo, diagnoseLogdir), 0, nullptr},
    {"PYD_RESOURCE_MATCHING_CRITERIA", kParamText,
     offsetof(parameterInfo, pydResourceMatchingCriteria), 0, nullptr},
    {"EGROUP_UPDATE_INTERVAL", kParamInt, offsetof(parameterInfo, egroupUpdateInterval), -1,
     nullptr},
    {"SCHED_PER_JOB_SORT", kParamInt, offsetof(parameterInfo, schedPerJobSort), 0, nullptr},
    {"DEFAULT_JOB_CWD", kParamText, offsetof(parameterInfo, defaultJobCwd), 0, nullptr},
    {"JOB_CWD_TTL", kParamInt, offsetof(parameterInfo, jobCwdTtl), -1, nullptr},
    {"MG_VMJOB_MEM_REQ", kParamInt, offsetof(parameterInfo, mgVmjobMemReq), 1024, nullptr},
    {"MG_VM_MEMSIZE_STEP", kParamInt, offsetof(parameterInfo, mgVmMemsizeStep), 512, nullptr},
    {"MG_JOB_DISPATCH_RETRY_NUM", kParamInt, offsetof(parameterInfo, mgJobDispatchRetryNum), 5,
     nullptr},
    {"MG_JOBVM_RESTORE_DELAY_TIME", kParamInt, offsetof(parameterInfo, mgJobvmRestoreDelayTime), 0,
     nullptr},
    {"MG_PERMIT_ALTERNATIVE_RESREQ", kParamInt, offsetof(parameterInfo, mgPermitAlternativeResreq),
     0, nullptr},
    {"DEFAULT_JOB_OUTDIR", kParamText, offsetof(parameterInfo, defaultJobOutdir), 0, nullptr},
    {"VQSWITCH_MODIFY_RUSAGE", kParamInt, offsetof(parameterInfo, vqswitchModifyRusage), 0,
     nullptr},
    {"RESIZABLE_JOBS", kParamInt, offsetof(parameterInfo, resizableJobs), 0, nullptr},
    {"UXT_SLOTBASED_VELOCITY_SLA", kParamInt, offsetof(parameterInfo, uxtSlotbasedVelocitySla), 1,
     nullptr},
    {"RELEASE_MEM_FOR_SUSP_JOBS", kParamInt, offsetof(parameterInfo, releaseMemForSuspJobs), 0,
     nullptr},
    {"STRIPING_WITH_MINIMUM_NETWORK", kParamInt,
     offsetof(parameterInfo, stripingWithMinimumNetwork), 0, nullptr},
    {"MAX_PROTOCOL_INSTANCES", kParamInt, offsetof(parameterInfo, maxProtocolInstances), -1,
     nullptr},
    {"JOB_DISTRIBUTE_ON_HOST", kParamInt, offsetof(parameterInfo, jobDistributeOnHost), 0, nullptr},
    {"DEFAULT_RESREQ_ORDER", kParamText, offsetof(parameterInfo, defaultResreqOrder), 0, "r15s:pg"},
    {"MG_TIMEOUT_WAITING_VQH_START", kParamInt, offsetof(parameterInfo, mgTimeoutWaitingVqhStart),
     1800, nullptr},
    {"MAX_CONCURRENT_QUERY", kParamInt, offsetof(parameterInfo, maxConcurrentQuery), 2147483647,
     nullptr},
    {"CLEAN_PERIOD_DONE", kParamInt, offsetof(parameterInfo, cleanPeriodDone), 0, nullptr},
    {"POWER_SUSPEND_TIMEOUT", kParamInt, offsetof(parameterInfo, powerSuspendTimeout), 600,
     nullptr},
    {"REMOVE_HUNG_JOBS_FOR_STR", kParamText, offsetof(parameterInfo, removeHungJobsForStr), 0,
     nullptr},
    {"POWER_STATUS_LOG_MAX", kParamInt, offsetof(parameterInfo, powerStatusLogMax), 10000, nullptr},
    {"POWER_ON_WAIT", kParamInt, offsetof(parameterInfo, powerOnWait), 0, nullptr},
    {"POWER_SUSPEND_CMD", kParamText, offsetof(parameterInfo, powerSuspendCmd), 0, nullptr},
    {"POWER_RESUME_CMD", kParamText, offsetof(parameterInfo, powerResumeCmd), 0, nullptr},
    {"POWER_RESET_CMD", kParamText, offsetof(parameterInfo, powerResetCmd), 0, nullptr},
    {"MAX_JOB_PREEMPT_RESET", kParamInt, offsetof(parameterInfo, maxJobPreemptReset), 1, nullptr},
    {"SECURE_JOB_INFO_LEVEL", kParamInt, offsetof(parameterInfo, secureJobInfoLevel), 0, nullptr},
    {"ENABLE_JOB_INFO_BY_ADMIN_ROLE", kParamInt, offsetof(parameterInfo, enableJobInfoByAdminRole),
     0, nullptr},
    {"SECURE_INFODIR_USER_ACCESS", kParamInt, offsetof(parameterInfo, secureInfodirUserAccess), 0,
     nullptr},
    {"PERFORMANCE_THRESHOLD_FILE", kParamText, offsetof(parameterInfo, performanceThresholdFile), 0,
     nullptr},
    {"IGNORE_HOSTNAME_CHECK", kParamInt, offsetof(parameterInfo, ignoreHostnameCheck), 0, nullptr},
    {"ORPHAN_JOB_TERM_GRACE_PERIOD", kParamInt, offsetof(parameterInfo, orphanJobTermGracePeriod),
     2147483647, nullptr},
    {"LOCAL_MAX_PREEXEC_RETRY_ACTION", kParamInt,
     offsetof(parameterInfo, localMaxPreexecRetryAction), 0, nullptr},
    {"TOVOR_UPDATE_SUMMARY_INTERVAL", kParamInt, offsetof(parameterInfo, qzrUpdateSummaryInterval),
     2147483647, nullptr},
    {"MG_HOST_DEFRAG_MAX_CONCURRENT_NUM_JOBS", kParamInt,
     offsetof(parameterInfo, mgHostDefragMaxConcurrentNumJobs), -1, nullptr},
    {"MG_HOST_DEFRAG_ACCT_DISABLE", kParamInt, offsetof(parameterInfo, mgHostDefragAcctDisable), -1,
     nullptr},
    {"CU_INTERACTION_WITH_HOST_PREF", kParamInt, offsetof(parameterInfo, cuInteractionWithHostPref),
     1, nullptr},
    {"ADAPTIVE_CHUNKING", kParamInt, offsetof(parameterInfo, adaptiveChunking), -1, nullptr},
    {"PYD_SORT_BY_SUBMIT_TIME", kParamInt, offsetof(parameterInfo, pydSortBySubmitTime), 0,
     nullptr},
    {"ESTIMATOR_MAX_TIME_PREDICTION", kParamInt,
     offsetof(parameterInfo, estimatorMaxTimePrediction), -1, nullptr},
    {"ESTIMATOR_MAX_JOBS_PREDICTION", kParamInt,
     offsetof(parameterInfo, estimatorMaxJobsPrediction), -1, nullptr},
    {"ESTIMATOR_MAX_RUNTIME_PREDICTION", kParamInt,
     offsetof(parameterInfo, estimatorMaxRuntimePrediction), -1, nullptr},
    {"ESTIMATOR_SIM_MAX_STEP_TIME", kParamInt, offsetof(parameterInfo, estimatorSimMaxStepTime), -1,
     nullptr},
    {"ESTIMATOR_MAX_JOBS_PER_REPORT", kParamInt, offsetof(parameterInfo, estimatorMaxJobsPerReport),
     -1, nullptr},
    {"ESTIMATOR_REPORT_INTERVAL", kParamInt, offsetof(parameterInfo, estimatorReportInterval), -1,
     nullptr},
    {"ESTIMATOR_SIM_ROUND_UP_TIME", kParamInt, offsetof(parameterInfo, estimatorSimRoundUpTime), -1,
     nullptr},
    {"ESTIMATOR_SIM_START_INTERVAL", kParamInt, offsetof(parameterInfo, estimatorSimStartInterval),
     -1, nullptr},
    {"(reserved)", kParamInt, offsetof(parameterInfo, reserved2), 0, nullptr},
    {"(reserved)", kParamInt, offsetof(parameterInfo, reserved3), 0, nullptr},
    {"ELIGIBLE_PENDINFO_SNAPSHOT_INTERVAL", kParamInt,
     offsetof(parameterInfo, eligiblePendinfoSnapshotInterval), 5, nullptr},
    {"TRACK_ELIGIBLE_PENDINFO", kParamInt, offsetof(parameterInfo, trackEligiblePendinfo), 0,
     nullptr},
    {"ESTIMATOR_CPUS", kParamText, offsetof(parameterInfo, estimatorCpus), 0, nullptr},
    {"JOB_INFO_MEMORY_CACHE_SIZE", kParamInt64, offsetof(parameterInfo, jobInfoMemoryCacheSize),
     1073741824, nullptr},
    {"JOB_INFO_EVENT_DUMP_INTERVAL", kParamInt, offsetof(parameterInfo, jobInfoEventDumpInterval),
     15, nullptr},
    {"RELAX_JOB_DISPATCH_ORDER", kParamInt, offsetof(parameterInfo, relaxJobDispatchOrder), 0,
     nullptr},
    {"MIN_ALLOC_REUSE_TIME", kParamInt, offsetof(parameterInfo, minAllocReuseTime), -1, nullptr},
    {"MAX_ALLOC_REUSE_TIME", kParamInt, offsetof(parameterInfo, maxAllocReuseTime), -1, nullptr},
    {"RESIZABLE_JOBS_CMPND_RESREQ", kParamInt, offsetof(parameterInfo, resizableJobsCmpndResreq), 0,
     nullptr},
    {"JOB_ARRAY_EVENTS_COMBINE", kParamInt, offsetof(parameterInfo, jobArrayEventsCombine), 0,
     nullptr},
    {"MAX_JOB_RESERVED", kParamInt, offsetof(parameterInfo, maxJobReserved), 2147483647, nullptr},
    {"EVALUATE_JOB_DEPENDENCY_TIMEOUT", kParamInt,
     offsetof(parameterInfo, evaluateJobDependencyTimeout), 2147483647, nullptr},
    {"DEFAULT_VQWAIT_TIMEOUT", kParamInt, offsetof(parameterInfo, defaultVqwaitTimeout), 2147483647,
     nullptr},
    {"EVALUATE_WAIT_CONDITION_TIMEOUT", kParamInt,
     offsetof(parameterInfo, evaluateWaitConditionTimeout), 2147483647, nullptr},
    {"LOG_JOB_SIGNAL_FOR_HOST_UNAVAIL", kParamInt,
     offsetof(parameterInfo, logJobSignalForHostUnavail), 0, nullptr},
    {"DISABLE_STREAM_METRIC_LOG", kParamInt, offsetof(parameterInfo, disableStreamMetricLog), 0,
     nullptr},
    {"FWD_JOB_FACTOR", kParamFloat, offsetof(parameterInfo, fwdJobFactor), 2147483648.0, nullptr},
    {"EADMIN_TRIGGER_INTERVAL", kParamInt, offsetof(parameterInfo, eadminTriggerInterval), 0,
     nullptr},
    {"PERSIST_LIVE_CONFIG", kParamInt, offsetof(parameterInfo, persistLiveConf), 1, nullptr},
    {"ALLOCATION_PLANNER", kParamInt, offsetof(parameterInfo, allocationPlanner), 0, nullptr},
    {"ALLOC_PLANNER_WINDOW", kParamInt, offsetof(parameterInfo, allocPlannerWindow), -1, nullptr},
    {"ALLOC_PLANNER_MAX_TIME", kParamInt, offsetof(parameterInfo, allocPlannerMaxTime), -1,
     nullptr},
    {"ENABLE_RESERVE", kParamInt, offsetof(parameterInfo, enableReserve), 0, nullptr},
    {"PLAN_DELAY", kParamInt, offsetof(parameterInfo, planDelay), -1, nullptr},
    {"PLAN_MAX_JOBS", kParamInt, offsetof(parameterInfo, planMaxJobs), -1, nullptr},
    {"ESTIMATED_RUNTIME", kParamInt, offsetof(parameterInfo, estimatedRuntime), -1, nullptr},
    {"HOSTSPEC_ESTIMATED_RUNTIME", kParamText, offsetof(parameterInfo, hostspecEstimatedRuntime), 0,
     nullptr},
    {"RC_MAX_REQUESTS", kParamInt, offsetof(parameterInfo, rcMaxRequests), 300, nullptr},
    {"PLAN_RSCHED_TIME", kParamInt, offsetof(parameterInfo, planRschedTime), 2147483647, nullptr},
};

template <typename T>
T& at(parameterInfo* info, size_t offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(info) + offset);
}

template <typename T>
const T& at(const parameterInfo* info, size_t offset) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(info) + offset);
}

}  // namespace

int initParameterRecord(struct parameterInfo* info) {
    if (info == nullptr) {
        return -1;
    }
    for (const ParamField& field : kFields) {
        switch (field.kind) {
            case kParamText: {
                char*& text = at<char*>(info, field.offset);
                text = nullptr;
                if (field.text != nullptr && (text = strdup(field.text)) == nullptr) {
                    return -1;
                }
                break;
            }
            case kParamInt:
                at<int>(info, field.offset) = static_cast<int>(field.initial);
                break;
            case kParamFloat:
                at<float>(info, field.offset) = static_cast<float>(field.initial);
                break;
            case kParamInt64:
                at<int64_t>(info, field.offset) = static_cast<int64_t>(field.initial);
                break;
        }
    }
    return 0;
}

void freeParameterRecordTexts(struct parameterInfo* info) {
    if (info == nullptr) {
        return;
    }
    for (const ParamField& field : kFields) {
        if (field.kind == kParamText) {
            char*& text = at<char*>(info, field.offset);
            free(text);
            text = nullptr;
        }
    }
}

void dumpParameterRecord(const struct parameterInfo* info, FILE* out) {
    if (info == nullptr || out == nullptr) {
        return;
    }
    for (const ParamField& field : kFields) {
        fprintf(out, "%s = ", field.name);
        switch (field.kind) {
            case kParamText: {
                const char* text = at<char*>(info, field.offset);
                if (text != nullptr) {
                    fprintf(out, "<%s>\n", text);
                } else {
                    fprintf(out, "(null)\n");
                }
                break;
            }
            case kParamInt:
                fprintf(out, "%d\n", at<int>(info, field.offset));
                break;
            case kParamFloat:
                fprintf(out, "%f\n", static_cast<double>(at<float>(info, field.offset)));
                break;
            case kParamInt64:
                fprintf(out, "%lld\n", static_cast<long long>(at<int64_t>(info, field.offset)));
                break;
        }
    }
}
