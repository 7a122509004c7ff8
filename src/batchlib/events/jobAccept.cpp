// JOB_ACCEPT records.
#include "batchlib/events/jobAccept.h"

#include <cstddef>

#include "batchlib/events/recordMembers.h"

namespace {

const ownedMember_ kJobAcceptMembers[] = {
    ownText_(offsetof(jobAcceptRec, cluster)),
    ownText_(offsetof(jobAcceptRec, dstCluster)),
};

}  // namespace

void freeJobAcceptRec_(struct jobAcceptRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobAcceptMembers));
}

int copyJobAcceptRec_(struct jobAcceptRec* dst, const struct jobAcceptRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobAcceptMembers));
}
