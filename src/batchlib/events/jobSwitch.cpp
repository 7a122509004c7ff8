// Job switch, move and signal-action records and their remote job-control
// results.
#include "batchlib/events/jobSwitch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "batchlib/calls/baseServices.h"
#include "batchlib/events/recordMembers.h"

namespace {

const ownedMember_ kJobSigactMembers[] = {
    ownText_(offsetof(jobSigactRec, signalSymbol)),
    ownList_(OWN_RMT_CTRL, offsetof(jobSigactRec, rmtCtrlResult),
             offsetof(jobSigactRec, numRmtCtrlResult)),
};

#define M_(f) offsetof(jobSwitchRec, f)
const ownedMember_ kJobSwitchMembers[] = {
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownList_(OWN_RMT_CTRL, M_(rmtCtrlResult), M_(numRmtCtrlResult)),
    ownRanges_(M_(indexRangeCnt), M_(indexRangeStart), M_(indexRangeEnd), M_(indexRangeStep)),
};
#undef M_

#define M_(f) offsetof(jobSwitch2Rec, f)
const ownedMember_ kJobSwitch2Members[] = {
    ownRanges_(M_(indexRangeCnt), M_(indexRangeStart), M_(indexRangeEnd), M_(indexRangeStep)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownList_(OWN_RMT_CTRL, M_(rmtCtrlResult), M_(numRmtCtrlResult)),
};
#undef M_

#define M_(f) offsetof(jobMoveRec, f)
const ownedMember_ kJobMoveMembers[] = {
    ownList_(OWN_RMT_CTRL, M_(rmtCtrlResult), M_(numRmtCtrlResult)),
    ownRanges_(M_(indexRangeCnt), M_(indexRangeStart), M_(indexRangeEnd), M_(indexRangeStep)),
    ownList_(OWN_RMT_CTRL2, M_(rmtCtrlResult2), M_(numRmtCtrlResult2)),
};
#undef M_

template <typename T>
T* dupArray(const T* src, int count, bool& failed) {
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    auto* copy = static_cast<T*>(malloc(static_cast<size_t>(count) * sizeof(T)));
    if (copy == nullptr) {
        failed = true;
        return nullptr;
    }
    memcpy(copy, src, static_cast<size_t>(count) * sizeof(T));
    return copy;
}

}  // namespace

void freeRangeArrays_(int* count, int** start, int** end, int** step) {
    free(*start);
    free(*end);
    free(*step);
    *start = nullptr;
    *end = nullptr;
    *step = nullptr;
    *count = 0;
}

int copyRangeArrays_(int count, const int* srcStart, const int* srcEnd, const int* srcStep,
                     int** start, int** end, int** step) {
    bool failed = false;
    *start = dupArray(srcStart, count, failed);
    *end = dupArray(srcEnd, count, failed);
    *step = dupArray(srcStep, count, failed);
    if (failed) {
        int none = 0;
        freeRangeArrays_(&none, start, end, step);
        return 55;
    }
    return 0;
}

int copyRmtJobCtrlResult(struct rmtJobCtrlResult* dst, const struct rmtJobCtrlResult* src) {
    bool failed = false;
    dst->rmtCluster = putstr_(src->rmtCluster);
    dst->rmtJobCtrlId = putstr_(src->rmtJobCtrlId);
    dst->numSuccJobId = src->numSuccJobId;
    dst->numFailJobId = src->numFailJobId;
    dst->succJobIdArray = dupArray(src->succJobIdArray, src->numSuccJobId, failed);
    dst->failJobIdArray = dupArray(src->failJobIdArray, src->numFailJobId, failed);
    dst->failReason = dupArray(src->failReason, src->numFailJobId, failed);
    if (failed || dst->rmtCluster == nullptr || dst->rmtJobCtrlId == nullptr) {
        freeRmtJobCtrlResult(dst);
        return 55;
    }
    return 0;
}

int copyRmtJobCtrlResult2(struct rmtJobCtrlResult2* dst, const struct rmtJobCtrlResult2* src) {
    bool failed = false;
    dst->rmtCluster = putstr_(src->rmtCluster);
    dst->rmtJobCtrlId = putstr_(src->rmtJobCtrlId);
    failed = dst->rmtCluster == nullptr || dst->rmtJobCtrlId == nullptr;
    const jobArrayId* lists[2] = {src->succJobIdArray, src->failJobIdArray};
    const int counts[2] = {src->numSuccJobId, src->numFailJobId};
    jobArrayId** targets[2] = {&dst->succJobIdArray, &dst->failJobIdArray};
    int* targetCounts[2] = {&dst->numSuccJobId, &dst->numFailJobId};
    for (int l = 0; l < 2 && !failed; ++l) {
        if (lists[l] == nullptr || counts[l] <= 0) {
            *targetCounts[l] = counts[l];
            continue;
        }
        auto* ids = static_cast<jobArrayId*>(calloc(counts[l], sizeof(jobArrayId)));
        if (ids == nullptr) {
            failed = true;
            break;
        }
        *targets[l] = ids;
        for (int i = 0; i < counts[l] && !failed; ++i) {
            ++*targetCounts[l];
            ids[i].baseID = lists[l][i].baseID;
            const indexRangeList& from = lists[l][i].arrayIndex;
            indexRangeList& to = ids[i].arrayIndex;
            if (copyRangeArrays_(from.indexRangeCnt, from.indexRangeStart, from.indexRangeEnd,
                                 from.indexRangeStep, &to.indexRangeStart, &to.indexRangeEnd,
                                 &to.indexRangeStep) != 0) {
                failed = true;
            } else {
                to.indexRangeCnt = from.indexRangeCnt;
            }
        }
    }
    if (!failed) {
        dst->failReason = dupArray(src->failReason, src->numFailJobId, failed);
    }
    if (failed) {
        freeRmtJobCtrlResult2(dst);
        return 55;
    }
    return 0;
}

void freeRmtCtrlResults_(int count, struct rmtJobCtrlResult** array) {
    if (*array == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        freeRmtJobCtrlResult(&(*array)[i]);
    }
    free(*array);
    *array = nullptr;
}

void freeRmtCtrlResults2_(int count, struct rmtJobCtrlResult2** array) {
    if (*array == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        freeRmtJobCtrlResult2(&(*array)[i]);
    }
    free(*array);
    *array = nullptr;
}

struct rmtJobCtrlResult* copyRmtCtrlResults_(const struct rmtJobCtrlResult* src, int count) {
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    auto* copy = static_cast<rmtJobCtrlResult*>(calloc(count, sizeof(rmtJobCtrlResult)));
    for (int i = 0; copy != nullptr && i < count; ++i) {
        if (copyRmtJobCtrlResult(&copy[i], &src[i]) != 0) {
            freeRmtCtrlResults_(i, &copy);
        }
    }
    return copy;
}

struct rmtJobCtrlResult2* copyRmtCtrlResults2_(const struct rmtJobCtrlResult2* src, int count) {
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    auto* copy = static_cast<rmtJobCtrlResult2*>(calloc(count, sizeof(rmtJobCtrlResult2)));
    for (int i = 0; copy != nullptr && i < count; ++i) {
        if (copyRmtJobCtrlResult2(&copy[i], &src[i]) != 0) {
            freeRmtCtrlResults2_(i, &copy);
        }
    }
    return copy;
}

void freeJobSigactRec_(struct jobSigactRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobSigactMembers));
}

void freeJobSwitchRec_(struct jobSwitchRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobSwitchMembers));
}

void freeJobSwitch2Rec_(struct jobSwitch2Rec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobSwitch2Members));
}

void freeJobMoveRec_(struct jobMoveRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobMoveMembers));
}

int copyJobSigactRec_(struct jobSigactRec* dst, const struct jobSigactRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobSigactMembers));
}

int copyJobSwitchRec_(struct jobSwitchRec* dst, const struct jobSwitchRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobSwitchMembers));
}

int copyJobSwitch2Rec_(struct jobSwitch2Rec* dst, const struct jobSwitch2Rec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobSwitch2Members));
}

int copyJobMoveRec_(struct jobMoveRec* dst, const struct jobMoveRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobMoveMembers));
}
