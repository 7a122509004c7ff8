#include "batchlib/submit/esubAnswers.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <new>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/calls/requirements.h"
#include "batchlib/calls/settings.h"
#include "batchlib/conf/queueValues.h"
#include "batchlib/submit/esubParams.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/valuePairs.h"

namespace {

const char kFn[] = "esubModifyJobOption";
const char kXfFn[] = "processXFRequest";
const char kModifyLabel[] = "$VYQ_SUB_MODIFY_FILE";
const char kSwitchLabel[] = "$VYQ_SWITCH_MODIFY_FILE";
const char kOtherFiles[] = "VYQ_SUB_OTHER_FILES";
const char kNameDelimiters[] = " \t=!@#$%^&*()";
const char kBlankChars[] = " \t\n\v\f\r";
// The longest quoted answer: the text between the quotes of 4127 characters.
const size_t kQuotedMax = 4127;
// More transfer entries than any job carries are a mistake, not a request.
const long kTransferMax = 65535;
const int kPercentShift = 24;

const char kScriptTail[] =
    "\n_USER_SCRIPT_\n) > $VYQ_CHKFILENAME.shell\nchmod u+x $VYQ_CHKFILENAME.shell\n"
    "$VYQ_JOBFILENAME.shell\nsaveExit=$?\n/bin/rm -f $VYQ_JOBFILENAME.shell\n(exit $saveExit)\n";

thread_local std::string t_quoted;
thread_local std::string t_script;

bool isBlankChar(char c) {
    return c != '\0' && strchr(kBlankChars, c) != nullptr;
}

const char* skipBlanks(const char* text) {
    while (isBlankChar(*text)) {
        ++text;
    }
    return text;
}

bool isBlankValue(const char* value) {
    return *skipBlanks(value) == '\0';
}

bool valueEquals(const char* value, const char* word) {
    const char* p = skipBlanks(value);
    size_t length = strlen(word);
    return strncmp(p, word, length) == 0 && isBlankValue(p + length);
}

bool isReset(const char* value) {
    return valueEquals(value, "SUB_RESET");
}

// "0" or digits not starting with 0, within an int; blanks around allowed.
bool isPlainInteger(const char* value, long long* number = nullptr) {
    const char* p = skipBlanks(value);
    const char* start = p;
    if (*p == '0') {
        ++p;
    } else {
        while (isdigit(static_cast<unsigned char>(*p))) {
            ++p;
        }
    }
    if (p == start || !isBlankValue(p) || p - start > 10) {
        return false;
    }
    long long parsed = strtoll(start, nullptr, 10);
    if (parsed > INT_MAX) {
        return false;
    }
    if (number != nullptr) {
        *number = parsed;
    }
    return true;
}

// The text between a pair of double quotes with only blanks around.
const char* quotedValue(const char* value) {
    const char* p = skipBlanks(value);
    if (*p != '"') {
        return nullptr;
    }
    const char* close = strchr(p + 1, '"');
    if (close == nullptr || !isBlankValue(close + 1) ||
        static_cast<size_t>(close - p - 1) > kQuotedMax) {
        return nullptr;
    }
    t_quoted.assign(p + 1, close);
    return t_quoted.c_str();
}

// From the first double quote to the last one, inner quotes kept.
const char* quotedBody(const char* value) {
    const char* p = skipBlanks(value);
    if (*p != '"' || p[1] == '\0') {
        return nullptr;
    }
    std::string rest = p;
    size_t end = rest.find_last_not_of(kBlankChars);
    if (end == 0 || rest[end] != '"') {
        return nullptr;
    }
    t_quoted = rest.substr(1, end - 1);
    return t_quoted.c_str();
}

char* copyOf(const char* text) {
    return strdup(text != nullptr ? text : "");
}

template <typename T>
T& fieldOf(jobSubReq* req, long offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(req) + offset);
}

class AnswerReader {
  public:
    AnswerReader(jobSubReq* req, int mode) : m_req(req), m_mode(mode) {}

    void apply(const char* name, const char* value) {
        if (strncmp(name, kOtherFiles, sizeof kOtherFiles - 1) == 0) {
            processXFRequest(name, value, m_req);
            return;
        }
        if (strncmp(name, "VYQ_SUB_EXTSCHED_PARAM", 22) == 0) {
            extsched(name, value);
            return;
        }
        if ((m_mode == 2 && strncmp(name, "VYQ_SUB_QUEUE", 13) == 0) ||
            (m_mode != 2 && strncmp(name, "VYQ_SWITCH_QUEUE", 16) == 0)) {
            badName(name);
            return;
        }
        const esubParam* row = findEsubParam(name);
        if (row != nullptr) {
            byKind(*row, value);
        }
        if (m_req->options3 & VYQ_SUB3_RUNTIME_ESTIMATION) {
            m_req->options2 |= VYQ_SUB2_MOD_RUNNING;
        }
        if (row == nullptr) {
            badName(name);
        }
    }

  private:
    const char* label() const { return m_mode == 2 ? kSwitchLabel : kModifyLabel; }
    void badName(const char* name) const {
        vy_syslog(LOG_WARNING,
                  "%s: Bad parameter variable name(%s) read from %s, the setting will be ignored.",
                  kFn, name, label());
    }
    void badValue(const char* name, const char* value, const char* fileLabel = kModifyLabel) const {
        vy_syslog(LOG_WARNING,
                  "%s: Bad value(%s) read from %s for parameter %s, the setting will be ignored.",
                  kFn, value, fileLabel, name);
    }
    void badInteger(const char* name, const char* value) const {
        vy_syslog(LOG_WARNING,
                  "%s: Bad value(%s) read from $VYQ_SUB_MODIFY_FILE for parameter %s, the "
                  "setting will be ignored. The value of this parameter can only be SUB_RESET or "
                  "an integer.",
                  kFn, value, name);
    }
    void badFlag(const char* name, const char* value) const {
        vy_syslog(LOG_WARNING,
                  "%s: Bad value(%s) read from $VYQ_SUB_MODIFY_FILE for parameter %s, the "
                  "setting will be ignored. The value of this parameter can only be SUB_RESET or "
                  "'Y'.",
                  kFn, value, name);
    }
    void badYesNo(const char* name, const char* value) const {
        vy_syslog(LOG_WARNING,
                  "%s: Bad value(%s) read from $VYQ_SUB_MODIFY_FILE for parameter %s, the "
                  "setting will be ignored. The value of this parameter can only be SUB_RESET, "
                  "'Y' or 'N'.",
                  kFn, value, name);
    }
    void empty(const char* name) const {
        vy_syslog(LOG_WARNING,
                  "%s: The value of parameter %s is empty, the setting will be ignored.", kFn,
                  name);
    }

    void set(int word, unsigned int bit) {
        *jobSubReqOptionWord(m_req, word) |= bit;
        *jobSubReqResetWord(m_req, word) &= ~bit;
    }
    void reset(int word, unsigned int bit) {
        *jobSubReqOptionWord(m_req, word) &= ~bit;
        *jobSubReqResetWord(m_req, word) |= bit;
    }
    // A replaced text of a private copy is the library's to free.
    void replaceText(char** field, const char* text) {
        char* copy = copyOf(text);
        if (copy == nullptr) {
            return;
        }
        if (m_mode == 1) {
            free(*field);
        }
        *field = copy;
    }

    void extsched(const char* name, const char* value) {
        const char* text = value;
        if (*skipBlanks(value) == '"') {
            text = quotedValue(value);
            if (text == nullptr) {
                badValue(name, value);
                return;
            }
        }
        replaceText(&m_req->extsched, text);
        m_req->options2 |= VYQ_SUB2_EXTSCHED;
    }

    void byKind(const esubParam& row, const char* value) {
        switch (row.kind) {
            case 1:
            case 5:
            case 12:
                integerField(row, value, row.kind == 1 ? 1 : row.kind == 5 ? 2 : 3);
                return;
            case 3:
            case 14:
                plainNumber(row, value);
                return;
            case 4:
            case 7:
            case 13:
            case 16:
                flag(row, value, row.kind == 4 ? 1 : row.kind == 7 ? 2 : row.kind == 13 ? 3 : 4);
                return;
            case 2:
            case 6:
            case 10:
                text(row, value, row.kind == 2 ? 1 : row.kind == 6 ? 2 : 3);
                return;
            case 8:
                limit(row, value);
                return;
            case 9:
                hosts(row, value);
                return;
            case 11:
                rerunnable(row, value);
                return;
            case 17:
                extension(row, value);
                return;
            case 18:
                fourthText(row, value);
                return;
            case 19:
            case 20:
            case 21:
                fifthWord(row, value);
                return;
            default:
                return;
        }
    }

    void integerField(const esubParam& row, const char* value, int word) {
        long long number = 0;
        if (isReset(value)) {
            reset(word, row.bit);
            return;
        }
        if (!isPlainInteger(value, &number)) {
            badInteger(row.name, value);
            return;
        }
        if (row.kind == 1) {
            fieldOf<long>(m_req, row.field) = static_cast<long>(number);
        } else {
            fieldOf<int>(m_req, row.field) = static_cast<int>(number);
        }
        set(word, row.bit);
        if (row.bit == VYQ_SUB3_RUNTIME_ESTIMATION_PERC) {
            checkPercentage(static_cast<int>(number));
        }
    }

    void checkPercentage(int percent) {
        if (percent >= 1 && percent <= 100) {
            m_req->runtimeEstimation = percent << kPercentShift;
            return;
        }
        vy_syslog(LOG_WARNING,
                  "%s: Value(%d) read from $VYQ_SUB_MODIFY_FILE for parameter %s must be greater "
                  "than 0 and less than or equal to 100. The setting will be ignored.",
                  kFn, percent, "VYQ_SUB3_RUNTIME_ESTIMATION_PERC");
        m_req->options3 &= ~VYQ_SUB3_RUNTIME_ESTIMATION_PERC;
        m_req->runtimeEstimation = -1;
    }

    void plainNumber(const esubParam& row, const char* value) {
        long long number = 0;
        bool resetting = isReset(value);
        if (!resetting && !isPlainInteger(value, &number)) {
            badInteger(row.name, value);
            return;
        }
        if (row.kind == 3) {
            fieldOf<int>(m_req, row.field) =
                resetting ? static_cast<int>(row.bit) : static_cast<int>(number);
        } else {
            fieldOf<time_t>(m_req, row.field) =
                resetting ? static_cast<time_t>(row.bit) : static_cast<time_t>(number);
        }
    }

    void flag(const esubParam& row, const char* value, int word) {
        if (valueEquals(value, "Y")) {
            set(word, row.bit);
        } else if (isReset(value)) {
            reset(word, row.bit);
        } else {
            badFlag(row.name, value);
        }
    }

    void rerunnable(const esubParam& row, const char* value) {
        if (valueEquals(value, "Y")) {
            set(1, row.bit);
            m_req->options3 &= ~VYQ_SUB3_NOT_RERUNNABLE;
        } else if (valueEquals(value, "N")) {
            m_req->options3 |= VYQ_SUB3_NOT_RERUNNABLE;
            m_req->options &= ~row.bit;
        } else if (isReset(value)) {
            m_req->options3 &= ~VYQ_SUB3_NOT_RERUNNABLE;
            reset(1, row.bit);
        } else {
            badYesNo(row.name, value);
        }
    }

    void text(const esubParam& row, const char* value, int word) {
        bool command = strcmp(row.name, "VYQ_SUB_COMMAND_LINE") == 0;
        if (command && (m_req->options & VYQ_SUB_RESTART)) {
            return;
        }
        if (isBlankValue(value)) {
            empty(row.name);
            return;
        }
        if (isReset(value)) {
            reset(word, row.bit);
            return;
        }
        bool body = command || strcmp(row.name, "VYQ_SUB_RES_REQ") == 0;
        const char* text = body ? quotedBody(value) : quotedValue(value);
        if (text == nullptr) {
            badValue(row.name, value, row.kind == 2 ? label() : kModifyLabel);
            return;
        }
        if (command) {
            std::string script = wrapScriptCommand(text);
            replaceText(&m_req->command, script.c_str());
            if (m_req->options & VYQ_SUB_MODIFY) {
                replaceText(&m_req->newCommand, script.c_str());
                set(2, VYQ_SUB2_NEW_COMMAND);
            }
        } else if (strcmp(row.name, "VYQ_SUB_RES_REQ") == 0) {
            char* copy = copyOf(text);
            if (copy == nullptr) {
                return;
            }
            free(m_req->resReq);
            m_req->resReq = copy;
            convertCusValInResreq(&m_req->resReq);
        } else {
            replaceText(&fieldOf<char*>(m_req, row.field), text);
        }
        if (row.bit != 0) {
            set(word, row.bit);
        }
        if (row.kind == 6 && row.bit == VYQ_SUB2_JOB_GROUP) {
            m_req->options3 &= ~VYQ_SUB3_DEFAULT_JOB_GROUP;
        }
    }

    void limit(const esubParam& row, const char* value) {
        int index = static_cast<int>(row.field);
        long long number = 0;
        int stored = -1;
        if (isReset(value)) {
            stored = -2;
        } else if (isPlainInteger(value, &number)) {
            stored = static_cast<int>(number);
        } else {
            std::string trimmed = skipBlanks(value);
            trimmed.erase(trimmed.find_last_not_of(kBlankChars) + 1);
            if (index == VYQ_SUB_RLIMIT_FSIZE) {
                stored = limitToUnits_(trimmed.c_str(), 1);
            } else if (index == VYQ_SUB_RLIMIT_RSS || index == VYQ_SUB_RLIMIT_DATA ||
                       index == VYQ_SUB_RLIMIT_STACK || index == VYQ_SUB_RLIMIT_CORE ||
                       index == VYQ_SUB_RLIMIT_SWAP) {
                stored = limitToUnits_(trimmed.c_str(), 0);
            }
            if (stored == -1) {
                badInteger(row.name, value);
                return;
            }
        }
        m_req->rLimits[index] = stored;
        if (index == VYQ_SUB_RLIMIT_RSS || index == VYQ_SUB_RLIMIT_SWAP) {
            m_req->options2 |= VYQ_SUB2_MOD_RUNNING;
        }
    }

    void hosts(const esubParam& row, const char* value) {
        if (isBlankValue(value)) {
            empty(row.name);
            return;
        }
        if (isReset(value)) {
            dropHosts();
            m_req->options &= ~row.bit;
            return;
        }
        const char* text = quotedValue(value);
        if (text == nullptr) {
            badValue(row.name, value);
            return;
        }
        std::string list = text;
        char** names = nullptr;
        int count = 0;
        int unresolved = -1;
        bool owned = packMode || m_mode == 1;
        int rc = owned ? splitHostList(list.c_str(), &names, &count, &unresolved, 0)
                       : splitHostListStatic(list.c_str(), &names, &count, &unresolved, 0);
        if (rc != 0) {
            m_req->options &= ~row.bit;
            vy_syslog(LOG_WARNING, "%s: %s", kFn, vy_errnoText());
            return;
        }
        if (owned) {
            dropHosts();
        }
        m_req->askedHosts = names;
        m_req->numAskedHosts = count;
        m_req->options |= row.bit;
    }

    void dropHosts() {
        if (m_mode == 1 && (m_req->options & VYQ_SUB_HOSTS) && m_req->askedHosts != nullptr) {
            for (int i = 0; i < m_req->numAskedHosts; ++i) {
                free(m_req->askedHosts[i]);
            }
            free(m_req->askedHosts);
        }
        m_req->askedHosts = nullptr;
        m_req->numAskedHosts = 0;
    }

    static int extensionId(unsigned int bit) {
        switch (bit) {
            case 0x800:
                return 1012;
            case 0x2000:
                return 1015;
            case 0x4000:
                return 1016;
            case 0x1000000:
                return 1028;
            case 0x2000000:
                return 1030;
            case 0x4000000:
                return 1031;
            case 0x10000000:
                return 1036;
            default:
                return 0;
        }
    }

    void extension(const esubParam& row, const char* value) {
        if (isBlankValue(value)) {
            empty(row.name);
            return;
        }
        int id = extensionId(row.bit);
        if (isReset(value)) {
            reset(4, row.bit);
            if (id != 0) {
                removeValuePair(&m_req->submitExt, id);
            }
            return;
        }
        const char* quoted = quotedValue(value);
        if (id == 0 || quoted == nullptr) {
            badValue(row.name, value);
            return;
        }
        std::string text = quoted;
        if (!storeExtension(id, text)) {
            badValue(row.name, value);
            return;
        }
        set(4, row.bit);
    }

    bool storeExtension(int id, const std::string& text) {
        switch (id) {
            case 1012: {
                int kHz = 0;
                if (parseCpuFrequency(text.c_str(), &kHz) != 0) {
                    return false;
                }
                addValuePair(&m_req->submitExt, id, std::to_string(kHz).c_str());
                return true;
            }
            case 1028:
                for (const char* word : {"Y", "N", "ENERGY"}) {
                    if (strcasecmp(text.c_str(), word) == 0) {
                        addValuePair(&m_req->submitExt, id, word);
                        return true;
                    }
                }
                return false;
            case 1030:
            case 1031: {
                int minutes = parseRunLimitMinutes(text.c_str());
                if (minutes <= 0) {
                    return false;
                }
                addValuePair(&m_req->submitExt, id, std::to_string(minutes * 60LL).c_str());
                return true;
            }
            case 1036:
                return storeGpu(text);
            default:
                addValuePair(&m_req->submitExt, id, text.c_str());
                return true;
        }
    }

    bool storeGpu(const std::string& text) {
        struct gpuReq gpu;
        initGpuReq(&gpu);
        if (parseGpuReq(text.c_str(), &gpu) != 0) {
            return false;
        }
        const int numbers[] = {gpu.num, gpu.mode, gpu.mps, gpu.j_exclusive};
        const int ids[] = {1036, 1037, 1038, 1040};
        for (int i = 0; i < 4; ++i) {
            addValuePair(&m_req->submitExt, ids[i], std::to_string(numbers[i]).c_str());
        }
        const char* texts[] = {gpu.gmodel, gpu.gmem, gpu.gtile, gpu.nvlink};
        for (int i = 0; i < 4; ++i) {
            if (texts[i][0] != '\0') {
                addValuePair(&m_req->submitExt, 1070 + i, texts[i]);
            }
        }
        return true;
    }

    void fourthText(const esubParam& row, const char* value) {
        if (isBlankValue(value)) {
            empty(row.name);
            return;
        }
        bool clusters = row.bit == VYQ_PYD_SUB_CLUSTERS;
        bool env = row.bit == VYR_SUB4_SUB_ENV_VARS;
        if (isReset(value)) {
            if (clusters) {
                dropClusters();
                m_req->options4 &= ~row.bit;
            } else if (!env) {
                reset(4, row.bit);
            }
            return;
        }
        const char* quoted = quotedValue(value);
        if (quoted == nullptr) {
            badValue(row.name, value);
            return;
        }
        std::string text = quoted;
        if (clusters) {
            char** names = nullptr;
            int count = 0;
            if (splitClusterList(text.c_str(), &names, &count) != 0) {
                m_req->options4 &= ~row.bit;
                vy_syslog(LOG_WARNING, "%s: %s", kFn, vy_errnoText());
                return;
            }
            dropClusters();
            m_req->askedClusters = names;
            m_req->numAskedClusters = count;
            m_req->options4 |= row.bit;
            return;
        }
        if (env) {
            replaceText(&m_req->env, text.c_str());
            return;
        }
        if (row.bit == VYQ_SUB4_NETWORK) {
            struct networkReq parsed {};
            int code = parseNetworkReq(text.c_str(), &parsed);
            freeNetworkReq(&parsed);
            if (code != 0) {
                m_req->options4 &= ~row.bit;
                vyqerrno = code;
                vy_syslog(LOG_WARNING, "%s: %s", kFn, vyq_sysmsg());
                return;
            }
        }
        replaceText(&fieldOf<char*>(m_req, row.field), text.c_str());
        set(4, row.bit);
    }

    void dropClusters() {
        // Cluster lists are always the request's own copies.
        if (m_mode == 1 && m_req->askedClusters != nullptr) {
            for (int i = 0; i < m_req->numAskedClusters; ++i) {
                free(m_req->askedClusters[i]);
            }
            free(m_req->askedClusters);
        }
        m_req->askedClusters = nullptr;
        m_req->numAskedClusters = 0;
    }

    void fifthWord(const esubParam& row, const char* value) {
        int id = static_cast<int>(row.field);
        bool stage = row.bit == VYQ_SUB4_STAGE;
        if (row.kind == 20 && isBlankValue(value)) {
            empty(row.name);
            return;
        }
        char* unquoted = nullptr;
        if (row.kind == 19) {
            dupUnquoted(value, &unquoted);
        }
        std::string plain = unquoted != nullptr ? unquoted : value;
        free(unquoted);
        if (isReset(plain.c_str())) {
            if (stage) {
                reset(4, row.bit);
            } else {
                clearOptions5Bits(m_req, row.bit);
            }
            removeValuePair(&m_req->submitExt, id);
            return;
        }
        std::string stored;
        if (row.kind == 19) {
            if (plain != "Y" && plain != "N") {
                badYesNo(row.name, value);
                return;
            }
            stored = plain;
        } else if (row.kind == 20) {
            const char* body = quotedBody(value);
            if (body == nullptr) {
                badValue(row.name, value);
                return;
            }
            stored = body;
        } else {
            std::string trimmed = skipBlanks(value);
            trimmed.erase(trimmed.find_last_not_of(kBlankChars) + 1);
            long long number = 0;
            if (row.bit == VYQ_SUB5_CORE_ISOLATION) {
                if (intStrInRange_(trimmed.c_str(), 7, -1) == INT_MAX) {
                    vy_syslog(LOG_WARNING,
                              "%s: Bad value(%s) read from $VYQ_SUB_MODIFY_FILE for parameter "
                              "%s, the setting will be ignored. The value of this parameter can "
                              "only be SUB_RESET or an integer. Valid integer values must be "
                              "greater or equal to %d and less than or equal to %d.",
                              kFn, value, row.name, 0, 6);
                    return;
                }
            } else if (!isPlainInteger(trimmed.c_str(), &number) || number < 1) {
                badInteger(row.name, value);
                return;
            }
            stored = trimmed;
        }
        if (stage) {
            set(4, row.bit);
        } else {
            setOptions5Bits(m_req, row.bit);
        }
        addValuePair(&m_req->submitExt, id, stored.c_str());
    }

    jobSubReq* m_req;
    int m_mode;
};

// The name of an answer line and where its value starts; false without "=".
bool splitLine(char* line, std::string* name, const char** value) {
    char* cursor = line;
    char* token = nextTokenDelim_(&cursor, kNameDelimiters);
    if (token == nullptr) {
        return false;
    }
    *name = token;
    char* equals = strchr(cursor, '=');
    if (equals == nullptr) {
        return false;
    }
    *value = equals + 1;
    return true;
}

// A command line whose quotes stay open runs on over the next lines as they
// are, so a script answered in lines keeps them: the reader would otherwise
// end the value at the first line end.
void continuedValue(FILE* file, int* lineNum, std::string* value) {
    auto quotes = [](const std::string& text) {
        size_t count = 0;
        for (char c : text) {
            count += c == '"';
        }
        return count;
    };
    size_t open = quotes(*value);
    while (open % 2 == 1) {
        char* next = readLine_(file, lineNum, 0);
        if (next == nullptr) {
            return;
        }
        std::string more = next;
        *value += "\n" + more;
        open += quotes(more);
    }
}

void freeXfEntry(xFile* entry) {
    free(entry->subFn);
    free(entry->execFn);
    entry->subFn = entry->execFn = nullptr;
}

void xfWarning(const char* format, const char* a, const char* b, const char* c = nullptr) {
    vy_syslog(LOG_WARNING, format, kXfFn, a, b, c);
}

}  // namespace

void esubModifyJobOption(struct jobSubReq* req, int mode) {
    if (req == nullptr) {
        return;
    }
    FILE* file = openEsubAnswerFile(esubParamAnswerFile());
    if (file == nullptr) {
        compactXfEntries(req);
        return;
    }
    try {
        AnswerReader reader(req, mode);
        int lineNum = 0;
        char* line = nullptr;
        while ((line = takeNextLine_(file, &lineNum, 1)) != nullptr) {
            std::string name;
            const char* value = nullptr;
            std::string copy = line;
            if (!splitLine(&copy[0], &name, &value)) {
                vy_syslog(LOG_WARNING,
                          "%s: Bad parameter variable name(%s) read from %s, the setting will be "
                          "ignored.",
                          kFn, line, mode == 2 ? kSwitchLabel : kModifyLabel);
                continue;
            }
            std::string trimmed = skipBlanks(value);
            if (name == "VYQ_SUB_COMMAND_LINE") {
                continuedValue(file, &lineNum, &trimmed);
            }
            reader.apply(name.c_str(), trimmed.c_str());
        }
    } catch (const std::bad_alloc&) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "malloc");
    }
    fclose(file);
    if (req->numProcessors > req->maxNumProcessors) {
        req->maxNumProcessors = req->numProcessors;
    }
    unlink(esubParamAnswerFile());
    compactXfEntries(req);
}

int processXFRequest(const char* name, const char* value, struct jobSubReq* req) {
    if (strcmp(name, kOtherFiles) == 0) {
        long long count = 0;
        if (isReset(value)) {
            for (int i = 0; i < req->nxf && req->xf != nullptr; ++i) {
                freeXfEntry(&req->xf[i]);
            }
            free(req->xf);
            req->xf = nullptr;
            req->nxf = 0;
            req->options &= ~VYQ_SUB_OTHER_FILES;
            req->delOptions |= VYQ_SUB_OTHER_FILES;
            return 0;
        }
        if (!isPlainInteger(value, &count) || count > kTransferMax) {
            vy_syslog(LOG_WARNING,
                      "%s: Bad value(%s) read from $VYQ_SUB_MODIFY_FILE for parameter %s, the "
                      "setting will be ignored. The value of this parameter can only be SUB_RESET "
                      "or an integer.",
                      kXfFn, value, name);
            return -1;
        }
        xFile* entries = count > 0 ? static_cast<xFile*>(calloc(count, sizeof(xFile))) : nullptr;
        if (count > 0 && entries == nullptr) {
            vy_syslog(LOG_ERR, "%s: Memory allocate failed for file transfer request.", kXfFn);
            return -1;
        }
        for (int i = 0; i < req->nxf && req->xf != nullptr; ++i) {
            freeXfEntry(&req->xf[i]);
        }
        free(req->xf);
        req->xf = entries;
        req->nxf = static_cast<int>(count);
        req->options |= VYQ_SUB_OTHER_FILES;
        req->delOptions &= ~VYQ_SUB_OTHER_FILES;
        return 0;
    }
    std::string index = strlen(name) > 20 ? std::string(name + 20).substr(0, 30) : "";
    long long at = 0;
    if (!isPlainInteger(index.c_str(), &at)) {
        xfWarning("%s: Bad parameter variable name(%s) read from %s, the setting will be ignored.",
                  name, kModifyLabel);
        return -1;
    }
    if (at >= req->nxf || req->xf == nullptr) {
        xfWarning("%s: Bad value(%s) read from %s for parameter %s, the setting will be ignored.",
                  value, kModifyLabel, name);
        return 0;
    }
    xFile* entry = &req->xf[at];
    entry->options = 0;
    const char* quoted = quotedValue(value);
    if (quoted == nullptr) {
        xfWarning("%s: Bad value(%s) read from %s for parameter %s, the setting will be ignored.",
                  value, kModifyLabel, name);
        return -1;
    }
    std::string text = quoted;
    size_t start = text.find_first_not_of(" \t");
    size_t end = start == std::string::npos ? start : text.find_first_of(" \t<>", start);
    if (end == std::string::npos) {
        xfWarning("%s: Bad value(%s) read from %s for parameter %s, the setting will be ignored.",
                  value, kModifyLabel, name);
        return -1;
    }
    char* subFn = dupString256(entry->subFn, text.substr(start, end - start).c_str());
    if (subFn == nullptr) {
        vy_syslog(LOG_ERR, "No enough memory.\n");
        return -1;
    }
    entry->subFn = subFn;
    size_t opStart = text.find_first_not_of(" \t", end);
    std::string op;
    size_t cursor = opStart == std::string::npos ? text.size() : opStart;
    while (cursor < text.size() && op.size() < 3 && !isBlankChar(text[cursor])) {
        op += text[cursor++];
    }
    size_t execStart = text.find_first_not_of(" \t", cursor);
    std::string execFn = execStart == std::string::npos ? "" : text.substr(execStart);
    char* execCopy = dupString256(entry->execFn, execFn.c_str());
    if (execCopy == nullptr) {
        vy_syslog(LOG_ERR, "No enough memory.\n");
        return -1;
    }
    entry->execFn = execCopy;
    int options = 0;
    std::string bare = op;
    if (!bare.empty() && bare[0] == '@') {
        options |= 0x20;
        bare.erase(0, 1);
    }
    const struct {
        const char* op;
        int options;
    } operators[] = {{"<", 0x2}, {"<<", 0xa}, {"<>", 0x3}, {"><", 0x3}, {">", 0x1}, {">>", 0x5}};
    for (const auto& one : operators) {
        if (bare == one.op) {
            entry->options = options | one.options;
            return 0;
        }
    }
    vy_syslog(LOG_WARNING,
              "%s: unknown file transfer operator %s, this transfer request will be ignored.",
              kXfFn, op.c_str());
    return 0;
}

void esubModifyEnv(vyList** listOut) {
    if (listOut != nullptr) {
        *listOut = listCreate("esub envs");
    }
    FILE* file = openEsubAnswerFile(esubEnvAnswerFile());
    if (file == nullptr) {
        return;
    }
    int lineNum = 0;
    char* line = nullptr;
    while ((line = takeNextLine_(file, &lineNum, 1)) != nullptr) {
        std::string copy = line;
        std::string name;
        const char* value = nullptr;
        if (!splitLine(&copy[0], &name, &value)) {
            continue;
        }
        std::string rest = value;
        char* cursor = &rest[0];
        char* read = getDelimitedValue_(&cursor, '"', '"');
        setEnv_(name.c_str(), read != nullptr ? read : "");
        if (listOut == nullptr || *listOut == nullptr) {
            continue;
        }
        esubEnvNode* node = static_cast<esubEnvNode*>(calloc(1, sizeof(esubEnvNode)));
        if (node == nullptr || (node->name = strdup(name.c_str())) == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "esubModifyEnv()", "malloc");
            free(node);
            continue;
        }
        listInsertEntryAtBack(*listOut, reinterpret_cast<vyListEntry*>(node));
    }
    fclose(file);
    unlink(esubEnvAnswerFile());
}

void freeEsubEnvList(vyList* list) {
    if (list != nullptr) {
        listDestroy(list, [](vyListEntry* entry) {
            esubEnvNode* node = reinterpret_cast<esubEnvNode*>(entry);
            free(node->name);
            free(node);
        });
    }
}

void compactXfEntries(struct jobSubReq* req) {
    if (req == nullptr || req->xf == nullptr) {
        return;
    }
    int kept = 0;
    for (int i = 0; i < req->nxf; ++i) {
        if (req->xf[i].options == 0) {
            freeXfEntry(&req->xf[i]);
            continue;
        }
        req->xf[kept++] = req->xf[i];
    }
    req->nxf = kept;
}

int clearOptions5Bits(struct jobSubReq* req, unsigned int bits) {
    if (req == nullptr) {
        return -1;
    }
    char text[16];
    snprintf(text, sizeof text, "%u", getOptions5(req->submitExt) & ~bits);
    addValuePair(&req->submitExt, VYQ_SUB5_PAIR_ID, text);
    return 0;
}

const char* wrapScriptCommand(const char* text) {
    if (text == nullptr || strchr(text, '\n') == nullptr) {
        return text;
    }
    t_script = std::string("(cat <<_USER_\\SCRIPT_\n") + text + "\n" + kScriptTail;
    return t_script.c_str();
}

void applyEsubAnswers(struct jobSubReq* req) {
    esubModifyJobOption(req, 0);
    esubModifyEnv(nullptr);
    removeEsubRunFiles();
}
