// Execution-host status records.
#include "batchlib/events/vqhStatus.h"

#include <cstddef>

#include "batchlib/events/recordMembers.h"

namespace {

const ownedMember_ kVqhJobStatusMembers[] = {
    ownList_(OWN_HOST_RUSAGE, offsetof(vqhJobStatusRec, hostRusage),
             offsetof(vqhJobStatusRec, numhRusage), OWN_SET_ERRNO),
};

#define M_(f) offsetof(vqhUnreportedStatusRec, f)
const ownedMember_ kVqhUnreportedStatusMembers[] = {
    ownText_(M_(execCwd)),
    ownText_(M_(execHome)),
    ownText_(M_(execUsername)),
    ownPod_(M_(runRusage.pidInfo), M_(runRusage.npids), sizeof(pidInfo)),
    ownPod_(M_(runRusage.pgid), M_(runRusage.npgids), sizeof(int)),
    ownList_(OWN_HOST_RUSAGE, M_(hostRusage), M_(numhRusage)),
    ownText_(M_(outdir)),
};
#undef M_

#define M_(f) offsetof(vqhAsyncJobStatusReqRec, f)
const ownedMember_ kVqhAsyncJobStatusReqMembers[] = {
    ownText_(M_(execCwd)),
    ownText_(M_(execHome)),
    ownText_(M_(execUsername)),
    ownPod_(M_(runRusage.pidInfo), M_(runRusage.npids), sizeof(pidInfo)),
    ownPod_(M_(runRusage.pgid), M_(runRusage.npgids), sizeof(int)),
    ownList_(OWN_HOST_RUSAGE, M_(hostRusage), M_(numhRusage)),
    ownText_(M_(outdir)),
    ownText_(M_(additionalInfo)),
};
#undef M_

}  // namespace

void freeVqhJobStatusRec_(struct vqhJobStatusRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kVqhJobStatusMembers));
}

void freeVqhUnreportedStatusRec_(struct vqhUnreportedStatusRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kVqhUnreportedStatusMembers));
}

void freeVqhAsyncJobStatusReqRec_(struct vqhAsyncJobStatusReqRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kVqhAsyncJobStatusReqMembers));
}

int copyVqhJobStatusRec_(struct vqhJobStatusRec* dst, const struct vqhJobStatusRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kVqhJobStatusMembers));
}
