#include "batchlib/submit/submitError.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/exitValues.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/submitReply.h"

namespace {

// The limit names by the answer's bad index; 6 to 8 name no limit.
const char* const kLimitNames[12] = {
    "CPULIMIT", "FILELIMIT", "DATALIMIT", "STACKLIMIT", "CORELIMIT",    "MEMLIMIT",
    "",         "",          "",          "RUNLIMIT",   "PROCESSLIMIT", "THREADLIMIT"};

bool given(const char* text) {
    return text != nullptr && *text != '\0';
}

void withItem(const char* item) {
    vyq_perrorNoNewline(given(item) ? item : nullptr);
}

// The name at the index among every candidate host entry expanded in turn;
// empty when the index lies beyond them or an entry does not expand.
std::string expandedCandidate(const jobSubReq* req, int index) {
    if (index < 0 || req->askedHosts == nullptr) {
        return std::string();
    }
    int saved = vyqerrno;
    std::vector<std::string> names;
    for (int i = 0; i < req->numAskedHosts && static_cast<int>(names.size()) <= index; ++i) {
        if (req->askedHosts[i] == nullptr) {
            continue;
        }
        int count = 0;
        int err = 0;
        char** list = parseCondensedHostList2(req->askedHosts[i], &count, _vyq_maxAskedHosts, &err);
        if (list == nullptr) {
            break;
        }
        for (int k = 0; k < count; ++k) {
            names.emplace_back(list[k] != nullptr ? list[k] : "");
            free(list[k]);
        }
        free(list);
    }
    vyqerrno = saved;
    return index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)]
                                                  : std::string();
}

}  // namespace

void printSubmitError(const jobSubReq* req, const submitVqmReply* answer) {
    static const submitVqmReply kNone{0, nullptr, 0, nullptr};
    if (answer == nullptr) {
        answer = &kNone;
    }
    const char* badName = answer->jobName;
    const int index = answer->replyIndex;
    const bool hostFile = (req->options4 & VYQ_SUB4_HOST_FILE) != 0;
    switch (vyqerrno) {
        case 1:
        case 126:
        case 136:
            withItem(answer->jobId != 0 ? req->command : given(badName) ? badName : req->jobName);
            return;
        case 6:
            withItem(req->dependCond);
            return;
        case 7:
        case 18:
        case 20:
        case 22:
        case 399:
        case 400:
        case 598:
            withItem((req->options & VYQ_SUB_QUEUE) && given(req->queue) ? req->queue
                                                                         : answer->queue);
            return;
        case 23:
        case 29:
            if (hostFile) {
                withItem(badName);
            } else {
                withItem(expandedCandidate(req, index).c_str());
            }
            return;
        case 24:
        case 202:
            // Without a user host file the command says nothing of it here.
            if (hostFile) {
                withItem(badName);
            }
            return;
        case 39:
        case 256:
            withItem(index >= 0 && index < 12 ? kLimitNames[index] : nullptr);
            return;
        case 75:
        case 121:
        case 122:
        case 123:
        case 229:
        case 746:
        case 764:
            withItem(badName);
            return;
        case 77:
            withItem(req->timeEvent);
            return;
        case 95:
            if (req->resReq != nullptr && strlen(req->resReq) >= 512) {
                fprintf(stderr, "Resource requirement string is over maximum length(%d)", 511);
            } else {
                withItem(nullptr);
            }
            return;
        case 115:
            withItem(req->hostSpec);
            return;
        case 200:
            withItem(req->rsvId);
            return;
        case 252:
            withItem(req->app);
            return;
        case 267:
        case 268:
        case 269:
            withItem(badName);
            return;
        case 328:
        case 329:
            if (given(badName)) {
                fprintf(stderr, "%s", badName);
            } else {
                withItem(nullptr);
            }
            return;
        case 384:
            if (given(badName)) {
                fprintf(stderr, "%s", badName);
            }
            return;
        case 654:
            if (index > 0) {
                fprintf(stderr, "%s at line %d", vyq_sysmsg(), index);
            } else {
                withItem(nullptr);
            }
            return;
        default:
            if (vyqerrno >= 341 && vyqerrno <= 349) {
                bool inside =
                    req->askedHosts != nullptr && index >= 0 && index < req->numAskedHosts;
                withItem(inside ? req->askedHosts[index] : nullptr);
                return;
            }
            withItem(nullptr);
            return;
    }
}
