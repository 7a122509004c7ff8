/*
 * Carries a parameterInfo record over XDR in two parts: a run of fixed fields that depends on the
 * protocol version and, from version 19 on, a list of key and value texts. The tables kFixed and
 * kListed describe the fields by member offset, so a new parameter is mostly a new row. A sender
 * calls buildParameterList to turn the listed fields into texts and passes that list to
 * xdr_parameterInfo. A receiver reads the fixed fields, gives the listed ones their defaults and
 * then lays the received texts over them. Record and list own their texts and free old ones before
 * refilling, so both must be zeroed or validly filled beforehand.
 */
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

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

// Says how a field is stored and how its value travels. kBool, kIntFromFloat and kIntOrNotANumber
// are all plain ints in the record: the first travels as an XDR boolean, the second accepts a text
// with a fraction, and the third turns a text that is not an integer into a marker value.
// kTextOrResReqOrder is a text that is sent as "r15s:pg" when null.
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

// One value of the fixed part. The row's place in kFixed is its place on the wire, so rows can't
// be reordered, and a new one belongs at the end with the version that introduced it.
struct FixedField {
    // kText, kInt, kFloat or kBool in this table; codeFixed would treat any other kind as a plain
    // int.
    Kind kind;
    // The lowest version that carries the value. Both directions compare it with the header's
    // version, which keeps sender and receiver in step; 0 means the value travels in every
    // version.
    int since;
    // The byte offset of the member in parameterInfo. It must name a member of the type that kind
    // implies, because parameterField casts to that type without a check. Equal offsets in two
    // rows mark a parameter that travels twice.
    size_t offset;
    // Used on decoding when the sender's version is below since.
    Default dflt;
    // The default as text: a whole number for kNumber, the text for
    // kTextDefault, empty otherwise.
    const char* value;
};

// In wire order, one row a line. Three parameters travel twice; the second
// value stands.
#define F_(member) offsetof(parameterInfo, member)
// clang-format off
const FixedField kFixed[] = {
    {kText, 0, F_(defaultQueue), kNoDefault, ""},  // 1 DEFAULT_QUEUE
    {kText, 0, F_(defaultHostSpec), kNoDefault, ""},  // 2 DEFAULT_HOST_SPEC
    {kInt, 0, F_(vqmSleepTime), kNoDefault, ""},  // 3 VQM_SLEEP_TIME
    {kInt, 0, F_(vqhSleepTime), kNoDefault, ""},  // 4 VQH_SLEEP_TIME
    {kInt, 0, F_(jobAcceptInterval), kNoDefault, ""},  // 5 JOB_ACCEPT_INTERVAL
    {kInt, 0, F_(maxRetry), kNoDefault, ""},  // 6 MAX_RETRY
    {kInt, 0, F_(maxVqhFail), kNoDefault, ""},  // 7 MAX_VQH_FAIL
    {kInt, 0, F_(preemPeriod), kNoDefault, ""},  // 8 PREEM_PERIOD
    {kInt, 0, F_(cleanPeriod), kNoDefault, ""},  // 9 CLEAN_PERIOD
    {kInt, 0, F_(maxJobNum), kNoDefault, ""},  // 10 MAX_JOB_NUM
    {kFloat, 0, F_(histHours), kNoDefault, ""},  // 11 HIST_HOURS
    {kInt, 0, F_(pgSuspIt), kNoDefault, ""},  // 12 PG_SUSP_IT
    {kText, 3, F_(defaultProject), kEmptyText, ""},  // 13 DEFAULT_PROJECT
    {kInt, 5, F_(maxJobArraySize), kNumber, "0"},  // 14 MAX_JOB_ARRAY_SIZE
    {kInt, 5, F_(jobTerminateInterval), kNumber, "10"},  // 15 JOB_TERMINATE_INTERVAL
    {kBool, 5, F_(disableUacctMap), kNumber, "0"},  // 16 DISABLE_UACCT_MAP
    {kInt, 5, F_(maxJobArraySize), kNumber, "0"},  // 17 MAX_JOB_ARRAY_SIZE
    {kInt, 5, F_(fyStart), kUnchanged, ""},  // 18 FY_START
    {kBool, 5, F_(enforceFairshareProj), kNumber, "0"},  // 19 ENFORCE_FAIRSHARE_PROJ
    {kText, 8, F_(jobSpoolDir), kEmptyText, ""},  // 20 JOB_SPOOL_DIR
    {kInt, 8, F_(maxUserPriority), kNumber, "-1"},  // 21 MAX_USER_PRIORITY
    {kInt, 8, F_(jobPriorityOverTimeValue), kNumber, "-1"},  // 22 JOB_PRIORITY_OVER_TIME
    {kInt, 8, F_(jobPriorityOverTimeMinutes), kNumber, "-1"},  // 23 JOB_PRIORITY_OVER_TIME
    {kText, 8, F_(jobAttaDir), kNullText, ""},  // 24 JOB_ATTA_DIR
    {kInt, 8, F_(maxJobMsgNum), kNumber, "-1"},  // 25 MAX_JOB_MSG_NUM
    {kInt, 8, F_(maxJobAttaSize), kNumber, "-1"},  // 26 MAX_JOB_ATTA_SIZE
    {kInt, 8, F_(vqmRefreshTime), kNumber, "-1"},  // 27 VQM_REFRESH_TIME
    {kInt, 0, F_(pydRusageUpdateInterval), kNoDefault, ""},  // 28 PYD_RUSAGE_UPDATE_INTERVAL
    {kText, 8, F_(systemMappingAccount), kEmptyText, ""},  // 29 SYSTEM_MAPPING_ACCOUNT
    {kInt, 9, F_(maxJobid), kNumber, "999999"},  // 30 MAX_JOBID
    {kText, 9, F_(preemptableResources), kEmptyText, ""},  // 31 PREEMPTABLE_RESOURCES
    {kInt, 9, F_(preemptionWaitTime), kNumber, "-1"},  // 32 PREEMPTION_WAIT_TIME
    {kInt, 9, F_(maxAcctArchiveFile), kNumber, "-1"},  // 33 MAX_ACCT_ARCHIVE_FILE
    {kInt, 9, F_(acctArchiveAge), kNumber, "-1"},  // 34 ACCT_ARCHIVE_AGE
    {kInt, 9, F_(acctArchiveSize), kNumber, "-1"},  // 35 ACCT_ARCHIVE_SIZE
    {kInt, 9, F_(nqsQueuesFlags), kNumber, "-1"},  // 36 NQS_QUEUES_FLAGS
    {kInt, 9, F_(nqsRequestsFlags), kNumber, "-1"},  // 37 NQS_REQUESTS_FLAGS
    {kInt, 9, F_(maxPreexecRetry), kNumber, "-1"},  // 38 MAX_PREEXEC_RETRY
    {kInt, 9, F_(enableAutoadjust), kNumber, "-1"},  // 39 ENABLE_AUTOADJUST
    {kInt, 9, F_(autoadjustAtNumPend), kNumber, "-1"},  // 40 AUTOADJUST_AT_NUM_PEND
    {kFloat, 9, F_(autoadjustAtPercent), kNumber, "-1"},  // 41 AUTOADJUST_AT_PERCENT
    {kInt, 9, F_(jobDepLastSub), kNumber, "-1"},  // 42 JOB_DEP_LAST_SUB
    {kFloat, 9, F_(runTimeFactor), kNumber, "-1"},  // 43 RUN_TIME_FACTOR
    {kInt, 9, F_(sharedResourceUpdateFactor), kNumber, "-1"},  // 44 SHARED_RESOURCE_UPDATE_FACTOR
    {kFloat, 9, F_(runJobFactor), kNumber, "-1"},  // 45 RUN_JOB_FACTOR
    {kFloat, 9, F_(cpuTimeFactor), kNumber, "-1"},  // 46 CPU_TIME_FACTOR
    {kFloat, 9, F_(committedRunTimeFactor), kNumber, "0"},  // 47 COMMITTED_RUN_TIME_FACTOR
    {kInt, 9, F_(enableHistRunTime), kNumber, "0"},  // 48 ENABLE_HIST_RUN_TIME
    {kInt, 11, F_(pydReclaimDelay), kNumber, "0"},  // 49 PYD_RECLAIM_DELAY
    {kInt, 11, F_(slotResourceReserve), kNumber, "0"},  // 50 SLOT_RESOURCE_RESERVE
    {kInt, 11, F_(chunkJobDuration), kNumber, "-1"},  // 51 CHUNK_JOB_DURATION
    {kInt, 11, F_(userAdvanceReservation), kNumber, "0"},  // 52 USER_ADVANCE_RESERVATION
    {kInt, 11, F_(enableUserResume), kNumber, "0"},  // 53 ENABLE_USER_RESUME
    {kInt, 11, F_(userAdvanceReservation), kNumber, "0"},  // 54 USER_ADVANCE_RESERVATION
    {kInt, 11, F_(jobSchedulingInterval), kNumber, "0"},  // 55 JOB_SCHEDULING_INTERVAL
    {kInt, 11, F_(pendReasonMaxJobs), kNumber, "0"},  // 56 PEND_REASON_MAX_JOBS
    {kInt, 11, F_(pendReasonUpdateInterval), kNumber, "0"},  // 57 PEND_REASON_UPDATE_INTERVAL
    {kInt, 11, F_(pydPendingReasonUpdateInterval), kNumber, "0"},  // 58 PYD_PENDING_REASON_UPDATE_INTERVAL
    {kInt, 11, F_(pydPendingReasonPkgSize), kNumber, "0"},  // 59 PYD_PENDING_REASON_PKG_SIZE
    {kInt, 12, F_(noPreemptRunTime), kUnchanged, ""},  // 60 NO_PREEMPT_RUN_TIME
    {kInt, 12, F_(noPreemptFinishTime), kUnchanged, ""},  // 61 NO_PREEMPT_FINISH_TIME
    {kText, 12, F_(acctArchiveTime), kEmptyText, ""},  // 62 ACCT_ARCHIVE_TIME
    {kInt, 13, F_(absRunlimit), kNumber, "0"},  // 63 ABS_RUNLIMIT
    {kInt, 13, F_(jobExitRateDuration), kNumber, "2147483647"},  // 64 JOB_EXIT_RATE_DURATION
    {kInt, 13, F_(eadminTriggerDuration), kNumber, "2147483647"},  // 65 EADMIN_TRIGGER_DURATION
    {kInt, 14, F_(subTryInterval), kNumber, "-2147483647"},  // 66 SUB_TRY_INTERVAL
    {kInt, 14, F_(maxPendJobs), kNumber, "-2147483647"},  // 67 MAX_PEND_JOBS
    {kInt, 14, F_(maxConcurrentJobQuery), kNumber, "2147483647"},  // 68 MAX_CONCURRENT_JOB_QUERY
    {kInt, 14, F_(minSwitchPeriod), kNumber, "0"},  // 69 MIN_SWITCH_PERIOD
    {kInt, 14, F_(condensePendingReasons), kNumber, "0"},  // 70 CONDENSE_PENDING_REASONS
    {kBool, 14, F_(parallelSchedBySlot), kNumber, "0"},  // 71 PARALLEL_SCHED_BY_SLOT
    {kBool, 14, F_(jobPositionControlByAdmin), kNumber, "0"},  // 72 JOB_POSITION_CONTROL_BY_ADMIN
    {kInt, 14, F_(preemptFor), kNumber, "0"},  // 73 PREEMPT_FOR
    {kInt, 14, F_(detectIdleJobAfter), kNumber, "0"},  // 74 DETECT_IDLE_JOB_AFTER
    {kInt, 15, F_(maxInfoDirs), kNumber, "0"},  // 75 MAX_INFO_DIRS
    {kInt, 15, F_(maxVqhConns), kNumber, "-1"},  // 76 MAX_VQH_CONNS
    {kInt, 15, F_(eventUpdateInterval), kNumber, "-1"},  // 77 EVENT_UPDATE_INTERVAL
    {kBool, 15, F_(enableHistRunTime), kNumber, "0"},  // 78 ENABLE_HIST_RUN_TIME
    {kInt, 15, F_(vqmRefreshTimeMin), kNumber, "-1"},  // 79 VQM_REFRESH_TIME
    {kText, 17, F_(defaultApplication), kEmptyText, ""},  // 80 DEFAULT_APPLICATION
    {kText, 17, F_(eventStreamFile), kEmptyText, ""},  // 81 EVENT_STREAM_FILE
    {kInt, 17, F_(enableEventStream), kNumber, "0"},  // 82 ENABLE_EVENT_STREAM
    {kInt, 17, F_(maxEventStreamSize), kNumber, "0"},  // 83 MAX_EVENT_STREAM_SIZE
    {kInt, 17, F_(vyqSyncHostStatLim), kNumber, "0"},  // 84 VYQ_SYNC_HOST_STAT_LIM
    {kText, 17, F_(enableDefaultUxtSla), kEmptyText, ""},  // 85 ENABLE_DEFAULT_UXT_SLA
    {kInt, 17, F_(slaTimer), kNumber, "0"},  // 86 SLA_TIMER
    {kInt, 17, F_(vqmUxtTime2live), kNumber, "0"},  // 87 VQM_UXT_TIME2LIVE
    {kInt, 17, F_(vqmUxtConnectTimeout), kNumber, "0"},  // 88 VQM_UXT_CONNECT_TIMEOUT
    {kInt, 17, F_(vqmUxtReadTimeout), kNumber, "0"},  // 89 VQM_UXT_READ_TIMEOUT
    {kInt, 17, F_(vqmUseUxtMxj), kNumber, "0"},  // 90 VQM_USE_UXT_MXJ
    {kInt, 17, F_(vqmUxtReclaimByQueue), kNumber, "0"},  // 91 VQM_UXT_RECLAIM_BY_QUEUE
    {kText, 17, F_(vqmQueryCpus), kEmptyText, ""},  // 92 VQM_QUERY_CPUS
    {kInt, 0, F_(maxJobinfoQueryPeriod), kNoDefault, ""},  // 93 MAX_JOBINFO_QUERY_PERIOD
    {kText, 18, F_(exitRateType), kTextDefault, "JOBEXIT"},  // 94 EXIT_RATE_TYPE
    {kFloat, 18, F_(globalExitRate), kNumber, "2147483648"},  // 95 GLOBAL_EXIT_RATE
    {kInt, 18, F_(enableExitRatePerSlot), kNumber, "0"},  // 96 ENABLE_EXIT_RATE_PER_SLOT
    {kInt, 18, F_(schedMetricEnable), kNumber, "0"},  // 97 SCHED_METRIC_ENABLE
    {kInt, 18, F_(schedMetricSamplePeriod), kNumber, "0"},  // 98 SCHED_METRIC_SAMPLE_PERIOD
    {kInt, 34, F_(jobAcceptIntervalUnit), kNumber, "0"},  // 99 JOB_ACCEPT_INTERVAL
};
// clang-format on

struct ListedField {
    // The name that travels with the value and is matched exactly, case included. Renaming it
    // makes a peer with the old name ignore the entry.
    const char* key;
    // Never kBool in this table: applyEntry has no case for it and would refuse each such value.
    Kind kind;
    size_t offset;
    // Given before the received entries are applied, so it is what remains when the key is absent
    // or its text is refused.
    Default dflt;
    // The default as text: a whole number for kNumber, the text for
    // kTextDefault, empty otherwise.
    const char* value;
};

// In the order the builder lists them.
// clang-format off
const ListedField kListed[] = {
    {"DEFAULT_SLA_VELOCITY", kInt, F_(defaultSlaVelocity), kNumber, "1"},
    {"NEWJOB_REFRESH", kInt, F_(newjobRefresh), kNumber, "0"},
    {"JOB_RUNLIMIT_RATIO", kInt, F_(jobRunlimitRatio), kNumber, "0"},
    {"JOB_INCLUDE_POSTPROC", kInt, F_(jobIncludePostproc), kNumber, "0"},
    {"JOB_POSTPROC_TIMEOUT", kInt, F_(jobPostprocTimeout), kNumber, "2147483647"},
    {"DEFAULT_JOBGROUP", kText, F_(defaultJobgroup), kNullText, ""},
    {"TESKER_UPDATE_SUMMARY_INTERVAL", kInt, F_(teskerUpdateSummaryInterval), kNumber, "-1"},
    {"TESKER_UPDATE_SUMMARY_BY_TASK", kInt, F_(teskerUpdateSummaryByTask), kNumber, "-1"},
    {"TESKER_REQUEUE_LIMIT", kInt, F_(teskerRequeueLimit), kNumber, "-1"},
    {"TESKER_RETRY_LIMIT", kInt, F_(teskerRetryLimit), kNumber, "-1"},
    {"TESKER_MAX_TASKS", kInt, F_(teskerMaxTasks), kNumber, "-1"},
    {"TESKER_MAX_RUNTIME", kInt, F_(teskerMaxRuntime), kNumber, "-1"},
    {"TESKER_ACCT_DIR", kText, F_(teskerAcctDir), kNullText, ""},
    {"PREEMPT_JOBTYPE", kInt, F_(preemptJobtype), kNumber, "0"},
    {"MAX_JOB_PREEMPT", kInt, F_(maxJobPreempt), kNumber, "2147483647"},
    {"MAX_JOB_REQUEUE", kInt, F_(maxJobRequeue), kNumber, "2147483647"},
    {"NO_PREEMPT_RUN_TIME_PERCENT", kInt, F_(noPreemptRunTimePercent), kNumber, "-1"},
    {"NO_PREEMPT_FINISH_TIME_PERCENT", kInt, F_(noPreemptFinishTimePercent), kNumber, "-1"},
    {"JOB_GROUP_CLEAN", kInt, F_(jobGroupClean), kNumber, "0"},
    {"SLOT_RESERVE_JLU_QLIMIT", kInt, F_(slotReserveJluQlimit), kNumber, "0"},
    {"THRESHOLD_JOBS_DISPATCHED_PER_SESSION", kInt, F_(thresholdJobsDispatchedPerSession), kNumber, "2147483647"},
    {"USE_SUSP_SLOTS", kInt, F_(useSuspSlots), kNumber, "1"},
    {"EXPIRED_TIME", kInt, F_(expiredTime), kNumber, "-1"},
    {"MAX_EVENT_STREAM_FILE_NUMBER", kInt, F_(maxEventStreamFileNumber), kNumber, "10"},
    {"LOCAL_MAX_PREEXEC_RETRY", kInt, F_(localMaxPreexecRetry), kUnchanged, ""},
    {"LOCAL_MAX_PREEXEC_RETRY_ACTION", kInt, F_(localMaxPreexecRetryAction), kNumber, "-1"},
    {"ENABLE_HOST_INTERSECTION", kInt, F_(enableHostIntersection), kNumber, "0"},
    {"ENFORCE_ONE_UG_LIMITS", kInt, F_(enforceOneUgLimits), kNumber, "0"},
    {"COMPUTE_UNIT_TYPES", kText, F_(computeUnitTypes), kUnchanged, ""},
    {"FAIRSHARE_ADJUSTMENT_FACTOR", kFloat, F_(fairshareAdjustmentFactor), kNumber, "0"},
    {"PRIVILEGED_USER_FORCE_VQKILL", kInt, F_(privilegedUserForceVqkill), kUnchanged, ""},
    {"PYD_SCHEDULING_ENHANCE", kInt, F_(pydSchedulingEnhance), kNumber, "0"},
    {"PYD_UPDATE_INTERVAL", kInt, F_(pydUpdateInterval), kNumber, "0"},
    {"SIM_CPU_FACTOR", kInt, F_(simCpuFactor), kUnchanged, ""},
    {"EXTEND_JOB_EXCEPTION_NOTIFY", kIntFromFloat, F_(extendJobExceptionNotify), kNumber, "0"},
    {"PREEXEC_EXCLUDE_HOST_EXIT_VALUES", kText, F_(preexecExcludeHostExitValues), kNullText, ""},
    {"RUN_TIME_DECAY", kInt, F_(runTimeDecay), kNumber, "0"},
    {"NO_PREEMPT_INTERVAL", kInt, F_(noPreemptInterval), kNumber, "-1"},
    {"MAX_TOTAL_TIME_PREEMPT", kInt, F_(maxTotalTimePreempt), kNumber, "-1"},
    {"STRICT_UG_CONTROL", kInt, F_(strictUgControl), kNumber, "0"},
    {"DEFAULT_USER_GROUP", kText, F_(defaultUserGroup), kNullText, ""},
    {"ENFORCE_UG_TREE", kInt, F_(enforceUgTree), kNumber, "0"},
    {"ADVRSV_USER_LIMIT", kInt, F_(advrsvUserLimit), kNumber, "100"},
    {"ALLOW_EVENT_TYPE", kText, F_(allowEventType), kNullText, ""},
    {"RUNTIME_LOG_INTERVAL", kInt, F_(runtimeLogInterval), kNumber, "-1"},
    {"GROUP_PEND_JOBS_BY", kText, F_(groupPendJobsBy), kTextDefault, "username&queue"},
    {"PENDING_REASONS_EXCLUDE", kText, F_(pendingReasonsExclude), kNullText, ""},
    {"PENDING_TIME_RANKING", kText, F_(pendingTimeRanking), kNullText, ""},
    {"INCLUDE_DETAIL_REASONS", kInt, F_(includeDetailReasons), kNumber, "1"},
    {"PREEMPT_DELAY", kInt, F_(preemptDelay), kUnchanged, ""},
    {"JOB_PREPROC_TIMEOUT", kInt, F_(jobPreprocTimeout), kNumber, "2147483647"},
    {"PENDING_REASONS_TMP_DIR", kText, F_(pendingReasonsTmpDir), kNullText, ""},
    {"REMOVE_HUNG_JOBS_FOR", kInt, F_(removeHungJobsFor), kNumber, "0"},
    {"XL_RES_RATIO", kText, F_(xlResRatio), kNullText, ""},
    {"XL_RES_UPDATE_INTERVAL", kInt, F_(xlResUpdateInterval), kNumber, "0"},
    {"DEP_JOBS_EVAL", kInt, F_(depJobsEval), kNumber, "0"},
    {"FWD_PEND_JOB_FACTOR", kFloat, F_(fwdPendJobFactor), kNumber, "0"},
    {"SCHEDULER_THREADS", kInt, F_(schedulerThreads), kNumber, "0"},
    {"VQJOBS_RES_REQ_DISPLAY", kText, F_(vqjobsResReqDisplay), kUnchanged, ""},
    {"JOB_SWITCH2_EVENT", kInt, F_(jobSwitch2Event), kUnchanged, ""},
    {"PYD_RESOURCE_MATCHING_CRITERIA", kText, F_(pydResourceMatchingCriteria), kNullText, ""},
    {"EGROUP_UPDATE_INTERVAL", kInt, F_(egroupUpdateInterval), kNumber, "-1"},
    {"ENABLE_DIAGNOSE", kText, F_(enableDiagnose), kNullText, ""},
    {"DIAGNOSE_LOGDIR", kText, F_(diagnoseLogdir), kNullText, ""},
    {"SCHED_PER_JOB_SORT", kInt, F_(schedPerJobSort), kUnchanged, ""},
    {"DEFAULT_JOB_CWD", kText, F_(defaultJobCwd), kNullText, ""},
    {"JOB_CWD_TTL", kIntOrNotANumber, F_(jobCwdTtl), kNumber, "-1"},
    {"MG_VMJOB_MEM_REQ", kInt, F_(mgVmjobMemReq), kNumber, "1024"},
    {"MG_JOB_DISPATCH_RETRY_NUM", kInt, F_(mgJobDispatchRetryNum), kNumber, "5"},
    {"MG_JOBVM_RESTORE_DELAY_TIME", kInt, F_(mgJobvmRestoreDelayTime), kNumber, "0"},
    {"MG_VM_MEMSIZE_STEP", kInt, F_(mgVmMemsizeStep), kNumber, "512"},
    {"MG_PERMIT_ALTERNATIVE_RESREQ", kInt, F_(mgPermitAlternativeResreq), kNumber, "0"},
    {"DEFAULT_JOB_OUTDIR", kText, F_(defaultJobOutdir), kNullText, ""},
    {"VQSWITCH_MODIFY_RUSAGE", kInt, F_(vqswitchModifyRusage), kNumber, "0"},
    {"RESIZABLE_JOBS", kInt, F_(resizableJobs), kNumber, "0"},
    {"UXT_SLOTBASED_VELOCITY_SLA", kInt, F_(uxtSlotbasedVelocitySla), kNumber, "1"},
    {"RELEASE_MEM_FOR_SUSP_JOBS", kInt, F_(releaseMemForSuspJobs), kNumber, "0"},
    {"STRIPING_WITH_MINIMUM_NETWORK", kInt, F_(stripingWithMinimumNetwork), kNumber, "0"},
    {"MAX_PROTOCOL_INSTANCES", kInt, F_(maxProtocolInstances), kNumber, "2"},
    {"JOB_DISTRIBUTE_ON_HOST", kInt, F_(jobDistributeOnHost), kNumber, "0"},
    {"DEFAULT_RESREQ_ORDER", kTextOrResReqOrder, F_(defaultResreqOrder), kNullText, ""},
    {"MG_TIMEOUT_WAITING_VQH_START", kInt, F_(mgTimeoutWaitingVqhStart), kNumber, "-1"},
    {"MAX_CONCURRENT_QUERY", kInt, F_(maxConcurrentQuery), kUnchanged, ""},
    {"CLEAN_PERIOD_DONE", kInt, F_(cleanPeriodDone), kUnchanged, ""},
    {"POWER_SUSPEND_TIMEOUT", kInt, F_(powerSuspendTimeout), kUnchanged, ""},
    {"REMOVE_HUNG_JOBS_FOR_STR", kText, F_(removeHungJobsForStr), kNullText, ""},
    {"POWER_STATUS_LOG_MAX", kInt, F_(powerStatusLogMax), kUnchanged, ""},
    {"POWER_ON_WAIT", kInt, F_(powerOnWait), kUnchanged, ""},
    {"POWER_SUSPEND_CMD", kText, F_(powerSuspendCmd), kUnchanged, ""},
    {"POWER_RESUME_CMD", kText, F_(powerResumeCmd), kUnchanged, ""},
    {"POWER_RESET_CMD", kText, F_(powerResetCmd), kUnchanged, ""},
    {"SECURE_JOB_INFO_LEVEL", kInt, F_(secureJobInfoLevel), kNumber, "0"},
    {"ENABLE_JOB_INFO_BY_ADMIN_ROLE", kInt, F_(enableJobInfoByAdminRole), kNumber, "0"},
    {"SECURE_INFODIR_USER_ACCESS", kInt, F_(secureInfodirUserAccess), kUnchanged, ""},
    {"MAX_JOB_PREEMPT_RESET", kInt, F_(maxJobPreemptReset), kNumber, "1"},
    {"PERFORMANCE_THRESHOLD_FILE", kText, F_(performanceThresholdFile), kNullText, ""},
    {"ORPHAN_JOB_TERM_GRACE_PERIOD", kInt, F_(orphanJobTermGracePeriod), kUnchanged, ""},
    {"QZR_UPDATE_SUMMARY_INTERVAL", kInt, F_(qzrUpdateSummaryInterval), kNumber, "-1"},
    {"MG_HOST_DEFRAG_MAX_CONCURRENT_NUM_JOBS", kInt, F_(mgHostDefragMaxConcurrentNumJobs), kNumber, "-1"},
    {"MG_HOST_DEFRAG_ACCT_DISABLE", kInt, F_(mgHostDefragAcctDisable), kUnchanged, ""},
    {"ADAPTIVE_CHUNKING", kInt, F_(adaptiveChunking), kNumber, "-1"},
    {"ESTIMATOR_MAX_TIME_PREDICTION", kInt, F_(estimatorMaxTimePrediction), kNumber, "10080"},
    {"ESTIMATOR_MAX_JOBS_PREDICTION", kInt, F_(estimatorMaxJobsPrediction), kNumber, "1000"},
    {"ESTIMATOR_MAX_JOBS_PER_REPORT", kInt, F_(estimatorMaxJobsPerReport), kNumber, "200"},
    {"ESTIMATOR_REPORT_INTERVAL", kInt, F_(estimatorReportInterval), kNumber, "5"},
    {"ESTIMATOR_SIM_MAX_STEP_TIME", kInt, F_(estimatorSimMaxStepTime), kNumber, "0"},
    {"ESTIMATOR_SIM_ROUND_UP_TIME", kInt, F_(estimatorSimRoundUpTime), kNumber, "0"},
    {"ESTIMATOR_SIM_START_INTERVAL", kInt, F_(estimatorSimStartInterval), kNumber, "30"},
    {"TRACK_ELIGIBLE_PENDINFO", kInt, F_(trackEligiblePendinfo), kNumber, "0"},
    {"ELIGIBLE_PENDINFO_SNAPSHOT_INTERVAL", kInt, F_(eligiblePendinfoSnapshotInterval), kNumber, "5"},
    {"ESTIMATOR_MAX_RUNTIME_PREDICTION", kInt, F_(estimatorMaxRuntimePrediction), kNumber, "30"},
    {"ESTIMATOR_CPUS", kText, F_(estimatorCpus), kNullText, ""},
    {"JOB_INFO_MEMORY_CACHE_SIZE", kInt64, F_(jobInfoMemoryCacheSize), kNumber, "1073741824"},
    {"JOB_INFO_EVENT_DUMP_INTERVAL", kInt, F_(jobInfoEventDumpInterval), kNumber, "15"},
    {"RELAX_JOB_DISPATCH_ORDER", kInt, F_(relaxJobDispatchOrder), kNumber, "0"},
    {"MIN_ALLOC_REUSE_TIME", kInt, F_(minAllocReuseTime), kNumber, "-1"},
    {"MAX_ALLOC_REUSE_TIME", kInt, F_(maxAllocReuseTime), kNumber, "-1"},
    {"RESIZABLE_JOBS_CMPND_RESREQ", kInt, F_(resizableJobsCmpndResreq), kNumber, "0"},
    {"PYD_SORT_BY_SUBMIT_TIME", kInt, F_(pydSortBySubmitTime), kNumber, "0"},
    {"JOB_ARRAY_EVENTS_COMBINE", kInt, F_(jobArrayEventsCombine), kNumber, "0"},
    {"MAX_JOB_RESERVED", kInt, F_(maxJobReserved), kNumber, "2147483647"},
    {"EVALUATE_JOB_DEPENDENCY_TIMEOUT", kInt, F_(evaluateJobDependencyTimeout), kNumber, "0"},
    {"DEFAULT_VQWAIT_TIMEOUT", kInt, F_(defaultVqwaitTimeout), kNumber, "0"},
    {"EVALUATE_WAIT_CONDITION_TIMEOUT", kInt, F_(evaluateWaitConditionTimeout), kNumber, "0"},
    {"MAX_PEND_SLOTS", kInt, F_(maxPendSlots), kUnchanged, ""},
    {"VQCONF_DUPLICATE_UNIX_UG", kInt, F_(vqconfDuplicateUnixUg), kNumber, "0"},
    {"FWD_JOB_FACTOR", kFloat, F_(fwdJobFactor), kNumber, "0"},
    {"EADMIN_TRIGGER_INTERVAL", kInt, F_(eadminTriggerInterval), kNumber, "0"},
    {"PERSIST_LIVE_CONF", kInt, F_(persistLiveConf), kNumber, "1"},
    {"ALLOCATION_PLANNER", kInt, F_(allocationPlanner), kNumber, "0"},
    {"ALLOC_PLANNER_WINDOW", kInt, F_(allocPlannerWindow), kNumber, "-1"},
    {"ALLOC_PLANNER_MAX_TIME", kInt, F_(allocPlannerMaxTime), kNumber, "-1"},
    {"ENABLE_RESERVE", kInt, F_(enableReserve), kNumber, "0"},
    {"PLAN_DELAY", kInt, F_(planDelay), kNumber, "-1"},
    {"PLAN_MAX_JOBS", kInt, F_(planMaxJobs), kNumber, "-1"},
    {"ESTIMATED_RUNTIME", kInt, F_(estimatedRuntime), kNumber, "-1"},
    {"HOSTSPEC_ESTIMATED_RUNTIME", kText, F_(hostspecEstimatedRuntime), kNullText, ""},
    {"RC_MAX_REQUESTS", kInt, F_(rcMaxRequests), kNumber, "300"},
    {"PLAN_RSCHED_TIME", kInt, F_(planRschedTime), kNumber, "2147483647"},
};
// clang-format on
#undef F_

// Sizes the array that buildParameterList fills, so the outgoing list follows the table by itself.
constexpr int kListedCount = sizeof kListed / sizeof kListed[0];
// Stops the build when a row is added or lost by accident; a deliberate change has to update the
// number here too.
static_assert(kListedCount == 139, "the list carries 139 parameters");

// Serves both tables, as their rows share the member name value. The detour through long long and
// double is needed for the default 2147483648 of GLOBAL_EXIT_RATE, which is one more than an int
// can hold; a double holds whole numbers of this size exactly.
template <typename Field>
double defaultNumber(const Field& field) {
    return static_cast<double>(strtoll(field.value, nullptr, 10));
}

// Replaces an owned text. The old one is freed before the copy is made, so text must not point
// into the field's own string. A null text clears the field, and so does a failed strdup, which is
// not reported to the caller.
void setText(char** field, const char* text) {
    free(*field);
    *field = text != nullptr ? strdup(text) : nullptr;
}

// Stores a table default in the member's real type. The value must fit that type, as the casts
// don't check it; the one default beyond the int range sits in a kFloat row.
void setNumber(parameterInfo* info, Kind kind, size_t offset, double value) {
    switch (kind) {
        case kFloat:
            parameterField<float>(info, offset) = static_cast<float>(value);
            break;
        case kInt64:
            parameterField<int64_t>(info, offset) = static_cast<int64_t>(value);
            break;
        // kInt, kBool, kIntFromFloat and kIntOrNotANumber all live in an int member.
        default:
            parameterField<int>(info, offset) = static_cast<int>(value);
            break;
    }
}

// The two kinds whose member is an owned char pointer; for these applyEntry replaces the string
// and parses no number.
bool isText(Kind kind) {
    return kind == kText || kind == kTextOrResReqOrder;
}

// Gives strtod_l a fixed "C" locale, so that "0.5" is read with a point as the decimal sign even
// if the process runs in a locale that uses a comma. It is created on the first call and kept for
// the life of the process.
locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// A decimal text that fills the whole value and fits the range.
bool wholeInteger(const char* text, long long lowest, long long highest, long long* value) {
    // strtoll sets errno only on failure, so an old ERANGE would otherwise make a good number look
    // out of range.
    errno = 0;
    char* end = nullptr;
    long long number = strtoll(text, &end, 10);
    // end == text means no digit was found, as in "" or "abc". For kInt64 the bounds are those of
    // long long itself, so only ERANGE can reveal an overflow there; for an int, "2147483648"
    // parses well and is stopped by highest.
    if (end == text || errno == ERANGE || number < lowest || number > highest) {
        return false;
    }
    // Trailing blanks, tabs and newlines are accepted, as strtoll already skips leading ones: " 12
    // \n" gives 12.
    while (*end == ' ' || *end == '\t' || *end == '\n') {
        ++end;
    }
    *value = number;
    // Anything left over makes the text invalid, as in "12x" or "1.5". The number has been stored
    // by then, so callers may use it only when the result is true.
    return *end == '\0';
}

// The counterpart of wholeInteger for kinds that allow a fraction, with the same rule that value
// counts only on true.
bool wholeFloat(const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    double number = strtod_l(text, &end, cLocale());
    // strtod_l also reads "inf" and "nan" as numbers; isfinite keeps them out, since neither can
    // be turned into an int.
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
    // Texts are taken as they come, the empty one included, so an empty value replaces a default
    // text.
    if (isText(field.kind)) {
        char** slot = &parameterField<char*>(info, field.offset);
        free(*slot);
        *slot = strdup(value);
        // After a failed copy the slot is null rather than dangling, so the record can still be
        // freed.
        return *slot != nullptr;
    }
    long long whole = 0;
    double real = 0;
    // Stays false for a kind without a case below, which then ends in the warning instead of an
    // unset field being taken as done.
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
            // This path returns before the warning, because such a text is a legitimate value
            // here. A text that isIntStr_ accepts still has to pass wholeInteger, so an integer
            // beyond the int range keeps the default and is logged.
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
            // The cast drops the fraction, so everything strictly between -2147483649 and
            // 2147483648 lands inside an int: 2.7 becomes 2, and 2147483647.5 becomes 2147483647.
            // Adding 1.0 makes the bounds doubles; INT_MAX + 1 in int arithmetic would overflow.
            fits = wholeFloat(value, &real) && real > INT_MIN - 1.0 && real < INT_MAX + 1.0;
            if (fits) {
                parameterField<int>(info, field.offset) = static_cast<int>(real);
            }
            break;
        case kFloat:
            // The bound is the largest finite float written as a double. A double such as 1e39 is
            // finite and passes wholeFloat, but has no float value to be converted to.
            fits = wholeFloat(value, &real) && fabs(real) <= 3.4028234663852886e38;
            if (fits) {
                parameterField<float>(info, field.offset) = static_cast<float>(real);
            }
            break;
        default:
            break;
    }
    // A refused value is not an error for the caller: the result stays true and the remaining
    // entries are still applied. The field holds what it had before this entry, which for a
    // kUnchanged row is the record's earlier value.
    if (!fits) {
        vy_syslog(LOG_WARNING, "%s: value <%s> of %s does not fit; the default is kept",
                  "xdr_parameterInfo", value, field.key);
    }
    return true;
}

// A reply lists every key: found by halving, not by a walk per entry.
const ListedField* findListed(const char* key) {
    // Built on the first call and shared afterwards; C++ runs the initialiser of a local static
    // once even when threads race. The pointers lead into the constant table kListed, so they stay
    // valid. Sorting a copy leaves kListed in the order the builder sends.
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
    // Must compare in the same strcmp order as the sort above, or the halving could miss keys that
    // exist. With 139 keys it takes about eight comparisons.
    auto at = std::lower_bound(byKey.begin(), byKey.end(), key,
                               [](const ListedField* field, const char* wanted) {
                                   return strcmp(field->key, wanted) < 0;
                               });
    // lower_bound yields the first key not less than the wanted one, which may be a different key
    // or the end. Null means the key is unknown here, and xdr_parameterInfo then skips the entry.
    return at != byKey.end() && strcmp((*at)->key, key) == 0 ? *at : nullptr;
}

// Gives a field its default; kNoDefault and kUnchanged leave it alone. The
// listed fields have no kEmptyText row.
template <typename Field>
void giveDefault(parameterInfo* info, const Field& field) {
    // The text cases free what the field held, so the pointer there must be null or owned by the
    // record.
    switch (field.dflt) {
        case kEmptyText:
            setText(&parameterField<char*>(info, field.offset), "");
            break;
        case kNullText:
            setText(&parameterField<char*>(info, field.offset), nullptr);
            break;
        case kTextDefault:
            setText(&parameterField<char*>(info, field.offset), field.value);
            break;
        case kNumber:
            setNumber(info, field.kind, field.offset, defaultNumber(field));
            break;
        // kNoDefault and kUnchanged end here, and the member is not touched.
        default:
            break;
    }
}

// Tells whether an earlier row already brought this member's value in the given version. For
// version 12, ENABLE_HIST_RUN_TIME arrives through row 48 (since 9) while row 78 (since 15) is
// skipped; without this check the default of row 78 would overwrite the received value with 0.
bool travelledBefore(const FixedField& field, int version) {
    // The walk ends when it reaches the row's own address, so field has to be a reference into
    // kFixed and not a copy.
    for (const FixedField* earlier = kFixed; earlier != &field; ++earlier) {
        if (earlier->offset == field.offset && earlier->since <= version) {
            return true;
        }
    }
    return false;
}

// Runs one row in the direction set by xdrs->x_op, so encoding and decoding share the same order
// and types. False means that the stream failed.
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
            // Only decoding writes the member back; encoding a record that holds 5 sends 1 and
            // leaves the 5 in place.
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

// Also run at the start of each decode. The decoding steps that follow free whatever a text member
// holds before refilling it, so no member may keep a pointer to released memory after this call.
void freeParameterInfo(struct parameterInfo* info) {
    freeParameterRecordTexts(info);
}

// Resets just the parameters of kListed; the fixed ones get their defaults inside
// xdr_parameterInfo, where the version is known. Not meant for raw memory: text members are freed
// before they are set, and kUnchanged rows keep whatever was there.
void initParameterInfoExt(struct parameterInfo* info) {
    if (info == nullptr) {
        return;
    }
    for (const ListedField& field : kListed) {
        giveDefault(info, field);
    }
}

// Turns the listed fields into texts for a version 19 or later message. Returns 1 on success; on 0
// vyqerrno is 35 for a null argument and 55 when memory runs out. The list gets its own copies, so
// the record may change or go away afterwards, and the caller releases the list with
// freeParamList.
int buildParameterList(const struct parameterInfo* info, struct paramList* list) {
    if (info == nullptr || list == nullptr) {
        vyqerrno = 35;
        return 0;
    }
    // Drops the content of an earlier build, so a list can be reused; a new one has to be zeroed
    // first.
    freeParamList(list);
    time_t now = time(nullptr);
    // Stays empty if the local time can't be determined, so the strdup below still has a valid
    // text. asctime_r needs room for at least 26 bytes.
    char stamp[64] = "";
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr) {
        (void)asctime_r(&local, stamp);
    }
    list->timeStamp = strdup(stamp);
    // calloc rather than malloc: when a strdup fails partway through the loop, the entries not yet
    // filled hand null pointers to freeParamList instead of garbage.
    list->params = static_cast<paramEntry*>(calloc(kListedCount, sizeof(paramEntry)));
    if (list->timeStamp == nullptr || list->params == nullptr) {
        freeParamList(list);
        vyqerrno = 55;
        return 0;
    }
    list->numParams = kListedCount;
    for (int i = 0; i < kListedCount; ++i) {
        const ListedField& field = kListed[i];
        // Large enough for the longest number written here: the largest float printed with "%f"
        // takes a sign, 39 digits, a point and 6 decimals, 47 characters in all.
        char number[64];
        const char* value = number;
        switch (field.kind) {
            case kText:
            case kTextOrResReqOrder: {
                const char* text = parameterField<char*>(info, field.offset);
                // A list entry needs a text, so null is sent as "" or as the standard order. The
                // difference is lost on the way: a null DEFAULT_JOBGROUP is stored as an empty
                // text by the receiver's applyEntry.
                value = text != nullptr ? text : field.kind == kTextOrResReqOrder ? "r15s:pg" : "";
                break;
            }
            case kFloat:
            case kIntFromFloat:
                if (field.kind == kFloat) {
                    snprintf(number, sizeof number, "%f",
                             static_cast<double>(parameterField<float>(info, field.offset)));
                } else {
                    // The member is an int although the reader accepts fractions, so it is written
                    // as a whole number.
                    snprintf(number, sizeof number, "%d", parameterField<int>(info, field.offset));
                }
                break;
            case kInt64:
                // int64_t is plain long on some platforms; the cast makes the argument match
                // "%lld".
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
        // Checked for each entry, so a list that is returned with 1 has no null key or value.
        if (list->params[i].key == nullptr || list->params[i].value == nullptr) {
            freeParamList(list);
            vyqerrno = 55;
            return 0;
        }
    }
    return 1;
}

// Encodes, decodes or frees the record, depending on xdrs->x_op; returns 1 on success and 0 on
// failure. When decoding, a non-null list is filled with the received entries and is left to the
// caller on success. When encoding, it must already be built, and a null one means that just the
// fixed fields are written.
int xdr_parameterInfo(XDR* xdrs, struct parameterInfo* info, struct paramList* list,
                      struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeParameterInfo(info);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    // Texts of an earlier use are released first. Numbers stay, which is how a kUnchanged number
    // such as FY_START keeps its value when an older sender does not supply it.
    if (decode) {
        freeParameterInfo(info);
    }
    const int version = xdrVersionOf_(hdr);
    for (const FixedField& field : kFixed) {
        // Applies to both directions: a row too new for the version takes no bytes on the wire.
        // Encoding just leaves it out, while decoding has to fill the member another way.
        if (version < field.since) {
            // A parameter that travels twice keeps the value its first copy
            // brought when the sender is too old for the second.
            if (decode && !travelledBefore(field, version)) {
                giveDefault(info, field);
            }
            continue;
        }
        if (!codeFixed(xdrs, info, field)) {
            // Compares positions in the struct, not rows of the table, so moving members of
            // parameterInfo changes which failures clear jobAttaDir. Other texts read before the
            // failure stay in the record for the caller to free.
            if (decode && field.offset >= offsetof(parameterInfo, jobAttaDir) &&
                field.offset <= offsetof(parameterInfo, maxJobAttaSize)) {
                setText(&info->jobAttaDir, nullptr);
            }
            return 0;
        }
    }
    // Such messages end with the fixed part. A version 18 record therefore gets defaults for all
    // listed parameters, and row 99, which needs version 34, has already been given its 0 in the
    // loop above.
    if (version < 19) {
        if (decode) {
            initParameterInfoExt(info);
        }
        return 1;
    }
    if (!decode) {
        return list != nullptr ? xdr_paramList(xdrs, list, hdr) : 1;
    }
    // Receives the entries when the caller did not ask for them; they are needed here in any case
    // to fill the record.
    paramList own{};
    paramList* into = list != nullptr ? list : &own;
    if (!xdr_paramList(xdrs, into, hdr)) {
        // A failed read may have filled part of the list, so it is released whether it is the
        // caller's or the local one.
        freeParamList(into);
        return 0;
    }
    // Has to come after the list was read and before the loop: run later, it would wipe out the
    // received values. Keys the sender left out keep these defaults.
    initParameterInfoExt(info);
    bool ok = true;
    // Entries are applied in the order received, so for a repeated key the last value that fits
    // wins. Unknown keys and entries without a value are passed over, which lets a newer sender
    // add parameters. The loop stops early only when memory runs out.
    for (int i = 0; ok && i < into->numParams; ++i) {
        const paramEntry& entry = into->params[i];
        const ListedField* field = entry.key != nullptr ? findListed(entry.key) : nullptr;
        if (field != nullptr && entry.value != nullptr) {
            ok = applyEntry(info, *field, entry.value);
        }
    }
    if (!ok) {
        // On failure the caller's list is emptied too, so a result of 0 never comes with a filled
        // list; the record keeps the values set so far.
        freeParamList(into);
        return 0;
    }
    // Harmless when the caller's list was used, as own is then still zeroed.
    freeParamList(&own);
    return 1;
}

// For callers that want just the record. On decoding, the entries still reach it through a
// temporary list; on encoding, no list is written.
int xdr_parameterReply(XDR* xdrs, struct parameterInfo* info, struct VYRHeader* hdr) {
    return xdr_parameterInfo(xdrs, info, nullptr, hdr);
}

// Estimates the encoded size of the record, plus the list when one is given; 0 for a null record.
unsigned xdrsize_parameterInfo(const struct parameterInfo* info, const struct paramList* list) {
    if (info == nullptr) {
        return 0;
    }
    unsigned size = 0;
    // Counts every row whatever the version, including both copies of a parameter that travels
    // twice, so for an older peer the sum covers more rows than are sent. XDR ints, floats and
    // booleans take 4 bytes each: the 86 rows that are not texts add 344 bytes.
    for (const FixedField& field : kFixed) {
        size += field.kind == kText ? xdrTextTerm_(parameterField<char*>(info, field.offset)) : 4;
    }
    return size + (list != nullptr ? static_cast<unsigned>(xdrsize_paramList(list)) : 0);
}
