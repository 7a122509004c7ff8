#include "batchlib/submit/extSched.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/submit/extSchedCpuset.h"
#include "batchlib/submit/extSchedPset.h"
#include "batchlib/submit/extSchedRms.h"
#include "batchlib/submit/extSchedSlurm.h"
#include "batchlib/submit/extSchedText.h"

namespace {

constexpr size_t kMaxOptionLength = 10240;
constexpr size_t kTextSize = 512;

// The reason of the last refusal.
char g_errMsg[kTextSize];
// The value extOptHandle found in a job script; it stays for the process.
char* g_scriptValue = nullptr;

// A reason longer than the text's 511 characters is cut.
void setError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(g_errMsg, sizeof g_errMsg, format, args);
    va_end(args);
}

// Every "[" has its "]" and no "]" comes before its "[".
bool bracketsMatch(const char* text) {
    int depth = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '[') {
            ++depth;
        } else if (*p == ']' && --depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

bool chkBrackets(const char* text) {
    if (bracketsMatch(text)) {
        return true;
    }
    setError("%s: \"%s\" and \"%s\" are not properly matched in \"%s\".", "chkBrackets", "[", "]",
             text);
    return false;
}

// A text quoted as a whole (blanks may stand before the opening quote and
// after the closing one) is judged without its quotes.
void removeQuotes(char* text) {
    char* open = strchr(text, '"');
    if (open == nullptr) {
        return;
    }
    for (const char* p = text; p < open; ++p) {
        if (!extText::isBlank(*p)) {
            return;
        }
    }
    char* close = strrchr(open + 1, '"');
    if (close != nullptr) {
        const char* after = close + 1;
        while (extText::isBlank(*after)) {
            ++after;
        }
        if (*after == '\0') {
            *close = '\0';
        }
    }
    memmove(text, open + 1, strlen(open + 1) + 1);
}

// The integrations' checks, in the order they run: each returns a negative
// number and leaves its reason when it refuses the text.
int cpusetCheck(const char* text, const paramRow*, std::string* reason) {
    cpusetExtSchedOpt* opt = createCpusetExtSchedOptObj();
    if (opt == nullptr) {
        vy_syslog(3, "%s: %s() failed.", "extSyntaxChk", "createCpusetExtSchedOptObj()");
        *reason =
            extText::format("%s: %s() failed.", "extSyntaxChk", "createCpusetExtSchedOptObj()");
        return -1;
    }
    int rc = cpusetSyntaxCheck(text, opt);
    freeCpusetExtSchedOptObj(opt);
    if (rc < 0) {
        *reason = cpusetErrMsg();
    }
    return rc;
}
int rmsCheck(const char* text, const paramRow* conf, std::string* reason) {
    int rc = rmsSyntaxCheck(text, conf);
    if (rc < 0) {
        *reason = rmsErrMsg();
    }
    return rc;
}
int psetCheck(const char* text, const paramRow* conf, std::string* reason) {
    int rc = psetSyntaxCheck(text, nullptr, conf);
    if (rc < 0) {
        *reason = psetErrMsg(rc);
    }
    return rc;
}
int slurmCheck(const char* text, const paramRow*, std::string* reason) {
    int rc = slurmSyntaxCheck(text, nullptr);
    if (rc < 0) {
        *reason = slurmErrMsg(rc);
    }
    return rc;
}
int x1Check(const char* text, const paramRow*, std::string* reason) {
    int rc = x1SyntaxCheck(text, nullptr);
    if (rc < 0) {
        *reason = x1ErrMsg(rc);
    }
    return rc;
}
int craylinuxCheck(const char* text, const paramRow*, std::string* reason) {
    int rc = craylinuxSyntaxCheck(text, nullptr);
    if (rc < 0) {
        *reason = craylinuxErrMsg(rc);
    }
    return rc;
}
using integrationCheck = int (*)(const char* text, const paramRow* conf, std::string* reason);
const integrationCheck kIntegrationChecks[] = {cpusetCheck, rmsCheck, psetCheck,
                                               slurmCheck,  x1Check,  craylinuxCheck};

bool enabledValue(const char* value) {
    return value != nullptr && (strcasecmp(value, "y") == 0 || strcasecmp(value, "yes") == 0);
}

}  // namespace

const char* extSyntaxErrMsg(void) {
    return g_errMsg;
}

int extSyntaxChk(char* text) {
    static const char* const kRoutine = "extSyntaxChk";
    if (logclass & LC_TRACE) {
        vy_syslog(7, "%s, Entering this routine ...", kRoutine);
    }
    g_errMsg[0] = '\0';
    if (text == nullptr) {
        return 0;
    }
    if (strlen(text) > kMaxOptionLength) {
        setError("%s: extsched option is too long.", kRoutine);
        return 0;
    }
    paramRow conf[] = {{"VYR_ENABLE_EXTSCHEDULER", nullptr}, {"VYQ_RMS_MAXNUMRAILS", nullptr},
                       {"VYQ_RMS_MAXPTILE", nullptr},        {"VYQ_RMS_MAXNUMNODES", nullptr},
                       {"VYQ_PSET_MAXPTILE", nullptr},       {nullptr, nullptr}};
    struct confRows {
        paramRow* rows;
        ~confRows() {
            for (paramRow* row = rows; row->paramName != nullptr; ++row) {
                free(row->paramValue);
            }
        }
    } release{conf};
    if (initenv_(conf, getenv("VYR_ENVDIR")) < 0) {
        setError("%s: Unable to open file vyr.conf.", kRoutine);
        return 0;
    }
    if (!enabledValue(conf[0].paramValue)) {  // VYR_ENABLE_EXTSCHEDULER
        setError("     %s: VYR_ENABLE_EXTSCHEDULER not enabled in vyr.conf.", kRoutine);
        return 0;
    }
    if (!chkBrackets(text)) {
        return 0;
    }
    removeQuotes(text);
    for (integrationCheck check : kIntegrationChecks) {
        std::string reason;
        if (check(text, conf, &reason) < 0) {
            setError("%s", reason.c_str());
            return 0;
        }
    }
    return 1;
}

namespace {

bool isExtOption(const char* entry) {
    return strncmp(entry, "-ext", 4) == 0;
}

// Removes count entries from index on, the terminating null moving down too.
void dropEntries(int* argc, char** argv, int index, int count) {
    for (int i = index; i + count <= *argc; ++i) {
        argv[i] = argv[i + count];
    }
    *argc -= count;
}

}  // namespace

int extOptHandle(int* argc, char** argv, char** current) {
    if (argc == nullptr || argv == nullptr || current == nullptr) {
        return -1;
    }
    if (*current != nullptr) {
        for (int i = 1; i < *argc - 1; ++i) {
            if (isExtOption(argv[i])) {
                fprintf(stderr, "%s.\n",
                        "\"-extsched\" options are defined both in command line and script file. "
                        "\"-extsched\" options in the script file will be ignored");
                break;
            }
        }
        return 0;
    }
    for (int i = 1; i < *argc - 1;) {
        if (!isExtOption(argv[i])) {
            ++i;
            continue;
        }
        if (g_scriptValue != nullptr) {
            fprintf(stderr, ". %s.\n",
                    "The -extsched/-ext option was used more than once. Job not submitted");
            return -1;
        }
        char* value = nullptr;
        int consumed = 1;
        if (strcmp(argv[i], "-extsched") == 0 || strcmp(argv[i], "-ext") == 0) {
            value = argv[i + 1];
            if (value == nullptr || value[0] == '-') {
                fprintf(stderr, ". %s.\n",
                        "-extsched/-ext: Missing external scheduling definition. Job not "
                        "submitted.");
                return -1;
            }
            consumed = 2;
        } else {
            value = argv[i] + (strncmp(argv[i], "-extsched", 9) == 0 ? 9 : 4);
        }
        if (!extSyntaxChk(value)) {
            fprintf(stderr, "%s\n", extSyntaxErrMsg());
            fputs("Extsched option syntax error", stderr);
            return -1;
        }
        g_scriptValue = value;
        dropEntries(argc, argv, i, consumed);
    }
    *current = g_scriptValue;
    return 0;
}

char* getExtSchedOptions(const char* text, const char* name) {
    static const char* const kRoutine = "getExtSchedOptions";
    static char section[kTextSize];
    bool trace = (logclass & LC_TRACE) != 0;
    if (trace) {
        vy_syslog(7, "%s:Entering ...", kRoutine);
    }
    if (text == nullptr || name == nullptr || *text == '\0' || *name == '\0' ||
        strlen(text) < strlen(name) + 2 || !bracketsMatch(text)) {
        return nullptr;
    }
    std::string opening = std::string(name) + "[";
    const char* at = strstr(text, opening.c_str());
    if (at == nullptr || !extText::opensSection(text, at)) {
        if (trace) {
            vy_syslog(7, "%s: No option string for integration %s  was found", kRoutine, name);
        }
        return nullptr;
    }
    const char* start = at + opening.size();
    const char* end = strchr(start, ']');
    if (end == nullptr) {
        if (trace) {
            vy_syslog(7, "%s: square brackets do not match.", kRoutine);
        }
        return nullptr;
    }
    size_t length = static_cast<size_t>(end - start);
    // A section the buffer cannot hold is refused rather than cut: a cut
    // section would hand the integration a different request.
    if (length >= sizeof section) {
        vy_syslog(3, "%s: The %s option string is longer than %d characters", kRoutine, name,
                  static_cast<int>(sizeof section - 1));
        return nullptr;
    }
    memcpy(section, start, length);
    section[length] = '\0';
    if (trace) {
        vy_syslog(7, "%s:The integration %s option string is %s", kRoutine, name, section);
    }
    return section;
}
