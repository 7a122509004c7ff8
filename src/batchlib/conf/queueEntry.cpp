// The queue record's unset values, which the queues reader relies on to tell
// a given value from one left out.
#include "batchlib/conf/queueEntry.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// The process-wide table and its length. The two belong together: findQueue walks the table by the
// count, and freeQueueTable resets both.
queueInfoEnt* queueTable = nullptr;
int numofqueues = 0;

namespace {

// Shared by the global table and a reader's result. It takes the addresses of the pointer and the
// count so that both can be reset, and a second call then has nothing to free. With deep equal to
// 1 the contents of each record go too; another value frees the array alone, so the texts and
// arrays inside must still have an owner elsewhere.
void freeQueues(queueInfoEnt** queues, int* count, int deep) {
    for (int i = 0; deep == 1 && i < *count; ++i) {
        freeQueueInfoEnt(&(*queues)[i]);
    }
    free(*queues);
    *queues = nullptr;
    *count = 0;
}

// How a field of the record is shown: a text, a number, flags, or a list
// whose length is fixed or held in another field.
enum FieldKind {
    // The kind decides ownership as well as display: freeQueueInfoEnt frees each kText field as a
    // heap string of the record. A pointer to borrowed or constant text must not be listed with
    // it.
    kText,
    kInt,
    kHex,
    kFloat,
    // For kLoadFloats and kJobSizes the record holds a pointer to the values, while kLimits and
    // kSignals are arrays inside the record itself. dumpField reads the offset differently for the
    // two groups.
    kLoadFloats,   // numLoadIndices of them
    kLimits,       // VYQ_NLIMITS of them
    kSignals,      // VY_NSIG_PSEUDO of them
    kJobSizes,     // numJobSizes of them
    kExtraParams,  // numExtraParams name/value pairs
};

// One row of the table that drives both the dump and the freeing of texts. The compiler does not
// check kind against the member's real type, so a wrong pairing would make fieldAt read the bytes
// as something else.
struct QueueField {
    const char* name;
    FieldKind kind;
    size_t offset;
};

// Shortens the rows below and is undefined right after the table, so the one-letter name does not
// reach later code.
#define Q(member) offsetof(queueInfoEnt, member)

// The record's fields in the order of the dump, one line each; its texts
// are the ones the record owns and frees.
const QueueField kQueueFields[] = {
    {"name", kText, Q(queue)},
    {"description", kText, Q(description)},
    {"priority", kInt, Q(priority)},
    {"nice", kInt, Q(nice)},
    {"userList", kText, Q(userList)},
    {"hostList", kText, Q(hostList)},
    {"hostListSpec", kText, Q(hostListSpec)},
    {"numLoadIndices", kInt, Q(numLoadIndices)},
    {"loadSched", kLoadFloats, Q(loadSched)},
    {"loadStop", kLoadFloats, Q(loadStop)},
    {"perUserJobLimit", kInt, Q(perUserJobLimit)},
    {"perProcessorJobLimit", kFloat, Q(perProcessorJobLimit)},
    {"runWindows", kText, Q(runWindows)},
    {"maxLimits", kLimits, Q(rLimits)},
    {"cpuHostSpec", kText, Q(cpuHostSpec)},
    {"attributes", kHex, Q(qAttrib)},
    {"shareFlags", kHex, Q(shareFlags)},
    {"queueJobLimit", kInt, Q(queueJobLimit)},
    {"migThreshold", kInt, Q(migThreshold)},
    {"newJobSchedDelay", kInt, Q(newJobSchedDelay)},
    {"jobAcceptInterval", kInt, Q(jobAcceptInterval)},
    {"jobAcceptIntervalUnit", kInt, Q(jobAcceptIntervalUnit)},
    {"dispatchWindows", kText, Q(dispatchWindows)},
    {"nqsDestinations", kText, Q(nqsDestinations)},
    {"userShares", kText, Q(userShares)},
    {"defaultHostSpec", kText, Q(defaultHostSpec)},
    {"maxTasks", kInt, Q(procLimit)},
    {"administrators", kText, Q(administrators)},
    {"preExecCommand", kText, Q(preExecCommand)},
    {"postExecCommand", kText, Q(postExecCommand)},
    {"requeueExitValues", kText, Q(requeueEValues)},
    {"hostJobLimit", kInt, Q(hostJobLimit)},
    {"resReq", kText, Q(resReq)},
    {"maxReserveTime", kInt, Q(maxReserveTime)},
    {"sendToQueues", kText, Q(sendToQueues)},
    {"receiveFromClusters", kText, Q(receiveFromClusters)},
    {"resumeCondition", kText, Q(resumeCondition)},
    {"stopCondition", kText, Q(stopCondition)},
    {"jobStarter", kText, Q(jobStarter)},
    {"suspendAction", kText, Q(suspendActCmd)},
    {"resumeAction", kText, Q(resumeActCmd)},
    {"terminateAction", kText, Q(terminateActCmd)},
    {"signalMap", kSignals, Q(sigMap)},
    {"preemption", kText, Q(preemption)},
    {"maxRemoteSchedTime", kInt, Q(maxRemoteSchedTime)},
    {"checkpointDir", kText, Q(checkpointDir)},
    {"checkpointPeriod", kInt, Q(checkpointPeriod)},
    {"importJobBacklog", kInt, Q(importJobBacklog)},
    {"defaultLimits", kLimits, Q(defLimits)},
    {"chunkJobSize", kInt, Q(chunkJobSize)},
    {"minTasks", kInt, Q(minProcLimit)},
    {"defaultTasks", kInt, Q(defProcLimit)},
    {"fairshareQueues", kText, Q(fairshareQueues)},
    {"defaultExtSched", kText, Q(defaultExtSched)},
    {"mandatoryExtSched", kText, Q(mandatoryExtSched)},
    {"slotShare", kInt, Q(slotShare)},
    {"slotPool", kText, Q(slotPool)},
    {"underrunLimit", kInt, Q(underrunLimit)},
    {"overrunLimit", kInt, Q(overrunLimit)},
    {"idleFactor", kFloat, Q(idleFactor)},
    {"warningTimePeriod", kInt, Q(warningTimePeriod)},
    {"warningAction", kText, Q(warningAction)},
    {"acResReq", kText, Q(acResReq)},
    {"sjobLimit", kInt, Q(sjobLimit)},
    {"cpuRequest", kText, Q(cpuRequest)},
    {"lendFlags", kInt, Q(lendFlags)},
    {"maxCpuLend", kInt, Q(maxCpuLend)},
    {"hostReallocationWaitTime", kInt, Q(hostReallocWaitTime)},
    {"partitionSchedInterval", kInt, Q(partitionSchedInterval)},
    {"taskStopGracePeriod", kInt, Q(taskStopGracePeriod)},
    {"minSsm", kInt, Q(minSsm)},
    {"maxSsm", kInt, Q(maxSsm)},
    {"serviceInstancePreemption", kText, Q(serviceInstancePreemption)},
    {"interruptibleBackfill", kInt, Q(interruptibleBackfill)},
    {"queueGroup", kText, Q(queueGroup)},
    {"numApsFactors", kInt, Q(numApsFactors)},
    {"maxJobPreempt", kInt, Q(maxJobPreempt)},
    {"maxPreexecRetry", kInt, Q(maxPreexecRetry)},
    {"localMaxPreexecRetry", kInt, Q(localMaxPreexecRetry)},
    {"maxRequeues", kInt, Q(maxRequeues)},
    {"usePamCreds", kInt, Q(usePamCreds)},
    {"exclusiveCuLevel", kInt, Q(exclusiveCuLevel)},
    {"exclusiveCuType", kText, Q(exclusiveCuType)},
    {"resRsvLimit", kText, Q(resRsvLimit)},
    {"runTimeFactor", kFloat, Q(runTimeFactor)},
    {"cpuTimeFactor", kFloat, Q(cpuTimeFactor)},
    {"runJobFactor", kFloat, Q(runJobFactor)},
    {"histHours", kFloat, Q(histHours)},
    {"committedRunTimeFactor", kFloat, Q(committedRunTimeFactor)},
    {"fairshareAdjustmentFactor", kFloat, Q(fairshareAdjustmentFactor)},
    {"enableHistRunTime", kInt, Q(enableHistRunTime)},
    {"runTimeDecay", kInt, Q(runTimeDecay)},
    {"fwdPendJobFactor", kFloat, Q(fwdPendJobFactor)},
    {"fwdJobFactor", kFloat, Q(fwdJobFactor)},
    {"maxSlotsInPool", kInt, Q(maxSlotsInPool)},
    {"usePriorityInPool", kInt, Q(usePriorityInPool)},
    {"noPreemptInterval", kInt, Q(noPreemptInterval)},
    {"maxTotalTimePreempt", kInt, Q(maxTotalTimePreempt)},
    {"schedFlags", kHex, Q(qAttrib2)},
    {"preemptDelay", kInt, Q(preemptDelay)},
    {"absClusterPreference", kInt, Q(absClusterPreference)},
    {"maxWaitTime", kInt, Q(maxWaitTime)},
    {"importTaskBacklog", kInt, Q(importTaskBacklog)},
    {"successExitValues", kText, Q(successEValues)},
    {"maxProtocolInstances", kInt, Q(maxProtocolInstances)},
    {"networkReq", kText, Q(networkReq)},
    {"cpuFrequency", kInt, Q(cpuFrequency)},
    {"hostLimitPerJob", kInt, Q(hostLimitPerJob)},
    {"jobSizeList", kJobSizes, Q(jobSizeList)},
    {"hostPreExecCommand", kText, Q(hostPreExecCommand)},
    {"hostPostExecCommand", kText, Q(hostPostExecCommand)},
    {"localPreexecRetryAction", kInt, Q(localPreexecRetryAction)},
    {"defragTimeout", kInt, Q(defragTimeout)},
    {"defragMinPendingTime", kInt, Q(defragMinPendingTime)},
    {"defragMinMemSize", kInt, Q(defragMinMemSize)},
    {"defragOrderBy", kInt, Q(defragOrderBy)},
    {"chunkMaxWaitTime", kInt, Q(chunkMaxWaitTime)},
    {"relaxDispatchMin", kInt, Q(relaxDispatchMin)},
    {"relaxDispatchMax", kInt, Q(relaxDispatchMax)},
    {"pendTimeLimit", kInt, Q(pendTimeLimit)},
    {"eligiblePendTimeLimit", kInt, Q(eligiblePendTimeLimit)},
    {"gpuRequest", kText, Q(gpuRequest)},
    {"extraParams", kExtraParams, Q(extraParams)},
    {"csmReq", kText, Q(csmReq)},
    {"fwdUsers", kText, Q(fwdUsers)},
    {"estimatedRuntime", kInt, Q(estimatedRuntime)},
};

#undef Q

// Reads the member at a byte offset as a T. T must be the member's declared type; the kind in the
// table row tells the caller which one to ask for.
template <typename T>
const T& fieldAt(const queueInfoEnt* queue, size_t offset) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(queue) + offset);
}

// The writable form returns a reference to the member itself, which lets freeQueueInfoEnt set the
// pointer to null in place.
template <typename T>
T& fieldAt(queueInfoEnt* queue, size_t offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(queue) + offset);
}

}  // namespace

// Gives a raw record its unset values. Whatever the record held is overwritten and not freed, so a
// filled record has to go through freeQueueInfoEnt first. The marker differs by field (INT_MAX,
// -1, -2, 2^31, 32767, or zero and null), so code testing for a missing value must use the one set
// here.
void initQueueInfoEnt(queueInfoEnt* queue) {
    if (queue == nullptr) {
        return;
    }
    // Makes the pointers null and the counts and flags zero. freeQueueInfoEnt and
    // addQueueExtraParam depend on this, since free and realloc would otherwise be handed garbage.
    memset(queue, 0, sizeof(*queue));
    // Equal to 2^31. INT_MAX itself has no exact float form and would round to this same number.
    constexpr float kUnsetFloat = 2147483648.0f;
    for (int i = 0; i < VYQ_NLIMITS; ++i) {
        queue->rLimits[i] = INT_MAX;
        queue->defLimits[i] = INT_MAX;
    }
    // For these fields INT_MAX means no value was given. retryCount stores the same number for a
    // value it refuses, so the retry fields then read as unset.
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
    // Here 0 has to remain a real value: localPreexecRetryAction 0 stands for SUSPEND, and a
    // checkpointPeriod of 0 comes from a CHKPNT without a period.
    for (int* cell :
         {&queue->checkpointPeriod, &queue->importJobBacklog, &queue->warningTimePeriod,
          &queue->usePamCreds, &queue->enableHistRunTime, &queue->runTimeDecay,
          &queue->usePriorityInPool, &queue->noPreemptInterval, &queue->maxTotalTimePreempt,
          &queue->preemptDelay, &queue->absClusterPreference, &queue->maxWaitTime,
          &queue->importTaskBacklog, &queue->maxProtocolInstances, &queue->localPreexecRetryAction,
          &queue->estimatedRuntime}) {
        *cell = -1;
    }
    // These four use -2, so a test for -1 does not recognise them as unset.
    for (int* cell : {&queue->defragTimeout, &queue->defragMinPendingTime, &queue->defragMinMemSize,
                      &queue->defragOrderBy}) {
        *cell = -2;
    }
    // A negative factor marks one that was left out; 0.0 remains available as a given value.
    for (float* cell :
         {&queue->runTimeFactor, &queue->cpuTimeFactor, &queue->runJobFactor, &queue->histHours,
          &queue->committedRunTimeFactor, &queue->fairshareAdjustmentFactor,
          &queue->fwdPendJobFactor, &queue->fwdJobFactor}) {
        *cell = -1.0f;
    }
    // These two floats use the large marker and not -1.0, unlike the factors just above.
    queue->perProcessorJobLimit = kUnsetFloat;
    queue->idleFactor = kUnsetFloat;
    // The last three start from particular numbers of their own, so a reader cannot find them
    // unset by testing for 0, -1 or INT_MAX.
    queue->nice = 32767;
    queue->hostReallocWaitTime = 60;
    queue->taskStopGracePeriod = 250;
}

// Frees what the record owns but not the record itself, which may be an element of an array.
// Pointers and their counts are reset on the way, so a second call finds nothing left to free. The
// record must have been through initQueueInfoEnt, otherwise stray pointers would be freed.
void freeQueueInfoEnt(queueInfoEnt* queue) {
    if (queue == nullptr) {
        return;
    }
    // Texts are found through the table, so a new char* member is released as soon as it has a
    // kText row; without one it would leak.
    for (const QueueField& field : kQueueFields) {
        if (field.kind == kText) {
            // A reference to the pointer, not a copy of it, so the assignment below clears the
            // member in the record.
            char*& text = fieldAt<char*>(queue, field.offset);
            free(text);
            text = nullptr;
        }
    }
    // The names have to go before the array that holds them, which is freed further down. The null
    // test covers a count without an array.
    for (int i = 0; i < queue->numApsFactors && queue->apsFactors != nullptr; ++i) {
        free(queue->apsFactors[i].name);
    }
    for (int i = 0; i < queue->numExtraParams && queue->extraParams != nullptr; ++i) {
        free(queue->extraParams[i].name);
        free(queue->extraParams[i].value);
    }
    // The arrays, and the counts that go with them.
    free(queue->loadSched);
    // These arrays are not kText and are released by hand, so a new array member needs its own
    // line here and a null assignment below.
    free(queue->loadStop);
    free(queue->apsFactors);
    free(queue->jobSizeList);
    free(queue->extraParams);
    queue->loadSched = queue->loadStop = nullptr;
    queue->apsFactors = nullptr;
    queue->jobSizeList = nullptr;
    queue->extraParams = nullptr;
    queue->numApsFactors = queue->numJobSizes = queue->numExtraParams = 0;
}

// Appends a copy of the pair and returns 0, or -1 when memory runs out, in which case the stored
// pairs are unchanged. Names are not checked for duplicates: a second pair with the same name is
// stored, but queueExtraParamValue keeps returning the first.
int addQueueExtraParam(queueInfoEnt* queue, const char* name, const char* value) {
    auto* grown = static_cast<queueExtraParam*>(
        realloc(queue->extraParams, (queue->numExtraParams + 1) * sizeof(queueExtraParam)));
    // A failed realloc leaves the old block valid, and the record still points to it, so nothing
    // is lost by returning here.
    if (grown == nullptr) {
        return -1;
    }
    // Stored before the copies are made, because realloc may have moved the block and the old
    // pointer can no longer be used. If a copy then fails, the record has one spare slot that the
    // count does not include.
    queue->extraParams = grown;
    char* nameCopy = strdup(name);
    char* valueCopy = strdup(value);
    if (nameCopy == nullptr || valueCopy == nullptr) {
        // One of the two may have succeeded; free accepts null, so both can be passed without a
        // test.
        free(nameCopy);
        free(valueCopy);
        return -1;
    }
    // The count grows in the same step that fills the slot, so loops up to numExtraParams meet
    // complete pairs.
    grown[queue->numExtraParams++] = {nameCopy, valueCopy};
    return 0;
}

// Returns the value of the first pair with exactly this name, or null. The text still belongs to
// the record and goes away with it, so a caller that needs it longer must copy it.
const char* queueExtraParamValue(const queueInfoEnt* queue, const char* name) {
    for (int i = 0; i < queue->numExtraParams; ++i) {
        if (strcmp(queue->extraParams[i].name, name) == 0) {
            return queue->extraParams[i].value;
        }
    }
    return nullptr;
}

// Finds a queue by its exact, case-sensitive name. The result points into queueTable and becomes
// stale once that table is freed or replaced.
queueInfoEnt* findQueue(const char* name) {
    for (int i = 0; name != nullptr && i < numofqueues; ++i) {
        // An entry without a name is passed over, since strcmp must not be given null.
        if (queueTable[i].queue != nullptr && strcmp(queueTable[i].queue, name) == 0) {
            return &queueTable[i];
        }
    }
    return nullptr;
}

// Releases the queues inside the result, not the result structure. See freeQueues for what deep
// selects.
void freeQueuesResult(queuesFileConf* conf, int deep) {
    if (conf != nullptr) {
        freeQueues(&conf->queues, &conf->numQueues, deep);
    }
}

// Empties the global table, after which findQueue returns null for every name until a new table is
// set.
void freeQueueTable(int deep) {
    freeQueues(&queueTable, &numofqueues, deep);
}

namespace {

// Writes the values on one line. A null array still yields the name and the equals sign, so the
// dump has the same lines for each record.
void ints(FILE* out, const char* name, const int* values, int count) {
    fprintf(out, "%s =", name);
    for (int i = 0; values != nullptr && i < count; ++i) {
        fprintf(out, " %d", values[i]);
    }
    fputc('\n', out);
}

// Writes one field as one line, choosing by kind how the bytes at the offset are read.
void dumpField(FILE* out, const queueInfoEnt* queue, const QueueField& field) {
    const char* name = field.name;
    switch (field.kind) {
        case kText: {
            const char* value = fieldAt<char*>(queue, field.offset);
            // Null is written without angle brackets, so a text left out differs from an empty
            // one, which shows as <>.
            if (value != nullptr) {
                fprintf(out, "%s = <%s>\n", name, value);
            } else {
                fprintf(out, "%s = (null)\n", name);
            }
            break;
        }
        case kInt:
            fprintf(out, "%s = %d\n", name, fieldAt<int>(queue, field.offset));
            break;
        case kHex:
            // %x expects an unsigned argument, while the flags are stored as int.
            fprintf(out, "%s = 0x%x\n", name,
                    static_cast<unsigned>(fieldAt<int>(queue, field.offset)));
            break;
        // An unset float shows its marker: perProcessorJobLimit prints as 2147483648.000000 and
        // runTimeFactor as -1.000000.
        case kFloat:
            fprintf(out, "%s = %f\n", name,
                    static_cast<double>(fieldAt<float>(queue, field.offset)));
            break;
        case kLoadFloats: {
            const float* values = fieldAt<float*>(queue, field.offset);
            fprintf(out, "%s =", name);
            // The pointer needs its own test, because freeQueueInfoEnt sets it to null while
            // numLoadIndices keeps its number.
            for (int i = 0; values != nullptr && i < queue->numLoadIndices; ++i) {
                fprintf(out, " %g", static_cast<double>(values[i]));
            }
            fputc('\n', out);
            break;
        }
        case kLimits:
            // The offset is that of the first element, because the array lies inside the record;
            // its address therefore serves as the pointer to the values.
            ints(out, name, &fieldAt<int>(queue, field.offset), VYQ_NLIMITS);
            break;
        case kSignals:
            ints(out, name, &fieldAt<int>(queue, field.offset), VY_NSIG_PSEUDO);
            break;
        case kJobSizes:
            // Here the member is itself a pointer, so it is read as int* and its length comes from
            // numJobSizes.
            ints(out, name, fieldAt<int*>(queue, field.offset), queue->numJobSizes);
            break;
        case kExtraParams:
            fprintf(out, "%s =", name);
            for (int i = 0; i < queue->numExtraParams; ++i) {
                fprintf(out, " <%s>=<%s>", queue->extraParams[i].name, queue->extraParams[i].value);
            }
            fputc('\n', out);
            break;
    }
}

}  // namespace

// Writes the whole record as text, one line per table row followed by one line per APS factor. A
// null record or stream writes nothing. Values appear as stored, unset markers included, so a
// migThreshold never given shows as 2147483647.
void dumpQueueRecord(const queueInfoEnt* queue, FILE* out) {
    if (queue == nullptr || out == nullptr) {
        return;
    }
    for (const QueueField& field : kQueueFields) {
        dumpField(out, queue, field);
    }
    // The factors have no row of their own in the table, which lists just their number. A
    // JPRIORITY factor with weight 1, limit 1000000 and no grace period prints as apsFactors[0] =
    // <JPRIORITY> 1.000000 1000000.000000 0.
    for (int i = 0; i < queue->numApsFactors && queue->apsFactors != nullptr; ++i) {
        const apsFactorEnt& factor = queue->apsFactors[i];
        fprintf(out, "apsFactors[%d] = <%s> %f %f %d\n", i, factor.name ? factor.name : "",
                static_cast<double>(factor.weight), static_cast<double>(factor.limit),
                factor.gracePeriod);
    }
}
