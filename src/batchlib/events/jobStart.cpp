// Job start records and the event log's host lists.
#include "batchlib/events/jobStart.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(jobStartRec, f)
const ownedMember_ kJobStartMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExHosts)),
    ownText_(M_(queuePreCmd)),
    ownText_(M_(queuePostCmd)),
    ownText_(M_(userGroup)),
    ownText_(M_(additionalInfo)),
    ownText_(M_(effectiveResReq)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownList_(OWN_NETWORKS, M_(networkAlloc), M_(num_network)),
    ownOne_(OWN_AFFINITY, M_(affinity), OWN_STOP_55),
    ownList_(OWN_TEXT_LIST, M_(allocSlots), M_(numAllocSlots),
             OWN_OR_EMPTY | OWN_STOP_55 | OWN_SET_ERRNO),
};
#undef M_

}  // namespace

void freeJobStartRec(struct jobStartRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobStartMembers));
}

int copyJobStartRec(struct jobStartRec* dst, const struct jobStartRec* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobStartMembers));
}

void detachStartRecord_(struct jobStartRec* rec) {
    detachMembers_(rec, OWNED_MEMBERS_(kJobStartMembers));
}

void freeNetworkAlloc_(int count, struct networkAlloc** array) {
    if (array == nullptr || *array == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free((*array)[i].networkID);
    }
    free(*array);
    *array = nullptr;
}

struct networkAlloc* copyNetworkAlloc_(const struct networkAlloc* src, int count) {
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    auto* copy = static_cast<networkAlloc*>(calloc(count, sizeof(networkAlloc)));
    if (copy == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        copy[i].num_window = src[i].num_window;
        if (src[i].networkID != nullptr) {
            copy[i].networkID = strdup(src[i].networkID);
            if (copy[i].networkID == nullptr) {
                freeNetworkAlloc_(i, &copy);
                return nullptr;
            }
        }
    }
    return copy;
}
