// The error-type retry policy around one submission call, and the master
// name cache kept in step with the attempts.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/submit/nameCache.h"
#include "batchlib/submit/submitCall.h"
#include "batchlib/submit/textUtils.h"

namespace {

enum { TYPE_XDR = 1, TYPE_MSG = 2, TYPE_TIMEOUT = 12, TYPE_INTERNAL = 83, TYPE_ALL = 153 };
enum { RETRY_DEFAULT = 5, RETRY_MAX = 50, RETRY_PAUSE = 3 };

struct TypeName {
    const char* name;
    int number;
};
const TypeName kTypes[] = {{"BAD_XDR", TYPE_XDR},
                           {"MSG_SYS", TYPE_MSG},
                           {"INTERNAL", TYPE_INTERNAL},
                           {"TIMEOUT", TYPE_TIMEOUT},
                           {"ALL", TYPE_ALL}};

std::string typeName(int error) {
    for (const TypeName& t : kTypes) {
        if (t.number == error && error != TYPE_ALL) {
            return t.name;
        }
    }
    return error == 0 ? "" : std::to_string(error);
}

// A decimal number of 0 or more, without sign or other characters.
bool decimal(const std::string& word, long* value) {
    if (word.empty() || word.size() > 9) {
        return false;
    }
    for (char c : word) {
        if (!isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    *value = strtol(word.c_str(), nullptr, 10);
    return true;
}

void cacheBracketBefore() {
    const char* cache = vyqParams[VYR_CACHE_MASTER_NAME].paramValue;
    if (cache == nullptr || strcasecmp(cache, "N") != 0) {
        (void)getMasterName();
    }
}

void cacheBracketAfter() {
    const char* cache = vyqParams[VYR_CACHE_MASTER_NAME].paramValue;
    if (cache == nullptr || strcasecmp(cache, "N") != 0) {
        clearCachedMasterName();
    }
}

int64_t (*g_attempt)(jobSubReq*, submitReply*, int) = vyq_submit;

int64_t attempt(jobSubReq* req, submitReply* reply, int copied) {
    cacheBracketBefore();
    int64_t result = g_attempt(req, reply, copied);
    cacheBracketAfter();
    return result;
}

void dropText(char** text) {
    free(*text);
    *text = nullptr;
}

bool differs(const char* a, const char* b) {
    return a == nullptr || b == nullptr || strcmp(a, b) != 0;
}

}  // namespace

void setSubmitAttempt_(int64_t (*submit)(jobSubReq*, submitReply*, int)) {
    g_attempt = submit != nullptr ? submit : vyq_submit;
}

int getRetryTimesAndTypes(const char* value, int* count, char** types) {
    static const char kFn[] = "getRetryTimesAndTypes";
    *count = 0;
    *types = nullptr;
    if (value == nullptr) {
        return 0;
    }
    std::string list;
    std::string display;
    bool all = false;
    bool inTypes = false;
    long n = 0;
    std::vector<std::string> ws = wordsOf_(value, "[] \t");
    for (size_t i = 0; i < ws.size(); ++i) {
        const std::string& w = ws[i];
        if (w == "RETRY_CNT") {
            long given;
            if (i + 1 < ws.size() && decimal(ws[i + 1], &given)) {
                n = given;
                ++i;
            }
            continue;
        }
        if (w == "ERR_TYPE") {
            inTypes = true;
            continue;
        }
        if (!inTypes) {
            continue;
        }
        int number = -1;
        const char* name = nullptr;
        for (const TypeName& t : kTypes) {
            if (w == t.name) {
                number = t.number;
                name = t.name;
            }
        }
        long given;
        if (number < 0 && decimal(w, &given) && given >= 1 && given <= TYPE_ALL) {
            number = static_cast<int>(given);
        }
        if (number < 0) {
            continue;
        }
        all = all || number == TYPE_ALL;
        list += (list.empty() ? "" : " ") + std::to_string(number);
        std::string shown = number == TYPE_ALL ? "ALL"
                            : name != nullptr  ? std::string(name) + ":" + std::to_string(number)
                                               : std::to_string(number);
        display += (display.empty() ? "" : " ") + shown;
    }
    if (list.empty()) {
        vy_syslog(LOG_WARNING, "%s: No valid error type defined in VYQ_VQSUB_ERR_RETRY <%s>.", kFn,
                  value);
        return 0;
    }
    if (all) {
        list = "153";
        vy_syslog(LOG_DEBUG, "%s: Type ALL is enabled", kFn);
    }
    if (n == 0) {
        n = RETRY_DEFAULT;
        vy_syslog(LOG_WARNING,
                  "%s: The format for RETRY_CNT is not valid. The default value (%d) will be "
                  "used instead.",
                  kFn, RETRY_DEFAULT);
    } else if (n > RETRY_MAX) {
        n = RETRY_MAX;
        vy_syslog(LOG_WARNING,
                  "%s: The configured number of retries in VYQ_VQSUB_ERR_RETRY exceeds the "
                  "maximum value. The maximum value (%d) will be used instead.",
                  kFn, RETRY_MAX);
    }
    *types = strdup(list.c_str());
    if (*types == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, "malloc");
        vyqerrno = 55;
        return -1;
    }
    *count = static_cast<int>(n);
    vy_syslog(LOG_DEBUG,
              "%s: VYQ_VQSUB_ERR_RETRY is defined as <%s>, retry times is <%d>, retry type (and "
              "error number) is <%s>.",
              kFn, value, *count, display.c_str());
    return 0;
}

int isRetryErrorType(const char* types, int error) {
    static const char kFn[] = "isRetryErrorType";
    if (types == nullptr || *types == '\0' || error == 0) {
        return 0;
    }
    for (const std::string& w : wordsOf_(types, "[] \t")) {
        if (w == std::to_string(error) || w == "153") {
            vy_syslog(LOG_DEBUG, "%s: Error type <%s> is defined in VYQ_VQSUB_ERR_RETRY.", kFn,
                      typeName(error).c_str());
            return 1;
        }
    }
    vy_syslog(LOG_ERR, "%s: Error type <%s> is not defined in VYQ_VQSUB_ERR_RETRY.", kFn,
              typeName(error).c_str());
    return 0;
}

int64_t vyq_submit_withretry(jobSubReq* req, submitReply* reply, int copied) {
    static const char kFn[] = "vyq_submit_withretry()";
    isUsedBySubmission = 1;
    getMasterAndClusterNameFromCache();
    int64_t result = attempt(req, reply, copied);
    if (result < 0) {
        int failedWith = vyerrno;
        int count = 0;
        char* types = nullptr;
        if (getRetryTimesAndTypes(vyqParams[VYQ_VQSUB_ERR_RETRY].paramValue, &count, &types) != 0) {
            dropText(&subCachedMasterName);
            return -1;
        }
        const char* xdrText = getenv("VYQ_VQSUB_XDR_RETRY");
        long xdrRetry = -1;
        bool xdrSet = xdrText != nullptr && decimal(xdrText, &xdrRetry);
        if (xdrSet && failedWith == TYPE_XDR && !isRetryErrorType(types, TYPE_XDR)) {
            count = xdrRetry < 1 ? RETRY_DEFAULT : static_cast<int>(xdrRetry);
            if (xdrRetry > RETRY_MAX) {
                count = RETRY_MAX;
                vy_syslog(LOG_WARNING,
                          "%s: The configured number of retries in VYQ_VQSUB_XDR_RETRY exceeds "
                          "the maximum value. The maximum value (%d) will be used instead.",
                          kFn, RETRY_MAX);
            }
            vy_syslog(LOG_DEBUG,
                      "%s: VYQ_VQSUB_XDR_RETRY is defined and retry time is changed to <%d>.", kFn,
                      count);
        }
        for (int done = 0; (xdrSet || count > 0) && done < count && result < 0; ++done) {
            failedWith = vyerrno;
            if (!((xdrSet && failedWith == TYPE_XDR) || isRetryErrorType(types, failedWith))) {
                break;
            }
            vy_syslog(LOG_DEBUG,
                      "%s: Encountered the error <%s>. Your request will be submitted again in 3 "
                      "seconds unless it has reached its retry limit. Retries/Total: <%d/%d>.",
                      kFn, typeName(failedWith).c_str(), done, count);
            submitSleep_(RETRY_PAUSE);
            flagFloatClient = 0;
            dropText(&subCachedMasterName);
            dropText(&subCachedClusterName);
            result = attempt(req, reply, copied);
        }
        free(types);
    }
    bool both = subCachedMasterName != nullptr && subCachedClusterName != nullptr;
    if (both && (flagFloatClient || differs(subCachedMasterName, orgMasterName) ||
                 differs(subCachedClusterName, orgClusterName))) {
        updateMasterAndClusterNameForCache();
    }
    dropText(&subCachedMasterName);
    return result;
}
