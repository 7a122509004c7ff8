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
    // The initial value as the file would write it, a whole number for the
    // numeric kinds; an empty one leaves a text field null.
    const char* initial;
};

// The interval fields of the job database start unset like their neighbours
// (DB_DEFAULT_INTVAL speaks for them); the reserved fields and
// RESIZABLE_JOBS_CMPND_RESREQ, which no keyword sets, start at 0. One row a
// line, in the record's order.
#define F_(member) offsetof(parameterInfo, member)
// clang-format off
const ParamField kFields[] = {
    {"DEFAULT_QUEUE", kParamText, F_(defaultQueue), ""},
    {"DEFAULT_HOST_SPEC", kParamText, F_(defaultHostSpec), ""},
    {"VQM_SLEEP_TIME", kParamInt, F_(vqmSleepTime), "2147483647"},
    {"VQH_SLEEP_TIME", kParamInt, F_(vqhSleepTime), "2147483647"},
    {"JOB_ACCEPT_INTERVAL", kParamInt, F_(jobAcceptInterval), "2147483647"},
    {"unit of JOB_ACCEPT_INTERVAL", kParamInt, F_(jobAcceptIntervalUnit), "0"},
    {"MAX_RETRY", kParamInt, F_(maxRetry), "2147483647"},
    {"MAX_VQH_FAIL", kParamInt, F_(maxVqhFail), "2147483647"},
    {"PREEM_PERIOD", kParamInt, F_(preemPeriod), "2147483647"},
    {"CLEAN_PERIOD", kParamInt, F_(cleanPeriod), "2147483647"},
    {"MAX_JOB_NUM", kParamInt, F_(maxJobNum), "2147483647"},
    {"HIST_HOURS", kParamFloat, F_(histHours), "2147483648"},
    {"PG_SUSP_IT", kParamInt, F_(pgSuspIt), "2147483647"},
    {"DEFAULT_PROJECT", kParamText, F_(defaultProject), ""},
    {"RETRY_INTERVAL", kParamInt, F_(retryInterval), "2147483647"},
    {"NQS_QUEUES_FLAGS", kParamInt, F_(nqsQueuesFlags), "2147483647"},
    {"NQS_REQUESTS_FLAGS", kParamInt, F_(nqsRequestsFlags), "2147483647"},
    {"MAX_PREEXEC_RETRY", kParamInt, F_(maxPreexecRetry), "2147483647"},
    {"LOCAL_MAX_PREEXEC_RETRY", kParamInt, F_(localMaxPreexecRetry), "2147483647"},
    {"EVENT_WATCH_TIME", kParamInt, F_(eventWatchTime), "2147483647"},
    {"RUN_TIME_FACTOR", kParamFloat, F_(runTimeFactor), "2147483648"},
    {"WAIT_TIME_FACTOR", kParamFloat, F_(waitTimeFactor), "2147483648"},
    {"RUN_JOB_FACTOR", kParamFloat, F_(runJobFactor), "2147483648"},
    {"EEVENT_CHK_INTVL", kParamInt, F_(eeventChkIntvl), "2147483647"},
    {"RUSAGE_UPDATE_RATE", kParamInt, F_(rusageUpdateRate), "2147483647"},
    {"RUSAGE_UPDATE_PERCENT", kParamInt, F_(rusageUpdatePercent), "2147483647"},
    {"COND_CHECK_TIME", kParamInt, F_(condCheckTime), "2147483647"},
    {"MAX_VQH_CONNS", kParamInt, F_(maxVqhConns), "2147483647"},
    {"RSCHED_INTERVAL", kParamInt, F_(rschedInterval), "2147483647"},
    {"MAX_SCHED_STAY", kParamInt, F_(maxSchedStay), "2147483647"},
    {"FRESH_PERIOD", kParamInt, F_(freshPeriod), "2147483647"},
    {"PREEMPT_FOR", kParamInt, F_(preemptFor), "0"},
    {"ENABLE_USER_RESUME", kParamInt, F_(enableUserResume), "0"},
    {"USER_ADVANCE_RESERVATION", kParamInt, F_(userAdvanceReservation), "0"},
    {"CPU_TIME_FACTOR", kParamFloat, F_(cpuTimeFactor), "2147483648"},
    {"FY_START", kParamInt, F_(fyStart), "2147483647"},
    {"MAX_JOB_ARRAY_SIZE", kParamInt, F_(maxJobArraySize), "2147483647"},
    {"EXCEPT_REPLAY_PERIOD", kParamInt64, F_(exceptReplayPeriod), "2147483647"},
    {"JOB_TERMINATE_INTERVAL", kParamInt, F_(jobTerminateInterval), "2147483647"},
    {"DISABLE_UACCT_MAP", kParamInt, F_(disableUacctMap), "0"},
    {"ENFORCE_FAIRSHARE_PROJ", kParamInt, F_(enforceFairshareProj), "0"},
    {"CHECK_PROJECT_UGRPMEMBERSHIP", kParamInt, F_(checkProjectUgrpmembership), "0"},
    {"JOB_RUN_TIMES", kParamInt, F_(jobRunTimes), "2147483647"},
    {"DB_DEFAULT_INTVAL", kParamInt, F_(dbDefaultIntval), "5"},
    {"DB_HJOB_COUNT_INTVAL", kParamInt, F_(dbHjobCountIntval), "2147483647"},
    {"DB_QJOB_COUNT_INTVAL", kParamInt, F_(dbQjobCountIntval), "2147483647"},
    {"DB_UJOB_COUNT_INTVAL", kParamInt, F_(dbUjobCountIntval), "2147483647"},
    {"DB_JOB_RES_USAGE_INTVAL", kParamInt, F_(dbJobResUsageIntval), "2147483647"},
    {"DB_LOAD_INTVAL", kParamInt, F_(dbLoadIntval), "60"},
    {"DB_JOB_INFO_INTVAL", kParamInt, F_(dbJobInfoIntval), "2147483647"},
    {"JOB_DEP_LAST_SUB", kParamInt, F_(jobDepLastSub), "0"},
    {"MAX_JOB_NAME_DEP", kParamInt, F_(maxJobNameDep), "2147483647"},
    {"DB_SELECT_LOAD", kParamText, F_(dbSelectLoad), ""},
    {"JOB_SYN_JGRP", kParamInt, F_(jobSynJgrp), "0"},
    {"JOB_SPOOL_DIR", kParamText, F_(jobSpoolDir), ""},
    {"MAX_USER_PRIORITY", kParamInt, F_(maxUserPriority), "-1"},
    {"JOB_PRIORITY_OVER_TIME value", kParamInt, F_(jobPriorityOverTimeValue), "-1"},
    {"JOB_PRIORITY_OVER_TIME interval", kParamInt, F_(jobPriorityOverTimeMinutes), "-1"},
    {"ENABLE_AUTOADJUST", kParamInt, F_(enableAutoadjust), "0"},
    {"AUTOADJUST_AT_NUM_PEND", kParamInt, F_(autoadjustAtNumPend), "-1"},
    {"AUTOADJUST_AT_PERCENT", kParamFloat, F_(autoadjustAtPercent), "-1"},
    {"SHARED_RESOURCE_UPDATE_FACTOR", kParamInt, F_(sharedResourceUpdateFactor), "2147483647"},
    {"SCHE_RAW_LOAD", kParamInt, F_(scheRawLoad), "0"},
    {"JOB_ATTA_DIR", kParamText, F_(jobAttaDir), ""},
    {"MAX_JOB_MSG_NUM", kParamInt, F_(maxJobMsgNum), "2147483647"},
    {"MAX_JOB_ATTA_SIZE", kParamInt, F_(maxJobAttaSize), "2147483647"},
    {"VQM_REFRESH_TIME", kParamInt, F_(vqmRefreshTime), "5"},
    {"PYD_RUSAGE_UPDATE_INTERVAL", kParamInt, F_(pydRusageUpdateInterval), "-1"},
    {"SYSTEM_MAPPING_ACCOUNT", kParamText, F_(systemMappingAccount), ""},
    {"PRE_EXEC_DELAY", kParamInt, F_(preExecDelay), "2147483647"},
    {"EVENT_UPDATE_INTERVAL", kParamInt, F_(eventUpdateInterval), "-1"},
    {"slot resource reservation", kParamInt, F_(slotResourceReserve), "0"},
    {"MAX_JOBID", kParamInt, F_(maxJobid), "2147483647"},
    {"PREEMPTABLE_RESOURCES", kParamText, F_(preemptableResources), ""},
    {"PREEMPTION_WAIT_TIME", kParamInt, F_(preemptionWaitTime), "2147483647"},
    {"MAX_ACCT_ARCHIVE_FILE", kParamInt, F_(maxAcctArchiveFile), "-1"},
    {"ACCT_ARCHIVE_AGE", kParamInt, F_(acctArchiveAge), "-1"},
    {"ACCT_ARCHIVE_SIZE", kParamInt, F_(acctArchiveSize), "-1"},
    {"COMMITTED_RUN_TIME_FACTOR", kParamFloat, F_(committedRunTimeFactor), "0"},
    {"ENABLE_HIST_RUN_TIME", kParamInt, F_(enableHistRunTime), "0"},
    {"PYD_RECLAIM_DELAY", kParamInt, F_(pydReclaimDelay), "10"},
    {"CHUNK_JOB_DURATION", kParamInt, F_(chunkJobDuration), "-1"},
    {"JOB_SCHEDULING_INTERVAL", kParamInt, F_(jobSchedulingInterval), "2147483647"},
    {"PEND_REASON_MAX_JOBS", kParamInt, F_(pendReasonMaxJobs), "2147483647"},
    {"PEND_REASON_UPDATE_INTERVAL", kParamInt, F_(pendReasonUpdateInterval), "2147483647"},
    {"PEND_REASON_UPDATEALL_INTERVAL", kParamInt, F_(pendReasonUpdateallInterval), "2147483647"},
    {"PYD_PENDING_REASON_UPDATE_INTERVAL", kParamInt, F_(pydPendingReasonUpdateInterval), "2147483647"},
    {"PYD_PENDING_REASON_PKG_SIZE", kParamInt, F_(pydPendingReasonPkgSize), "2147483647"},
    {"NO_PREEMPT_RUN_TIME", kParamInt, F_(noPreemptRunTime), "-1"},
    {"NO_PREEMPT_FINISH_TIME", kParamInt, F_(noPreemptFinishTime), "-1"},
    {"ACCT_ARCHIVE_TIME", kParamText, F_(acctArchiveTime), ""},
    {"ABS_RUNLIMIT", kParamInt, F_(absRunlimit), "0"},
    {"JOB_EXIT_RATE_DURATION", kParamInt, F_(jobExitRateDuration), "2147483647"},
    {"EADMIN_TRIGGER_DURATION", kParamInt, F_(eadminTriggerDuration), "2147483647"},
    {"MAX_JOBINFO_QUERY_PERIOD", kParamInt, F_(maxJobinfoQueryPeriod), "2147483647"},
    {"SUB_TRY_INTERVAL", kParamInt, F_(subTryInterval), "2147483647"},
    {"MAX_PEND_JOBS", kParamInt, F_(maxPendJobs), "2147483647"},
    {"MAX_PEND_SLOTS", kParamInt, F_(maxPendSlots), "2147483647"},
    {"(reserved)", kParamInt, F_(reserved1), "0"},
    {"MAX_CONCURRENT_JOB_QUERY", kParamInt, F_(maxConcurrentJobQuery), "2147483647"},
    {"MIN_SWITCH_PERIOD", kParamInt, F_(minSwitchPeriod), "0"},
    {"CONDENSE_PENDING_REASONS", kParamInt, F_(condensePendingReasons), "0"},
    {"PARALLEL_SCHED_BY_SLOT", kParamInt, F_(parallelSchedBySlot), "0"},
    {"JOB_POSITION_CONTROL_BY_ADMIN", kParamInt, F_(jobPositionControlByAdmin), "0"},
    {"DETECT_IDLE_JOB_AFTER", kParamInt, F_(detectIdleJobAfter), "0"},
    {"USE_SYMBOLIC_JOB_PRIORITY", kParamInt, F_(useSymbolicJobPriority), "0"},
    {"JOB_PRIORITY_MAPPING_ROUNDING", kParamInt, F_(jobPriorityMappingRounding), "1"},
    {"JOB_PRIORITY_MAPPING", kParamText, F_(jobPriorityMapping), ""},
    {"MAX_INFO_DIRS", kParamInt, F_(maxInfoDirs), "0"},
    {"minimum VQM_REFRESH_TIME", kParamInt, F_(vqmRefreshTimeMin), "10"},
    {"EXPIRED_TIME", kParamInt, F_(expiredTime), "-1"},
    {"VQM_QUERY_CPUS", kParamText, F_(vqmQueryCpus), ""},
    {"DEFAULT_APPLICATION", kParamText, F_(defaultApplication), ""},
    {"ENABLE_EVENT_STREAM", kParamInt, F_(enableEventStream), "0"},
    {"EVENT_STREAM_FILE", kParamText, F_(eventStreamFile), ""},
    {"MAX_EVENT_STREAM_SIZE", kParamInt, F_(maxEventStreamSize), "0"},
    {"VYQ_SYNC_HOST_STAT_LIM", kParamInt, F_(vyqSyncHostStatLim), "1"},
    {"ENABLE_DEFAULT_UXT_SLA", kParamText, F_(enableDefaultUxtSla), ""},
    {"SLA_TIMER", kParamInt, F_(slaTimer), "-1"},
    {"VQM_UXT_TIME2LIVE", kParamInt, F_(vqmUxtTime2live), "-1"},
    {"VQM_UXT_CONNECT_TIMEOUT", kParamInt, F_(vqmUxtConnectTimeout), "-1"},
    {"VQM_UXT_READ_TIMEOUT", kParamInt, F_(vqmUxtReadTimeout), "-1"},
    {"VQM_USE_UXT_MXJ", kParamInt, F_(vqmUseUxtMxj), "0"},
    {"VQM_UXT_RECLAIM_BY_QUEUE", kParamInt, F_(vqmUxtReclaimByQueue), "0"},
    {"DEFAULT_SLA_VELOCITY", kParamInt, F_(defaultSlaVelocity), "0"},
    {"EXIT_RATE_TYPE", kParamText, F_(exitRateType), ""},
    {"GLOBAL_EXIT_RATE", kParamFloat, F_(globalExitRate), "2147483648"},
    {"ENABLE_EXIT_RATE_PER_SLOT", kParamInt, F_(enableExitRatePerSlot), "0"},
    {"SCHED_METRIC_ENABLE", kParamInt, F_(schedMetricEnable), "0"},
    {"SCHED_METRIC_SAMPLE_PERIOD", kParamInt, F_(schedMetricSamplePeriod), "60"},
    {"APS value bound", kParamFloat, F_(apsValueBound), "1000000"},
    {"NEWJOB_REFRESH", kParamInt, F_(newjobRefresh), "0"},
    {"PREEMPT_JOBTYPE", kParamInt, F_(preemptJobtype), "0"},
    {"DEFAULT_JOBGROUP", kParamText, F_(defaultJobgroup), ""},
    {"JOB_RUNLIMIT_RATIO", kParamInt, F_(jobRunlimitRatio), "0"},
    {"JOB_INCLUDE_POSTPROC", kParamInt, F_(jobIncludePostproc), "0"},
    {"JOB_POSTPROC_TIMEOUT", kParamInt, F_(jobPostprocTimeout), "2147483647"},
    {"TESKER_UPDATE_SUMMARY_INTERVAL", kParamInt, F_(teskerUpdateSummaryInterval), "2147483647"},
    {"TESKER_UPDATE_SUMMARY_BY_TASK", kParamInt, F_(teskerUpdateSummaryByTask), "2147483647"},
    {"TESKER_REQUEUE_LIMIT", kParamInt, F_(teskerRequeueLimit), "2147483647"},
    {"TESKER_RETRY_LIMIT", kParamInt, F_(teskerRetryLimit), "2147483647"},
    {"TESKER_MAX_TASKS", kParamInt, F_(teskerMaxTasks), "2147483647"},
    {"TESKER_MAX_RUNTIME", kParamInt, F_(teskerMaxRuntime), "2147483647"},
    {"TESKER_ACCT_DIR", kParamText, F_(teskerAcctDir), ""},
    {"JOB_GROUP_CLEAN", kParamInt, F_(jobGroupClean), "0"},
    {"MAX_JOB_PREEMPT", kParamInt, F_(maxJobPreempt), "2147483647"},
    {"MAX_JOB_REQUEUE", kParamInt, F_(maxJobRequeue), "2147483647"},
    {"NO_PREEMPT_RUN_TIME_PERCENT", kParamInt, F_(noPreemptRunTimePercent), "-1"},
    {"NO_PREEMPT_FINISH_TIME_PERCENT", kParamInt, F_(noPreemptFinishTimePercent), "-1"},
    {"SLOT_RESERVE_JLU_QLIMIT", kParamInt, F_(slotReserveJluQlimit), "0"},
    {"THRESHOLD_JOBS_DISPATCHED_PER_SESSION", kParamInt, F_(thresholdJobsDispatchedPerSession), "2147483647"},
    {"USE_SUSP_SLOTS", kParamInt, F_(useSuspSlots), "1"},
    {"MAX_EVENT_STREAM_FILE_NUMBER", kParamInt, F_(maxEventStreamFileNumber), "10"},
    {"PRIVILEGED_USER_FORCE_VQKILL", kParamInt, F_(privilegedUserForceVqkill), "0"},
    {"PYD_PLUGIN_SCHEDULE_ENHANCE", kParamInt, F_(pydSchedulingEnhance), "0"},
    {"PYD_PLUGIN_UPDATE_INTERVAL", kParamInt, F_(pydUpdateInterval), "0"},
    {"ENABLE_HOST_INTERSECTION", kParamInt, F_(enableHostIntersection), "0"},
    {"ENFORCE_ONE_UG_LIMITS", kParamInt, F_(enforceOneUgLimits), "0"},
    {"LOG_RUNTIME_EST_EXCEEDED", kParamInt, F_(logRuntimeEstExceeded), "1"},
    {"COMPUTE_UNIT_TYPES", kParamText, F_(computeUnitTypes), ""},
    {"FAIRSHARE_ADJUSTMENT_FACTOR", kParamFloat, F_(fairshareAdjustmentFactor), "2147483648"},
    {"SIM_CPU_FACTOR", kParamInt, F_(simCpuFactor), "0"},
    {"EXTEND_JOB_EXCEPTION_NOTIFY", kParamInt, F_(extendJobExceptionNotify), "0"},
    {"PREEXEC_EXCLUDE_HOST_EXIT_VALUES", kParamText, F_(preexecExcludeHostExitValues), ""},
    {"RUN_TIME_DECAY", kParamInt, F_(runTimeDecay), "0"},
    {"ADVRSV_USER_LIMIT", kParamInt, F_(advrsvUserLimit), "100"},
    {"NO_PREEMPT_INTERVAL", kParamInt, F_(noPreemptInterval), "-1"},
    {"MAX_TOTAL_TIME_PREEMPT", kParamInt, F_(maxTotalTimePreempt), "-1"},
    {"VQCONF_DUPLICATE_UNIX_UG", kParamInt, F_(vqconfDuplicateUnixUg), "0"},
    {"STRICT_UG_CONTROL", kParamInt, F_(strictUgControl), "0"},
    {"DEFAULT_USER_GROUP", kParamText, F_(defaultUserGroup), ""},
    {"ENFORCE_UG_TREE", kParamInt, F_(enforceUgTree), "0"},
    {"PREEMPT_DELAY", kParamInt, F_(preemptDelay), "-1"},
    {"JOB_PREPROC_TIMEOUT", kParamInt, F_(jobPreprocTimeout), "2147483647"},
    {"ALLOW_EVENT_TYPE", kParamText, F_(allowEventType), ""},
    {"RUNTIME_LOG_INTERVAL", kParamInt, F_(runtimeLogInterval), "-1"},
    {"GROUP_PEND_JOBS_BY", kParamText, F_(groupPendJobsBy), ""},
    {"PENDING_REASONS_EXCLUDE", kParamText, F_(pendingReasonsExclude), ""},
    {"PENDING_TIME_RANKING", kParamText, F_(pendingTimeRanking), ""},
    {"INCLUDE_DETAIL_REASONS", kParamInt, F_(includeDetailReasons), "-1"},
    {"PENDING_REASONS_TMP_DIR", kParamText, F_(pendingReasonsTmpDir), ""},
    {"REMOVE_HUNG_JOBS_FOR", kParamInt, F_(removeHungJobsFor), "0"},
    {"XL_RES_RATIO", kParamText, F_(xlResRatio), ""},
    {"XL_RES_UPDATE_INTERVAL", kParamInt, F_(xlResUpdateInterval), "2147483647"},
    {"DEP_JOBS_EVAL", kParamInt, F_(depJobsEval), "2147483647"},
    {"FWD_PEND_JOB_FACTOR", kParamFloat, F_(fwdPendJobFactor), "2147483648"},
    {"SCHEDULER_THREADS", kParamInt, F_(schedulerThreads), "0"},
    {"VQJOBS_RES_REQ_DISPLAY", kParamText, F_(vqjobsResReqDisplay), ""},
    {"JOB_SWITCH2_EVENT", kParamInt, F_(jobSwitch2Event), "0"},
    {"ENABLE_DIAGNOSE", kParamText, F_(enableDiagnose), ""},
    {"DIAGNOSE_LOGDIR", kParamText, F_(diagnoseLogdir), ""},
    {"PYD_RESOURCE_MATCHING_CRITERIA", kParamText, F_(pydResourceMatchingCriteria), ""},
    {"EGROUP_UPDATE_INTERVAL", kParamInt, F_(egroupUpdateInterval), "-1"},
    {"SCHED_PER_JOB_SORT", kParamInt, F_(schedPerJobSort), "0"},
    {"DEFAULT_JOB_CWD", kParamText, F_(defaultJobCwd), ""},
    {"JOB_CWD_TTL", kParamInt, F_(jobCwdTtl), "-1"},
    {"MG_VMJOB_MEM_REQ", kParamInt, F_(mgVmjobMemReq), "1024"},
    {"MG_VM_MEMSIZE_STEP", kParamInt, F_(mgVmMemsizeStep), "512"},
    {"MG_JOB_DISPATCH_RETRY_NUM", kParamInt, F_(mgJobDispatchRetryNum), "5"},
    {"MG_JOBVM_RESTORE_DELAY_TIME", kParamInt, F_(mgJobvmRestoreDelayTime), "0"},
    {"MG_PERMIT_ALTERNATIVE_RESREQ", kParamInt, F_(mgPermitAlternativeResreq), "0"},
    {"DEFAULT_JOB_OUTDIR", kParamText, F_(defaultJobOutdir), ""},
    {"VQSWITCH_MODIFY_RUSAGE", kParamInt, F_(vqswitchModifyRusage), "0"},
    {"RESIZABLE_JOBS", kParamInt, F_(resizableJobs), "0"},
    {"UXT_SLOTBASED_VELOCITY_SLA", kParamInt, F_(uxtSlotbasedVelocitySla), "1"},
    {"RELEASE_MEM_FOR_SUSP_JOBS", kParamInt, F_(releaseMemForSuspJobs), "0"},
    {"STRIPING_WITH_MINIMUM_NETWORK", kParamInt, F_(stripingWithMinimumNetwork), "0"},
    {"MAX_PROTOCOL_INSTANCES", kParamInt, F_(maxProtocolInstances), "-1"},
    {"JOB_DISTRIBUTE_ON_HOST", kParamInt, F_(jobDistributeOnHost), "0"},
    {"DEFAULT_RESREQ_ORDER", kParamText, F_(defaultResreqOrder), "r15s:pg"},
    {"MG_TIMEOUT_WAITING_VQH_START", kParamInt, F_(mgTimeoutWaitingVqhStart), "1800"},
    {"MAX_CONCURRENT_QUERY", kParamInt, F_(maxConcurrentQuery), "2147483647"},
    {"CLEAN_PERIOD_DONE", kParamInt, F_(cleanPeriodDone), "0"},
    {"POWER_SUSPEND_TIMEOUT", kParamInt, F_(powerSuspendTimeout), "600"},
    {"REMOVE_HUNG_JOBS_FOR_STR", kParamText, F_(removeHungJobsForStr), ""},
    {"POWER_STATUS_LOG_MAX", kParamInt, F_(powerStatusLogMax), "10000"},
    {"POWER_ON_WAIT", kParamInt, F_(powerOnWait), "0"},
    {"POWER_SUSPEND_CMD", kParamText, F_(powerSuspendCmd), ""},
    {"POWER_RESUME_CMD", kParamText, F_(powerResumeCmd), ""},
    {"POWER_RESET_CMD", kParamText, F_(powerResetCmd), ""},
    {"MAX_JOB_PREEMPT_RESET", kParamInt, F_(maxJobPreemptReset), "1"},
    {"SECURE_JOB_INFO_LEVEL", kParamInt, F_(secureJobInfoLevel), "0"},
    {"ENABLE_JOB_INFO_BY_ADMIN_ROLE", kParamInt, F_(enableJobInfoByAdminRole), "0"},
    {"SECURE_INFODIR_USER_ACCESS", kParamInt, F_(secureInfodirUserAccess), "0"},
    {"PERFORMANCE_THRESHOLD_FILE", kParamText, F_(performanceThresholdFile), ""},
    {"IGNORE_HOSTNAME_CHECK", kParamInt, F_(ignoreHostnameCheck), "0"},
    {"ORPHAN_JOB_TERM_GRACE_PERIOD", kParamInt, F_(orphanJobTermGracePeriod), "2147483647"},
    {"LOCAL_MAX_PREEXEC_RETRY_ACTION", kParamInt, F_(localMaxPreexecRetryAction), "0"},
    {"TOVOR_UPDATE_SUMMARY_INTERVAL", kParamInt, F_(qzrUpdateSummaryInterval), "2147483647"},
    {"MG_HOST_DEFRAG_MAX_CONCURRENT_NUM_JOBS", kParamInt, F_(mgHostDefragMaxConcurrentNumJobs), "-1"},
    {"MG_HOST_DEFRAG_ACCT_DISABLE", kParamInt, F_(mgHostDefragAcctDisable), "-1"},
    {"CU_INTERACTION_WITH_HOST_PREF", kParamInt, F_(cuInteractionWithHostPref), "1"},
    {"ADAPTIVE_CHUNKING", kParamInt, F_(adaptiveChunking), "-1"},
    {"PYD_SORT_BY_SUBMIT_TIME", kParamInt, F_(pydSortBySubmitTime), "0"},
    {"ESTIMATOR_MAX_TIME_PREDICTION", kParamInt, F_(estimatorMaxTimePrediction), "-1"},
    {"ESTIMATOR_MAX_JOBS_PREDICTION", kParamInt, F_(estimatorMaxJobsPrediction), "-1"},
    {"ESTIMATOR_MAX_RUNTIME_PREDICTION", kParamInt, F_(estimatorMaxRuntimePrediction), "-1"},
    {"ESTIMATOR_SIM_MAX_STEP_TIME", kParamInt, F_(estimatorSimMaxStepTime), "-1"},
    {"ESTIMATOR_MAX_JOBS_PER_REPORT", kParamInt, F_(estimatorMaxJobsPerReport), "-1"},
    {"ESTIMATOR_REPORT_INTERVAL", kParamInt, F_(estimatorReportInterval), "-1"},
    {"ESTIMATOR_SIM_ROUND_UP_TIME", kParamInt, F_(estimatorSimRoundUpTime), "-1"},
    {"ESTIMATOR_SIM_START_INTERVAL", kParamInt, F_(estimatorSimStartInterval), "-1"},
    {"(reserved)", kParamInt, F_(reserved2), "0"},
    {"(reserved)", kParamInt, F_(reserved3), "0"},
    {"ELIGIBLE_PENDINFO_SNAPSHOT_INTERVAL", kParamInt, F_(eligiblePendinfoSnapshotInterval), "5"},
    {"TRACK_ELIGIBLE_PENDINFO", kParamInt, F_(trackEligiblePendinfo), "0"},
    {"ESTIMATOR_CPUS", kParamText, F_(estimatorCpus), ""},
    {"JOB_INFO_MEMORY_CACHE_SIZE", kParamInt64, F_(jobInfoMemoryCacheSize), "1073741824"},
    {"JOB_INFO_EVENT_DUMP_INTERVAL", kParamInt, F_(jobInfoEventDumpInterval), "15"},
    {"RELAX_JOB_DISPATCH_ORDER", kParamInt, F_(relaxJobDispatchOrder), "0"},
    {"MIN_ALLOC_REUSE_TIME", kParamInt, F_(minAllocReuseTime), "-1"},
    {"MAX_ALLOC_REUSE_TIME", kParamInt, F_(maxAllocReuseTime), "-1"},
    {"RESIZABLE_JOBS_CMPND_RESREQ", kParamInt, F_(resizableJobsCmpndResreq), "0"},
    {"JOB_ARRAY_EVENTS_COMBINE", kParamInt, F_(jobArrayEventsCombine), "0"},
    {"MAX_JOB_RESERVED", kParamInt, F_(maxJobReserved), "2147483647"},
    {"EVALUATE_JOB_DEPENDENCY_TIMEOUT", kParamInt, F_(evaluateJobDependencyTimeout), "2147483647"},
    {"DEFAULT_VQWAIT_TIMEOUT", kParamInt, F_(defaultVqwaitTimeout), "2147483647"},
    {"EVALUATE_WAIT_CONDITION_TIMEOUT", kParamInt, F_(evaluateWaitConditionTimeout), "2147483647"},
    {"LOG_JOB_SIGNAL_FOR_HOST_UNAVAIL", kParamInt, F_(logJobSignalForHostUnavail), "0"},
    {"DISABLE_STREAM_METRIC_LOG", kParamInt, F_(disableStreamMetricLog), "0"},
    {"FWD_JOB_FACTOR", kParamFloat, F_(fwdJobFactor), "2147483648"},
    {"EADMIN_TRIGGER_INTERVAL", kParamInt, F_(eadminTriggerInterval), "0"},
    {"PERSIST_LIVE_CONFIG", kParamInt, F_(persistLiveConf), "1"},
    {"ALLOCATION_PLANNER", kParamInt, F_(allocationPlanner), "0"},
    {"ALLOC_PLANNER_WINDOW", kParamInt, F_(allocPlannerWindow), "-1"},
    {"ALLOC_PLANNER_MAX_TIME", kParamInt, F_(allocPlannerMaxTime), "-1"},
    {"ENABLE_RESERVE", kParamInt, F_(enableReserve), "0"},
    {"PLAN_DELAY", kParamInt, F_(planDelay), "-1"},
    {"PLAN_MAX_JOBS", kParamInt, F_(planMaxJobs), "-1"},
    {"ESTIMATED_RUNTIME", kParamInt, F_(estimatedRuntime), "-1"},
    {"HOSTSPEC_ESTIMATED_RUNTIME", kParamText, F_(hostspecEstimatedRuntime), ""},
    {"RC_MAX_REQUESTS", kParamInt, F_(rcMaxRequests), "300"},
    {"PLAN_RSCHED_TIME", kParamInt, F_(planRschedTime), "2147483647"},
};
// clang-format on
#undef F_

long long wholeInitial(const ParamField& field) {
    return strtoll(field.initial, nullptr, 10);
}

}  // namespace

int initParameterRecord(struct parameterInfo* info) {
    if (info == nullptr) {
        return -1;
    }
    for (const ParamField& field : kFields) {
        switch (field.kind) {
            case kParamText: {
                char*& text = parameterField<char*>(info, field.offset);
                text = nullptr;
                if (*field.initial != '\0' && (text = strdup(field.initial)) == nullptr) {
                    return -1;
                }
                break;
            }
            case kParamInt:
                parameterField<int>(info, field.offset) = static_cast<int>(wholeInitial(field));
                break;
            case kParamFloat:
                parameterField<float>(info, field.offset) = static_cast<float>(wholeInitial(field));
                break;
            case kParamInt64:
                parameterField<int64_t>(info, field.offset) = wholeInitial(field);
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
            char*& text = parameterField<char*>(info, field.offset);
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
                const char* text = parameterField<char*>(info, field.offset);
                if (text != nullptr) {
                    fprintf(out, "<%s>\n", text);
                } else {
                    fprintf(out, "(null)\n");
                }
                break;
            }
            case kParamInt:
                fprintf(out, "%d\n", parameterField<int>(info, field.offset));
                break;
            case kParamFloat:
                fprintf(out, "%f\n",
                        static_cast<double>(parameterField<float>(info, field.offset)));
                break;
            case kParamInt64:
                fprintf(out, "%lld\n",
                        static_cast<long long>(parameterField<int64_t>(info, field.offset)));
                break;
        }
    }
}
