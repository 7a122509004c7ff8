#pragma once

#include <stdint.h>

// The batch system's cluster-wide parameters: what the parameters file
// reader makes of vyq.params, and what the master daemon reports of them.
// Each field is the parameter of the same name in camel case (defaultQueue
// is DEFAULT_QUEUE); the two halves of JOB_PRIORITY_OVER_TIME, the minimum of
// VQM_REFRESH_TIME and the unit of JOB_ACCEPT_INTERVAL have fields of their
// own. 2147483647 in an int field and 2147483648.0 in a float field mean not
// configured. Every text is owned by the record.
struct parameterInfo {
    char* defaultQueue;
    char* defaultHostSpec;
    int vqmSleepTime;
    int vqhSleepTime;
    int jobAcceptInterval;
    int jobAcceptIntervalUnit;
    int maxRetry;
    int maxVqhFail;
    int preemPeriod;
    int cleanPeriod;
    int maxJobNum;
    float histHours;
    int pgSuspIt;
    char* defaultProject;
    int retryInterval;
    int nqsQueuesFlags;
    int nqsRequestsFlags;
    int maxPreexecRetry;
    int localMaxPreexecRetry;
    int eventWatchTime;
    float runTimeFactor;
    float waitTimeFactor;
    float runJobFactor;
    int eeventChkIntvl;
    int rusageUpdateRate;
    int rusageUpdatePercent;
    int condCheckTime;
    int maxVqhConns;
    int rschedInterval;
    int maxSchedStay;
    int freshPeriod;
    int preemptFor;
    int enableUserResume;
    int userAdvanceReservation;
    float cpuTimeFactor;
    int fyStart;
    int maxJobArraySize;
    int64_t exceptReplayPeriod;
    int jobTerminateInterval;
    int disableUacctMap;
    int enforceFairshareProj;
    int checkProjectUgrpmembership;
    int jobRunTimes;
    int dbDefaultIntval;
    int dbHjobCountIntval;
    int dbQjobCountIntval;
    int dbUjobCountIntval;
    int dbJobResUsageIntval;
    int dbLoadIntval;
    int dbJobInfoIntval;
    int jobDepLastSub;
    int maxJobNameDep;
    char* dbSelectLoad;
    int jobSynJgrp;
    char* jobSpoolDir;
    int maxUserPriority;
    int jobPriorityOverTimeValue;
    int jobPriorityOverTimeMinutes;
    int enableAutoadjust;
    int autoadjustAtNumPend;
    float autoadjustAtPercent;
    int sharedResourceUpdateFactor;
    int scheRawLoad;
    char* jobAttaDir;
    int maxJobMsgNum;
    int maxJobAttaSize;
    int vqmRefreshTime;
    int pydRusageUpdateInterval;
    char* systemMappingAccount;
    int preExecDelay;
    int eventUpdateInterval;
    int slotResourceReserve;
    int maxJobid;
    char* preemptableResources;
    int preemptionWaitTime;
    int maxAcctArchiveFile;
    int acctArchiveAge;
    int acctArchiveSize;
    float committedRunTimeFactor;
    int enableHistRunTime;
    int pydReclaimDelay;
    int chunkJobDuration;
    int jobSchedulingInterval;
    int pendReasonMaxJobs;
    int pendReasonUpdateInterval;
    int pendReasonUpdateallInterval;
    int pydPendingReasonUpdateInterval;
    int pydPendingReasonPkgSize;
    int noPreemptRunTime;
    int noPreemptFinishTime;
    char* acctArchiveTime;
    int absRunlimit;
    int jobExitRateDuration;
    int eadminTriggerDuration;
    int maxJobinfoQueryPeriod;
    int subTryInterval;
    int maxPendJobs;
    int maxPendSlots;
    int reserved1;
    int maxConcurrentJobQuery;
    int minSwitchPeriod;
    int condensePendingReasons;
    int parallelSchedBySlot;
    int jobPositionControlByAdmin;
    int detectIdleJobAfter;
    int useSymbolicJobPriority;
    int jobPriorityMappingRounding;
    char* jobPriorityMapping;
    int maxInfoDirs;
    int vqmRefreshTimeMin;
    int expiredTime;
    char* vqmQueryCpus;
    char* defaultApplication;
    int enableEventStream;
    char* eventStreamFile;
    int maxEventStreamSize;
    int vyqSyncHostStatLim;
    char* enableDefaultUxtSla;
    int slaTimer;
    int vqmUxtTime2live;
    int vqmUxtConnectTimeout;
    int vqmUxtReadTimeout;
    int vqmUseUxtMxj;
    int vqmUxtReclaimByQueue;
    int defaultSlaVelocity;
    char* exitRateType;
    float globalExitRate;
    int enableExitRatePerSlot;
    int schedMetricEnable;
    int schedMetricSamplePeriod;
    float apsValueBound;
    int newjobRefresh;
    int preemptJobtype;
    char* defaultJobgroup;
    int jobRunlimitRatio;
    int jobIncludePostproc;
    int jobPostprocTimeout;
    int teskerUpdateSummaryInterval;
    int teskerUpdateSummaryByTask;
    int teskerRequeueLimit;
    int teskerRetryLimit;
    int teskerMaxTasks;
    int teskerMaxRuntime;
    char* teskerAcctDir;
    int jobGroupClean;
    int maxJobPreempt;
    int maxJobRequeue;
    int noPreemptRunTimePercent;
    int noPreemptFinishTimePercent;
    int slotReserveJluQlimit;
    int thresholdJobsDispatchedPerSession;
    int useSuspSlots;
    int maxEventStreamFileNumber;
    int privilegedUserForceVqkill;
    int pydSchedulingEnhance;
    int pydUpdateInterval;
    int enableHostIntersection;
    int enforceOneUgLimits;
    int logRuntimeEstExceeded;
    char* computeUnitTypes;
    float fairshareAdjustmentFactor;
    int simCpuFactor;
    int extendJobExceptionNotify;
    char* preexecExcludeHostExitValues;
    int runTimeDecay;
    int advrsvUserLimit;
    int noPreemptInterval;
    int maxTotalTimePreempt;
    int vqconfDuplicateUnixUg;
    int strictUgControl;
    char* defaultUserGroup;
    int enforceUgTree;
    int preemptDelay;
    int jobPreprocTimeout;
    char* allowEventType;
    int runtimeLogInterval;
    char* groupPendJobsBy;
    char* pendingReasonsExclude;
    char* pendingTimeRanking;
    int includeDetailReasons;
    char* pendingReasonsTmpDir;
    int removeHungJobsFor;
    char* xlResRatio;
    int xlResUpdateInterval;
    int depJobsEval;
    float fwdPendJobFactor;
    int schedulerThreads;
    char* vqjobsResReqDisplay;
    int jobSwitch2Event;
    char* enableDiagnose;
    char* diagnoseLogdir;
    char* pydResourceMatchingCriteria;
    int egroupUpdateInterval;
    int schedPerJobSort;
    char* defaultJobCwd;
    int jobCwdTtl;
    int mgVmjobMemReq;
    int mgVmMemsizeStep;
    int mgJobDispatchRetryNum;
    int mgJobvmRestoreDelayTime;
    int mgPermitAlternativeResreq;
    char* defaultJobOutdir;
    int vqswitchModifyRusage;
    int resizableJobs;
    int uxtSlotbasedVelocitySla;
    int releaseMemForSuspJobs;
    int stripingWithMinimumNetwork;
    int maxProtocolInstances;
    int jobDistributeOnHost;
    char* defaultResreqOrder;
    int mgTimeoutWaitingVqhStart;
    int maxConcurrentQuery;
    int cleanPeriodDone;
    int powerSuspendTimeout;
    char* removeHungJobsForStr;
    int powerStatusLogMax;
    int powerOnWait;
    char* powerSuspendCmd;
    char* powerResumeCmd;
    char* powerResetCmd;
    int maxJobPreemptReset;
    int secureJobInfoLevel;
    int enableJobInfoByAdminRole;
    int secureInfodirUserAccess;
    char* performanceThresholdFile;
    int ignoreHostnameCheck;
    int orphanJobTermGracePeriod;
    int localMaxPreexecRetryAction;
    int qzrUpdateSummaryInterval;
    int mgHostDefragMaxConcurrentNumJobs;
    int mgHostDefragAcctDisable;
    int cuInteractionWithHostPref;
    int adaptiveChunking;
    int pydSortBySubmitTime;
    int estimatorMaxTimePrediction;
    int estimatorMaxJobsPrediction;
    int estimatorMaxRuntimePrediction;
    int estimatorSimMaxStepTime;
    int estimatorMaxJobsPerReport;
    int estimatorReportInterval;
    int estimatorSimRoundUpTime;
    int estimatorSimStartInterval;
    int reserved2;
    int reserved3;
    int eligiblePendinfoSnapshotInterval;
    int trackEligiblePendinfo;
    char* estimatorCpus;
    int64_t jobInfoMemoryCacheSize;
    int jobInfoEventDumpInterval;
    int relaxJobDispatchOrder;
    int minAllocReuseTime;
    int maxAllocReuseTime;
    int resizableJobsCmpndResreq;
    int jobArrayEventsCombine;
    int maxJobReserved;
    int evaluateJobDependencyTimeout;
    int defaultVqwaitTimeout;
    int evaluateWaitConditionTimeout;
    int logJobSignalForHostUnavail;
    int disableStreamMetricLog;
    float fwdJobFactor;
    int eadminTriggerInterval;
    int persistLiveConf;
    int allocationPlanner;
    int allocPlannerWindow;
    int allocPlannerMaxTime;
    int enableReserve;
    int planDelay;
    int planMaxJobs;
    int estimatedRuntime;
    char* hostspecEstimatedRuntime;
    int rcMaxRequests;
    int planRschedTime;
};

#include <stddef.h>
#include <stdio.h>

// The field at a byte offset (offsetof) of the record: the tables that walk
// the record field by field, here and in its coder, reach the fields so.
template <typename T>
T& parameterField(parameterInfo* info, size_t offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(info) + offset);
}
template <typename T>
const T& parameterField(const parameterInfo* info, size_t offset) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(info) + offset);
}

// The record's initial values, before any keyword is read: every int at its
// not-configured value or the default its parameter documents, every text
// null but DEFAULT_RESREQ_ORDER ("r15s:pg"). The record's texts are not
// freed first. 0, or -1 when memory runs out (the texts set so far stay).
int initParameterRecord(struct parameterInfo* info);
// Frees every text of the record and nulls it; the record itself stays.
void freeParameterRecordTexts(struct parameterInfo* info);
// One line per field, in the record's order: "NAME = value", a text as
// <text> or (null), a float with six decimals. For golden comparisons.
void dumpParameterRecord(const struct parameterInfo* info, FILE* out);
