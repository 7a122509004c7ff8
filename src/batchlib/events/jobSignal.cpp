// Job signal, requeue, message and exception records.
#include "batchlib/events/jobSignal.h"

#include <cstddef>

#include "batchlib/events/jobStatus.h"
#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(jobSignalRec, f)
const ownedMember_ kJobSignalMembers[] = {
    ownText_(M_(signalSymbol)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownOne_(OWN_INDEX_BLOCK, M_(arrayIndex)),
};
#undef M_

const ownedMember_ kJobMsgMembers[] = {
    ownText_(offsetof(jobMsgRec, src)),
    ownText_(offsetof(jobMsgRec, dest)),
    ownText_(offsetof(jobMsgRec, msg)),
};

const ownedMember_ kJobExtMsgMembers[] = {
    ownText_(offsetof(jobExtMsgRec, desc)),
    ownText_(offsetof(jobExtMsgRec, fileName)),
};

const ownedMember_ kJobStatAckMembers[] = {
    ownText_(offsetof(jobStatAckRec, srcCluster)),
    ownText_(offsetof(jobStatAckRec, dstCluster)),
};

const ownedMember_ kJobAcceptackMembers[] = {
    ownText_(offsetof(jobAcceptackRec, srcCluster)),
    ownText_(offsetof(jobAcceptackRec, dstCluster)),
};

}  // namespace

void freeJobSignalRec_(struct jobSignalRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobSignalMembers));
}

void freeJobMsgRec_(struct jobMsgRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobMsgMembers));
}

void freeJobExtMsgRec_(struct jobExtMsgRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobExtMsgMembers));
}

void freeJobStatAckRec_(struct jobStatAckRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobStatAckMembers));
}

void freeJobAcceptackRec_(struct jobAcceptackRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobAcceptackMembers));
}

int copyJobSignalRec_(struct jobSignalRec* dst, const struct jobSignalRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobSignalMembers));
}

int copyJobMsgRec_(struct jobMsgRec* dst, const struct jobMsgRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobMsgMembers));
}

int copyJobExtMsgRec_(struct jobExtMsgRec* dst, const struct jobExtMsgRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobExtMsgMembers));
}

int copyJobStatAckRec_(struct jobStatAckRec* dst, const struct jobStatAckRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobStatAckMembers));
}

int copyJobAcceptackRec_(struct jobAcceptackRec* dst, const struct jobAcceptackRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobAcceptackMembers));
}
