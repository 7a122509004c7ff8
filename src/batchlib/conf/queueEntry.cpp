// The queue record's unset values, which the queues reader relies on to tell
// a given value from one left out.
#include "batchlib/conf/queueEntry.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

queueInfoEnt* queueTable = nullptr;
int numofqueues = 0;

namespace {

void freeQueues(queueInfoEnt** queues, int* count, int deep) {
    for (int i = 0; deep == 1 && i < *count; ++i) {
        freeQueueInfoEnt(&(*queues)[i]);
    }
    free(*queues);
    *queues = nullptr;
    *count = 0;
}

}  // namespace

void initQueueInfoEnt(queueInfoEnt* queue) {
    if (queue == nullptr) {
        return;
    }
    memset(queue, 0, sizeof(*queue));
    constexpr float kUnsetFloat = 2147483648.0f;
    for (int i = 0; i < VYQ_NLIMITS; ++i) {
        queue->rLimits[i] = INT_MAX;
        queue->defLimits[i] = INT_MAX;
    }
    for (int* cell : {&queue->priority,
                      &queue->minProcLimit,
                      &queue->defProcLimit,
                      &queue->procLimit,
                      &queue->maxReserveTime,
                      &queue->perUserJobLimit,
                      &queue->queueJobLimit,
                      &queue->migThreshold,
                      &queue->newJobSchedDelay,
                      &queue->jobAcceptInterval,
                      &queue->hostJobLimit,
                      &queue->underrunLimit,
                      &queue->overrunLimit,
                      &queue->sjobLimit,
                      &queue->maxCpuLend,
                      &queue->partitionSchedInterval,
                      &queue->maxJobPreempt,
                      &queue->maxPreexecRetry,
                      &queue->localMaxPreexecRetry,
                      &queue->maxRequeues,
                      &queue->maxSlotsInPool,
                      &queue->hostLimitPerJob}) {
        *cell = INT_MAX;
    }
    for (int* cell :
         {&queue->checkpointPeriod, &queue->importJobBacklog, &queue->warningTimePeriod,
          &queue->usePamCreds, &queue->enableHistRunTime, &queue->runTimeDecay,
          &queue->usePriorityInPool, &queue->noPreemptInterval, &queue->maxTotalTimePreempt,
          &queue->preemptDelay, &queue->absClusterPreference, &queue->maxWaitTime,
          &queue->importTaskBacklog, &queue->maxProtocolInstances, &queue->localPreexecRetryAction,
          &queue->estimatedRuntime}) {
        *cell = -1;
    }
    for (int* cell : {&queue->defragTimeout, &queue->defragMinPendingTime, &queue->defragMinMemSize,
                      &queue->defragOrderBy}) {
        *cell = -2;
    }
    for (float* cell :
         {&queue->runTimeFactor, &queue->cpuTimeFactor, &queue->runJobFactor, &queue->histHours,
          &queue->committedRunTimeFactor, &queue->fairshareAdjustmentFactor,
          &queue->fwdPendJobFactor, &queue->fwdJobFactor}) {
        *cell = -1.0f;
    }
    queue->perProcessorJobLimit = kUnsetFloat;
    queue->idleFactor = kUnsetFloat;
    queue->nice = 32767;
    queue->hostReallocWaitTime = 60;
    queue->taskStopGracePeriod = 250;
}

void freeQueueInfoEnt(queueInfoEnt* queue) {
    if (queue == nullptr) {
        return;
    }
    for (char** text : {&queue->queue,
                        &queue->suspendActCmd,
                        &queue->resumeActCmd,
                        &queue->terminateActCmd,
                        &queue->requeueEValues,
                        &queue->successEValues,
                        &queue->exclusiveCuType,
                        &queue->description,
                        &queue->userList,
                        &queue->hostList,
                        &queue->hostListSpec,
                        &queue->runWindows,
                        &queue->cpuHostSpec,
                        &queue->dispatchWindows,
                        &queue->nqsDestinations,
                        &queue->userShares,
                        &queue->defaultHostSpec,
                        &queue->administrators,
                        &queue->preExecCommand,
                        &queue->postExecCommand,
                        &queue->resReq,
                        &queue->sendToQueues,
                        &queue->receiveFromClusters,
                        &queue->resumeCondition,
                        &queue->stopCondition,
                        &queue->jobStarter,
                        &queue->preemption,
                        &queue->checkpointDir,
                        &queue->fairshareQueues,
                        &queue->defaultExtSched,
                        &queue->mandatoryExtSched,
                        &queue->slotPool,
                        &queue->warningAction,
                        &queue->acResReq,
                        &queue->cpuRequest,
                        &queue->serviceInstancePreemption,
                        &queue->queueGroup,
                        &queue->resRsvLimit,
                        &queue->networkReq,
                        &queue->hostPreExecCommand,
                        &queue->hostPostExecCommand,
                        &queue->gpuRequest,
                        &queue->csmReq,
                        &queue->fwdUsers}) {
        free(*text);
        *text = nullptr;
    }
    free(queue->loadSched);
    free(queue->loadStop);
    queue->loadSched = queue->loadStop = nullptr;
    for (int i = 0; i < queue->numApsFactors && queue->apsFactors != nullptr; ++i) {
        free(queue->apsFactors[i].name);
    }
    free(queue->apsFactors);
    queue->apsFactors = nullptr;
    queue->numApsFactors = 0;
    free(queue->jobSizeList);
    queue->jobSizeList = nullptr;
    queue->numJobSizes = 0;
    for (int i = 0; i < queue->numExtraParams && queue->extraParams != nullptr; ++i) {
        free(queue->extraParams[i].name);
        free(queue->extraParams[i].value);
    }
    free(queue->extraParams);
    queue->extraParams = nullptr;
    queue->numExtraParams = 0;
}

int addQueueExtraParam(queueInfoEnt* queue, const char* name, const char* value) {
    auto* grown = static_cast<queueExtraParam*>(
        realloc(queue->extraParams, (queue->numExtraParams + 1) * sizeof(queueExtraParam)));
    if (grown == nullptr) {
        return -1;
    }
    queue->extraParams = grown;
    char* nameCopy = strdup(name);
    char* valueCopy = strdup(value);
    if (nameCopy == nullptr || valueCopy == nullptr) {
        free(nameCopy);
        free(valueCopy);
        return -1;
    }
    grown[queue->numExtraParams++] = {nameCopy, valueCopy};
    return 0;
}

const char* queueExtraParamValue(const queueInfoEnt* queue, const char* name) {
    for (int i = 0; i < queue->numExtraParams; ++i) {
        if (strcmp(queue->extraParams[i].name, name) == 0) {
            return queue->extraParams[i].value;
        }
    }
    return nullptr;
}

queueInfoEnt* findQueue(const char* name) {
    for (int i = 0; name != nullptr && i < numofqueues; ++i) {
        if (queueTable[i].queue != nullptr && strcmp(queueTable[i].queue, name) == 0) {
            return &queueTable[i];
        }
    }
    return nullptr;
}

void freeQueuesResult(queuesFileConf* conf, int deep) {
    if (conf != nullptr) {
        freeQueues(&conf->queues, &conf->numQueues, deep);
    }
}

void freeQueueTable(int deep) {
    freeQueues(&queueTable, &numofqueues, deep);
}

namespace {

void text(FILE* out, const char* name, const char* value) {
    if (value != nullptr) {
        fprintf(out, "%s = <%s>\n", name, value);
    } else {
        fprintf(out, "%s = (null)\n", name);
    }
}

void ints(FILE* out, const char* name, const int* values, int count) {
    fprintf(out, "%s =", name);
    for (int i = 0; values != nullptr && i < count; ++i) {
        fprintf(out, " %d", values[i]);
    }
    fputc('\n', out);
}

void floats(FILE* out, const char* name, const float* values, int count) {
    fprintf(out, "%s =", name);
    for (int i = 0; values != nullptr && i < count; ++i) {
        fprintf(out, " %g", static_cast<double>(values[i]));
    }
    fputc('\n', out);
}

}  // namespace

void dumpQueueRecord(const queueInfoEnt* queue, FILE* out) {
    if (queue == nullptr || out == nullptr) {
        return;
    }
    text(out, "name", queue->queue);
    text(out, "description", queue->description);
    fprintf(out, "priority = %d\n", queue->priority);
    fprintf(out, "nice = %d\n", queue->nice);
    text(out, "userList", queue->userList);
    text(out, "hostList", queue->hostList);
    text(out, "hostListSpec", queue->hostListSpec);
    fprintf(out, "numLoadIndices = %d\n", queue->numLoadIndices);
    floats(out, "loadSched", queue->loadSched, queue->numLoadIndices);
    floats(out, "loadStop", queue->loadStop, queue->numLoadIndices);
    fprintf(out, "perUserJobLimit = %d\n", queue->perUserJobLimit);
    fprintf(out, "perProcessorJobLimit = %f\n", static_cast<double>(queue->perProcessorJobLimit));
    text(out, "runWindows", queue->runWindows);
    ints(out, "maxLimits", queue->rLimits, VYQ_NLIMITS);
    text(out, "cpuHostSpec", queue->cpuHostSpec);
    fprintf(out, "attributes = 0x%x\n", static_cast<unsigned>(queue->qAttrib));
    fprintf(out, "shareFlags = 0x%x\n", static_cast<unsigned>(queue->shareFlags));
    fprintf(out, "queueJobLimit = %d\n", queue->queueJobLimit);
    fprintf(out, "migThreshold = %d\n", queue->migThreshold);
    fprintf(out, "newJobSchedDelay = %d\n", queue->newJobSchedDelay);
    fprintf(out, "jobAcceptInterval = %d\n", queue->jobAcceptInterval);
    fprintf(out, "jobAcceptIntervalUnit = %d\n", queue->jobAcceptIntervalUnit);
    text(out, "dispatchWindows", queue->dispatchWindows);
    text(out, "nqsDestinations", queue->nqsDestinations);
    text(out, "userShares", queue->userShares);
    text(out, "defaultHostSpec", queue->defaultHostSpec);
    fprintf(out, "maxTasks = %d\n", queue->procLimit);
    text(out, "administrators", queue->administrators);
    text(out, "preExecCommand", queue->preExecCommand);
    text(out, "postExecCommand", queue->postExecCommand);
    text(out, "requeueExitValues", queue->requeueEValues);
    fprintf(out, "hostJobLimit = %d\n", queue->hostJobLimit);
    text(out, "resReq", queue->resReq);
    fprintf(out, "maxReserveTime = %d\n", queue->maxReserveTime);
    text(out, "sendToQueues", queue->sendToQueues);
    text(out, "receiveFromClusters", queue->receiveFromClusters);
    text(out, "resumeCondition", queue->resumeCondition);
    text(out, "stopCondition", queue->stopCondition);
    text(out, "jobStarter", queue->jobStarter);
    text(out, "suspendAction", queue->suspendActCmd);
    text(out, "resumeAction", queue->resumeActCmd);
    text(out, "terminateAction", queue->terminateActCmd);
    ints(out, "signalMap", queue->sigMap, VY_NSIG_PSEUDO);
    text(out, "preemption", queue->preemption);
    fprintf(out, "maxRemoteSchedTime = %d\n", queue->maxRemoteSchedTime);
    text(out, "checkpointDir", queue->checkpointDir);
    fprintf(out, "checkpointPeriod = %d\n", queue->checkpointPeriod);
    fprintf(out, "importJobBacklog = %d\n", queue->importJobBacklog);
    ints(out, "defaultLimits", queue->defLimits, VYQ_NLIMITS);
    fprintf(out, "chunkJobSize = %d\n", queue->chunkJobSize);
    fprintf(out, "minTasks = %d\n", queue->minProcLimit);
    fprintf(out, "defaultTasks = %d\n", queue->defProcLimit);
    text(out, "fairshareQueues", queue->fairshareQueues);
    text(out, "defaultExtSched", queue->defaultExtSched);
    text(out, "mandatoryExtSched", queue->mandatoryExtSched);
    fprintf(out, "slotShare = %d\n", queue->slotShare);
    text(out, "slotPool", queue->slotPool);
    fprintf(out, "underrunLimit = %d\n", queue->underrunLimit);
    fprintf(out, "overrunLimit = %d\n", queue->overrunLimit);
    fprintf(out, "idleFactor = %f\n", static_cast<double>(queue->idleFactor));
    fprintf(out, "warningTimePeriod = %d\n", queue->warningTimePeriod);
    text(out, "warningAction", queue->warningAction);
    text(out, "acResReq", queue->acResReq);
    fprintf(out, "sjobLimit = %d\n", queue->sjobLimit);
    text(out, "cpuRequest", queue->cpuRequest);
    fprintf(out, "lendFlags = %d\n", queue->lendFlags);
    fprintf(out, "maxCpuLend = %d\n", queue->maxCpuLend);
    fprintf(out, "hostReallocationWaitTime = %d\n", queue->hostReallocWaitTime);
    fprintf(out, "partitionSchedInterval = %d\n", queue->partitionSchedInterval);
    fprintf(out, "taskStopGracePeriod = %d\n", queue->taskStopGracePeriod);
    fprintf(out, "minSsm = %d\n", queue->minSsm);
    fprintf(out, "maxSsm = %d\n", queue->maxSsm);
    text(out, "serviceInstancePreemption", queue->serviceInstancePreemption);
    fprintf(out, "interruptibleBackfill = %d\n", queue->interruptibleBackfill);
    text(out, "queueGroup", queue->queueGroup);
    fprintf(out, "numApsFactors = %d\n", queue->numApsFactors);
    fprintf(out, "maxJobPreempt = %d\n", queue->maxJobPreempt);
    fprintf(out, "maxPreexecRetry = %d\n", queue->maxPreexecRetry);
    fprintf(out, "localMaxPreexecRetry = %d\n", queue->localMaxPreexecRetry);
    fprintf(out, "maxRequeues = %d\n", queue->maxRequeues);
    fprintf(out, "usePamCreds = %d\n", queue->usePamCreds);
    fprintf(out, "exclusiveCuLevel = %d\n", queue->exclusiveCuLevel);
    text(out, "exclusiveCuType", queue->exclusiveCuType);
    text(out, "resRsvLimit", queue->resRsvLimit);
    fprintf(out, "runTimeFactor = %f\n", static_cast<double>(queue->runTimeFactor));
    fprintf(out, "cpuTimeFactor = %f\n", static_cast<double>(queue->cpuTimeFactor));
    fprintf(out, "runJobFactor = %f\n", static_cast<double>(queue->runJobFactor));
    fprintf(out, "histHours = %f\n", static_cast<double>(queue->histHours));
    fprintf(out, "committedRunTimeFactor = %f\n",
            static_cast<double>(queue->committedRunTimeFactor));
    fprintf(out, "fairshareAdjustmentFactor = %f\n",
            static_cast<double>(queue->fairshareAdjustmentFactor));
    fprintf(out, "enableHistRunTime = %d\n", queue->enableHistRunTime);
    fprintf(out, "runTimeDecay = %d\n", queue->runTimeDecay);
    fprintf(out, "fwdPendJobFactor = %f\n", static_cast<double>(queue->fwdPendJobFactor));
    fprintf(out, "fwdJobFactor = %f\n", static_cast<double>(queue->fwdJobFactor));
    fprintf(out, "maxSlotsInPool = %d\n", queue->maxSlotsInPool);
    fprintf(out, "usePriorityInPool = %d\n", queue->usePriorityInPool);
    fprintf(out, "noPreemptInterval = %d\n", queue->noPreemptInterval);
    fprintf(out, "maxTotalTimePreempt = %d\n", queue->maxTotalTimePreempt);
    fprintf(out, "schedFlags = 0x%x\n", static_cast<unsigned>(queue->qAttrib2));
    fprintf(out, "preemptDelay = %d\n", queue->preemptDelay);
    fprintf(out, "absClusterPreference = %d\n", queue->absClusterPreference);
    fprintf(out, "maxWaitTime = %d\n", queue->maxWaitTime);
    fprintf(out, "importTaskBacklog = %d\n", queue->importTaskBacklog);
    text(out, "successExitValues", queue->successEValues);
    fprintf(out, "maxProtocolInstances = %d\n", queue->maxProtocolInstances);
    text(out, "networkReq", queue->networkReq);
    fprintf(out, "cpuFrequency = %d\n", queue->cpuFrequency);
    fprintf(out, "hostLimitPerJob = %d\n", queue->hostLimitPerJob);
    ints(out, "jobSizeList", queue->jobSizeList, queue->numJobSizes);
    text(out, "hostPreExecCommand", queue->hostPreExecCommand);
    text(out, "hostPostExecCommand", queue->hostPostExecCommand);
    fprintf(out, "localPreexecRetryAction = %d\n", queue->localPreexecRetryAction);
    fprintf(out, "defragTimeout = %d\n", queue->defragTimeout);
    fprintf(out, "defragMinPendingTime = %d\n", queue->defragMinPendingTime);
    fprintf(out, "defragMinMemSize = %d\n", queue->defragMinMemSize);
    fprintf(out, "defragOrderBy = %d\n", queue->defragOrderBy);
    fprintf(out, "chunkMaxWaitTime = %d\n", queue->chunkMaxWaitTime);
    fprintf(out, "relaxDispatchMin = %d\n", queue->relaxDispatchMin);
    fprintf(out, "relaxDispatchMax = %d\n", queue->relaxDispatchMax);
    fprintf(out, "pendTimeLimit = %d\n", queue->pendTimeLimit);
    fprintf(out, "eligiblePendTimeLimit = %d\n", queue->eligiblePendTimeLimit);
    text(out, "gpuRequest", queue->gpuRequest);
    fprintf(out, "extraParams =");
    for (int i = 0; i < queue->numExtraParams; ++i) {
        fprintf(out, " <%s>=<%s>", queue->extraParams[i].name, queue->extraParams[i].value);
    }
    fputc('\n', out);
    text(out, "csmReq", queue->csmReq);
    text(out, "fwdUsers", queue->fwdUsers);
    fprintf(out, "estimatedRuntime = %d\n", queue->estimatedRuntime);
    for (int i = 0; i < queue->numApsFactors && queue->apsFactors != nullptr; ++i) {
        const apsFactorEnt& factor = queue->apsFactors[i];
        fprintf(out, "apsFactors[%d] = <%s> %f %f %d\n", i, factor.name ? factor.name : "",
                static_cast<double>(factor.weight), static_cast<double>(factor.limit),
                factor.gracePeriod);
    }
}
