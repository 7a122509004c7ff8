// Job resize records.
#include "batchlib/events/jobResize.h"

#include <cstddef>

#include "batchlib/events/recordMembers.h"

namespace {

// Slot lists are copied with every name a text; a failure stops the copy.
constexpr int kSlots = OWN_OR_EMPTY | OWN_STOP_55 | OWN_SET_ERRNO;

#define M_(f) offsetof(jobResizeNotifyStartRec, f)
const ownedMember_ kNotifyStartMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(resizeHosts), M_(numResizeHosts)),
    ownList_(OWN_TEXT_LIST, M_(resizeHosts4Slots), M_(numResizeHosts4Slots), kSlots),
};
#undef M_

#define M_(f) offsetof(jobResizeReleaseRec, f)
const ownedMember_ kReleaseMembers[] = {
    ownText_(M_(userName)),
    ownText_(M_(resizeNotifyCmd)),
    ownList_(OWN_TEXT_LIST, M_(resizeHosts), M_(numResizeHosts)),
    ownOne_(OWN_AFFINITY, M_(affinity), OWN_STOP_55),
    ownList_(OWN_TEXT_LIST, M_(resizeHosts4Slots), M_(numResizeHosts4Slots), kSlots),
};
#undef M_

const ownedMember_ kCancelMembers[] = {ownText_(offsetof(jobResizeCancelRec, userName))};

#define M_(f) offsetof(jobResizeRec, f)
const ownedMember_ kResizeMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExecHosts)),
    ownList_(OWN_TEXT_LIST, M_(resizeHosts), M_(numResizeHosts)),
    ownOne_(OWN_AFFINITY, M_(affinity), OWN_STOP_55),
    ownList_(OWN_TEXT_LIST, M_(allocSlots), M_(numAllocSlots), kSlots),
    ownList_(OWN_TEXT_LIST, M_(resizeSlots), M_(numResizeSlots), kSlots),
    ownIntBlock_(M_(trigger), 3),
};
#undef M_

const ownedMember_ kRequestMembers[] = {
    ownText_(offsetof(jobResizeRequestRec, userName)),
    ownText_(offsetof(jobResizeRequestRec, resizeNotifyCmd)),
};

}  // namespace

void freeJobResizeNotifyStartRec_(struct jobResizeNotifyStartRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kNotifyStartMembers));
}

void freeJobResizeReleaseRec_(struct jobResizeReleaseRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kReleaseMembers));
}

void freeJobResizeCancelRec_(struct jobResizeCancelRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kCancelMembers));
}

void freeJobResizeRec_(struct jobResizeRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kResizeMembers));
}

void freeJobResizeRequestRec_(struct jobResizeRequestRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kRequestMembers));
}

int copyJobResizeNotifyStartRec_(struct jobResizeNotifyStartRec* dst,
                                 const struct jobResizeNotifyStartRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kNotifyStartMembers));
}

int copyJobResizeReleaseRec_(struct jobResizeReleaseRec* dst,
                             const struct jobResizeReleaseRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kReleaseMembers));
}

int copyJobResizeCancelRec_(struct jobResizeCancelRec* dst, const struct jobResizeCancelRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kCancelMembers));
}

int copyJobResizeRec_(struct jobResizeRec* dst, const struct jobResizeRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kResizeMembers));
}

int copyJobResizeRequestRec_(struct jobResizeRequestRec* dst,
                             const struct jobResizeRequestRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kRequestMembers));
}
