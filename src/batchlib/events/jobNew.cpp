// Job submission records: JOB_NEW and JOB_MODIFY.
#include "batchlib/events/jobNew.h"

#include <cstddef>
#include <cstdlib>

#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(jobNewRec, f)
const ownedMember_ kJobNewMembers[] = {
    ownText_(M_(resReq)),
    ownText_(M_(cwd)),
    ownText_(M_(chkpntDir)),
    ownText_(M_(inFile)),
    ownText_(M_(outFile)),
    ownText_(M_(errFile)),
    ownText_(M_(inFileSpool)),
    ownText_(M_(commandSpool)),
    ownText_(M_(jobSpoolDir)),
    ownText_(M_(subHomeDir)),
    ownText_(M_(jobFile)),
    ownList_(OWN_TEXT_LIST, M_(askedHosts), M_(numAskedHosts)),
    ownText_(M_(dependCond)),
    ownText_(M_(timeEvent)),
    ownText_(M_(jobName)),
    ownText_(M_(command)),
    ownList_(OWN_XFILES, M_(xf), M_(nxf)),
    ownText_(M_(preExecCmd)),
    ownText_(M_(mailUser)),
    ownText_(M_(projectName)),
    ownText_(M_(schedHostType)),
    ownText_(M_(loginShell)),
    ownText_(M_(userGroup)),
    ownText_(M_(exceptList)),
    ownText_(M_(rsvId)),
    ownText_(M_(jobGroup)),
    ownText_(M_(extsched)),
    ownText_(M_(warningAction)),
    ownText_(M_(sla)),
    ownText_(M_(licenseProject)),
    ownText_(M_(app)),
    ownText_(M_(postExecCmd)),
    ownText_(M_(requeueEValues)),
    ownText_(M_(notifyCmd)),
    ownText_(M_(jobDescription)),
    ownOne_(OWN_VALUE_PAIRS, M_(submitExt)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownList_(OWN_TEXT_LIST, M_(askedClusters), M_(numAskedClusters)),
    ownText_(M_(flow_id)),
    ownText_(M_(subcwd)),
    ownText_(M_(outdir)),
    ownText_(M_(mgTmpls)),
    ownText_(M_(mgVmActions)),
    ownText_(M_(network.protocols), OWN_OR_EMPTY),
    ownText_(M_(allocHostfilePath), OWN_OR_EMPTY),
    ownOne_(OWN_ALLOC_HOSTS, M_(allocHosts)),
    ownList_(OWN_STIN_FILES, M_(stinFile), M_(nStinFile)),
    ownText_(M_(dataGrp), OWN_OR_EMPTY),
};
#undef M_

}  // namespace

void freeJobNewRec_(struct jobNewRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobNewMembers));
}

int copyJobNewRec(struct jobNewRec* dst, const struct jobNewRec* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobNewMembers));
}

void freeXFiles_(int count, struct xFile** array) {
    if (array == nullptr || *array == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free((*array)[i].subFn);
        free((*array)[i].execFn);
    }
    free(*array);
    *array = nullptr;
}

struct xFile* copyXFiles_(const struct xFile* src, int count, char* (*dup)(const char*)) {
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    auto* copy = static_cast<xFile*>(calloc(count, sizeof(xFile)));
    if (copy == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        copy[i].options = src[i].options;
        copy[i].subFn = dup(src[i].subFn);
        copy[i].execFn = dup(src[i].execFn);
        if ((copy[i].subFn == nullptr && src[i].subFn != nullptr) ||
            (copy[i].execFn == nullptr && src[i].execFn != nullptr)) {
            freeXFiles_(i + 1, &copy);
            return nullptr;
        }
    }
    return copy;
}
