// JOB_CONTROLS and TERMINATE_WHEN of a queue, and the time and signal-name
// converters the submission options share.
#include "batchlib/conf/sigActions.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/sigNames.h"

namespace {

const char* skipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    return p;
}

// An unsigned decimal of the whole text within [low, high]; -1 otherwise.
long long decimalIn(const std::string& text, long long low, long long high) {
    if (text.empty() || text.size() > 12) {
        return -1;
    }
    long long value = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value < low || value > high ? -1 : value;
}

int lineOf(const int* lineNum) {
    return lineNum != nullptr ? *lineNum : 0;
}

}  // namespace

int batchSignalNumber(const char* name) {
    return sigNameToCode(name);
}

int parseSigActCmd(queueInfoEnt* queue, const char* value, const char* fileName, int* lineNum,
                   const char* section) {
    static const char fn[] = "parseSigActCmd";
    if (queue == nullptr || value == nullptr) {
        return 0;
    }
    const char* sect = section != nullptr ? section : "";
    const char* p = value;
    for (;;) {
        p = skipBlanks(p);
        if (*p == '\0') {
            return 0;
        }
        size_t keyLen = strcspn(p, " \t,[]");
        if (keyLen == 0) {
            if (fileName != nullptr) {
                vy_syslog(LOG_ERR,
                          "%s:File %s %s at line %d: SUSPEND, RESUME or TERMINATE is missing", fn,
                          fileName, sect, lineOf(lineNum));
            }
            vyqerrno = 98;
            return -1;
        }
        std::string key(p, keyLen);
        char** slot = nullptr;
        if (key == "SUSPEND") {
            slot = &queue->suspendActCmd;
        } else if (key == "RESUME") {
            slot = &queue->resumeActCmd;
        } else if (key == "TERMINATE") {
            slot = &queue->terminateActCmd;
        } else {
            if (fileName != nullptr) {
                vy_syslog(LOG_ERR, "%s:File %s %s at line %d: wrong KEYWORD", fn, fileName, sect,
                          lineOf(lineNum));
            }
            vyqerrno = 98;
            return -2;
        }
        p = skipBlanks(p + keyLen);
        if (*p != '[') {
            if (fileName != nullptr) {
                vy_syslog(LOG_ERR, "%s:File %s %s at line %d: '[' is missing", fn, fileName, sect,
                          lineOf(lineNum));
            }
            vyqerrno = 98;
            return -3;
        }
        p = skipBlanks(p + 1);
        const char* close = strchr(p, ']');
        if (close == nullptr) {
            if (fileName != nullptr) {
                vy_syslog(LOG_ERR, "%s:File %s %s at line %d: ']' is missing", fn, fileName, sect,
                          lineOf(lineNum));
            }
            vyqerrno = 98;
            return -5;
        }
        std::string action(p, static_cast<size_t>(close - p));
        p = close + 1;
        if (action.size() > VYQ_MAX_ACTION_LEN) {
            // Dropped alone: an action cut short would run another command.
            if (fileName != nullptr) {
                vy_syslog(
                    LOG_ERR,
                    "%s: File %s in section Queue ending at line %d:JOB_CONTROLS of the queue "
                    "<%s> is too long;the number of characters must be less than or equal "
                    "to %d; ignoring",
                    fn, fileName, lineOf(lineNum), queue->queue ? queue->queue : "",
                    VYQ_MAX_ACTION_LEN);
            }
            vyqerrno = 98;
            continue;
        }
        if (action == "CHKPNT") {
            if (slot == &queue->resumeActCmd) {
                if (fileName != nullptr) {
                    vy_syslog(LOG_ERR, "%s: File %s %s at line %d: 'CHKPNT' is not valid in RESUME",
                              fn, fileName, sect, lineOf(lineNum));
                }
                return -7;
            }
            action = "SIG_CHKPNT";
        }
        char* copy = strdup(action.c_str());
        if (copy == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "strdup");
            vyqerrno = 55;
            return -1;
        }
        free(*slot);
        *slot = copy;
    }
}

int parseTerminateWhen(queueInfoEnt* queue, const char* value, const char* fileName, int* lineNum,
                       const char* section) {
    if (queue == nullptr || value == nullptr) {
        return 0;
    }
    static const struct {
        const char* word;
        int code;
    } reasons[] = {{"USER", SIG_SUSP_USER},
                   {"LOAD", SIG_SUSP_LOAD},
                   {"WINDOW", SIG_SUSP_WINDOW},
                   {"PREEMPT", SIG_SUSP_PREEMPT}};
    const char* p = value;
    for (;;) {
        p = skipBlanks(p);
        if (*p == '\0') {
            return 0;
        }
        size_t len = strcspn(p, " \t");
        std::string word(p, len);
        p += len;
        int code = 0;
        for (const auto& reason : reasons) {
            if (word == reason.word) {
                code = reason.code;
            }
        }
        if (code == 0) {
            if (fileName != nullptr) {
                vy_syslog(LOG_ERR, "%s:File %s %s at line %d: LOAD, WINDOW or PREEMPT is missing",
                          "parseTerminateWhen", fileName, section != nullptr ? section : "",
                          lineOf(lineNum));
            }
            vyqerrno = 98;
            return -1;
        }
        queue->sigMap[-code] = -10;
    }
}

char* mapChkpntSignalName(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    return strdup(strcmp(text, "CHKPNT") == 0 ? "SIG_CHKPNT" : text);
}

int parseTimeToSeconds(const char* text) {
    if (text == nullptr || !isdigit(static_cast<unsigned char>(text[0]))) {
        return -1;
    }
    const char* colon = strchr(text, ':');
    if (colon == nullptr) {
        long long minutes = decimalIn(text, 1, 35791393);
        return minutes < 0 ? -1 : static_cast<int>(minutes * 60);
    }
    long long hours = decimalIn(std::string(text, colon), 1, 596522);
    if (hours < 0) {
        return -1;
    }
    long long minutes = decimalIn(colon + 1, 0, LLONG_MAX);
    if (minutes < 0 || minutes >= (2147483647LL - hours * 3600) / 60) {
        return -1;
    }
    return static_cast<int>(hours * 3600 + minutes * 60);
}
