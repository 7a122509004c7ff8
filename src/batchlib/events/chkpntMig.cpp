// Checkpoint, migration, occupation and reservation records.
#include "batchlib/events/chkpntMig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "batchlib/events/recordMembers.h"

namespace {

const ownedMember_ kChkpntMembers[] = {
    ownText_(offsetof(chkpntRec, srcCluster)),
    ownText_(offsetof(chkpntRec, dstCluster)),
};

#define M_(f) offsetof(migRec, f)
const ownedMember_ kMigMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(askedHosts), M_(numAskedHosts)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownText_(M_(acActionStr)),
};
#undef M_

const ownedMember_ kJobOccupyReqMembers[] = {
    ownOne_(OWN_OCCUPY_QUEUE, offsetof(jobOccupyReqRec, occupyReqQueue), OWN_STOP_55),
};

#define M_(f) offsetof(eventAdrsvFinishRec, f)
const ownedMember_ kEventAdrsvFinishMembers[] = {
    ownText_(M_(rsvId)),
    ownText_(M_(name)),
    ownList_(OWN_RSV_ALLOCS, M_(alloc), M_(numReses)),
    ownText_(M_(timeWindow)),
    ownText_(M_(creator)),
    ownText_(M_(rsvUnit)),
    ownText_(M_(users)),
};
#undef M_

occupyReq* copyOccupyReq(const occupyReq* src) {
    auto* copy = static_cast<occupyReq*>(calloc(1, sizeof(occupyReq)));
    if (copy == nullptr) {
        return nullptr;
    }
    copy->jobId = src->jobId;
    copy->execJid = src->execJid;
    copy->numOccupyHosts = src->numOccupyHosts;
    bool failed = false;
    if (src->execCluster != nullptr) {
        copy->execCluster = strdup(src->execCluster);
        failed = copy->execCluster == nullptr;
    }
    if (!failed && src->numOccupyHosts > 0) {
        copy->occupyHosts = static_cast<char**>(calloc(src->numOccupyHosts, sizeof(char*)));
        failed = copy->occupyHosts == nullptr;
        for (int i = 0; !failed && i < src->numOccupyHosts; ++i) {
            if (src->occupyHosts != nullptr && src->occupyHosts[i] != nullptr) {
                copy->occupyHosts[i] = strdup(src->occupyHosts[i]);
                failed = copy->occupyHosts[i] == nullptr;
            }
        }
    }
    if (failed) {
        freeOccupyReq(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace

int occupyReqCompare(const void* key, const void* entry, int mode) {
    const auto* request = static_cast<const occupyReq*>(entry);
    if (request == nullptr) {
        return 1;
    }
    if (mode == 0) {
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(key)) == request->execJid ? 0 : 1;
    }
    if (mode == 1) {
        const char* cluster = request->execCluster != nullptr ? request->execCluster : "";
        return strcmp(key != nullptr ? static_cast<const char*>(key) : "", cluster);
    }
    return 1;
}

void freeOccupyReq(void* entry) {
    auto* request = static_cast<occupyReq*>(entry);
    if (request == nullptr) {
        return;
    }
    free(request->execCluster);
    if (request->occupyHosts != nullptr) {
        for (int i = 0; i < request->numOccupyHosts; ++i) {
            free(request->occupyHosts[i]);
        }
        free(request->occupyHosts);
    }
    free(request);
}

int copyOccupyQueue_(struct lockedQueue** dst, struct lockedQueue* src) {
    *dst = nullptr;
    if (src == nullptr) {
        return 0;
    }
    lockedQueue* queue = nullptr;
    if (lockedQueueCreate(&queue, occupyReqCompare, freeOccupyReq) != 0) {
        return 55;
    }
    const void* entry;
    for (int i = 0; (entry = lockedQueueNth(i, src)) != nullptr; ++i) {
        occupyReq* copy = copyOccupyReq(static_cast<const occupyReq*>(entry));
        if (copy == nullptr || lockedQueueAppend(copy, queue) != 0) {
            freeOccupyReq(copy);
            lockedQueueDestroy(queue);
            return 55;
        }
    }
    *dst = queue;
    return 0;
}

void freeChkpntRec_(struct chkpntRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kChkpntMembers));
}

void freeMigRec_(struct migRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kMigMembers));
}

void freeJobOccupyReqRec_(struct jobOccupyReqRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobOccupyReqMembers));
}

void freeEventAdrsvFinishRec(struct eventAdrsvFinishRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kEventAdrsvFinishMembers));
}

int copyChkpntRec_(struct chkpntRec* dst, const struct chkpntRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kChkpntMembers));
}

int copyMigRec_(struct migRec* dst, const struct migRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kMigMembers));
}

int copyJobOccupyReqRec_(struct jobOccupyReqRec* dst, const struct jobOccupyReqRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobOccupyReqMembers));
}
