// Rows of the affinity allocation of one resource requirement.
#include <cstdlib>

#include "batchlib/xdr/affinityAlloc.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

// Builds the tree of hosts, tasks, subtasks, PUs and ids with a different count at most levels, so
// that mixed-up counts show. Two hosts give 3 tasks, 5 subtasks and 7 PUs. With no hosts the list
// stays null and only the three leading numbers are set.
void buildAffinityResReq(affinityResReqData* resReq, int hosts) {
    resReq->type = AFF_TYPE_C;
    resReq->value = 3;
    resReq->numHosts = hosts;
    resReq->hosts = hosts > 0 ? zeroed<affinityAlloc4HostData>(hosts) : nullptr;
    for (int h = 0; h < hosts; ++h) {
        affinityAlloc4HostData& host = resReq->hosts[h];
        host.hostName = dupText(h == 0 ? "hostA" : letters(61));
        host.value = 1.5F + static_cast<float>(h);
        // The first host has one task and the second has two; within a host, task 0 has two
        // subtasks and a later task has one.
        host.numTasks = h + 1;
        host.tasks = zeroed<affinityAlloc4TaskData>(host.numTasks);
        for (int t = 0; t < host.numTasks; ++t) {
            affinityAlloc4TaskData& task = host.tasks[t];
            task.taskId = t;
            task.numSubtasks = t == 0 ? 2 : 1;
            task.subtasks = zeroed<affinityAlloc4SubtaskData>(task.numSubtasks);
            for (int s = 0; s < task.numSubtasks; ++s) {
                affinityAlloc4SubtaskData& subtask = task.subtasks[s];
                subtask.type = s == 0 ? AFF_TYPE_C : AFF_TYPE_T;
                subtask.exclType = s == 0 ? AFF_TYPE_O : AFF_TYPE_S;
                subtask.value = -s;
                // Subtask 0 gets one PU and subtask 1 gets two, while the value above runs 0, -1
                // to cover a negative number.
                subtask.numPUs = s + 1;
                subtask.pus = zeroed<affinityAlloc4PU>(subtask.numPUs);
                for (int u = 0; u < subtask.numPUs; ++u) {
                    subtask.pus[u].numIds = 3;
                    subtask.pus[u].ids = zeroed<uint16_t>(3);
                    subtask.pus[u].ids[0] = 0;
                    subtask.pus[u].ids[1] = static_cast<uint16_t>(u);
                    // The largest uint16_t, next to 0 as the smallest; a coder that treats ids as
                    // signed 16-bit numbers would change it.
                    subtask.pus[u].ids[2] = 65535;
                }
            }
        }
    }
}

// Frees what each host holds, then the array itself. The row names no separate release for built
// records, so this serves both kinds, and the builder's memory must suit free(). Clearing the
// pointer and the count makes a second call harmless.
void releaseAffinityResReq(affinityResReqData* resReq) {
    // The null test comes first, so a record with a count but no array is not walked.
    for (int h = 0; resReq->hosts != nullptr && h < resReq->numHosts; ++h) {
        freeAffinityHostData(&resReq->hosts[h]);
    }
    free(resReq->hosts);
    resReq->hosts = nullptr;
    resReq->numHosts = 0;
}

namespace {

void buildResReq(void* record, int variant) {
    buildAffinityResReq(static_cast<affinityResReqData*>(record), variant == 0 ? 2 : 0);
}

}  // namespace

const Row& affinityAlloc4ResreqDataRow() {
    static const Row row{"xdr_affinityAlloc4ResreqData",
                         sizeof(affinityResReqData),
                         coderOf<affinityResReqData, xdr_affinityAlloc4ResreqData>,
                         buildResReq,
                         2,
                         estimateOf<affinityResReqData, xdrsize_affinityAlloc4ResreqData>,
                         nullptr,
                         releaseOf<affinityResReqData, releaseAffinityResReq>,
                         nullptr,
                         {}};
    return row;
}

}  // namespace wktest::xdr
