// JOB_MODIFY2 records.
#include "batchlib/events/jobModify2.h"

#include <cstddef>

#include "batchlib/events/recordMembers.h"

namespace {

// A copy gives every text but the job-id text and the two template texts as
// a text, also where the source had none.
constexpr int E = OWN_OR_EMPTY;

#define M_(f) offsetof(jobModify2Rec, f)
const ownedMember_ kJobModify2Members[] = {
    ownText_(M_(jobIdStr)),
    ownText_(M_(userName), E),
    ownText_(M_(jobName), E),
    ownText_(M_(queue), E),
    ownList_(OWN_TEXT_LIST, M_(askedHosts), M_(numAskedHosts), E),
    ownText_(M_(resReq), E),
    ownText_(M_(hostSpec), E),
    ownText_(M_(dependCond), E),
    ownText_(M_(timeEvent), E),
    ownText_(M_(subHomeDir), E),
    ownText_(M_(inFile), E),
    ownText_(M_(outFile), E),
    ownText_(M_(errFile), E),
    ownText_(M_(command), E),
    ownText_(M_(inFileSpool), E),
    ownText_(M_(commandSpool), E),
    ownText_(M_(chkpntDir), E),
    ownList_(OWN_XFILES, M_(xf), M_(nxf), E),
    ownText_(M_(jobFile), E),
    ownText_(M_(fromHost), E),
    ownText_(M_(cwd), E),
    ownText_(M_(preExecCmd), E),
    ownText_(M_(mailUser), E),
    ownText_(M_(projectName), E),
    ownText_(M_(loginShell), E),
    ownText_(M_(schedHostType), E),
    ownText_(M_(userGroup), E),
    ownText_(M_(exceptList), E),
    ownText_(M_(rsvId), E),
    ownText_(M_(extsched), E),
    ownText_(M_(warningAction), E),
    ownText_(M_(jobGroup), E),
    ownText_(M_(sla), E),
    ownText_(M_(licenseProject), E),
    ownText_(M_(app), E),
    ownText_(M_(spsString), E),
    ownText_(M_(postExecCmd), E),
    ownText_(M_(requeueEValues), E),
    ownText_(M_(notifyCmd), E),
    ownText_(M_(jobDescription), E),
    ownOne_(OWN_VALUE_PAIRS, M_(submitExt)),
    ownText_(M_(srcCluster), E),
    ownText_(M_(dstCluster), E),
    ownList_(OWN_TEXT_LIST, M_(askedClusters), M_(numAskedClusters), E),
    ownList_(OWN_RMT_CTRL, M_(rmtCtrl), M_(numRmtCtrl)),
    ownText_(M_(outdir), E),
    ownText_(M_(mgTmpls)),
    ownText_(M_(mgVmActions)),
    ownText_(M_(network.protocols), E),
    ownText_(M_(allocHostfilePath), E),
    ownOne_(OWN_ALLOC_HOSTS, M_(allocHosts)),
    ownList_(OWN_STIN_FILES, M_(stinFile), M_(nStinFile)),
    ownText_(M_(dataGrp), E),
    ownList_(OWN_RMT_CTRL2, M_(rmtCtrlResult2), M_(numRmtCtrlResult2)),
};
#undef M_

}  // namespace

void freeJobModify2Rec_(struct jobModify2Rec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobModify2Members));
}

int copyJobModify2Rec(struct jobModify2Rec* dst, const struct jobModify2Rec* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobModify2Members));
}
