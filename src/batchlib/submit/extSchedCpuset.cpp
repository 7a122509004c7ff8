#include "batchlib/submit/extSchedCpuset.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/submit/extSchedText.h"

using extText::format;
using extText::paddedDigits;
using extText::sameWord;
using extText::split;
using extText::trimmed;

namespace {

constexpr size_t kTextSize = 512;

const char* const kOptionNames[] = {
    "CPUSET_CPU_EXCLUSIVE",       "CPUSET_MEMORY_LOCAL",     "CPUSET_MEMORY_EXCLUSIVE",
    "CPUSET_MEMORY_KERNEL_AVOID", "CPUSET_MEMORY_MANDATORY", "CPUSET_POLICY_PAGE",
    "CPUSET_POLICY_KILL",
};

// The keywords both forms share one given-mark for.
enum keyword {
    KW_TYPE,
    KW_NAME,
    KW_CPU_LIST,
    KW_OPTIONS,
    KW_MAX_RADIUS,
    KW_RESUME,
    KW_MAX_CPU_PER_NODE,
    KW_NODE_EX,
    KW_MEM_LIST,
    KW_COUNT
};
const char* const kKeywords[KW_COUNT] = {
    "CPUSET_TYPE",   "CPUSET_NAME",      "CPU_LIST", "CPUSET_OPTIONS", "MAX_RADIUS",
    "RESUME_OPTION", "MAX_CPU_PER_NODE", "NODE_EX",  "MEM_LIST",
};

// The state of one check: reset at the start of every cpusetSyntaxCheck.
struct checkState {
    cpusetExtSchedOpt* work = nullptr;
    bool given[KW_COUNT] = {};
    bool memoryMandatory = false;
};
checkState g_state;
char g_errMsg[kTextSize];

void setError(const std::string& text) {
    snprintf(g_errMsg, sizeof g_errMsg, "%s", text.c_str());
}

int keywordOf(const std::string& word) {
    for (int i = 0; i < KW_COUNT; ++i) {
        if (sameWord(word, kKeywords[i])) {
            return i;
        }
    }
    return -1;
}

bool replaceText(char** slot, const std::string& value) {
    char* copy = putstr_(value.c_str());
    if (copy == nullptr) {
        return false;
    }
    free(*slot);
    *slot = copy;
    return true;
}

// The value less trailing "," and blanks.
std::string withoutTrailingCommas(const std::string& value) {
    size_t end = value.size();
    while (end > 0 && (value[end - 1] == ',' || extText::isBlank(value[end - 1]))) {
        --end;
    }
    return value.substr(0, end);
}

// A list of ids and id ranges, "," between them. The whole value is judged,
// however long.
int checkIdList(const std::string& value, const char* routine, const char* idText,
                const char* afterText) {
    for (const std::string& piece : split(value, ',')) {
        size_t dash = piece.find('-');
        if (dash == std::string::npos) {
            if (!paddedDigits(piece)) {
                setError(format(idText, routine));
                return -1;
            }
            continue;
        }
        if (!paddedDigits(piece.substr(0, dash))) {
            setError(format(idText, routine));
            return -1;
        }
        if (!paddedDigits(piece.substr(dash + 1))) {
            setError(format(afterText, routine));
            return -1;
        }
    }
    return 0;
}

int checkCpuList(const char* value) {
    static const char* const kRoutine = "checkCpuList()";
    std::string text = value != nullptr ? value : "";
    if (checkIdList(text, kRoutine, "%s: The CPU ID must be a positive integer or 0",
                    "%s: The CPU ID after '-' must be a positive integer or 0") < 0) {
        return -1;
    }
    if (!replaceText(&g_state.work->cpuList, withoutTrailingCommas(text))) {
        setError(format("%s: %s() failed.", kRoutine, "putstr_"));
        return -1;
    }
    g_state.work->specified |= CPUSET_SPEC_CPU_LIST;
    return 0;
}

int checkMemList(const std::string& value) {
    static const char* const kRoutine = "checkMemList()";
    if (logclass & LC_TRACE) {
        vy_syslog(7, "%s: input memory = %s", kRoutine, value.c_str());
    }
    if (!value.empty() &&
        checkIdList(value, kRoutine, "%s: The MEM NODE ID must be a positive integer or 0",
                    "%s: The MEM NODE ID after '-' must be a positive integer or 0") < 0) {
        return -1;
    }
    if (!replaceText(&g_state.work->memList, withoutTrailingCommas(value))) {
        setError(format("%s: %s() failed.", kRoutine, "putstr_"));
        return -1;
    }
    g_state.work->specified |= CPUSET_SPEC_MEM_LIST;
    return 0;
}

int checkCpusetOptions(const char* value) {
    static const char* const kRoutine = "checkCpusetOptions()";
    std::string text = value != nullptr ? value : "";
    if (text.find("CPUSET_MEMORY_MANDATORY") != std::string::npos) {
        g_state.memoryMandatory = true;
    }
    for (const std::string& raw : split(text, '|')) {
        std::string piece = trimmed(raw);
        if (piece.empty()) {
            setError(format("%s: empty option in front of '|'.", kRoutine));
            return -1;
        }
        int bit = -1;
        for (int i = 0; i < 7; ++i) {
            if (sameWord(piece, kOptionNames[i])) {
                bit = i;
            }
        }
        if (bit < 0) {
            setError(format("%s: %s is not a valid CPUSET option", kRoutine, piece.c_str()));
            return -1;
        }
        g_state.work->cpusetOptions |= 1 << bit;
    }
    g_state.work->specified |= CPUSET_SPEC_OPTIONS;
    return 0;
}

// A positive (or, with allowZero, non-negative) count that fits an int.
bool countValue(const std::string& value, bool allowZero, int* out) {
    if (!paddedDigits(value)) {
        return false;
    }
    errno = 0;
    long long n = strtoll(trimmed(value).c_str(), nullptr, 10);
    if (errno == ERANGE || n > 0x7fffffff || (n == 0 && !allowZero)) {
        return false;
    }
    *out = static_cast<int>(n);
    return true;
}

// The value of one new-form keyword.
int newFormValue(int kw, const std::string& word, const std::string& value) {
    cpusetExtSchedOpt* work = g_state.work;
    std::string plain = trimmed(value);
    switch (kw) {
        case KW_TYPE:
            if (plain.empty()) {
                work->cpusetType = CPUSET_TYPE_NONE_GIVEN;
            } else if (sameWord(plain, "static")) {
                work->cpusetType = CPUSET_TYPE_STATIC;
            } else if (sameWord(plain, "dynamic")) {
                work->cpusetType = CPUSET_TYPE_DYNAMIC;
            } else if (sameWord(plain, "none")) {
                work->cpusetType = CPUSET_TYPE_NONE;
            } else {
                setError(format("%s: unknown CPUSET_TYPE %s.", "checkCpusetType()", plain.c_str()));
                return -1;
            }
            work->specified |= CPUSET_SPEC_TYPE;
            return 0;
        case KW_NAME:
            if (!replaceText(&work->cpusetName, value)) {
                setError(format("%s: %s() failed.", "checkNewSyntax()", "putstr_"));
                return -1;
            }
            work->specified |= CPUSET_SPEC_NAME;
            return 0;
        case KW_CPU_LIST:
            return checkCpuList(value.c_str());
        case KW_MEM_LIST:
            return checkMemList(value);
        case KW_OPTIONS:
            return checkCpusetOptions(value.c_str());
        case KW_MAX_CPU_PER_NODE:
            if (!plain.empty() && !countValue(value, false, &work->maxCpuPerNode)) {
                setError(format("%s: syntax error, the value of %s should be a positive integer.",
                                "checkNewSyntax()", word.c_str()));
                return -1;
            }
            work->specified |= CPUSET_SPEC_MAX_CPU_PER_NODE;
            return 0;
        case KW_MAX_RADIUS:
            if (!plain.empty() && !countValue(value, true, &work->maxRadius)) {
                setError(
                    format("%s: syntax error, the value of %s should be a positive integer or 0.",
                           "checkNewSyntax()", word.c_str()));
                return -1;
            }
            work->specified |= CPUSET_SPEC_MAX_RADIUS;
            return 0;
        case KW_RESUME:
            if (plain.empty() || sameWord(plain, "ANY_CPUS")) {
                work->resumeOption = 1;
            } else if (sameWord(plain, "ORIG_CPUS")) {
                work->resumeOption = 2;
            } else {
                setError(
                    format("%s: unknown RESUME_OPTION %s.", "checkResumeOption()", plain.c_str()));
                return -1;
            }
            work->specified |= CPUSET_SPEC_RESUME;
            return 0;
        case KW_NODE_EX:
            if (plain.empty() || sameWord(plain, "n")) {
                work->nodeEx = 0;
            } else if (sameWord(plain, "y")) {
                work->nodeEx = 1;
            } else {
                setError(format("%s: unknown NODE_EX %s.", "checkNodeexOption()", plain.c_str()));
                return -1;
            }
            work->specified |= CPUSET_SPEC_NODE_EX;
            return 0;
        default:
            return -1;
    }
}

int checkNewSyntax(const std::string& content) {
    static const char* const kRoutine = "checkNewSyntax()";
    for (const std::string& entry : split(content, ';')) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            if (!trimmed(entry).empty()) {
                setError(format("%s: syntax error, %s does not follow 'keyword = value' format.",
                                kRoutine, entry.c_str()));
                return -1;
            }
            continue;
        }
        std::string word = trimmed(entry.substr(0, eq));
        int kw = keywordOf(word);
        if (kw >= 0 && g_state.given[kw]) {
            setError(format("%s: syntax error, %s has been previously defined.", kRoutine,
                            word.c_str()));
            return -1;
        }
        if (kw < 0) {
            setError(format("%s: syntax error, unknown keyword %s.", kRoutine, word.c_str()));
            return -1;
        }
        g_state.given[kw] = true;
        if (newFormValue(kw, word, entry.substr(eq + 1)) < 0) {
            return -1;
        }
    }
    return 0;
}

int checkOldSyntax(const std::string& text) {
    static const char* const kRoutine = "checkOldSyntax()";
    for (const std::string& entry : split(text, ';')) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string word = trimmed(entry.substr(0, eq));
        int kw = keywordOf(word);
        if (kw != KW_CPU_LIST && kw != KW_OPTIONS && kw != KW_MAX_CPU_PER_NODE) {
            continue;  // another integration's entry
        }
        if (g_state.given[kw]) {
            setError(format("%s: syntax error, %s has been previously defined.", kRoutine,
                            word.c_str()));
            return -1;
        }
        g_state.given[kw] = true;
        std::string value = entry.substr(eq + 1);
        int rc = 0;
        if (kw == KW_CPU_LIST) {
            rc = checkCpuList(value.c_str());
        } else if (kw == KW_OPTIONS) {
            rc = checkCpusetOptions(value.c_str());
        } else if (!paddedDigits(value)) {
            setError(format("%s: syntax error, the value of %s should be a positive integer or 0.",
                            kRoutine, word.c_str()));
            rc = -1;
        }
        if (rc < 0) {
            return -1;
        }
    }
    return 0;
}

bool anyGiven(std::initializer_list<keyword> keywords) {
    for (keyword kw : keywords) {
        if (g_state.given[kw]) {
            return true;
        }
    }
    return false;
}

// The rules on which options go together; -1 with the reason.
int checkCombinations() {
    static const char* const kRoutine = "cpusetSyntaxCheck()";
    cpusetExtSchedOpt* work = g_state.work;
    const char* error = nullptr;
    if (work->cpusetType == CPUSET_TYPE_DYNAMIC && g_state.given[KW_NAME]) {
        error = "%s: CPUSET_NAME parameter cannot coexist with CPUSET_TYPE=dynamic.";
    } else if (work->cpusetType == CPUSET_TYPE_STATIC && !g_state.given[KW_NAME]) {
        error = "%s: CPUSET_NAME parameter must be defined, if CPUSET_TYPE=static.";
    } else if (work->cpusetType == CPUSET_TYPE_STATIC &&
               anyGiven({KW_CPU_LIST, KW_OPTIONS, KW_MAX_RADIUS, KW_RESUME, KW_NODE_EX, KW_MEM_LIST,
                         KW_MAX_CPU_PER_NODE})) {
        error =
            "%s: CPUSET_TYPE=static cannot coexist with CPU_LIST, CPUSET_OPTIONS, MAX_RADIUS, "
            "RESUME_OPTION, NODE_EX, MEM_LIST, and MAX_CPU_PER_NODE.";
    } else if (work->cpusetType == CPUSET_TYPE_NONE &&
               anyGiven({KW_NAME, KW_CPU_LIST, KW_OPTIONS, KW_MAX_RADIUS, KW_RESUME,
                         KW_MAX_CPU_PER_NODE, KW_NODE_EX, KW_MEM_LIST})) {
        error = "%s: CPUSET_TYPE=none cannot coexist with other parameters.";
    } else if (work->cpusetType == CPUSET_TYPE_NONE_GIVEN && g_state.given[KW_NAME]) {
        if (anyGiven({KW_CPU_LIST, KW_OPTIONS, KW_MAX_RADIUS, KW_RESUME, KW_MEM_LIST,
                      KW_MAX_CPU_PER_NODE})) {
            error =
                "%s: CPUSET_NAME cannot coexist with CPU_LIST, CPUSET_OPTIONS, "
                "MAX_CPU_PER_NODE, MAX_RADIUS, MEM_LIST and RESUME_OPTION. ";
        } else {
            work->cpusetType = CPUSET_TYPE_STATIC;
            work->specified |= CPUSET_SPEC_TYPE;
        }
    }
    if (error == nullptr &&
        (work->cpusetType == CPUSET_TYPE_DYNAMIC || work->cpusetType == CPUSET_TYPE_NONE_GIVEN) &&
        g_state.given[KW_MAX_CPU_PER_NODE] && g_state.memoryMandatory) {
        error = "%s: MAX_CPU_PER_NODE and CPUSET_MEMORY_MANDATORY cannot be used together.";
    }
    if (error == nullptr && g_state.memoryMandatory && g_state.given[KW_NODE_EX] &&
        work->nodeEx != 1) {
        error = "%s: NODE_EX must be y|Y if CPUSET_MEMORY_MANDATORY is specified.";
    }
    if (error == nullptr && work->nodeEx == 1 && g_state.given[KW_MAX_CPU_PER_NODE]) {
        error = "%s: NODE_EX cannot coexist with MAX_CPU_PER_NODE.";
    }
    if (error == nullptr && g_state.given[KW_OPTIONS] &&
        (work->cpusetOptions & (CPUSET_POLICY_PAGE | CPUSET_POLICY_KILL)) != 0 &&
        !g_state.memoryMandatory) {
        error = "%s: CPUSET_POLICY_PAGE or CPUSET_POLICY_KILL require CPUSET_MEMORY_MANDATORY.";
    }
    if (error != nullptr) {
        setError(format(error, kRoutine));
        return -1;
    }
    return 0;
}

// Splits the text into the section's content (the new form) and the rest
// (the old form). -1 when a section opens but does not close.
int splitForms(const std::string& text, bool* hasSection, std::string* content, std::string* old) {
    *hasSection = false;
    *old = text;
    const char* name = "SGI_CPUSET[";
    size_t at = text.find(name);
    if (at == std::string::npos) {
        name = "CPUSET[";
        at = text.find(name);
    }
    if (at == std::string::npos || !extText::opensSection(text.c_str(), text.c_str() + at)) {
        return 0;
    }
    size_t start = at + strlen(name);
    size_t close = text.find(']', start);
    if (start >= text.size() || close == std::string::npos) {
        return -1;
    }
    *hasSection = true;
    *content = text.substr(start, close - start);
    *old = text.substr(0, at) + text.substr(close + 1);
    return 0;
}

void resetState() {
    freeCpusetExtSchedOptObj(g_state.work);
    g_state = checkState();
    g_errMsg[0] = '\0';
}

}  // namespace

struct cpusetExtSchedOpt* createCpusetExtSchedOptObj(void) {
    auto* opt = static_cast<cpusetExtSchedOpt*>(calloc(1, sizeof(cpusetExtSchedOpt)));
    if (opt == nullptr) {
        vy_syslog(3, "%s: %s() failed.", "createCpusetExtSchedOptObj()", "calloc()");
        return nullptr;
    }
    opt->maxRadius = -1;
    opt->maxCpuPerNode = -1;
    opt->nodeEx = -1;
    return opt;
}

int dupCpusetExtSchedOptObj(struct cpusetExtSchedOpt* dst, const struct cpusetExtSchedOpt* src) {
    static const char* const kRoutine = "dupCpusetExtSchedOptObj()";
    if (dst == nullptr || src == nullptr) {
        vy_syslog(3, "%s: cpusetExtSchedOpt object is NULL. Syntax check cannot proceed.",
                  kRoutine);
        return -1;
    }
    char* name = putstr_(src->cpusetName);
    char* cpus = putstr_(src->cpuList);
    char* mems = putstr_(src->memList);
    if (name == nullptr || cpus == nullptr || mems == nullptr) {
        free(name);
        free(cpus);
        free(mems);
        setError(format("%s: %s() failed.", kRoutine, "putstr_()"));
        return -1;
    }
    free(dst->cpusetName);
    free(dst->cpuList);
    free(dst->memList);
    *dst = *src;
    dst->cpusetName = name;
    dst->cpuList = cpus;
    dst->memList = mems;
    return 0;
}

void freeCpusetExtSchedOptObj(struct cpusetExtSchedOpt* opt) {
    if (opt == nullptr) {
        return;
    }
    free(opt->cpusetName);
    free(opt->cpuList);
    free(opt->memList);
    free(opt);
}

void printCpusetExtSchedOptObj(const struct cpusetExtSchedOpt* opt) {
    if (opt == nullptr) {
        vy_syslog(7, "NULL cpuset ext sched opt");
        return;
    }
    vy_syslog(7, "The CPUSET external scheduling options are:");
    static const char* const kTypes[] = {"CPUSET_TYPE=NO_TYPE", "CPUSET_TYPE=static",
                                         "CPUSET_TYPE=dynamic", "CPUSET_TYPE=none"};
    if (opt->specified & CPUSET_SPEC_TYPE) {
        vy_syslog(7, "%s",
                  opt->cpusetType >= 0 && opt->cpusetType <= 3 ? kTypes[opt->cpusetType]
                                                               : "CPUSET_TYPE=UNKNOWN");
    } else {
        vy_syslog(7, "CPUSET_TYPE is not specified");
    }
    if (opt->specified & CPUSET_SPEC_NAME) {
        vy_syslog(7, "CPUSET_NAME=%s", opt->cpusetName != nullptr ? opt->cpusetName : "");
    } else {
        vy_syslog(7, "CPUSET_NAME is not specified");
    }
    if (opt->specified & CPUSET_SPEC_MAX_RADIUS) {
        vy_syslog(7, "MAX_RADIUS=%d", opt->maxRadius);
    } else {
        vy_syslog(7, "MAXRADIUS is not specified");
    }
    static const char* const kResume[] = {"RESUME_OPTION=NULL", "RESUME_OPTION=ANY_CPUS",
                                          "RESUME_OPTION=ORIG_CPUS"};
    if (opt->specified & CPUSET_SPEC_RESUME) {
        vy_syslog(7, "%s",
                  opt->resumeOption >= 0 && opt->resumeOption <= 2 ? kResume[opt->resumeOption]
                                                                   : "RESUME_OPTION=UNKNOWN");
    } else {
        vy_syslog(7, "RESUME_OPTION is not specified");
    }
    if (opt->specified & CPUSET_SPEC_CPU_LIST) {
        vy_syslog(7, "CPULIST=%s", opt->cpuList != nullptr ? opt->cpuList : "");
    } else {
        vy_syslog(7, "CPULIST is not specified");
    }
    if (opt->specified & CPUSET_SPEC_MEM_LIST) {
        vy_syslog(7, "MEMLIST=%s", opt->memList != nullptr ? opt->memList : "");
    } else {
        vy_syslog(7, "MEMLIST is not specified");
    }
    if (opt->specified & CPUSET_SPEC_OPTIONS) {
        std::string names;
        for (int i = 0; i < 7; ++i) {
            if (opt->cpusetOptions & (1 << i)) {
                names += (names.empty() ? "" : "|") + std::string(kOptionNames[i]);
            }
        }
        vy_syslog(7, "CPUSET_OPTIONS=%s", names.empty() ? "CPUSET_NO_OPTION" : names.c_str());
    } else {
        vy_syslog(7, "CPUSET_OPTIONS is not specified");
    }
    if (opt->specified & CPUSET_SPEC_MAX_CPU_PER_NODE) {
        vy_syslog(7, "MAX_CPU_PER_NODE=%d", opt->maxCpuPerNode);
    } else {
        vy_syslog(7, "MAX_CPU_PER_NODE is not specified");
    }
    if (opt->specified & CPUSET_SPEC_NODE_EX) {
        vy_syslog(
            7, "%s",
            opt->nodeEx > 0 ? "NODE_EX=y" : (opt->nodeEx == 0 ? "NODE_EX=n" : "NODE_EX=NULL"));
    } else {
        vy_syslog(7, "NODE_EX is not specified");
    }
}

int cpusetSyntaxCheck(const char* text, struct cpusetExtSchedOpt* result) {
    static const char* const kRoutine = "cpusetSyntaxCheck()";
    if (logclass & LC_TRACE) {
        vy_syslog(7, "%s, Entering this routine ...", kRoutine);
    }
    resetState();
    if (result == nullptr) {
        vy_syslog(3, "%s: cpusetExtSchedOpt object is NULL. Syntax check cannot proceed.",
                  kRoutine);
        return -1;
    }
    g_state.work = createCpusetExtSchedOptObj();
    if (g_state.work == nullptr) {
        setError(format("%s: %s() failed.", kRoutine, "createCpusetExtSchedOptObj()"));
        return -1;
    }
    std::string whole = text != nullptr ? text : "";
    bool hasSection = false;
    std::string content;
    std::string old;
    int rc = splitForms(whole, &hasSection, &content, &old);
    if (rc < 0) {
        setError(
            format("%s: syntax error, [] are not matched in cpuset external scheduling option.",
                   kRoutine));
    }
    if (rc == 0 && hasSection) {
        rc = checkNewSyntax(content);
    }
    if (rc == 0) {
        rc = checkOldSyntax(old);
    }
    if (rc == 0) {
        rc = checkCombinations();
    }
    if (rc == 0 && dupCpusetExtSchedOptObj(result, g_state.work) < 0) {
        setError(format("%s: %s() failed.", kRoutine, "dupCpusetExtSchedOpt()"));
        rc = -1;
    }
    if (rc == 0 && (logclass & LC_TRACE)) {
        printCpusetExtSchedOptObj(result);
    }
    freeCpusetExtSchedOptObj(g_state.work);
    g_state.work = nullptr;
    return rc;
}

const char* cpusetErrMsg(void) {
    return g_errMsg;
}

int checkCpusetBooleanRsrc(const struct hostInfoEnt* host) {
    static const char* const kRoutine = "checkCpusetBooleanRsrc";
    if (host == nullptr) {
        vy_syslog(7, "%s: function called with NULL pointer", kRoutine);
        return 0;
    }
    int found = 0;
    for (int i = 0; i < host->nRes && host->resources != nullptr && found == 0; ++i) {
        if (host->resources[i] != nullptr && strcmp(host->resources[i], "cpuset") == 0) {
            found = 1;
        }
    }
    vy_syslog(7, "%s: This host %s configured with cpuset resource", kRoutine,
              found ? "is" : "is not");
    return found;
}
