#include "batchlib/submit/commonParams.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "batchlib/base/numText.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/calls/requirements.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/comm/procLimits.h"
#include "batchlib/submit/extSched.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"

namespace {

const char kBlanks[] = " \t\n";
const char kFn[] = "getCommonParams";

// Longest texts the master takes for these fields.
const size_t kCommandMax = 4094;
const size_t kNotifyCmdMax = 4095;
const size_t kHostNameMax = 62;
const size_t kGroupNameMax = 511;
// Below this many units a size limit is still sent in bytes' thousands.
const int kKbLimitBound = 2097152;

// Replaces the wire text with a copy of the value (the empty text for null).
bool setText(char** field, const char* value) {
    char* copy = strdup(value != nullptr ? value : "");
    if (copy == nullptr) {
        vyqerrno = 55;
        return false;
    }
    free(*field);
    *field = copy;
    return true;
}

// The marked text, or the empty text when the option is not set.
bool setMarked(char** field, bool marked, const char* value) {
    return setText(field, marked ? value : nullptr);
}

// A marked text that must be given and stay within its bound; otherwise the
// standing "bad argument".
bool setBounded(char** field, bool marked, const char* value, size_t max) {
    if (marked && (value == nullptr || strlen(value) > max)) {
        vyqerrno = 35;
        return false;
    }
    return setMarked(field, marked, value);
}

bool copyTextArray(char*** dst, int* dstCount, char* const* src, int count) {
    for (int i = 0; i < *dstCount; ++i) {
        free((*dst)[i]);
    }
    free(*dst);
    *dst = nullptr;
    *dstCount = 0;
    if (count <= 0) {
        return true;
    }
    *dst = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    if (*dst == nullptr) {
        vyqerrno = 55;
        return false;
    }
    *dstCount = count;
    for (int i = 0; i < count; ++i) {
        (*dst)[i] = strdup(src[i] != nullptr ? src[i] : "");
        if ((*dst)[i] == nullptr) {
            vyqerrno = 55;
            return false;
        }
    }
    return true;
}

// A host name the master can hold, or a condensed list ("host[1-20]") that
// it expands itself and may be of any length.
bool isAcceptableHostEntry(const char* name) {
    if (name == nullptr) {
        return false;
    }
    if (strchr(name, '[') != nullptr && strchr(name, ']') != nullptr) {
        return true;
    }
    return strlen(name) <= kHostNameMax;
}

bool isSizeLimit(int index) {
    return index == VYQ_SUB_RLIMIT_FSIZE || index == VYQ_SUB_RLIMIT_DATA ||
           index == VYQ_SUB_RLIMIT_STACK || index == VYQ_SUB_RLIMIT_CORE ||
           index == VYQ_SUB_RLIMIT_RSS || index == VYQ_SUB_RLIMIT_SWAP;
}

bool takeShellLimits(jobSubReq* req) {
    if (req->options3 & VYQ_SUB3_USER_SHELL_LIMITS) {
        if (getShellLimits(req->rLimits) < 0) {
            vyqerrno = 54;
            return false;
        }
    } else if (req->delOptions3 & VYQ_SUB3_USER_SHELL_LIMITS) {
        for (int i = 0; i < VYQ_SUB_RLIMITS; ++i) {
            if (i != VYQ_SUB_RLIMIT_RUN && req->rLimits[i] == -1) {
                req->rLimits[i] = -2;
            }
        }
    }
    return true;
}

// Without a configured unit the six size limits travel in KB while every one
// of them fits; one that does not sends all six as they are, marked.
void setWireLimits(const jobSubReq* req, submitReq* wire) {
    bool inKb = unifiedUnit <= 0;
    for (int i = 0; inKb && i < VYQ_SUB_RLIMITS; ++i) {
        if (isSizeLimit(i) && req->rLimits[i] >= kKbLimitBound) {
            inKb = false;
        }
    }
    if (unifiedUnit <= 0 && !inKb) {
        wire->options |= VYQ_SUB_RLIMITS_AS_GIVEN;
    }
    for (int i = 0; i < VYQ_SUB_RLIMITS; ++i) {
        int value = req->rLimits[i];
        if (inKb && isSizeLimit(i) && value > 0) {
            value *= 1024;
        }
        bool zeroCounts =
            i == VYQ_SUB_RLIMIT_CPU || i == VYQ_SUB_RLIMIT_CORE || i == VYQ_SUB_RLIMIT_RUN;
        wire->rLimits[i] = (zeroCounts ? value >= 0 : value > 0) ? value : -1;
    }
}

bool setGroups(const jobSubReq* req, submitReq* wire) {
    if (req->options & VYQ_SUB_USER_GROUP) {
        if (req->userGroup == nullptr) {
            vyqerrno = 35;
            return false;
        }
        if (strlen(req->userGroup) > kGroupNameMax) {
            vyqerrno = 35;
            errno = ENAMETOOLONG;
            return false;
        }
    }
    if (!setMarked(&wire->userGroup, req->options & VYQ_SUB_USER_GROUP, req->userGroup)) {
        return false;
    }
    bool marked = req->options2 & VYQ_SUB2_JOB_GROUP;
    if (marked && (req->jobGroup == nullptr || strlen(req->jobGroup) > kGroupNameMax ||
                   !isValidJobGroupName(req->jobGroup))) {
        vyqerrno = 129;
        return false;
    }
    return setMarked(&wire->jobGroup, marked, req->jobGroup);
}

bool setExtsched(const jobSubReq* req, submitReq* wire) {
    bool marked = req->options2 & VYQ_SUB2_EXTSCHED;
    if (!setMarked(&wire->extsched, marked, req->extsched)) {
        return false;
    }
    // The check takes enclosing quotes off the wire's copy, not the caller's.
    if (marked && !extSyntaxChk(wire->extsched)) {
        fprintf(stderr, "%s\n", extSyntaxErrMsg());
        vyqerrno = 225;
        return false;
    }
    return true;
}

bool setLateCommands(const jobSubReq* req, submitReq* wire) {
    if (!setBounded(&wire->postExecCmd, req->options3 & VYQ_SUB3_POST_EXEC, req->postExecCmd,
                    kCommandMax)) {
        return false;
    }
    wire->runtimeEstimation = -1;
    if (req->options3 & VYQ_SUB3_RUNTIME_ESTIMATION) {
        if (req->runtimeEstimation < 0) {
            vyqerrno = 35;
            return false;
        }
        wire->runtimeEstimation = req->runtimeEstimation;
    }
    bool notify = req->options3 & VYQ_SUB3_RESIZE_NOTIFY_CMD;
    if (notify && req->notifyCmd == nullptr) {
        vyqerrno = 35;
        return false;
    }
    if (notify && strlen(req->notifyCmd) > kNotifyCmdMax) {
        vyqerrno = 356;
        return false;
    }
    bool described = req->options3 & VYQ_SUB_JOB_DESCRIPTION;
    if (described && req->jobDescription == nullptr) {
        vyqerrno = 35;
        return false;
    }
    if (described && strlen(req->jobDescription) > kCommandMax) {
        vyqerrno = 410;
        return false;
    }
    if (!setMarked(&wire->notifyCmd, notify, req->notifyCmd) ||
        !setMarked(&wire->jobDescription, described, req->jobDescription)) {
        return false;
    }
    // A description is one line in the master's records.
    char* out = wire->jobDescription;
    for (const char* in = wire->jobDescription; *in != '\0'; ++in) {
        if (*in != '\n') {
            *out++ = *in;
        }
    }
    *out = '\0';
    return true;
}

bool setNetwork(const jobSubReq* req, submitReq* wire) {
    freeNetworkReq(&wire->network);
    wire->network.options = 0;
    wire->network.nInstance = -1;
    wire->network.nProtocol = 0;
    wire->network.protocols = nullptr;
    if ((req->options4 & VYQ_SUB4_NETWORK) == 0) {
        return true;
    }
    int code = parseNetworkReq(req->network != nullptr ? req->network : "", &wire->network);
    if (code != 0) {
        vyqerrno = code;
        return false;
    }
    if (req->options & VYQ_SUB_CHKPNT_DIR) {
        vyqerrno = 600;
        return false;
    }
    return true;
}

int commonParams(jobSubReq* req, submitReq* wire, submitReply* reply) {
    wire->options = req->options;
    wire->options2 = static_cast<int>(req->options2);
    wire->options3 = static_cast<int>(req->options3);
    wire->options4 = static_cast<int>(req->options4);
    if (!setMarked(&wire->dependCond, req->options & VYQ_SUB_DEPEND_COND, req->dependCond) ||
        !setMarked(&wire->timeEvent, req->options & VYQ_SUB_TIME_EVENT, req->timeEvent) ||
        !setBounded(&wire->preExecCmd, req->options & VYQ_SUB_PRE_EXEC, req->preExecCmd,
                    kCommandMax)) {
        return -1;
    }
    if ((req->options & VYQ_SUB_QUEUE) && req->queue == nullptr) {
        vyqerrno = 18;
        return -1;
    }
    if (!setMarked(&wire->queue, req->options & VYQ_SUB_QUEUE, req->queue)) {
        return -1;
    }
    bool hosts = req->options & VYQ_SUB_HOSTS;
    for (int i = 0; hosts && i < req->numAskedHosts; ++i) {
        if (req->askedHosts == nullptr || !isAcceptableHostEntry(req->askedHosts[i])) {
            vyqerrno = 23;
            reply->number = i;
            return -1;
        }
    }
    bool clusters = req->options4 & VYQ_PYD_SUB_CLUSTERS;
    if (!copyTextArray(&wire->askedHosts, &wire->numAskedHosts, req->askedHosts,
                       hosts ? req->numAskedHosts : 0) ||
        !copyTextArray(&wire->clusters, &wire->numClusters, req->askedClusters,
                       clusters ? req->numAskedClusters : 0) ||
        !setBounded(&wire->hostSpec, req->options & VYQ_SUB_HOST_SPEC, req->hostSpec,
                    kHostNameMax)) {
        return -1;
    }
    wire->beginTime = req->beginTime;
    wire->termTime = req->termTime;
    if (!takeShellLimits(req)) {
        return -1;
    }
    setWireLimits(req, wire);
    if (req->beginTime > 0 && req->termTime > 0 && req->termTime < req->beginTime) {
        vyqerrno = 37;
        return -1;
    }
    if (!setGroups(req, wire) || !setMarked(&wire->sla, req->options2 & VYQ_SUB2_SLA, req->sla) ||
        !setMarked(&wire->app, req->options3 & VYQ_SUB3_APP, req->app) ||
        !setMarked(&wire->licenseProject, req->options2 & VYQ_SUB2_LICENSE_PROJECT,
                   req->licenseProject) ||
        !setMarked(&wire->exceptList, req->options & VYQ_SUB_EXCEPTION, req->exceptList) ||
        !setMarked(&wire->warningAction, req->options2 & VYQ_SUB_JOB_WARNING_ACTION,
                   req->warningAction) ||
        !setMarked(&wire->rsvId, req->options2 & VYQ_SUB2_USE_RSV, req->rsvId)) {
        return -1;
    }
    wire->userPriority = (req->options2 & VYQ_SUB2_JOB_PRIORITY) ? req->userPriority : -1;
    wire->warningTimePeriod =
        (req->options2 & VYQ_SUB_JOB_ACTION_WARNING_TIME) ? req->warningTimePeriod : -1;
    wire->submitTime = time(nullptr);
    if (!setExtsched(req, wire)) {
        return -1;
    }
    // The job information script is attached later; an empty block for now.
    free(wire->opaque);
    wire->opaque = nullptr;
    wire->opaqueLen = 0;
    if (!setText(&wire->apsString, nullptr) || !setLateCommands(req, wire)) {
        return -1;
    }
    freeValuePairs(&wire->submitExt);
    wire->submitExt = copyValuePairs(req->submitExt);
    if ((req->submitExt != nullptr && wire->submitExt == nullptr) ||
        !setText(&wire->reservedText2, req->flow_id) ||
        !setMarked(&wire->outDir, req->options4 & VYQ_SUB4_OUTDIR, req->outdir) ||
        !setMarked(&wire->vmTemplate, req->options4 & VYQ_SUB4_MG_TEMPLATE, req->mgTmpls) ||
        !setMarked(&wire->vmPreemptAction, req->options4 & VYQ_SUB4_MG_PREEMPTACTION_VM,
                   req->mgVmActions)) {
        if (vyqerrno != 35) {
            vyqerrno = 55;
        }
        return -1;
    }
    // No forwarded ticket travels from here.
    free(wire->opaque2);
    wire->opaque2 = nullptr;
    wire->opaqueLen2 = 0;
    if (!setNetwork(req, wire) || !setText(&wire->dataUserGroup, nullptr)) {
        return -1;
    }
    // The job file, the submission side's working directory and the
    // scheduling host type are filled by the later steps; until then they
    // travel as empty texts.
    char** later[] = {&wire->reservedBuf, &wire->cwd2, &wire->reservedText1};
    for (char** one : later) {
        if (*one == nullptr && !setText(one, nullptr)) {
            return -1;
        }
    }
    if ((req->options4 & VYQ_SUB4_ORPHAN_TERM_NO_WAIT) &&
        (req->options & VYQ_SUB_DEPEND_COND) == 0 && (req->options & VYQ_SUB_MODIFY) == 0) {
        vyqerrno = 725;
        return -1;
    }
    return 0;
}

}  // namespace

int checkSuccessExitValues(const char* text) {
    std::string words = text != nullptr ? text : "";
    bool seen[256] = {};
    bool any = false;
    char* save = nullptr;
    for (char* word = strtok_r(&words[0], kBlanks, &save); word != nullptr;
         word = strtok_r(nullptr, kBlanks, &save)) {
        long value = isIntStr_(word) ? strtol(word, nullptr, 10) : -1;
        if (value < 0 || value > 255) {
            fprintf(stderr, "%s: ", word);
            vyqerrno = 296;
            return -1;
        }
        if (seen[value]) {
            vyqerrno = 297;
            return -1;
        }
        seen[value] = true;
        any = true;
    }
    if (!any) {
        fprintf(stderr, "%s: ", text != nullptr ? text : "");
        vyqerrno = 298;
        return -1;
    }
    return 0;
}

int limitToKB(rlim_t value, int unit) {
    if (value == RLIM_INFINITY) {
        return -1;
    }
    // 1024 to the seventh power is past 64 bits: the division is done in 128.
    unsigned __int128 divisor = 1024;
    for (int power = 2; power <= unit; ++power) {
        divisor *= 1024;
    }
    unsigned __int128 quotient = (static_cast<unsigned __int128>(value) + divisor - 1) / divisor;
    return quotient > INT_MAX ? -1 : static_cast<int>(quotient);
}

int getShellLimits(int limits[12]) {
    struct vyrLimit process[VY_RLIMIT_COUNT];
    if (getProcessRLimits(process) < 0) {
        return -1;
    }
    for (int i = 0; i < VYQ_SUB_RLIMITS; ++i) {
        if (limits[i] != -1 || i == VYQ_SUB_RLIMIT_RUN) {
            continue;
        }
        struct rlimit64 value;
        rlimitDecode64_(&process[i], &value, i);
        rlim_t soft = static_cast<rlim_t>(value.rlim_cur);
        if (i == VYQ_SUB_RLIMIT_FSIZE) {
            limits[i] = limitToKB(soft, 1);
        } else if (isSizeLimit(i)) {
            limits[i] = limitToKB(soft, unifiedUnit);
        } else if (soft != RLIM_INFINITY && soft <= static_cast<rlim_t>(INT_MAX)) {
            limits[i] = static_cast<int>(soft);
        }
    }
    return 0;
}

int getCommonParams(struct jobSubReq* req, struct submitReq* wire, struct submitReply* reply) {
    vy_syslog(LOG_DEBUG, "%s: Entering this routine...", kFn);
    if (req == nullptr || wire == nullptr || reply == nullptr) {
        vyqerrno = 35;
        return -1;
    }
    if (commonParams(req, wire, reply) < 0) {
        return -1;
    }
    vy_syslog(LOG_DEBUG, "%s: Okay", kFn);
    return 0;
}
