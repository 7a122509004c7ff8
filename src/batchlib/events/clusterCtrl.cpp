// Queue, host, daemon and calendar records.
#include "batchlib/events/clusterCtrl.h"

#include <cstddef>

#include "batchlib/events/recordMembers.h"

namespace {

const ownedMember_ kLoadIndexMembers[] = {
    ownList_(OWN_TEXT_LIST, offsetof(loadIndexRec, name), offsetof(loadIndexRec, nIdx)),
};

const ownedMember_ kCalNewMembers[] = {
    ownText_(offsetof(calNewRec, name)),
    ownText_(offsetof(calNewRec, desc)),
    ownText_(offsetof(calNewRec, calExpr)),
};

#define M_(f) offsetof(hostPowerStatusRec, f)
const ownedMember_ kHostPowerStatusMembers[] = {
    ownText_(M_(triggerName)),
    ownList_(OWN_TEXT_LIST, M_(hosts), M_(numHosts)),
    ownText_(M_(message)),
};
#undef M_

}  // namespace

void freeLoadIndexRec_(struct loadIndexRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kLoadIndexMembers));
}

void freeCalNewRec_(struct calNewRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kCalNewMembers));
}

void freeHostPowerStatusRec_(struct hostPowerStatusRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kHostPowerStatusMembers));
}

int copyLoadIndexRec_(struct loadIndexRec* dst, const struct loadIndexRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kLoadIndexMembers));
}
