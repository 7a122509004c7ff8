// The queue record's unset values, which the queues reader relies on to tell
// a given value from one left out.
#include "batchlib/conf/queueEntry.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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
    for (char** text : {&queue->queue, &queue->suspendActCmd, &queue->resumeActCmd,
                        &queue->terminateActCmd, &queue->requeueEValues, &queue->successEValues}) {
        free(*text);
        *text = nullptr;
    }
}
