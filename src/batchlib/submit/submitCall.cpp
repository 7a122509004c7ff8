#include "batchlib/submit/submitCall.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <rpc/xdr.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/armClient.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/krb5Loader.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/siteProgs.h"
#include "batchlib/submit/commonParams.h"
#include "batchlib/submit/esubAnswers.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/submit/jobInfoFile.h"
#include "batchlib/submit/nameCache.h"
#include "batchlib/submit/otherParams.h"
#include "batchlib/submit/resReqMerge.h"
#include "batchlib/submit/spoolFiles.h"
#include "batchlib/submit/subEnv.h"
#include "batchlib/submit/subRestart.h"
#include "batchlib/submit/submitDigest.h"
#include "batchlib/submit/textUtils.h"
#include "batchlib/submit/userContext.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"
#include "batchlib/xdr/submitSize.h"
#include "batchlib/xdr/valuePairs.h"

namespace {

enum {
    E_BAD_ARG = 35,
    E_NOMEM = 55,
    E_PROTOCOL = 60,
    E_XDR = 61,
    E_RESREQ = 95,
    E_GPU_OLD = 759,
    E_GPU_NEW = 760,
    PROJECT_WIRE_MAX = 59,
    PROJECT_MAX = 511,
    CACHE_DROPS = 3,
};

void (*g_sleepHook)(int) = nullptr;

int templateCode(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_submitReq(xdrs, static_cast<submitReq*>(record), hdr);
}

void clearReply(submitReply* reply) {
    reply->text1 = nullptr;
    reply->text2 = nullptr;
    reply->jobId = 0;
    reply->number = 0;
}

bool isYes(const char* value) {
    return value != nullptr && strcasecmp(value, "y") == 0;
}

const char* setting(int row) {
    return vyqParams[row].paramValue;
}

// Replaces a text of the request: a copy for the private copy, else the
// value itself (the caller's texts are never freed).
bool replaceText(char** field, const char* value, int copied) {
    if (!copied) {
        *field = const_cast<char*>(value);
        return true;
    }
    char* copy = strdup(value);
    if (copy == nullptr) {
        vyqerrno = E_NOMEM;
        return false;
    }
    free(*field);
    *field = copy;
    return true;
}

void stripAllNewlines(jobSubReq* req) {
    char* texts[] = {req->resReq,    req->dependCond,    req->preExecCmd,     req->mailUser,
                     req->timeEvent, req->jobName,       req->queue,          req->inFile,
                     req->outFile,   req->errFile,       req->chkpntDir,      req->projectName,
                     req->userGroup, req->rsvId,         req->jobGroup,       req->sla,
                     req->extsched,  req->warningAction, req->licenseProject, req->app,
                     req->cwd,       req->postExecCmd,   req->requeueEValues, req->network,
                     req->notifyCmd, req->jobDescription};
    for (char* text : texts) {
        if (text != nullptr) {
            stripNewlines_(text);
        }
    }
    for (int i = 0; req->askedHosts != nullptr && i < req->numAskedHosts; ++i) {
        if (req->askedHosts[i] != nullptr) {
            stripNewlines_(req->askedHosts[i]);
        }
    }
    for (int i = 0; req->askedClusters != nullptr && i < req->numAskedClusters; ++i) {
        if (req->askedClusters[i] != nullptr) {
            stripNewlines_(req->askedClusters[i]);
        }
    }
}

bool applyDefaultQueue(jobSubReq* req, int copied, bool* fromEnv) {
    if (req->options & (VYQ_SUB_RESTART | VYQ_SUB_QUEUE)) {
        return true;
    }
    const char* queue = getenv("VYQ_DEFAULTQUEUE");
    if (queue == nullptr || *queue == '\0') {
        return true;
    }
    if (!replaceText(&req->queue, queue, copied)) {
        return false;
    }
    req->options |= VYQ_SUB_QUEUE;
    *fromEnv = true;
    return true;
}

bool applyDefaults(jobSubReq* req, int copied, bool* queueFromEnv) {
    const char* group = getenv("VYQ_DEFAULT_USERGROUP");
    if (!(req->options & VYQ_SUB_USER_GROUP) && group != nullptr && *group != '\0') {
        if (!replaceText(&req->userGroup, group, copied)) {
            return false;
        }
        req->options |= VYQ_SUB_USER_GROUP;
    }
    const char* resReq = getenv("VYQ_DEFAULT_RESREQ");
    if (!(req->options & VYQ_SUB_RES_REQ) && resReq != nullptr && *resReq != '\0') {
        if (!replaceText(&req->resReq, resReq, copied)) {
            return false;
        }
        req->options |= VYQ_SUB_RES_REQ;
    }
    if (!applyDefaultQueue(req, copied, queueFromEnv)) {
        return false;
    }
    if (getenv("VQSUB_CHK_RESREQ") != nullptr) {
        req->options3 |= VYQ_SUB3_CHECK_ONLY;
    }
    return true;
}

void setUnixGroup() {
    struct group* entry = getgrgid(getgid());
    if (entry == nullptr) {
        vy_syslog(LOG_DEBUG, "%s: group id %d, does not have an name in the unix group file",
                  "vyq_submit()", static_cast<int>(getgid()));
        return;
    }
    const char* given = getenv("VYQ_UNIXGROUP");
    const char* name = given != nullptr ? given : entry->gr_name;
    if (setenv("VYQ_UNIXGROUP_INT", name, 1) != 0) {
        vy_syslog(LOG_DEBUG, "%s: group <%s>, cannot be set in the environment.", "vyq_submit()",
                  name);
    }
}

// The environment answers' files are the esub's run's only; the run's
// folder goes with them, whether or not an esub ran.
void restoreEnvironment() {
    if (isSetModifyFile) {
        setEnv_("VYQ_SUB_MODIFY_FILE", "");
    }
    if (isSetModifyEnvFile) {
        setEnv_("VYQ_SUB_MODIFY_ENVFILE", "");
    }
    removeEsubRunFiles();
}

// A project name beyond the wire's 59 characters travels whole in pair 1062.
bool fitProjectName(jobSubReq* req) {
    if (!(req->options & VYQ_SUB_PROJECT_NAME) || req->projectName == nullptr) {
        return true;
    }
    size_t n = strlen(req->projectName);
    if (n > PROJECT_MAX) {
        fprintf(stderr, "%s: The length of the project name cannot exceed 511 characters.\n",
                req->projectName);
        return false;
    }
    if (n > PROJECT_WIRE_MAX) {
        addValuePair(&req->submitExt, SUB_EXT_PROJECT_NAME, req->projectName);
        req->projectName[PROJECT_WIRE_MAX] = '\0';
    }
    return true;
}

bool checkSuccessExitSetting() {
    const char* values = getenv("VYQ_SUCCESS_EXIT_VALUES");
    if (values == nullptr) {
        return true;
    }
    if (strlen(values) > 511) {
        fprintf(stderr, "%s: VYQ_SUCCESS_EXIT_VALUES is too long", values);
        return false;
    }
    return checkSuccessExitValues(values) == 0;
}

bool checkGpuSyntax(jobSubReq* req) {
    const char* syntax = setting(VYQ_GPU_NEW_SYNTAX);
    bool newSyntax =
        syntax != nullptr && (strcasecmp(syntax, "y") == 0 || strcasecmp(syntax, "extend") == 0);
    if (!newSyntax && (req->options4 & VYQ_SUB4_GPU_REQ)) {
        vyqerrno = E_GPU_NEW;
        return false;
    }
    if (newSyntax && req->resReq != nullptr &&
        (strstr(req->resReq, "ngpus_shared") || strstr(req->resReq, "ngpus_excl_t") ||
         strstr(req->resReq, "ngpus_excl_p"))) {
        vyqerrno = E_GPU_OLD;
        return false;
    }
    return true;
}

void forwardTicket(submitReq* wire) {
    if (!isYes(setting(VYQ_KRB_TGT_FWD)) && !isYes(setting(VYR_FORWARD_USER_TGT))) {
        return;
    }
    if (krb5Init(setting(VYQ_KRB_LIB_PATH), 0) < 0) {
        if (logclassArray[59]) {
            vy_syslog(LOG_DEBUG,
                      "%s: initialize krb5 lib error!but job submission proceeds as normal",
                      "getUserTGT");
        }
        return;
    }
    krbTicketData ticket{0, nullptr};
    if (krb5_getforwardable_ticket(&ticket) != 0) {
        if (logclassArray[59]) {
            vy_syslog(LOG_DEBUG,
                      "%s: get forwardable TGT error!but job submission proceeds as "
                      "normal",
                      "getUserTGT");
        }
        free(ticket.data);
        return;
    }
    free(wire->opaque2);
    wire->opaque2 = ticket.data;
    wire->opaqueLen2 = ticket.length;
}

// VYQ_NTRIES: the attempts a call may make. A value that is no whole number
// from 1 up is not taken as some other count: it allows one attempt.
int attemptBudget() {
    const char* text = getenv("VYQ_NTRIES");
    if (text == nullptr) {
        return INT_MAX;
    }
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 1 || value > INT_MAX) {
        vy_syslog(LOG_WARNING, "%s: VYQ_NTRIES <%s> is not a number from 1 to %d; one attempt",
                  "vyq_submit()", text, INT_MAX);
        return 1;
    }
    return static_cast<int>(value);
}

void runEpsubFor(jobSubReq* req, int64_t result, submitReply* reply) {
    std::string id = std::to_string(result < -1 ? -1LL : static_cast<long long>(result));
    const char* queue = result >= 0 && reply->text1 != nullptr ? reply->text1 : "";
    makeCleanToRunEpsub(id.c_str(), queue);
    if (runEpsub(req) != 0) {
        vy_syslog(LOG_WARNING, "%s: %s() failed, %s.", "runEpsub", "jobSubmissionRequest",
                  vyq_sysmsg());
    }
}

// A submission that failed takes back the copies it spooled.
void removeSpooled(char (*spool)[SPOOL_PATH_SIZE]) {
    for (int i = 0; i < 2; ++i) {
        if (spool[i][0] == '\0') {
            continue;
        }
        const char* found = getSpoolHostBySpoolFile(spool[i]);
        std::string host = found != nullptr ? found : "";
        if (found == nullptr || chUserRemoveSpoolFile(host.c_str(), spool[i]) != 0) {
            fprintf(stderr,
                    "Submission failed, and the spooled file <%s> can not be removed on host "
                    "<%s>, please manually remove it\n",
                    spool[i], host.c_str());
        }
        spool[i][0] = '\0';
    }
}

// The job file of a spooled command runs the spooled copy; the request's
// own command stays as the caller gave it, so that a retry spools the
// user's file again.
int writeJobFile(jobSubReq* req, const char* spooledPath, lenData* jf) {
    bool modify = req->options & (VYQ_SUB_MODIFY | VYQ_SUB_MODIFY_ONCE);
    if (spooledPath[0] == '\0' || modify) {
        return createJobInfoFile(req, jf);
    }
    char* command = spooledCommand(req->command, spooledPath);
    if (command == nullptr) {
        return -1;
    }
    char* own = req->command;
    req->command = command;
    int result = createJobInfoFile(req, jf);
    req->command = own;
    free(command);
    return result;
}

// JOBID_FD: a descriptor the caller's front end waits on for the job id (8
// bytes, answered with 4). Only a plain decimal number of an open
// descriptor is taken. False when the exchange broke.
bool passJobIdToFd(int64_t jobId) {
    const char* text = getenv("JOBID_FD");
    if (text == nullptr || *text == '\0') {
        return true;
    }
    char* end = nullptr;
    errno = 0;
    long fd = strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || fd < 0 || fd > INT_MAX ||
        fcntl(static_cast<int>(fd), F_GETFD) < 0) {
        vy_syslog(LOG_WARNING, "%s: JOBID_FD <%s> names no open descriptor", "subJob()", text);
        return true;
    }
    char answer[4];
    bool ok =
        b_write_fix(static_cast<int>(fd), reinterpret_cast<char*>(&jobId), sizeof jobId) ==
            static_cast<int>(sizeof jobId) &&
        b_read_fix(static_cast<int>(fd), answer, sizeof answer) == static_cast<int>(sizeof answer);
    close(static_cast<int>(fd));
    return ok;
}

// An interactive job whose standard input was redirected from a file that
// was read already (or cannot be told) reads from the terminal instead.
void inputFromTerminal(const jobSubReq* req) {
    int tty = isatty(STDIN_FILENO);
    errno = 0;
    off_t pos = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (pos < 0) {
        int saved = errno;
        vy_syslog(LOG_DEBUG, "%s: tty <%d>, pos <%d>, err <%d - %s>", "subJob()", tty,
                  static_cast<int>(pos), saved, strerror(saved));
    } else {
        vy_syslog(LOG_DEBUG, "%s: tty <%d>, pos <%d>", "subJob()", tty, static_cast<int>(pos));
    }
    if (tty || !(pos > 0 || (pos < 0 && (req->options4 & 0x8000000)))) {
        return;
    }
    int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        dup2(fd, STDIN_FILENO);
        close(fd);
    }
}

// One attempt of a new job: the rest of the wire request, the job file, the
// I/O server's socket, the message and what follows a taken job.
int64_t subJob(jobSubReq* req, submitReq* wire, submitReply* reply, vyrAuth* auth) {
    static const char kFn[] = "subJob()";
    int64_t result = -1;
    char spool[2][SPOOL_PATH_SIZE] = {{0}, {0}};
    int sock = -1;
    bool interactive = false;
    bool block = false;
    lenData jf{0, nullptr};
    if (getOtherParams(req, wire, reply, auth, spool) != 0) {
        vy_syslog(LOG_DEBUG, "%s: getOtherParams() failed, vyqerrno=%d vyerrno=%d errno=%d", kFn,
                  vyqerrno, vyerrno, errno);
        goto done;
    }
    if (!(static_cast<unsigned>(wire->options2) & SUB2_NO_JOB_FILE)) {
        if (req->env != nullptr && processEnvVarRequest(req->env) != 0) {
            goto done;
        }
        if (writeJobFile(req, spool[1], &jf) != 0) {
            vy_syslog(LOG_DEBUG, "%s: createJobInfoFile() failed, vyqerrno=%d", kFn, vyqerrno);
            goto done;
        }
    }
    interactive = (wire->options & VYQ_SUB_INTERACTIVE) != 0;
    block = (wire->options2 & VYQ_SUB2_BLOCK) != 0;
    if (interactive) {
        if ((wire->options & VYQ_SUB_PTY) && !isatty(STDIN_FILENO) && !isatty(STDOUT_FILENO)) {
            wire->options &= ~static_cast<unsigned>(VYQ_SUB_PTY);
        }
        if (wire->options3 & VYQ_SUB3_INTERACTIVE_SSH) {
            setenv("VYQ_INTERACTIVE_SSH", "Y", 1);
        }
        if (wire->options3 & (VYQ_SUB3_XFJOB | VYQ_SUB3_XFJOB_EXCLUSIVE)) {
            setenv("VYQ_XFJOB", "Y", 1);
        }
        if (wire->options3 & VYQ_SUB3_XFJOB_EXCLUSIVE) {
            setenv("VYQ_XFJOB_EXCLUSIVE", "Y", 1);
        }
    }
    if (interactive || block) {
        int port = 0;
        sock = createNiosSock(&port);
        if (sock < 0) {
            vy_syslog(LOG_DEBUG, "%s: createNiosSock() failed, vyqerrno=%d vyerrno=%d", kFn,
                      vyqerrno, vyerrno);
            goto done;
        }
        // The wire's field after the project name: the I/O server's port.
        wire->reserved2 = port;
    }
    free(wire->opaque);
    wire->opaque = jf.data;
    wire->opaqueLen = jf.len;
    jf = {0, nullptr};
    result = send_batch(wire, reply, auth);
    free(wire->opaque);
    wire->opaque = nullptr;
    wire->opaqueLen = 0;
    if (result > 0) {
        if (interactive) {
            sigset_t mask;
            sigemptyset(&mask);
            sigaddset(&mask, SIGINT);
            sigprocmask(SIG_BLOCK, &mask, nullptr);
        }
        if (getenv("VQSUB_QUIET") == nullptr) {
            prtSubmitted(req, result, reply);
        }
        if (interactive) {
            if (!passJobIdToFd(result)) {
                goto done;
            }
            inputFromTerminal(req);
        }
        if (interactive || block) {
            removeEsubRunFiles();
            runEpsubAndStartNios(reply, wire, sock, result);
        }
    }
done:
    // A copy spooled by an attempt that failed at any step is taken back.
    if (result < 0) {
        removeSpooled(spool);
    }
    if (sock >= 0) {
        close(sock);
    }
    free(jf.data);
    releaseSubEnvTables_();
    return result;
}

void releaseCall(submitReq* wire, vyrAuth* auth) {
    releaseEsubDeltaEnv(nullptr);
    freeAfsTokens_(&wire->afsTokens);
    free(auth->data);
    auth->data = nullptr;
    freeSubmitReq_(wire);
}

}  // namespace

int digestExtsched_(submitReq* wire, vyrAuth* auth, char** kept, char** digestText) {
    *kept = wire->extsched;
    *digestText = nullptr;
    if (vyqCommIntegrityCheck != 1) {
        return 0;
    }
    md5Block block{0, nullptr};
    char digest[33];
    if (md5StrSubmitReq(wire, &block) != 0) {
        return -1;
    }
    int rc = genDigest(&block, auth, static_cast<int>(wire->submitTime), digest);
    free(block.data);
    if (rc != 0 || (*digestText = getNewExtsched(*kept, digest,
                                                 static_cast<int>(wire->submitTime))) == nullptr) {
        return -1;
    }
    wire->extsched = *digestText;
    return 0;
}

void stripSubReqNewlines_(jobSubReq* req) {
    stripAllNewlines(req);
}

void setUnixGroupEnv_(void) {
    setUnixGroup();
}

bool checkSuccessExitSetting_(void) {
    return checkSuccessExitSetting();
}

void forwardUserTicket_(submitReq* wire) {
    forwardTicket(wire);
}

void removeSpooledCopies_(char (*spool)[4096]) {
    removeSpooled(spool);
}

int writeSubmitJobFile_(jobSubReq* req, const char* spooledCommand, lenData* jf) {
    return writeJobFile(req, spooledCommand, jf);
}

void setSubmitSleepHook_(void (*hook)(int seconds)) {
    g_sleepHook = hook;
}

void submitSleep_(int seconds) {
    if (g_sleepHook != nullptr) {
        g_sleepHook(seconds);
    } else {
        sleep(static_cast<unsigned>(seconds));
    }
}

int64_t send_batch(submitReq* wire, submitReply* reply, vyrAuth* auth) {
    static const char kFn[] = "send_batch";
    vy_syslog(LOG_DEBUG, "%s: Entering this routine...", kFn);
    char* kept = wire->extsched;
    char* digestText = nullptr;
    if (digestExtsched_(wire, auth, &kept, &digestText) != 0) {
        return -1;
    }
    size_t size = xdrsize_submitReq(wire) + xdrsize_submitReqExt(wire) +
                  static_cast<size_t>(xdrsize_vyrAuth(auth));
    char* buffer = static_cast<char*>(malloc(size));
    if (buffer == nullptr) {
        vy_syslog(LOG_ERR, "%s: request_buf malloc (%d) failed: %m", kFn, static_cast<int>(size));
        wire->extsched = kept;
        free(digestText);
        vyqerrno = E_NOMEM;
        return -1;
    }
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(size), XDR_ENCODE);
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    hdr.opcode = 1;
    bool encoded = xdr_encodeMsg(&xdrs, wire, &hdr, templateCode, 0, auth) != 0;
    int length = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    wire->extsched = kept;
    free(digestText);
    if (!encoded) {
        free(buffer);
        vyqerrno = E_XDR;
        return -1;
    }
    char* body = nullptr;
    int got = callmaster(nullptr, buffer, length, &body, &hdr, nullptr, 0, nullptr);
    free(buffer);
    if (got < 0) {
        vy_syslog(LOG_DEBUG, "%s: callmaster() failed; cc=%d", kFn, got);
        return -1;
    }
    vyqerrno = hdr.opcode;
    free(reply->text1);
    free(reply->text2);
    clearReply(reply);
    if (got == 0 || body == nullptr) {
        free(body);
        reply->text1 = strdup("");
        reply->text2 = strdup("");
        return -1;
    }
    submitVqmReply answer{0, nullptr, 0, nullptr};
    xdrmem_create(&xdrs, body, static_cast<u_int>(got), XDR_DECODE);
    bool decoded = xdr_submitVqmReply(&xdrs, &answer, &hdr) != 0;
    xdr_destroy(&xdrs);
    free(body);
    if (!decoded) {
        vyqerrno = E_XDR;
        return -1;
    }
    reply->jobId = answer.jobId;
    reply->number = answer.replyIndex;
    reply->text1 = strdup(answer.queue != nullptr ? answer.queue : "");
    reply->text2 = strdup(answer.jobName != nullptr ? answer.jobName : "");
    xdrs.x_op = XDR_FREE;
    xdr_submitVqmReply(&xdrs, &answer, &hdr);
    if (vyqerrno != 0) {
        return -1;
    }
    if (reply->jobId == 0) {
        vyqerrno = E_PROTOCOL;
        return 0;
    }
    vy_syslog(LOG_DEBUG, "%s: vqm says job <%s> has been submitted", kFn, jobId2Str(reply->jobId));
    return reply->jobId;
}

void prtBETime_(jobSubReq* req) {
    vy_syslog(LOG_DEBUG1, "%s: Entering this routine...", "prtBETime_");
    if (req->beginTime > 0) {
        fprintf(stderr, "Job will be scheduled after %s\n", timeText_(0, 1, req->beginTime));
    }
    if (req->termTime > 0) {
        fprintf(stderr, "Job will be terminated by %s\n", timeText_(0, 1, req->termTime));
    }
}

void prtSubmitted(jobSubReq* req, int64_t jobId, submitReply* reply) {
    FILE* out = getenv("VQSUB_STDERR") != nullptr ? stderr : stdout;
    const char* queue = reply->text1 != nullptr ? reply->text1 : "";
    if (req->options & (VYQ_SUB_QUEUE | VYQ_SUB_RESTART)) {
        fprintf(out, "Job <%s> is submitted to queue <%s>.\n", jobId2Str(jobId), queue);
    } else {
        fprintf(out, "Job <%s> is submitted to default queue <%s>.\n", jobId2Str(jobId), queue);
    }
    fflush(stdout);
    prtBETime_(req);
    if (req->options3 & (VYQ_SUB3_XFJOB | VYQ_SUB3_XFJOB_EXCLUSIVE)) {
        fprintf(stderr, "<<ssh X11 forwarding job>>\n");
    }
    if (req->options2 & VYQ_SUB2_BLOCK) {
        fprintf(stderr, "<<Waiting for dispatch ...>>\n");
    }
    if (req->options & VYQ_SUB_INTERACTIVE) {
        fprintf(stderr, "<<Waiting for dispatch ...>>\n");
    }
    fflush(stderr);
}

int64_t vyq_submit(jobSubReq* req, submitReply* reply, int copied) {
    static const char kFn[] = "vyq_submit()";
    vy_syslog(LOG_DEBUG, "%s: Entering this routine...", kFn);
    isSetModifyFile = isSetModifyEnvFile = 0;
    vyqerrno = E_BAD_ARG;
    submitReq wire{};
    vyrAuth auth{};
    bool queueFromEnv = false;
    int64_t result = -1;

    stripAllNewlines(req);
    if (!applyDefaults(req, copied, &queueFromEnv)) {
        return -1;
    }
    if (getCommonParams(req, &wire, reply) != 0) {
        vy_syslog(LOG_DEBUG, "%s: getCommonParams() failed, vyqerrno=%d vyerrno=%d", kFn, vyqerrno,
                  vyerrno);
        freeSubmitReq_(&wire);
        return -1;
    }
    setUnixGroup();
    makeCleanToRunEsub();
    if (req->options & VYQ_SUB_RESTART) {
        // The esub sees the restarted job's parameters: the restart is read
        // into a scratch request first; what fails here fails again below.
        submitReq scratch{};
        subRestart(req, &scratch, reply, &auth, 0, copied);
        freeSubmitReq_(&scratch);
        vyqerrno = 0;
    }
    if (getUserInfo(&wire, req) != 0) {
        vy_syslog(LOG_DEBUG, "%s: getUserInfo() failed, vyqerrno=%d vyerrno=%d", kFn, vyqerrno,
                  vyerrno);
        restoreEnvironment();
        freeSubmitReq_(&wire);
        return -1;
    }
    if (queueFromEnv) {
        if (!applyDefaultQueue(req, copied, &queueFromEnv)) {
            releaseCall(&wire, &auth);
            restoreEnvironment();
            return -1;
        }
    }
    esubModifyJobOption(req, copied);
    if (req->env != nullptr) {
        if (readEsubDeltaEnvNames() != 0) {
            vy_syslog(LOG_DEBUG, "%s: saveEsubEnvContent() failed", kFn);
            releaseCall(&wire, &auth);
            restoreEnvironment();
            return -1;
        }
        vy_syslog(LOG_DEBUG, "%s: the paramemter for -env is: %s", kFn, req->env);
    }
    esubModifyEnv(nullptr);
    do {
        if (!fitProjectName(req)) {
            break;
        }
        if (getCommonParams(req, &wire, reply) != 0) {
            vy_syslog(LOG_DEBUG, "%s: getCommonParams() failed, vyqerrno=%d vyerrno=%d", kFn,
                      vyqerrno, vyerrno);
            break;
        }
        const char* stderrSetting = setting(VYR_INTERACTIVE_STDERR);
        if (stderrSetting != nullptr &&
            (strcasecmp(stderrSetting, "y") == 0 || strcasecmp(stderrSetting, "n") == 0) &&
            setenv("VYR_INTERACTIVE_STDERR", strcasecmp(stderrSetting, "y") == 0 ? "y" : "n", 1) !=
                0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %s.", kFn, "putenv", "VYR_INTERACTIVE_STDERR");
        }
        if (!checkSuccessExitSetting() || !checkGpuSyntax(req)) {
            break;
        }
        if (authTicketTokens_(&auth, nullptr, nullptr, nullptr) < 0) {
            int savedQ = vyqerrno;
            int savedV = vyerrno;
            vy_syslog(LOG_DEBUG, "%s: authTicketTokens_() failed, vyqerrno=%d vyerrno=%d", kFn,
                      savedQ, savedV);
            runEpsubFor(req, -1, reply);
            vyqerrno = savedQ;
            vyerrno = savedV;
            break;
        }
        forwardTicket(&wire);
        int budget = attemptBudget();
        int cacheDrops = CACHE_DROPS;
        if (req->armCorrelator != nullptr) {
            char* text = nullptr;
            if (armBase64EncodeCorrelator(req->armCorrelator, &text) == 0 && text != nullptr) {
                setenv("VYR_ARM4_PARENT", text, 1);
            }
            free(text);
        }
        for (;;) {
            if (budget != INT_MAX) {
                --budget;
            }
            result = (req->options & VYQ_SUB_RESTART)
                         ? subRestart(req, &wire, reply, &auth, 1, copied)
                         : subJob(req, &wire, reply, &auth);
            if (result >= 0 || budget <= 0 || cacheDrops <= 0) {
                break;
            }
            if ((vyqerrno == 34 || vyqerrno == 50) && subCachedMasterName != nullptr &&
                checkCachedFileExist()) {
                free(subCachedMasterName);
                subCachedMasterName = nullptr;
                clearCachedMasterName();
                delCachedFile();
                --cacheDrops;
                continue;
            }
            if (vyqerrno == 229 || vyqerrno == 746 || vyqerrno == 764) {
                if (getenv("VQSUB_QUIET_INFO") == nullptr) {
                    vyq_perrorNoNewline(reply->text2 != nullptr ? reply->text2 : "");
                    fprintf(stderr, ". Retrying in %d seconds...\n", reply->number);
                }
                submitSleep_(reply->number);
                continue;
            }
            break;
        }
        runEpsubFor(req, result, reply);
    } while (false);
    int savedQ = vyqerrno;
    releaseCall(&wire, &auth);
    if (queueFromEnv) {
        if (copied) {
            free(req->queue);
        }
        req->queue = nullptr;
        req->options &= ~static_cast<unsigned>(VYQ_SUB_QUEUE);
    }
    restoreEnvironment();
    vyqerrno = savedQ;
    return result;
}
