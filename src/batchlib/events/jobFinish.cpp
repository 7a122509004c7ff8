// JOB_FINISH records.
#include "batchlib/events/jobFinish.h"

#include <cstddef>

#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(jobFinishRec, f)
const ownedMember_ kJobFinishMembers[] = {
    ownText_(M_(resReq)),
    ownText_(M_(cwd)),
    ownText_(M_(inFile)),
    ownText_(M_(outFile)),
    ownText_(M_(errFile)),
    ownText_(M_(inFileSpool)),
    ownText_(M_(commandSpool)),
    ownText_(M_(jobFile)),
    ownList_(OWN_TEXT_LIST, M_(askedHosts), M_(numAskedHosts)),
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExHosts)),
    ownText_(M_(jobName)),
    ownText_(M_(command)),
    ownText_(M_(dependCond)),
    ownText_(M_(timeEvent)),
    ownText_(M_(preExecCmd)),
    ownText_(M_(mailUser)),
    ownText_(M_(projectName)),
    ownText_(M_(loginShell)),
    ownText_(M_(rsvId)),
    ownText_(M_(sla)),
    ownText_(M_(additionalInfo)),
    ownText_(M_(warningAction)),
    ownText_(M_(chargedSAAP)),
    ownText_(M_(licenseProject)),
    ownText_(M_(app)),
    ownText_(M_(postExecCmd)),
    ownText_(M_(jgroup)),
    ownText_(M_(requeueEValues)),
    ownText_(M_(notifyCmd)),
    ownText_(M_(jobDescription)),
    ownOne_(OWN_VALUE_PAIRS, M_(submitExt)),
    ownList_(OWN_HOST_RUSAGE, M_(hostRusage), M_(numhRusage), OWN_SET_ERRNO),
    ownText_(M_(effectiveResReq)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownText_(M_(flow_id)),
    ownText_(M_(outdir)),
    ownText_(M_(subcwd)),
    ownList_(OWN_NETWORKS, M_(networkAlloc), M_(num_network)),
    ownOne_(OWN_AFFINITY, M_(affinity), OWN_STOP_55),
    ownList_(OWN_TEXT_LIST, M_(allocSlots), M_(numAllocSlots),
             OWN_OR_EMPTY | OWN_STOP_55 | OWN_SET_ERRNO),
    ownRanges_(M_(indexRangeCnt), M_(indexRangeStart), M_(indexRangeEnd), M_(indexRangeStep)),
    ownList_(OWN_GPU_RUSAGE, M_(GPURusages), M_(numGPURusages)),
};
#undef M_

}  // namespace

void freeJobFinishRec_(struct jobFinishRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobFinishMembers));
}

int copyJobFinishRec(struct jobFinishRec* dst, const struct jobFinishRec* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobFinishMembers));
}
