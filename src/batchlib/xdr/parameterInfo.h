#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/msgHeader.h"

// The batch system's cluster-wide parameters as the master daemon reports
// them. Each field is the parameter of the same name in camel case
// (defaultQueue is DEFAULT_QUEUE); the two halves of JOB_PRIORITY_OVER_TIME,
// the minimum of VQM_REFRESH_TIME and the unit of JOB_ACCEPT_INTERVAL have
// fields of their own. Every text is owned by the record.
//
// The older parameters travel one after another, each from the protocol
// version that brought it; the newer ones travel as a key-value list from
// version 19 on and are matched by key.
struct parameterInfo {
    char* defaultQueue;
    char* defaultHostSpec;
    int vqmSleepTime;
    int vqhSleepTime;
    int jobAcceptInterval;
    int maxRetry;
    int maxVqhFail;
    int preemPeriod;
    int cleanPeriod;
    int maxJobNum;
    float histHours;
    int pgSuspIt;
    char* defaultProject;
    int maxJobArraySize;
    int jobTerminateInterval;
    int disableUacctMap;
    int fyStart;
    int enforceFairshareProj;
    char* jobSpoolDir;
    int maxUserPriority;
    int jobPriorityOverTimeValue;
    int jobPriorityOverTimeMinutes;
    char* jobAttaDir;
    int maxJobMsgNum;
    int maxJobAttaSize;
    int vqmRefreshTime;
    int pydRusageUpdateInterval;
    char* systemMappingAccount;
    int maxJobid;
    char* preemptableResources;
    int preemptionWaitTime;
    int maxAcctArchiveFile;
    int acctArchiveAge;
    int acctArchiveSize;
    int nqsQueuesFlags;
    int nqsRequestsFlags;
    int maxPreexecRetry;
    int enableAutoadjust;
    int autoadjustAtNumPend;
    float autoadjustAtPercent;
    int jobDepLastSub;
    float runTimeFactor;
    int sharedResourceUpdateFactor;
    float runJobFactor;
    float cpuTimeFactor;
    float committedRunTimeFactor;
    int enableHistRunTime;
    int pydReclaimDelay;
    int slotResourceReserve;
    int chunkJobDuration;
    int userAdvanceReservation;
    int enableUserResume;
    int jobSchedulingInterval;
    int pendReasonMaxJobs;
    int pendReasonUpdateInterval;
    int pydPendingReasonUpdateInterval;
    int pydPendingReasonPkgSize;
    int noPreemptRunTime;
    int noPreemptFinishTime;
    char* acctArchiveTime;
    int absRunlimit;
    int jobExitRateDuration;
    int eadminTriggerDuration;
    int subTryInterval;
    int maxPendJobs;
    int maxConcurrentJobQuery;
    int minSwitchPeriod;
    int condensePendingReasons;
    int parallelSchedBySlot;
    int jobPositionControlByAdmin;
    int preemptFor;
    int detectIdleJobAfter;
    int maxInfoDirs;
    int maxVqhConns;
    int eventUpdateInterval;
    int vqmRefreshTimeMin;
    char* defaultApplication;
    char* eventStreamFile;
    int enableEventStream;
    int maxEventStreamSize;
    int vyqSyncHostStatLim;
    char* enableDefaultUxtSla;
    int slaTimer;
    int vqmUxtTime2live;
    int vqmUxtConnectTimeout;
    int vqmUxtReadTimeout;
    int vqmUseUxtMxj;
    int vqmUxtReclaimByQueue;
    char* vqmQueryCpus;
    int maxJobinfoQueryPeriod;
    char* exitRateType;
    float globalExitRate;
    int enableExitRatePerSlot;
    int schedMetricEnable;
    int schedMetricSamplePeriod;
    int jobAcceptIntervalUnit;
    int defaultSlaVelocity;
    int newjobRefresh;
    int jobRunlimitRatio;
    int jobIncludePostproc;
    int jobPostprocTimeout;
    char* defaultJobgroup;
    int teskerUpdateSummaryInterval;
    int teskerUpdateSummaryByTask;
    int teskerRequeueLimit;
    int teskerRetryLimit;
    int teskerMaxTasks;
    int teskerMaxRuntime;
    char* teskerAcctDir;
    int preemptJobtype;
    int maxJobPreempt;
    int maxJobRequeue;
    int noPreemptRunTimePercent;
    int noPreemptFinishTimePercent;
    int jobGroupClean;
    int slotReserveJluQlimit;
    int thresholdJobsDispatchedPerSession;
    int useSuspSlots;
    int expiredTime;
    int maxEventStreamFileNumber;
    int localMaxPreexecRetry;
    int localMaxPreexecRetryAction;
    int enableHostIntersection;
    int enforceOneUgLimits;
    char* computeUnitTypes;
    float fairshareAdjustmentFactor;
    int privilegedUserForceVqkill;
    int pydSchedulingEnhance;
    int pydUpdateInterval;
    int simCpuFactor;
    int extendJobExceptionNotify;
    char* preexecExcludeHostExitValues;
    int runTimeDecay;
    int noPreemptInterval;
    int maxTotalTimePreempt;
    int strictUgControl;
    char* defaultUserGroup;
    int enforceUgTree;
    int advrsvUserLimit;
    char* allowEventType;
    int runtimeLogInterval;
    char* groupPendJobsBy;
    char* pendingReasonsExclude;
    char* pendingTimeRanking;
    int includeDetailReasons;
    int preemptDelay;
    int jobPreprocTimeout;
    char* pendingReasonsTmpDir;
    int removeHungJobsFor;
    char* xlResRatio;
    int xlResUpdateInterval;
    int depJobsEval;
    float fwdPendJobFactor;
    int schedulerThreads;
    char* vqjobsResReqDisplay;
    int jobSwitch2Event;
    char* pydResourceMatchingCriteria;
    int egroupUpdateInterval;
    char* enableDiagnose;
    char* diagnoseLogdir;
    int schedPerJobSort;
    char* defaultJobCwd;
    int jobCwdTtl;
    int mgVmjobMemReq;
    int mgJobDispatchRetryNum;
    int mgJobvmRestoreDelayTime;
    int mgVmMemsizeStep;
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
    int secureJobInfoLevel;
    int enableJobInfoByAdminRole;
    int secureInfodirUserAccess;
    int maxJobPreemptReset;
    char* performanceThresholdFile;
    int orphanJobTermGracePeriod;
    int qzrUpdateSummaryInterval;
    int mgHostDefragMaxConcurrentNumJobs;
    int mgHostDefragAcctDisable;
    int adaptiveChunking;
    int estimatorMaxTimePrediction;
    int estimatorMaxJobsPrediction;
    int estimatorMaxJobsPerReport;
    int estimatorReportInterval;
    int estimatorSimMaxStepTime;
    int estimatorSimRoundUpTime;
    int estimatorSimStartInterval;
    int trackEligiblePendinfo;
    int eligiblePendinfoSnapshotInterval;
    int estimatorMaxRuntimePrediction;
    char* estimatorCpus;
    int64_t jobInfoMemoryCacheSize;
    int jobInfoEventDumpInterval;
    int relaxJobDispatchOrder;
    int minAllocReuseTime;
    int maxAllocReuseTime;
    int resizableJobsCmpndResreq;
    int pydSortBySubmitTime;
    int jobArrayEventsCombine;
    int maxJobReserved;
    int evaluateJobDependencyTimeout;
    int defaultVqwaitTimeout;
    int evaluateWaitConditionTimeout;
    int maxPendSlots;
    int vqconfDuplicateUnixUg;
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

// Codes the record. Encoding sends the list buildParameterList made from it
// (without one the message ends after the older parameters); decoding reads
// the list into the caller's list, or into one of its own when list is null,
// and sets the newer parameters from it over their defaults; free releases
// the record's texts and leaves the list alone. 1 on success, 0 on failure.
int xdr_parameterInfo(XDR* xdrs, struct parameterInfo* info, struct paramList* list,
                      struct VYRHeader* hdr);
// The master's answer to the parameter query: the record and a list of the
// coder's own.
int xdr_parameterReply(XDR* xdrs, struct parameterInfo* info, struct VYRHeader* hdr);
// Fills the list with every newer parameter of the record, as text, for an
// encoder. 1, or 0 with vyqerrno 35 for a null argument and 55 when memory
// runs out.
int buildParameterList(const struct parameterInfo* info, struct paramList* list);
// Gives every newer parameter that has one its default.
void initParameterInfoExt(struct parameterInfo* info);
// Releases every text of the record and nulls it.
void freeParameterInfo(struct parameterInfo* info);
// The size of the older parameters' encoding with the list's, for an encode
// buffer.
unsigned xdrsize_parameterInfo(const struct parameterInfo* info, const struct paramList* list);
