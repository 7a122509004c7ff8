#include "batchlib/xdr/affinityAlloc.h"

#include <stdlib.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/xdrBlocks.h"

namespace {

int failed(const char* coder, const char* step) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", coder, step);
    return 0;
}

int intStep(XDR* xdrs, int* value, const char* coder) {
    return xdr_int(xdrs, value) ? 1 : failed(coder, "xdr_int");
}

// Decode: the level's array of count elements, allocated whatever the count
// once the count fits in the bytes left (a peer's count never sizes an
// allocation its message cannot fill). Encode and free: the array must be
// there for a count above 0.
template <typename T>
int readyLevel(XDR* xdrs, T** array, int count, size_t minBytes, const char* coder) {
    if (xdrs->x_op != XDR_DECODE) {
        return count <= 0 || *array != nullptr ? 1 : failed(coder, "xdr_arrayElement");
    }
    if (count < 0 || !xdrCountFits_(xdrs, count, minBytes)) {
        return failed(coder, "calloc");
    }
    *array = static_cast<T*>(calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(T)));
    return *array != nullptr ? 1 : failed(coder, "calloc");
}

// The elements of one level, each framed. A failed element is reported with
// the element coder's name; on decode the level's elements and array go, so
// nothing the failed decode took stays behind.
template <typename T, int (*F)(XDR*, T*, struct VYRHeader*)>
int asElement(XDR* xdrs, void* element, struct VYRHeader* hdr) {
    return F(xdrs, static_cast<T*>(element), hdr);
}

template <typename T>
int levelElements(XDR* xdrs, T** array, int* count, struct VYRHeader* hdr, vyXdrFunc_ coder,
                  const char* coderName, const char* elementName, void (*release)(T*)) {
    for (int i = 0; i < *count; ++i) {
        if (xdr_arrayElement(xdrs, &(*array)[i], hdr, coder, nullptr)) {
            continue;
        }
        vy_syslog(LOG_ERR, "%s: %s() failed, %s.", coderName, "xdr_arrayElement", elementName);
        if (xdrs->x_op == XDR_DECODE) {
            for (int e = 0; release != nullptr && e < *count; ++e) {
                release(&(*array)[e]);
            }
            free(*array);
            *array = nullptr;
            *count = 0;
        }
        return 0;
    }
    return 1;
}

int xdr_puId(XDR* xdrs, uint16_t* id, struct VYRHeader*) {
    return xdr_u_short(xdrs, id);
}

void releaseHost(affinityAlloc4HostData* host) {
    freeAffinityHostData(host);
}
void releaseTask(affinityAlloc4TaskData* task) {
    freeAffinityTaskData(task);
}
void releaseSubtask(affinityAlloc4SubtaskData* subtask) {
    freeAffinitySubtaskData(subtask);
}
void releaseUnit(affinityAlloc4PU* unit) {
    free(unit->ids);
    unit->ids = nullptr;
    unit->numIds = 0;
}

}  // namespace

int xdr_affinityAlloc4ResreqData(XDR* xdrs, struct affinityResReqData* resReq,
                                 struct VYRHeader* hdr) {
    static const char* const kFn = "xdr_affinityAlloc4ResreqData";
    if (resReq == nullptr) {
        int none = 0;
        return intStep(xdrs, &none, kFn);
    }
    if (!intStep(xdrs, &resReq->numHosts, kFn)) {
        return 0;
    }
    if (resReq->numHosts == 0) {
        return 1;
    }
    if (!intStep(xdrs, &resReq->type, kFn) || !intStep(xdrs, &resReq->value, kFn) ||
        !readyLevel(xdrs, &resReq->hosts, resReq->numHosts, 16, kFn)) {
        return 0;
    }
    return levelElements(xdrs, &resReq->hosts, &resReq->numHosts, hdr,
                         asElement<affinityAlloc4HostData, xdr_affinityAlloc4HostData>, kFn,
                         "xdr_affinityAlloc4HostData", releaseHost);
}

int xdr_affinityAlloc4HostData(XDR* xdrs, struct affinityAlloc4HostData* host,
                               struct VYRHeader* hdr) {
    static const char* const kFn = "xdr_affinityAlloc4HostData";
    if (!xdr_var_string(xdrs, &host->hostName)) {
        return failed(kFn, "xdr_var_string");
    }
    if (!intStep(xdrs, &host->numTasks, kFn)) {
        return 0;
    }
    if (!xdr_float(xdrs, &host->value)) {
        return failed(kFn, "xdr_float");
    }
    if (!readyLevel(xdrs, &host->tasks, host->numTasks, 12, kFn)) {
        return 0;
    }
    return levelElements(xdrs, &host->tasks, &host->numTasks, hdr,
                         asElement<affinityAlloc4TaskData, xdr_affinityAlloc4TaskData>, kFn,
                         "xdr_affinityAlloc4TaskData", releaseTask);
}

int xdr_affinityAlloc4TaskData(XDR* xdrs, struct affinityAlloc4TaskData* task,
                               struct VYRHeader* hdr) {
    static const char* const kFn = "xdr_affinityAlloc4TaskData";
    if (!intStep(xdrs, &task->taskId, kFn) || !intStep(xdrs, &task->numSubtasks, kFn) ||
        !readyLevel(xdrs, &task->subtasks, task->numSubtasks, 20, kFn)) {
        return 0;
    }
    return levelElements(xdrs, &task->subtasks, &task->numSubtasks, hdr,
                         asElement<affinityAlloc4SubtaskData, xdr_affinityAlloc4SubtaskData>, kFn,
                         "xdr_affinityAlloc4SubtaskData", releaseSubtask);
}

int xdr_affinityAlloc4SubtaskData(XDR* xdrs, struct affinityAlloc4SubtaskData* subtask,
                                  struct VYRHeader* hdr) {
    static const char* const kFn = "xdr_affinityAlloc4SubtaskData";
    if (!intStep(xdrs, &subtask->type, kFn) || !intStep(xdrs, &subtask->exclType, kFn) ||
        !intStep(xdrs, &subtask->value, kFn) || !intStep(xdrs, &subtask->numPUs, kFn) ||
        !readyLevel(xdrs, &subtask->pus, subtask->numPUs, 8, kFn)) {
        return 0;
    }
    return levelElements(xdrs, &subtask->pus, &subtask->numPUs, hdr,
                         asElement<affinityAlloc4PU, xdr_affinityAlloc4PU>, kFn,
                         "xdr_affinityAlloc4PU", releaseUnit);
}

int xdr_affinityAlloc4PU(XDR* xdrs, struct affinityAlloc4PU* unit, struct VYRHeader* hdr) {
    static const char* const kFn = "xdr_affinityAlloc4PU";
    if (!intStep(xdrs, &unit->numIds, kFn) || !readyLevel(xdrs, &unit->ids, unit->numIds, 8, kFn)) {
        return 0;
    }
    return levelElements<uint16_t>(xdrs, &unit->ids, &unit->numIds, hdr,
                                   asElement<uint16_t, xdr_puId>, kFn, "xdr_u_short", nullptr);
}

unsigned int xdrsize_affinityAlloc4ResreqData(const struct affinityResReqData* resReq) {
    if (resReq == nullptr) {
        return 0;
    }
    unsigned int size =
        28 + 36 * static_cast<unsigned int>(resReq->numHosts > 0 ? resReq->numHosts : 0);
    for (int h = 0; resReq->hosts != nullptr && h < resReq->numHosts; ++h) {
        const affinityAlloc4HostData& host = resReq->hosts[h];
        size += xdrTextTerm_(host.hostName) +
                36 * static_cast<unsigned int>(host.numTasks > 0 ? host.numTasks : 0);
        for (int t = 0; host.tasks != nullptr && t < host.numTasks; ++t) {
            const affinityAlloc4TaskData& task = host.tasks[t];
            size += 28 * static_cast<unsigned int>(task.numSubtasks > 0 ? task.numSubtasks : 0);
            for (int s = 0; task.subtasks != nullptr && s < task.numSubtasks; ++s) {
                const affinityAlloc4SubtaskData& subtask = task.subtasks[s];
                size += 20 * static_cast<unsigned int>(subtask.numPUs > 0 ? subtask.numPUs : 0);
                for (int u = 0; subtask.pus != nullptr && u < subtask.numPUs; ++u) {
                    size += 8 * static_cast<unsigned int>(
                                    subtask.pus[u].numIds > 0 ? subtask.pus[u].numIds : 0);
                }
            }
        }
    }
    return size;
}
