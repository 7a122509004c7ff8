// Job group records.
#include "batchlib/events/jobGroup.h"

#include <cstddef>

#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(grpAddRec, f)
const ownedMember_ kGrpAddMembers[] = {
    ownText_(M_(depCond)),  ownText_(M_(timeEvent)), ownText_(M_(groupSpec)),
    ownText_(M_(descSpec)), ownText_(M_(sla)),
};
#undef M_

const ownedMember_ kGrpCtrlMembers[] = {ownText_(offsetof(grpCtrlRec, groupSpec))};
const ownedMember_ kGrpStatusMembers[] = {ownText_(offsetof(grpStatusRec, groupSpec))};

}  // namespace

void freeGrpAddRec_(struct grpAddRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kGrpAddMembers));
}

void freeGrpCtrlRec_(struct grpCtrlRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kGrpCtrlMembers));
}

void freeGrpStatusRec_(struct grpStatusRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kGrpStatusMembers));
}

int copyGrpAddRec_(struct grpAddRec* dst, const struct grpAddRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kGrpAddMembers));
}

int copyGrpCtrlRec_(struct grpCtrlRec* dst, const struct grpCtrlRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kGrpCtrlMembers));
}

int copyGrpStatusRec_(struct grpStatusRec* dst, const struct grpStatusRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kGrpStatusMembers));
}
