#include "batchlib/submit/extSchedSlurm.h"

#include <ctype.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/submit/extSchedText.h"

using extText::allDigits;
using extText::sameWord;
using extText::split;
using extText::trimmed;

namespace {

constexpr const char* kDisabled = "EXTSCH_OPTION_DISABLE";

char g_errText[128];

// A non-negative decimal that fits the bound.
bool boundedDigits(const std::string& text, long long bound, long long* out) {
    if (!allDigits(text)) {
        return false;
    }
    errno = 0;
    long long value = strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > bound) {
        return false;
    }
    *out = value;
    return true;
}

// A host name: letters, digits, "_" and "-", starting with a letter or "_".
bool hostWord(const std::string& text) {
    return extText::wordChars(text) &&
           (isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_');
}

// The ranges of a bracket group: pieces empty or valid ranges, not all empty text.
bool rangeList(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (parseSlurmRange(nullptr, nullptr, text.substr(start, end - start).c_str()) < 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool storeCopy(char** slot, const char* text) {
    char* copy = putstr_(text);
    if (copy == nullptr) {
        return false;
    }
    free(*slot);
    *slot = copy;
    return true;
}

int checkConstraint(const std::string& value) {
    std::string piece;
    for (size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == '&' || value[i] == '|') {
            if (!extText::wordChars(trimmed(piece))) {
                return -57;
            }
            piece.clear();
        } else {
            piece += value[i];
        }
    }
    return 1;
}

// The numbers of mincpus, mem and tmp.
int numberOption(const std::string& value, long long* field, int error) {
    if (value.empty()) {
        *field = -1;
        return 1;
    }
    return boundedDigits(value, LLONG_MAX, field) ? 1 : error;
}

}  // namespace

int findExtSchedSection(char** result, const char* name, const char* text) {
    if (text == nullptr) {
        return 0;
    }
    if (result == nullptr || name == nullptr) {
        return -3;
    }
    std::string opening = std::string(name) + "[";
    const char* at = text;
    for (;;) {
        at = strstr(at, opening.c_str());
        if (at == nullptr) {
            return 0;
        }
        if (extText::opensSection(text, at)) {
            break;
        }
        at += opening.size();
    }
    const char* start = at + opening.size();
    int depth = 1;
    const char* p = start;
    for (; *p != '\0'; ++p) {
        if (*p == '[') {
            ++depth;
        } else if (*p == ']' && --depth == 0) {
            break;
        }
    }
    if (depth != 0) {
        return -4;
    }
    *result = strndup(start, static_cast<size_t>(p - start));
    return *result != nullptr ? 1 : -2;
}

int parseSlurmRange(int* low, int* high, const char* value) {
    if (value == nullptr) {
        return -3;
    }
    std::string text = trimmed(value);
    if (text.empty()) {
        return 0;
    }
    long long from = 0;
    long long to = 0;
    size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!boundedDigits(text, INT_MAX, &from)) {
            return -1;
        }
        if (low != nullptr) {
            *low = static_cast<int>(from);
        }
        return 1;
    }
    if (!boundedDigits(trimmed(text.substr(0, dash)), INT_MAX, &from) ||
        !boundedDigits(trimmed(text.substr(dash + 1)), INT_MAX, &to) || to < from) {
        return -1;
    }
    if (low != nullptr) {
        *low = static_cast<int>(from);
    }
    if (high != nullptr) {
        *high = static_cast<int>(to);
    }
    return 1;
}

int checkSlurmNodeList(char** result, const char* value) {
    if (result == nullptr || value == nullptr) {
        return -3;
    }
    std::string text = trimmed(value);
    if (text.empty()) {
        return storeCopy(result, kDisabled) ? 1 : -2;
    }
    bool open = false;
    for (const std::string& raw : split(text, ',')) {
        std::string item = trimmed(raw);
        if (item.empty()) {
            continue;
        }
        size_t bracket = item.find('[');
        size_t close = item.find(']');
        if (bracket != std::string::npos) {
            if (open) {
                return -4;
            }
            if (!hostWord(item.substr(0, bracket))) {
                return -1;
            }
            std::string ranges;
            if (close != std::string::npos) {
                if (close < bracket || close + 1 != item.size()) {
                    return -1;
                }
                ranges = item.substr(bracket + 1, close - bracket - 1);
            } else {
                ranges = item.substr(bracket + 1);
                open = true;
            }
            if (!rangeList(ranges)) {
                return -1;
            }
        } else if (open) {
            // Nothing may follow the group's "]" here either: h[1,2]z names
            // no host.
            if (close != std::string::npos) {
                if (close + 1 != item.size()) {
                    return -1;
                }
                open = false;
            }
            if (!rangeList(item.substr(0, close == std::string::npos ? item.size() : close))) {
                return -1;
            }
        } else if (close == std::string::npos) {
            if (!hostWord(item)) {
                return -1;
            }
        } else {
            return -1;
        }
    }
    if (open) {
        return -1;
    }
    return storeCopy(result, value) ? 1 : -2;
}

int slurmSyntaxCheck(const char* text, struct slurmOptions* result) {
    if (logclass & LC_TRACE) {
        vy_syslog(7, "%s: entering ...", "slurmSyntaxCheck");
    }
    if (text == nullptr) {
        return 0;
    }
    char* section = nullptr;
    int found = findExtSchedSection(&section, "SLURM", text);
    if (found <= 0) {
        return found;
    }
    std::string content = trimmed(section);
    free(section);
    slurmOptions seen{};
    struct givenMarks {
        bool nodes, mincpus, mem, tmp, constraint, nodelist, exclude, contiguous;
    } given{};
    int rc = 1;
    for (const std::string& raw : split(content, ';')) {
        std::string entry = trimmed(raw);
        if (entry.empty()) {
            continue;
        }
        size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            rc = -6;
            break;
        }
        std::string key = trimmed(entry.substr(0, eq));
        std::string value = trimmed(entry.substr(eq + 1));
        // A keyword given twice is refused whatever its first value was.
        auto once = [&rc](bool& mark) {
            if (mark) {
                rc = -52;
                return false;
            }
            mark = true;
            return true;
        };
        if (sameWord(key, "nodes")) {
            if (!once(given.nodes)) {
                break;
            }
            int got = parseSlurmRange(&seen.minNodes, &seen.maxNodes, value.c_str());
            if (got < 0) {
                rc = -53;
            } else if (got == 0) {
                seen.minNodes = seen.maxNodes = -1;
            }
        } else if (sameWord(key, "mincpus")) {
            rc = once(given.mincpus) ? numberOption(value, &seen.mincpus, -54) : rc;
        } else if (sameWord(key, "mem")) {
            rc = once(given.mem) ? numberOption(value, &seen.mem, -55) : rc;
        } else if (sameWord(key, "tmp")) {
            rc = once(given.tmp) ? numberOption(value, &seen.tmp, -56) : rc;
        } else if (sameWord(key, "constraint")) {
            if (once(given.constraint)) {
                rc = value.empty() ? 1 : checkConstraint(value);
                if (rc == 1 &&
                    !storeCopy(&seen.constraint, value.empty() ? kDisabled : value.c_str())) {
                    rc = -2;
                }
            }
        } else if (sameWord(key, "nodelist") || sameWord(key, "exclude")) {
            bool isList = sameWord(key, "nodelist");
            if (once(isList ? given.nodelist : given.exclude)) {
                int got =
                    checkSlurmNodeList(isList ? &seen.nodelist : &seen.exclude, value.c_str());
                rc = got == 1 ? 1 : (got == -2 ? -2 : (isList ? -58 : -59));
            }
        } else if (sameWord(key, "contiguous")) {
            if (once(given.contiguous)) {
                if (value.empty() || sameWord(value, "no")) {
                    seen.contiguous = -1;
                } else if (sameWord(value, "yes")) {
                    seen.contiguous = 1;
                } else {
                    rc = -60;
                }
            }
        } else {
            rc = -51;
        }
        if (rc < 0) {
            break;
        }
    }
    if (rc == 1 && result != nullptr) {
        *result = seen;
        return 1;
    }
    free(seen.constraint);
    free(seen.nodelist);
    free(seen.exclude);
    return rc;
}

const char* slurmErrMsg(int code) {
    const char* text = "";
    switch (code) {
        case -1:
            text = "External scheduler options syntax error";
            break;
        case -2:
            text = "Failed to allocate memory";
            break;
        case -3:
            text = "Incorrect function parameters";
            break;
        case -4:
            text = "Syntax error, square brackets are mismatched";
            break;
        case -5:
            text =
                "Syntax error, same external scheduler option keyword is specified more than once";
            break;
        case -6:
            text =
                "Syntax error, external scheduler option does not follow \"keyword=value\" format";
            break;
        case -51:
            text = "Syntax error, unknown SLURM option";
            break;
        case -52:
            text = "Syntax error, duplicated SLURM options specified";
            break;
        case -53:
            text = "Syntax error, incorrect SLURM option for NODES";
            break;
        case -54:
            text = "Syntax error, incorrect SLURM option for MINCPUS";
            break;
        case -55:
            text = "Syntax error, incorrect SLURM option for MEM";
            break;
        case -56:
            text = "Syntax error, incorrect SLURM option for TMP";
            break;
        case -57:
            text = "Syntax error, incorrect SLURM option for CONSTRAINT";
            break;
        case -58:
            text = "Syntax error, incorrect SLURM option for NODELIST";
            break;
        case -59:
            text = "Syntax error, incorrect SLURM option for EXCLUDE";
            break;
        case -60:
            text = "Syntax error, incorrect SLURM option for CONTIGUOUS";
            break;
        default:
            break;
    }
    snprintf(g_errText, sizeof g_errText, "%s", text);
    return g_errText;
}

void freeSlurmOptions(struct slurmOptions* options) {
    if (options == nullptr) {
        return;
    }
    free(options->constraint);
    free(options->nodelist);
    free(options->exclude);
    free(options);
}
