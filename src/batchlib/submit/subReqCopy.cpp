// The entry of the submission call: it works on a private copy of the
// caller's request so that defaults and esub answers never leak into the
// caller's record.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <syslog.h>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/submit/resReqMerge.h"
#include "batchlib/submit/subEnv.h"
#include "batchlib/submit/submitCall.h"
#include "batchlib/xdr/submitReply.h"

namespace {

// Every text of the request that the call may replace.
char* jobSubReq::*const kTexts[] = {
    &jobSubReq::jobName,       &jobSubReq::queue,
    &jobSubReq::resReq,        &jobSubReq::hostSpec,
    &jobSubReq::dependCond,    &jobSubReq::timeEvent,
    &jobSubReq::inFile,        &jobSubReq::outFile,
    &jobSubReq::errFile,       &jobSubReq::command,
    &jobSubReq::newCommand,    &jobSubReq::chkpntDir,
    &jobSubReq::preExecCmd,    &jobSubReq::mailUser,
    &jobSubReq::projectName,   &jobSubReq::loginShell,
    &jobSubReq::userGroup,     &jobSubReq::exceptList,
    &jobSubReq::rsvId,         &jobSubReq::jobGroup,
    &jobSubReq::sla,           &jobSubReq::extsched,
    &jobSubReq::warningAction, &jobSubReq::licenseProject,
    &jobSubReq::app,           &jobSubReq::jsdlDoc,
    &jobSubReq::apsString,     &jobSubReq::postExecCmd,
    &jobSubReq::cwd,           &jobSubReq::requeueEValues,
    &jobSubReq::notifyCmd,     &jobSubReq::jobDescription,
    &jobSubReq::flow_id,       &jobSubReq::outdir,
    &jobSubReq::mgTmpls,       &jobSubReq::mgVmActions,
    &jobSubReq::network,       &jobSubReq::allocHostfilePath,
    &jobSubReq::env,           &jobSubReq::dataReq,
    &jobSubReq::dataGrp,
};

// Null entries are allowed, so a half-made copy can be passed in; count must be the one the array
// was made with.
void freeTexts(char** texts, int count) {
    for (int i = 0; texts != nullptr && i < count; ++i) {
        free(texts[i]);
    }
    free(texts);
}

// Copies of the texts; null only for a null array. *ok false when memory ran
// out (what was copied is released).
char** copyTexts(char** texts, int count, bool* ok) {
    // A count of zero or less gives null too and leaves *ok as it was, so a caller tells failure
    // by *ok, not by the pointer.
    if (texts == nullptr || count <= 0) {
        return nullptr;
    }
    char** copy = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    if (copy == nullptr) {
        *ok = false;
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        if (texts[i] != nullptr && (copy[i] = strdup(texts[i])) == nullptr) {
            freeTexts(copy, count);
            *ok = false;
            return nullptr;
        }
    }
    return copy;
}

// Must run only on a request that makeSubReqCopy filled, since otherwise it would free the
// caller's own memory. The arrays are released by the counts now in the request, so whoever
// replaces an array has to keep its count in step.
void freeSubReqCopy(jobSubReq* req) {
    for (char* jobSubReq::*field : kTexts) {
        free(req->*field);
        req->*field = nullptr;
    }
    freeTexts(req->askedHosts, req->numAskedHosts);
    req->askedHosts = nullptr;
    freeTexts(req->askedClusters, req->numAskedClusters);
    req->askedClusters = nullptr;
    for (int i = 0; req->xf != nullptr && i < req->nxf; ++i) {
        free(req->xf[i].subFn);
        free(req->xf[i].execFn);
    }
    free(req->xf);
    req->xf = nullptr;
    free(req->armCorrelator);
    req->armCorrelator = nullptr;
    freeValuePairs(&req->submitExt);
}

// Gives the request fresh copies of everything it points at; false (the
// copies released) when memory runs out.
bool makeSubReqCopy(jobSubReq* req, const jobSubReq& saved) {
    // req still holds the caller's pointers at this point. They are cleared before anything can
    // fail, so that freeSubReqCopy on the failure path meets only fresh copies or null.
    for (char* jobSubReq::*field : kTexts) {
        req->*field = nullptr;
    }
    req->askedHosts = req->askedClusters = nullptr;
    req->xf = nullptr;
    req->armCorrelator = nullptr;
    req->submitExt = nullptr;
    bool ok = true;
    for (char* jobSubReq::*field : kTexts) {
        // A failed copy does not stop the loop; the field stays null and the clean-up at the end
        // deals with the rest.
        if (saved.*field != nullptr && (req->*field = strdup(saved.*field)) == nullptr) {
            ok = false;
        }
    }
    req->askedHosts = copyTexts(saved.askedHosts, saved.numAskedHosts, &ok);
    req->askedClusters = copyTexts(saved.askedClusters, saved.numAskedClusters, &ok);
    if (saved.xf != nullptr && saved.nxf > 0) {
        req->xf = static_cast<xFile*>(calloc(static_cast<size_t>(saved.nxf), sizeof(xFile)));
        ok = ok && req->xf != nullptr;
        for (int i = 0; req->xf != nullptr && i < saved.nxf; ++i) {
            req->xf[i].options = saved.xf[i].options;
            req->xf[i].subFn = saved.xf[i].subFn ? strdup(saved.xf[i].subFn) : nullptr;
            req->xf[i].execFn = saved.xf[i].execFn ? strdup(saved.xf[i].execFn) : nullptr;
            // A null copy counts as a failure only where the original had text.
            ok = ok && (req->xf[i].subFn || !saved.xf[i].subFn) &&
                 (req->xf[i].execFn || !saved.xf[i].execFn);
        }
    }
    if (saved.armCorrelator != nullptr) {
        req->armCorrelator = static_cast<arm_correlator_t*>(malloc(sizeof(arm_correlator_t)));
        if (req->armCorrelator != nullptr) {
            memcpy(req->armCorrelator, saved.armCorrelator, sizeof(arm_correlator_t));
        }
    }
    if (saved.submitExt != nullptr) {
        req->submitExt = copyValuePairs(saved.submitExt);
        ok = ok && req->submitExt != nullptr;
    }
    if (!ok) {
        freeSubReqCopy(req);
    }
    return ok;
}

// A requirement whose select section holds a comma, when the site forbids
// it: 0, else the split's error or -1 with vyqerrno 95.
int rejectComma(const jobSubReq* req) {
    const char* reject = vyqParams[VYQ_VQSUB_REJECT_COMMA].paramValue;
    // The check applies only with a requirement given, its option bit set and the parameter set to
    // "y" in either case; otherwise the request passes.
    if (!(req->options & VYQ_SUB_RES_REQ) || req->resReq == nullptr || reject == nullptr ||
        strcasecmp(reject, "y") != 0) {
        return 0;
    }
    char* sections[RESREQ_SECTIONS] = {};
    int counts[RESREQ_SECTIONS] = {};
    int rc = splitResReqSections(req->resReq, sections, counts);
    if (rc != 0) {
        vyqerrno = 95;
        return rc;
    }
    if (sections[0] != nullptr && dbcsStrchr_(sections[0], ',') != nullptr) {
        vyqerrno = 95;
        return -1;
    }
    return 0;
}

}  // namespace

// Runs the whole submission between swapping the caller's pointers for copies and putting the
// record back. Once the copy is made, each way out has to call restore, or the caller is left with
// the library's texts.
int64_t saveAndChangeJobSubReq(jobSubReq* req, submitReply* reply) {
    // This shallow copy keeps the caller's pointers and numbers, and restore writes it back whole,
    // so changed flags and counts are undone along with the texts.
    jobSubReq saved = *req;
    int copied = 1;
    if (!makeSubReqCopy(req, saved)) {
        // Without memory the call still goes on, using the caller's own record. copied = 0 tells
        // later code, such as merge in the restart, not to free or replace its texts.
        vy_syslog(LOG_ERR, "%s: %s() failed.", "saveAndChangeJobSubReq", "malloc");
        *req = saved;
        copied = 0;
    }
    auto restore = [&]() {
        if (copied) {
            freeSubReqCopy(req);
            *req = saved;
        }
    };
    bool plainSubmission = !(req->options & (VYQ_SUB_RESTART | VYQ_SUB_MODIFY));
    if (plainSubmission && saveEntryEnvVars_() != 0) {
        restore();
        return -1;
    }
    int rejected = rejectComma(req);
    if (rejected != 0) {
        releaseSubEnvTables_();
        restore();
        return rejected;
    }
    struct sigaction old {};
    sigaction(SIGCHLD, nullptr, &old);
    // While SIGCHLD is ignored the system discards children's exit statuses and a wait for them
    // fails; subRestart, for one, needs its child's status. sa_handler is meaningful only when
    // SA_SIGINFO is off, hence the second test. The change holds for the whole process until the
    // old action is put back.
    bool reset = old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO);
    if (reset) {
        struct sigaction deflt {};
        deflt.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &deflt, nullptr);
    }
    int64_t result = vyq_submit_withretry(req, reply, copied);
    if (reset) {
        sigaction(SIGCHLD, &old, nullptr);
    }
    // The clean-up below may change vyqerrno, so the submission's value is carried over it.
    int savedErrno = vyqerrno;
    releaseSubEnvTables_();
    restore();
    vyqerrno = savedErrno;
    return result;
}
