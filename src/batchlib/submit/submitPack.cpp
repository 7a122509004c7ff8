#include "batchlib/submit/submitPack.h"

#include <errno.h>
#include <rpc/xdr.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <syslog.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/armClient.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/siteProgs.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/submit/commonParams.h"
#include "batchlib/submit/esubAnswers.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/submit/jobInfoFile.h"
#include "batchlib/submit/otherParams.h"
#include "batchlib/submit/subEnv.h"
#include "batchlib/submit/submitCall.h"
#include "batchlib/submit/submitError.h"
#include "batchlib/submit/userContext.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"
#include "batchlib/xdr/submitSize.h"

int* req2line = nullptr;
char** err4Reqs = nullptr;
int packLines = 0;

namespace {

const char kFn[] = "vyq_submit_pack()";

enum {
    E_BAD_ARG = 35,
    E_HOST = 23,
    E_NOMEM = 55,
    E_XDR = 61,
    E_CHECK_VALID = 328,
    PACK_OPCODE = 134,
};

// The pack's identity: obtained by the first pack of the process and used by
// every later one unless VYQ_EAUTH_EACH_SUBPACK asks for one per call.
vyrAuth g_auth{};
bool g_authenticated = false;
bool g_unixGroupSet = false;
// The process environment as the pack was called, for each request's -env.
hTable* g_savedEnv = nullptr;

// One request's work: its wire record, job information, spooled copies,
// outcome, and what its epsub is told.
struct Slot {
    submitReq* wire;
    lenData jf;
    char spool[2][SPOOL_PATH_SIZE];
    int prepared;
    int submitted;
    int error;
    int badIndex;
    int code;
    int64_t jobId;
    char* queue;
};

// The work of one call; released in every case.
struct Work {
    int count = 0;
    Slot* slots = nullptr;
    // The requests processed: up to and including a failing one when the
    // pack stops at the first failure.
    int processed = 0;
    packSubmitVqmReply answer{0, nullptr, nullptr};
    bool decoded = false;
    VYRHeader hdr{};
};

bool isYes(const char* value) {
    return value != nullptr && strcasecmp(value, "y") == 0;
}

bool checkOnly() {
    return getenv("VQSUB_CHK_RESREQ") != nullptr;
}

const char* notSubmitted() {
    return checkOnly() ? "Job cannot be submitted" : "Job not submitted";
}

int lineNumber(int entry) {
    return req2line != nullptr && entry < packLines ? req2line[entry] : 0;
}

void printLineNumber(int entry) {
    if (lineNumber(entry) != 0) {
        fprintf(stderr, "Line#%d ", lineNumber(entry));
    }
}

bool hasLineError(int entry) {
    return err4Reqs != nullptr && entry < packLines && err4Reqs[entry] != nullptr;
}

// The environment defaults stay in the caller's records: they point at the
// environment's own texts.
void applyDefaults(jobSubReq* req) {
    char* group = getenv("VYQ_DEFAULT_USERGROUP");
    if (!(req->options & VYQ_SUB_USER_GROUP) && group != nullptr && *group != '\0') {
        req->userGroup = group;
        req->options |= VYQ_SUB_USER_GROUP;
    }
    char* resReq = getenv("VYQ_DEFAULT_RESREQ");
    if (!(req->options & VYQ_SUB_RES_REQ) && resReq != nullptr && *resReq != '\0') {
        req->resReq = resReq;
        req->options |= VYQ_SUB_RES_REQ;
    }
    if (checkOnly()) {
        req->options3 |= VYQ_SUB3_CHECK_ONLY;
    }
}

void applyDefaultQueue(jobSubReq* req) {
    char* queue = getenv("VYQ_DEFAULTQUEUE");
    if (!(req->options & (VYQ_SUB_QUEUE | VYQ_SUB_RESTART)) && queue != nullptr && *queue != '\0') {
        req->queue = queue;
        req->options |= VYQ_SUB_QUEUE;
    }
}

void setArmParent(jobSubReq* req) {
    if (req->armCorrelator == nullptr) {
        return;
    }
    char* text = nullptr;
    if (armBase64EncodeCorrelator(req->armCorrelator, &text) == 0 && text != nullptr) {
        setenv("VYR_ARM4_PARENT", text, 1);
    }
    free(text);
}

// The job information file of a request, with its -env evaluated against the
// environment the pack was called with.
int jobFileFor(jobSubReq* req, Slot* slot) {
    if (static_cast<unsigned>(slot->wire->options2) & SUB2_NO_JOB_FILE) {
        return 0;
    }
    if (req->env != nullptr) {
        if (g_savedEnv != nullptr) {
            loadEntryEnvVars_(g_savedEnv);
        }
        int rc = processEnvVarRequest(req->env);
        releaseEsubDeltaEnv(nullptr);
        if (rc != 0) {
            releaseSubEnvTables_();
            return -1;
        }
    }
    int rc = writeSubmitJobFile_(req, slot->spool[1], &slot->jf);
    releaseSubEnvTables_();
    if (rc != 0) {
        vy_syslog(LOG_DEBUG, "%s: createJobInfoFile() failed, vyqerrno=%d", kFn, vyqerrno);
        return -1;
    }
    free(slot->wire->opaque);
    slot->wire->opaque = slot->jf.data;
    slot->wire->opaqueLen = slot->jf.len;
    slot->jf = {0, nullptr};
    return 0;
}

// One request made ready to send: 0; -1 a failure of this request (its
// error kept); -2 out of memory, which ends the call.
int prepare(jobSubReq* req, Slot* slot) {
    if ((req->options & VYQ_SUB_INTERACTIVE) || (req->options2 & VYQ_SUB2_BLOCK)) {
        slot->error = E_BAD_ARG;
        return -1;
    }
    vyqerrno = E_BAD_ARG;
    slot->wire = static_cast<submitReq*>(calloc(1, sizeof(submitReq)));
    if (slot->wire == nullptr) {
        vyqerrno = E_NOMEM;
        slot->error = E_NOMEM;
        return -2;
    }
    stripSubReqNewlines_(req);
    applyDefaults(req);
    applyDefaultQueue(req);
    if (!g_unixGroupSet) {
        setUnixGroupEnv_();
        g_unixGroupSet = true;
    }
    if (enableMesub) {
        makeCleanToRunEsub();
    }
    auto fail = [slot](const char* step) {
        if (step != nullptr) {
            vy_syslog(LOG_DEBUG, "%s: %s() failed, vyqerrno=%d vyerrno=%d", kFn, step, vyqerrno,
                      vyerrno);
        }
        slot->error = vyqerrno != 0 ? vyqerrno : E_BAD_ARG;
        return -1;
    };
    if (getUserInfo(slot->wire, req) != 0) {
        return fail("getUserInfo");
    }
    applyDefaultQueue(req);
    if (enableMesub) {
        esubModifyJobOption(req, 0);
        if (enableMesub && req->env != nullptr) {
            if (readEsubDeltaEnvNames() != 0) {
                vy_syslog(LOG_DEBUG, "%s: saveEsubEnvContent() failed", kFn);
                return fail(nullptr);
            }
            vy_syslog(LOG_DEBUG, "%s: the paramemter for -env is: %s", kFn, req->env);
        }
        esubModifyEnv(nullptr);
    }
    submitReply local{nullptr, 0, nullptr, 0};
    int rc = getCommonParams(req, slot->wire, &local);
    free(local.text1);
    free(local.text2);
    if (rc != 0) {
        if (vyqerrno == E_HOST) {
            slot->badIndex = local.number;
        }
        releaseEsubDeltaEnv(nullptr);
        return fail("getCommonParams");
    }
    if (!g_authenticated) {
        if (authTicketTokens_(&g_auth, nullptr, nullptr, nullptr) < 0) {
            return fail("authTicketTokens_");
        }
        g_authenticated = true;
    }
    setArmParent(req);
    if (getOtherParams(req, slot->wire, nullptr, &g_auth, slot->spool) != 0) {
        vy_syslog(LOG_DEBUG, "%s: getOtherParams() failed, vyqerrno=%d vyerrno=%d errno=%d", kFn,
                  vyqerrno, vyerrno, errno);
        releaseEsubDeltaEnv(nullptr);
        return fail(nullptr);
    }
    if (jobFileFor(req, slot) != 0) {
        return fail(nullptr);
    }
    releaseEsubDeltaEnv(nullptr);
    forwardUserTicket_(slot->wire);
    slot->prepared = 1;
    return 0;
}

int packCode(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_packSubmitReq(xdrs, static_cast<packSubmitReq*>(record), hdr);
}

// The good requests in one message; vyqerrno 0 and the decoded answer, or
// vyqerrno the failure (result -1 for the whole call).
void sendPack(Work* work) {
    static const char kSend[] = "send_pack_batch";
    vyqerrno = E_BAD_ARG;
    vy_syslog(LOG_DEBUG, "%s: Entering this routine...", kSend);
    int good = 0;
    size_t size = 4 + static_cast<size_t>(xdrsize_vyrAuth(&g_auth));
    for (int i = 0; i < work->processed; ++i) {
        Slot& s = work->slots[i];
        if (s.prepared && s.error == 0) {
            ++good;
            size += xdrsize_submitReq(s.wire) + 4 + xdrsize_submitReqExt(s.wire);
        }
    }
    vyqerrno = 0;
    if (good == 0) {
        return;
    }
    // The integrity digest replaces each request's extsched for the message
    // only; the request's own text is put back after it.
    char** kept = static_cast<char**>(calloc(static_cast<size_t>(work->processed), sizeof(char*)));
    char** digests =
        static_cast<char**>(calloc(static_cast<size_t>(work->processed), sizeof(char*)));
    submitReq** reqs = static_cast<submitReq**>(calloc(static_cast<size_t>(good), sizeof(void*)));
    char* buffer = static_cast<char*>(malloc(size));
    auto restore = [&]() {
        for (int i = 0; kept != nullptr && i < work->processed; ++i) {
            if (digests[i] != nullptr) {
                work->slots[i].wire->extsched = kept[i];
                free(digests[i]);
            }
        }
        free(kept);
        free(digests);
        free(reqs);
        free(buffer);
    };
    if (kept == nullptr || digests == nullptr || reqs == nullptr || buffer == nullptr) {
        vy_syslog(LOG_ERR, "%s: request_buf malloc (%d) failed: %m", kSend, static_cast<int>(size));
        vyqerrno = E_NOMEM;
        restore();
        return;
    }
    int n = 0;
    for (int i = 0; i < work->processed; ++i) {
        Slot& s = work->slots[i];
        if (!s.prepared || s.error != 0) {
            continue;
        }
        if (digestExtsched_(s.wire, &g_auth, &kept[i], &digests[i]) != 0) {
            s.error = vyqerrno != 0 ? vyqerrno : E_BAD_ARG;
            vyqerrno = 0;
            if (!skipErrorLine) {
                work->processed = i + 1;
                break;
            }
            continue;
        }
        reqs[n++] = s.wire;
    }
    if (n == 0) {
        restore();
        return;
    }
    packSubmitReq pack{n, reqs};
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    hdr.opcode = PACK_OPCODE;
    int length = encodeMsgInto_(buffer, size, &pack, &hdr, packCode, &g_auth);
    if (length < 0) {
        vyqerrno = E_XDR;
        restore();
        return;
    }
    char* body = nullptr;
    int got = callmaster(nullptr, buffer, length, &body, &hdr, nullptr, 0, nullptr);
    restore();
    if (got < 0) {
        vy_syslog(LOG_DEBUG, "%s: callmaster() failed; cc=%d", kSend, got);
        if (vyqerrno == 0) {
            vyqerrno = E_XDR;
        }
        return;
    }
    vyqerrno = hdr.opcode;
    work->hdr = hdr;
    if (got > 0 && body != nullptr) {
        XDR xdrs;
        xdrmem_create(&xdrs, body, static_cast<u_int>(got), XDR_DECODE);
        work->decoded = xdr_packSubmitVqmReply(&xdrs, &work->answer, &hdr) != 0;
        xdr_destroy(&xdrs);
        if (!work->decoded) {
            vyqerrno = E_XDR;
        } else if (work->answer.count < n) {
            skipErrorLine = 0;
        }
    }
    free(body);
}

// The reply slot of a request of the caller's record.
submitReply* replyWith(int64_t jobId, int index, const char* queue, const char* text) {
    submitReply* r = static_cast<submitReply*>(calloc(1, sizeof(submitReply)));
    if (r == nullptr) {
        return nullptr;
    }
    r->jobId = jobId;
    r->number = index;
    r->text1 = queue != nullptr ? strdup(queue) : nullptr;
    r->text2 = text != nullptr ? strdup(text) : nullptr;
    return r;
}

void printSubmittedLine(int entry, const jobSubReq* req, int64_t jobId, const char* queue) {
    if (getenv("VQSUB_QUIET") != nullptr) {
        return;
    }
    FILE* out = getenv("VQSUB_STDERR") != nullptr ? stderr : stdout;
    if (lineNumber(entry) != 0) {
        fprintf(out, "Line#%d ", lineNumber(entry));
    }
    if (req->options & (VYQ_SUB_QUEUE | VYQ_SUB_RESTART)) {
        fprintf(out, "Job <%s> is submitted to queue <%s>.\n", jobId2Str(jobId), queue);
    } else {
        fprintf(out, "Job <%s> is submitted to default queue <%s>.\n", jobId2Str(jobId), queue);
    }
    fflush(stdout);
    prtBETime_(const_cast<jobSubReq*>(req));
    fflush(stderr);
}

// Each request's outcome, in the pack's order with the pack file's rejected
// lines between them. Returns the failed count, or -1 when memory ran out.
int report(Work* work, packJobReq* pack, packSubmitReply* reply, int* submitted, int* failed) {
    *submitted = 0;
    *failed = 0;
    if (reply != nullptr) {
        reply->count = 0;
        reply->errCodes =
            static_cast<int*>(calloc(static_cast<size_t>(work->processed) + 1, sizeof(int)));
        reply->replies = static_cast<submitReply**>(
            calloc(static_cast<size_t>(work->processed) + 1, sizeof(submitReply*)));
        if (reply->errCodes == nullptr || reply->replies == nullptr) {
            vyqerrno = E_NOMEM;
            return -1;
        }
    }
    const int answers = work->decoded ? work->answer.count : 0;
    int entry = 0;
    int r = 0;
    int a = 0;
    for (; r < work->processed; ++entry) {
        vyqerrno = 0;
        if (!skipErrorLine && answers < work->processed && answers < r) {
            break;
        }
        if (hasLineError(entry)) {
            if (reply == nullptr) {
                printLineNumber(entry);
                fprintf(stderr, "%s. %s.\n", err4Reqs[entry], notSubmitted());
            }
            ++*failed;
            continue;
        }
        Slot& s = work->slots[r];
        jobSubReq* req = pack->reqs[r];
        if (s.error != 0) {
            if (reply == nullptr) {
                vyqerrno = s.error;
                printLineNumber(entry);
                submitVqmReply local{0, nullptr, s.error == E_HOST ? s.badIndex : 0, nullptr};
                printSubmitError(req, &local);
                fprintf(stderr, ". %s.\n", notSubmitted());
            } else {
                reply->errCodes[reply->count] = s.error;
                reply->replies[reply->count] =
                    s.error == E_HOST ? replyWith(0, s.badIndex, nullptr, nullptr) : nullptr;
                ++reply->count;
            }
            s.code = s.error;
            ++*failed;
            ++r;
            continue;
        }
        if (a >= answers) {
            skipErrorLine = 0;
            break;
        }
        const submitVqmReply& ans = work->answer.replies[a];
        const int code = work->answer.codes[a];
        const bool taken = code == 0 || (checkOnly() && code == E_CHECK_VALID);
        if (reply == nullptr) {
            if (code == 0) {
                printSubmittedLine(entry, req, ans.jobId, ans.queue != nullptr ? ans.queue : "");
            } else {
                vyqerrno = code;
                printLineNumber(entry);
                printSubmitError(req, &ans);
                if (taken) {
                    fprintf(stderr, ".\n");
                } else {
                    fprintf(stderr, ". %s.\n", notSubmitted());
                }
            }
        } else {
            reply->errCodes[reply->count] = code;
            reply->replies[reply->count] =
                replyWith(ans.jobId, ans.replyIndex, ans.queue != nullptr ? ans.queue : "",
                          ans.jobName != nullptr ? ans.jobName : "");
            ++reply->count;
        }
        if (taken) {
            s.submitted = 1;
            ++*submitted;
        } else {
            ++*failed;
        }
        s.code = code;
        if (code == 0) {
            s.jobId = ans.jobId;
            s.queue = ans.queue != nullptr ? strdup(ans.queue) : nullptr;
        }
        ++a;
        ++r;
    }
    // Requests the report never reached (the master answered short) are not
    // known to be submitted: the call must not say that all went well.
    if (r < work->processed) {
        vy_syslog(LOG_WARNING, "%s: %d of %d requests were not answered", kFn, work->processed - r,
                  work->processed);
        *failed += work->processed - r;
    }
    vyqerrno = 0;
    // The pack file's rejected lines after the last request.
    for (; entry < packLines && (skipErrorLine || *failed == 0); ++entry) {
        if (hasLineError(entry)) {
            if (reply == nullptr) {
                printLineNumber(entry);
                fprintf(stderr, "%s. %s.\n", err4Reqs[entry], notSubmitted());
            }
            ++*failed;
        }
    }
    return *failed;
}

void runEpsubs(Work* work, packJobReq* pack) {
    if (!enableMesub) {
        return;
    }
    for (int i = 0; i < work->processed; ++i) {
        Slot& s = work->slots[i];
        std::string id = s.code == 0 && s.jobId > 0
                             ? std::to_string(static_cast<long long>(s.jobId))
                             : std::string("-1");
        makeCleanToRunEpsub(id.c_str(), s.queue != nullptr ? s.queue : "");
        if (runEpsub(pack->reqs[i]) != 0 && (logclass & (LC_EXEC | LC_TRACE))) {
            vy_syslog(LOG_WARNING, "%s: runEpsub() failed, vyqerrno=%d vyerrno=%d", kFn, vyqerrno,
                      vyerrno);
        }
    }
}

void cleanUp(Work* work) {
    for (int i = work->count - 1; i >= 0; --i) {
        Slot& s = work->slots[i];
        if (s.wire != nullptr && !s.submitted) {
            removeSpooledCopies_(s.spool);
        }
        if (s.wire != nullptr) {
            freeAfsTokens_(&s.wire->afsTokens);
            freeSubmitReq_(s.wire);
            free(s.wire);
        }
        free(s.jf.data);
        free(s.queue);
    }
    free(work->slots);
    work->slots = nullptr;
    if (work->decoded) {
        xdrFreeByFunc(
            [](XDR* xdrs, void* record, VYRHeader* hdr) {
                return xdr_packSubmitVqmReply(xdrs, static_cast<packSubmitVqmReply*>(record), hdr);
            },
            &work->answer, &work->hdr);
        work->decoded = false;
    }
}

void restoreEsubFiles() {
    if (isSetModifyFile) {
        setEnv_("VYQ_SUB_MODIFY_FILE", "");
    }
    if (isSetModifyEnvFile) {
        setEnv_("VYQ_SUB_MODIFY_ENVFILE", "");
    }
    removeEsubRunFiles();
}

}  // namespace

void resetPackAuth_(void) {
    free(g_auth.data);
    g_auth = vyrAuth{};
    g_authenticated = false;
}

int vyq_submit_pack(packJobReq* pack, packSubmitReply* reply, int* submitted, int* failed) {
    vy_syslog(LOG_DEBUG, "%s: Entering this routine...", kFn);
    if (isYes(getenv("VYQ_EAUTH_EACH_SUBPACK"))) {
        resetPackAuth_();
    }
    vyqerrno = E_BAD_ARG;
    int localSubmitted = -1;
    int localFailed = -1;
    if (submitted == nullptr) {
        submitted = &localSubmitted;
    }
    if (failed == nullptr) {
        failed = &localFailed;
    }
    *submitted = -1;
    *failed = -1;
    if (reply != nullptr) {
        *reply = packSubmitReply{0, nullptr, nullptr};
    }
    if (pack == nullptr || pack->count < 0 || (pack->count > 0 && pack->reqs == nullptr)) {
        return -1;
    }
    if (!g_authenticated) {
        free(g_auth.data);
        g_auth = vyrAuth{};
        if (!checkSuccessExitSetting_()) {
            return -1;
        }
    }
    Work work;
    work.count = pack->count;
    work.slots = static_cast<Slot*>(calloc(static_cast<size_t>(pack->count) + 1, sizeof(Slot)));
    if (work.slots == nullptr) {
        vyqerrno = E_NOMEM;
        return 0;
    }
    isSetModifyFile = isSetModifyEnvFile = 0;
    for (int i = 0; i < pack->count && pack->reqs[i] != nullptr; ++i) {
        work.processed = i + 1;
        int rc = prepare(pack->reqs[i], &work.slots[i]);
        if (rc == -2) {
            cleanUp(&work);
            restoreEsubFiles();
            vyqerrno = E_NOMEM;
            return 0;
        }
        if (rc == -1 && !skipErrorLine) {
            break;
        }
    }
    sendPack(&work);
    int result = -1;
    if (vyqerrno == 0) {
        int failedCount = report(&work, pack, reply, submitted, failed);
        if (failedCount < 0) {
            *submitted = *failed = -1;
        } else {
            result = failedCount == 0 ? 1 : -1;
        }
    } else {
        *submitted = *failed = -1;
    }
    int saved = vyqerrno;
    runEpsubs(&work, pack);
    cleanUp(&work);
    restoreEsubFiles();
    vyqerrno = saved;
    return result;
}

int vyq_submitPack(packJobReq* pack, packSubmitReply* reply, int* submitted, int* failed) {
    hTable saved{};
    if (saveProcessEnvVars(&saved) != 0) {
        vy_syslog(LOG_DEBUG, "%s, failed", "vyq_submitPack()");
        return -1;
    }
    g_savedEnv = &saved;
    const bool setMode = packMode == 0;
    if (setMode) {
        packMode = 1;
    }
    struct sigaction old {};
    sigaction(SIGCHLD, nullptr, &old);
    const bool reset = old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO);
    if (reset) {
        struct sigaction deflt {};
        deflt.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &deflt, nullptr);
    }
    int result = vyq_submit_pack(pack, reply, submitted, failed);
    int savedErr = vyqerrno;
    if (reset) {
        sigaction(SIGCHLD, &old, nullptr);
    }
    if (setMode) {
        packMode = 0;
    }
    g_savedEnv = nullptr;
    h_freeTabWith_(&saved, nullptr);
    vyqerrno = savedErr;
    return result;
}
