// Job status and execution records, and the usage forms they share.
#include "batchlib/events/jobStatus.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "batchlib/calls/batchErrors.h"
#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(jobStatusRec, f)
const ownedMember_ kJobStatusMembers[] = {
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownList_(OWN_HOST_RUSAGE, M_(hostRusage), M_(numhRusage), OWN_SET_ERRNO),
    ownOne_(OWN_INDEX_BLOCK, M_(arrayIndex), OWN_STOP_MINUS_1),
    ownList_(OWN_GPU_RUSAGE, M_(GPURusages), M_(numGPURusages)),
};
#undef M_

const ownedMember_ kJobCleanMembers[] = {
    ownOne_(OWN_INDEX_BLOCK, offsetof(jobCleanRec, arrayIndex), OWN_STOP_55),
};

const ownedMember_ kJobStartAcceptMembers[] = {
    ownText_(offsetof(jobStartAcceptRec, srcCluster)),
    ownText_(offsetof(jobStartAcceptRec, dstCluster)),
};

#define M_(f) offsetof(jobExecuteRec, f)
const ownedMember_ kJobExecuteMembers[] = {
    ownText_(M_(execHome)),       ownText_(M_(execCwd)),    ownText_(M_(execUsername)),
    ownText_(M_(additionalInfo)), ownText_(M_(execRusage)), ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),     ownText_(M_(outdir)),
};
#undef M_

}  // namespace

void freeHostRusage(int count, struct hRusage** array) {
    if (count <= 0 || array == nullptr || *array == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free((*array)[i].host);
        (*array)[i].host = nullptr;
        freeParamList_(&(*array)[i].hostExtendInfo);
    }
    free(*array);
    *array = nullptr;
}

struct hRusage* copyHostRusageList(const struct hRusage* src, int count) {
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    auto* copy = static_cast<hRusage*>(calloc(count, sizeof(hRusage)));
    if (copy == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        copy[i].mem = src[i].mem;
        copy[i].swap = src[i].swap;
        copy[i].utime = src[i].utime;
        copy[i].stime = src[i].stime;
        bool hostFailed = false;
        if (src[i].host != nullptr) {
            copy[i].host = strdup(src[i].host);
            hostFailed = copy[i].host == nullptr;
        }
        if (hostFailed || copyParamList(&copy[i].hostExtendInfo, &src[i].hostExtendInfo) != 1) {
            freeHostRusage(count, &copy);
            vyqerrno = 55;
            return nullptr;
        }
    }
    return copy;
}

int allocIndexRangeList(struct indexRangeList* list) {
    if (list->indexRangeCnt <= 0) {
        return 0;
    }
    auto* block =
        static_cast<int*>(calloc(static_cast<size_t>(list->indexRangeCnt) * 3, sizeof(int)));
    if (block == nullptr) {
        return 55;
    }
    list->indexRangeStart = block;
    list->indexRangeEnd = block + list->indexRangeCnt;
    list->indexRangeStep = block + 2 * static_cast<size_t>(list->indexRangeCnt);
    return 0;
}

void freeIndexRangeList(struct indexRangeList* list) {
    if (list == nullptr) {
        return;
    }
    // The three arrays are one block: only its start is freed.
    free(list->indexRangeStart);
    list->indexRangeStart = nullptr;
    list->indexRangeEnd = nullptr;
    list->indexRangeStep = nullptr;
}

int copyIndexRangeList(struct indexRangeList* dst, const struct indexRangeList* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    *dst = indexRangeList{};
    if (src->indexRangeCnt <= 0 || src->indexRangeStart == nullptr) {
        dst->indexRangeCnt = src->indexRangeCnt;
        return 0;
    }
    dst->indexRangeCnt = src->indexRangeCnt;
    if (allocIndexRangeList(dst) != 0) {
        dst->indexRangeCnt = 0;
        return 55;
    }
    size_t n = static_cast<size_t>(src->indexRangeCnt);
    memcpy(dst->indexRangeStart, src->indexRangeStart, n * sizeof(int));
    memcpy(dst->indexRangeEnd, src->indexRangeEnd, n * sizeof(int));
    memcpy(dst->indexRangeStep, src->indexRangeStep, n * sizeof(int));
    return 0;
}

void freeJobStatusRec_(struct jobStatusRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobStatusMembers));
}

void freeJobCleanRec_(struct jobCleanRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobCleanMembers));
}

void freeJobStartAcceptRec_(struct jobStartAcceptRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobStartAcceptMembers));
}

void freeJobExecuteRec_(struct jobExecuteRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobExecuteMembers));
}

int copyJobStatusRec_(struct jobStatusRec* dst, const struct jobStatusRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobStatusMembers));
}

int copyJobCleanRec_(struct jobCleanRec* dst, const struct jobCleanRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobCleanMembers));
}

int copyJobStartAcceptRec_(struct jobStartAcceptRec* dst, const struct jobStartAcceptRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobStartAcceptMembers));
}

int copyJobExecuteRec_(struct jobExecuteRec* dst, const struct jobExecuteRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobExecuteMembers));
}
