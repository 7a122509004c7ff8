// Job forwarding, force, chunk, provisioning and data-stage records.
#include "batchlib/events/jobForward.h"

#include <cstddef>
#include <cstdint>

#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(jobForwardRec, f)
const ownedMember_ kJobForwardMembers[] = {
    ownText_(M_(cluster)),
    ownList_(OWN_TEXT_LIST, M_(reserHosts), M_(numReserHosts)),
    ownText_(M_(srcCluster)),
    ownText_(M_(effectiveResReq)),
};
#undef M_

#define M_(f) offsetof(jobForceRec, f)
const ownedMember_ kJobForceMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExecHosts)),
    ownText_(M_(optText42)),
    ownList_(OWN_RMT_CTRL, M_(rmtCtrl), M_(numRmtCtrl)),
};
#undef M_

#define M_(f) offsetof(jobChunkRec, f)
const ownedMember_ kJobChunkMembers[] = {
    ownPod_(M_(memJobId), M_(memSize), sizeof(int64_t), OWN_COUNT_64),
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExHosts), OWN_COUNT_64),
    ownList_(OWN_TEXT_LIST, M_(allocSlots), M_(numAllocSlots), OWN_COUNT_64),
};
#undef M_

#define M_(f) offsetof(jobProvisionStartRec, f)
const ownedMember_ kJobProvisionStartMembers[] = {
    ownText_(M_(provision_reqid)),
    ownOne_(OWN_START_RECORD, M_(jobStartLog)),
    ownText_(M_(liveMigrateHost)),
};
#undef M_

#define M_(f) offsetof(jobProvisionEndRec, f)
const ownedMember_ kJobProvisionEndMembers[] = {
    ownText_(M_(provision_reqid)),
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExecHosts)),
    ownList_(OWN_TEXT_LIST, M_(hosts), M_(numHosts)),
    ownText_(M_(liveMigrateHost)),
};
#undef M_

#define M_(f) offsetof(jobProvHostRec, f)
const ownedMember_ kJobProvHostMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(hosts), M_(numHost), OWN_SHARED_COUNT),
    ownPod_(M_(hostStatusList), M_(numHost), sizeof(int), OWN_SHARED_COUNT),
    ownOne_(OWN_START_RECORD, M_(jobStartLog)),
};
#undef M_

#define M_(f) offsetof(jobDataStageRec, f)
const ownedMember_ kJobDataStageMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(hosts), M_(nHosts)),
    ownText_(M_(userName)),
    ownText_(M_(stageInCmd)),
    ownText_(M_(stageOutCmd)),
};
#undef M_

}  // namespace

void freeJobForwardRec_(struct jobForwardRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobForwardMembers));
}

void freeJobForceRec_(struct jobForceRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobForceMembers));
}

void freeJobChunkRec_(struct jobChunkRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobChunkMembers));
}

void freeJobProvisionStartRec_(struct jobProvisionStartRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobProvisionStartMembers));
}

void freeJobProvisionEndRec_(struct jobProvisionEndRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobProvisionEndMembers));
}

void freeJobProvHostRec_(struct jobProvHostRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobProvHostMembers));
}

void freeJobDataStageRec_(struct jobDataStageRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobDataStageMembers));
}

int copyJobForwardRec_(struct jobForwardRec* dst, const struct jobForwardRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobForwardMembers));
}

int copyJobForceRec_(struct jobForceRec* dst, const struct jobForceRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobForceMembers));
}

int copyJobProvisionStartRec_(struct jobProvisionStartRec* dst,
                              const struct jobProvisionStartRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobProvisionStartMembers));
}

int copyJobProvisionEndRec_(struct jobProvisionEndRec* dst, const struct jobProvisionEndRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobProvisionEndMembers));
}

int copyJobProvHostRec_(struct jobProvHostRec* dst, const struct jobProvHostRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobProvHostMembers));
}

int copyJobDataStageRec_(struct jobDataStageRec* dst, const struct jobDataStageRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobDataStageMembers));
}
