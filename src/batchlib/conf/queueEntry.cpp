// The queue record's unset values, which the queues reader relies on to tell
// a given value from one left out.
#include "batchlib/conf/queueEntry.h"

#include <climits>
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
