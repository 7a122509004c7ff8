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
        freeQueueEntry(&(*queues)[i]);
    }
    free(*queues);
    *queues = nullptr;
    *count = 0;
}

}  // namespace

void initQueueEntry(queueInfoEnt* queue) {
    if (queue == nullptr) {
        return;
    }
    memset(queue, 0, sizeof(*queue));
    queue->priority = INT_MAX;
    queue->nice = 32767;
    for (int i = 0; i < VYQ_NLIMITS; ++i) {
        queue->rLimits[i] = INT_MAX;
        queue->defLimits[i] = INT_MAX;
    }
    queue->minProcLimit = INT_MAX;
    queue->defProcLimit = INT_MAX;
    queue->procLimit = INT_MAX;
    queue->maxReserveTime = INT_MAX;
    queue->hostReallocWaitTime = 60;
}

void freeQueueEntry(queueInfoEnt* queue) {
    if (queue == nullptr) {
        return;
    }
    for (char** text :
         {&queue->queue, &queue->suspendActCmd, &queue->resumeActCmd, &queue->terminateActCmd,
          &queue->requeueEValues, &queue->successEValues, &queue->exclusiveCuType}) {
        free(*text);
        *text = nullptr;
    }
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
