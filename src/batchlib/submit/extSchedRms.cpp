#include "batchlib/submit/extSchedRms.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/submit/extSchedText.h"

namespace {

constexpr size_t kTextSize = 512;
char g_errMsg[kTextSize];

// A configured limit; a missing, empty or non-positive value keeps the default.
long limitOf(const paramRow* conf, const char* key, long fallback) {
    for (const paramRow* row = conf; row != nullptr && row->paramName != nullptr; ++row) {
        if (strcmp(row->paramName, key) != 0 || row->paramValue == nullptr) {
            continue;
        }
        char* end = nullptr;
        errno = 0;
        long value = strtol(row->paramValue, &end, 10);
        if (end != row->paramValue && errno == 0 && value > 0) {
            return value;
        }
    }
    return fallback;
}

// A number in base 0 with nothing but blanks after it.
bool numberValue(const std::string& text, long* out) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    long value = strtol(start, &end, 0);
    if (end == start || errno == ERANGE) {
        return false;
    }
    while (extText::isBlank(*end)) {
        ++end;
    }
    if (*end != '\0') {
        return false;
    }
    *out = value;
    return true;
}

// The keywords with a number: rails and railmask fill the rails fields,
// ptile and nodes the allocation fields; each has its codes for a missing
// "=" and for a bad number.
struct numberKeyword {
    const char* word;
    bool rails;
    int kind;
    int syntaxCode;
    int valueCode;
};
const numberKeyword kNumberKeywords[] = {
    {"rails", true, 1, -10, -6},
    {"railmask", true, 2, -11, -7},
    {"ptile", false, 1, -9, -5},
    {"nodes", false, 2, -8, -4},
};
const numberKeyword* numberKeywordOf(const std::string& word) {
    for (const numberKeyword& kw : kNumberKeywords) {
        if (word == kw.word) {
            return &kw;
        }
    }
    return nullptr;
}

struct entryTally {
    int schemes = 0;
    bool rails = false;
    bool railmask = false;
    bool ptile = false;
    bool nodes = false;
};

// One entry; 0 to go on, or a negative code.
int checkEntry(std::string entry, bool inSection, rmsOptions* out, entryTally* tally, long maxRails,
               long maxPtile, long maxNodes) {
    size_t first = entry.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return 0;
    }
    entry = entry.substr(first);
    size_t eq = entry.find('=');
    bool hasValue = eq != std::string::npos;
    std::string word = entry.substr(0, hasValue ? eq : entry.size());
    while (!word.empty() && extText::isBlank(word.back())) {
        word.pop_back();
    }
    std::string value = hasValue ? entry.substr(eq + 1) : "";
    bool emptyValue = hasValue && extText::trimmed(value).empty();
    long number = 0;
    if (word == "ALPHASC_MCONT" || word == "RMS_MCONT") {
        out->scheme = 3;
        ++tally->schemes;
    } else if (word == "RMS_SLOAD") {
        out->scheme = 1;
        ++tally->schemes;
    } else if (word == "RMS_SNODE") {
        out->scheme = 2;
        ++tally->schemes;
    } else if (const numberKeyword* kw = numberKeywordOf(word)) {
        int* kind = kw->rails ? &out->railsKind : &out->allocKind;
        *kind = kw->kind;
        (kw->rails ? (kw->kind == 1 ? tally->rails : tally->railmask)
                   : (kw->kind == 1 ? tally->ptile : tally->nodes)) = true;
        if (!hasValue) {
            return kw->syntaxCode;
        }
        long max = kw->rails ? (kw->kind == 1 ? maxRails : INT32_MAX)
                             : (kw->kind == 1 ? maxPtile : maxNodes);
        long min = kw->rails && kw->kind == 2 ? INT32_MIN : 1;
        if (!emptyValue) {
            if (!numberValue(value, &number) || number < min || number > max) {
                return kw->valueCode;
            }
            (kw->rails ? out->railsValue : out->allocValue) = static_cast<int>(number);
        }
    } else if (word == "base") {
        out->hasBase = 0;
        if (!hasValue) {
            return -12;
        }
        // The record's field holds 63 characters: a longer base is refused,
        // never cut or copied past the field.
        if (value.size() >= sizeof out->base) {
            return -13;
        }
        out->hasBase = 1;
        memcpy(out->base, value.c_str(), value.size() + 1);
    } else if (inSection) {
        return -1;
    } else if (logclass & LC_TRACE) {
        vy_syslog(9, "%s: ignore syntax check for <%s>", "parseRmsOptions", entry.c_str());
    }
    return 0;
}

}  // namespace

int parseRmsOptions(const char* text, struct rmsOptions* result, const struct paramRow* conf) {
    if (logclass & LC_TRACE) {
        vy_syslog(7, "%s, Entering this routine ...", "parseRmsOptions");
    }
    g_errMsg[0] = '\0';
    if (result == nullptr || conf == nullptr || text == nullptr) {
        return 0;
    }
    memset(result, 0, sizeof *result);
    long maxRails = limitOf(conf, "VYQ_RMS_MAXNUMRAILS", 32);
    long maxPtile = limitOf(conf, "VYQ_RMS_MAXPTILE", 32);
    long maxNodes = limitOf(conf, "VYQ_RMS_MAXNUMNODES", 1024);

    std::string whole = text;
    std::string entries = whole;
    bool inSection = false;
    size_t at = whole.find("RMS[");
    if (at != std::string::npos && extText::opensSection(whole.c_str(), whole.c_str() + at)) {
        inSection = true;
        size_t start = at + 4;
        if (start >= whole.size()) {
            return -22;
        }
        start = std::min(whole.find_first_not_of(" \t", start), whole.size());
        size_t close = whole.find(']', start);
        if (close == std::string::npos) {
            return -22;
        }
        entries = whole.substr(start, close - start);
        if (entries.empty()) {
            return 1;
        }
    }
    entryTally tally;
    int rc = 0;
    size_t begin = 0;
    while (rc == 0 && begin <= entries.size()) {
        size_t end = entries.find(';', begin);
        if (end == std::string::npos) {
            end = entries.size();
        }
        rc = checkEntry(entries.substr(begin, end - begin), inSection, result, &tally, maxRails,
                        maxPtile, maxNodes);
        begin = end + 1;
    }
    if (rc == 0) {
        if (tally.schemes > 1) {
            rc = -14;
        } else if (tally.rails && tally.railmask) {
            rc = -3;
        } else if (tally.ptile && tally.nodes) {
            rc = -2;
        } else {
            rc = 1;
        }
    }
    if (!inSection && tally.schemes == 0) {
        return 0;
    }
    return rc;
}

int rmsSyntaxCheck(const char* text, const struct paramRow* conf) {
    static const char* const kRoutine = "rmsSyntaxCheck";
    auto* options = static_cast<rmsOptions*>(calloc(1, sizeof(rmsOptions)));
    if (options == nullptr) {
        std::string message =
            extText::format("%s: %s() failed, %s.", kRoutine, "calloc", strerror(errno));
        snprintf(g_errMsg, sizeof g_errMsg, "%s", message.c_str());
        return 0;
    }
    int rc = parseRmsOptions(text, options, conf);
    free(options);
    const char* message = nullptr;
    switch (rc) {
        case 1:
            if (logclass & LC_TRACE) {
                vy_syslog(7, "%s, RMS -extsched/-ext syntax check ok", kRoutine);
            }
            return rc;
        case 0:
            if (logclass & LC_TRACE) {
                vy_syslog(7, "%s, No RMS external scheduling options defined.", kRoutine);
            }
            return rc;
        case -1:
            message = "%s: Illegal external scheduling option enclosed in RMS[].";
            break;
        case -2:
            message = "%s: Cannot use both nodes and ptile options in -extsched/-ext.";
            break;
        case -3:
            message = "%s: Railmask and rails are exclusive to each other in -extsched/-ext.";
            break;
        case -4:
            message = "%s: invalid value for nodes.";
            break;
        case -5:
            message = "%s: invalid value for ptile.";
            break;
        case -6:
            message = "%s: invalid value for rails.";
            break;
        case -7:
            message = "%s: invalid value for railmask.";
            break;
        case -8:
            message = "%s: invalid syntax of nodes.";
            break;
        case -9:
            message = "%s: invalid syntax of ptile.";
            break;
        case -10:
            message = "%s: invalid syntax of rails.";
            break;
        case -11:
            message = "%s: invalid syntax of railmask.";
            break;
        case -12:
            message = "%s: invalid syntax of base.";
            break;
        case -13:
            message = "%s: RMS base value is too long.";
            break;
        case -14:
            message = " %s: Cannot have more than one RMS scheme option in -extsched/-ext. ";
            break;
        case -15:
            message = "%s: VYR_ENABLE_EXTSCHEDULER not enabled in vyr.conf.";
            break;
        case -20:
            message = "%s: Unable to read from file vyr.conf.";
            break;
        case -22:
            message =
                "%s: syntax error, square brackets are mis-matched in the RMS external "
                "scheduler section.";
            break;
        default:
            break;
    }
    if (message != nullptr) {
        snprintf(g_errMsg, sizeof g_errMsg, message, kRoutine);
    }
    return rc;
}

const char* rmsErrMsg(void) {
    return g_errMsg;
}
