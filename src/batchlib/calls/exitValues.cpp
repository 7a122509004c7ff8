#include "batchlib/calls/exitValues.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/readerServices.h"
#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calLex.h"

namespace {

// The faults a check reports, in the order of the message table's columns.
enum Fault { NOT_VALID, REPEATED, WITH_ALL, WITHOUT_ALL, NONE_VALID, EXCLUDE_ALONE };

const char* const kMessages[3][5] = {
    {"%s: File %s in section Queue ending at line %d: requeue exit value <%s> for queue <%s> is "
     "not an integer between 0-255; ignoring",
     "%s: File %s in section Queue ending at line %d: requeue exit value <%s> for queue <%s> is "
     "repeated; ignoring",
     "%s: File %s in section Queue ending at line %d: requeue exit value <%s> for queue <%s> with "
     "\"all\"; ignoring",
     "%s: File %s in section Queue ending at line %d: requeue exit value <%s> for queue <%s> "
     "without \"all\"; ignoring",
     "%s: File %s in section Queue ending at line %d: No valid requeue exit values <%s> for queue "
     "<%s>; ignoring"},
    {"%s: REQUEUE_EXIT_VALUES <%s> of application profile <%s> in <%s> is not an integer between "
     "0-255; ignoring",
     "%s: REQUEUE_EXIT_VALUES <%s> of application profile <%s> in <%s> is repeated; ignoring",
     "%s: REQUEUE_EXIT_VALUES <%s> for application profile <%s> in <%s> with \"all\"; ignoring",
     "%s: REQUEUE_EXIT_VALUES <%s> for application profile <%s> in <%s> without \"all\"; ignoring",
     "%s: No valid requeue exit values <%s> for application profile <%s> in <%s>; ignoring"},
    {"%s: File %s in the Parameters section ending at line %d: Requeue exit value <%s> must be an "
     "integer between 1-98 or 100-255; ignoring",
     "%s: File %s in the Parameters section ending at line %d: An exit value <%s> in "
     "PREEXEC_EXCLUDE_EXIT_VALUES/PREEXEC_EXCLUDE_HOST_EXIT_VALUES is specified more than once; "
     "ignoring redundant values",
     "%s: File %s in the Parameters section ending at line %d: The value \"all\" overrides the "
     "specific exit value <%s>; ignoring the specific value",
     "%s: File %s in the Parameters section ending at line %d: The value <%s> can only be "
     "specified when using the keyword \"all\"; ignoring the value",
     nullptr},
};

const int kSubmitErrors[] = {299, 300, 301, 302, 303, 333};

// The value of a word of decimal digits, or -1 for any other word. A value
// past 255 is only ever "not in range", so long words stop counting there.
int64_t decimal(const char* word) {
    if (word == nullptr || *word == '\0') {
        return -1;
    }
    int64_t value = 0;
    for (const char* p = word; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        if (value <= 1000) {
            value = value * 10 + (*p - '0');
        }
    }
    return value;
}

// One check of a list: where it came from and what it reported.
class Check {
  public:
    Check(const char* file, const char* name, int line, int mode)
        : m_file(file != nullptr ? file : ""),
          m_name(name != nullptr ? name : ""),
          m_line(line),
          m_mode(mode) {}

    // Reports the fault of the word; false when the check must end (mode 2).
    bool report(Fault fault, const char* word) {
        m_reported = true;
        if (m_mode == EXIT_VALUES_SUBMIT) {
            fprintf(stderr, "%s: ", word);
            vyqerrno = kSubmitErrors[fault];
            return false;
        }
        if (fault == EXCLUDE_ALONE) {
            if (m_mode != EXIT_VALUES_PARAMS) {
                return true;
            }
            fault = NOT_VALID;
        }
        int table = m_mode == EXIT_VALUES_PARAMS ? 2 : m_mode == EXIT_VALUES_PROFILE ? 1 : 0;
        const char* format = kMessages[table][fault];
        if (format == nullptr) {
            return true;
        }
        switch (table) {
            case 0:
                vy_syslog(LOG_ERR, format, "requeueEValuesCheck", m_file, m_line, word, m_name);
                break;
            case 1:
                vy_syslog(LOG_ERR, format, "requeueEValuesCheck", word, m_name, m_file);
                break;
            default:
                vy_syslog(LOG_ERR, format, "requeueEValuesCheck", m_file, m_line, word);
                break;
        }
        return true;
    }
    bool reported() const { return m_reported; }

  private:
    const char* m_file;
    const char* m_name;
    int m_line;
    int m_mode;
    bool m_reported = false;
};

bool isExcludeOpen(const char* word) {
    return strcasecmp(word, "EXCLUDE(") == 0;
}

// The words of the list, as the exit-value scanner cuts them.
std::vector<std::string> wordsOf(const char* list) {
    std::vector<std::string> words;
    char* cursor = const_cast<char*>(list != nullptr ? list : "");
    for (char* word = nextExitValueWord(&cursor); word != nullptr;
         word = nextExitValueWord(&cursor)) {
        words.emplace_back(word);
    }
    return words;
}

bool contains(const std::vector<int>& values, int value) {
    for (int v : values) {
        if (v == value) {
            return true;
        }
    }
    return false;
}

}  // namespace

int requeueEValuesCheck(char** out, const char* list, const char* file, const char* name, int line,
                        int mode) {
    Check check(file, name, line, mode);
    std::vector<std::string> words = wordsOf(list);

    // First pass: where "all" stands, inside the exclusion group or not.
    bool hasAll = false;
    bool allExcluded = false;
    bool scope = false;
    for (const std::string& word : words) {
        if (isExcludeOpen(word.c_str())) {
            scope = true;
        } else if (word == ")") {
            scope = false;
        } else if (word == "all") {
            if (hasAll) {
                if (!check.report(REPEATED, word.c_str())) {
                    return -1;
                }
            } else {
                hasAll = true;
                allExcluded = scope;
            }
        } else if (word.compare(0, 3, "all") == 0) {
            break;
        }
    }

    // Second pass: the accepted words and values.
    std::string text;
    std::vector<int> accepted;
    bool anyValue = false;
    bool allAdded = false;
    scope = false;
    for (const std::string& w : words) {
        const char* word = w.c_str();
        bool allInScope = hasAll && allExcluded == scope;
        Fault fault = NOT_VALID;
        bool bad = true;
        if (int64_t value = decimal(word); value >= 0) {
            if (value > 255 || (mode == EXIT_VALUES_PARAMS && (value == 0 || value == 99))) {
                fault = NOT_VALID;
            } else if (allInScope) {
                fault = WITH_ALL;
            } else if (value > 0 && contains(accepted, static_cast<int>(value))) {
                fault = REPEATED;
            } else {
                bad = false;
                text += w + " ";
                accepted.push_back(static_cast<int>(value));
                anyValue = true;
            }
        } else if (w == "all") {
            bad = false;
            if (!allAdded) {
                text += "all ";
                allAdded = true;
                anyValue = true;
            }
        } else if (word[0] == '~' && decimal(word + 1) >= 0) {
            int64_t n = decimal(word + 1);
            if (n > 255 || (mode == EXIT_VALUES_PARAMS && (n == 0 || n == 99))) {
                fault = NOT_VALID;
            } else if (!allInScope) {
                fault = WITHOUT_ALL;
            } else if (n > 0 && contains(accepted, static_cast<int>(-n))) {
                fault = REPEATED;
            } else {
                bad = false;
                text += "~" + std::to_string(n) + " ";
                accepted.push_back(static_cast<int>(-n));
                anyValue = true;
            }
        } else if (strncasecmp(word, "EXCLUDE", 7) == 0) {
            if (mode == EXIT_VALUES_SUBMIT && word[7] != '(') {
                fault = EXCLUDE_ALONE;
            } else if (mode != EXIT_VALUES_PARAMS) {
                bad = false;
                text += w + " ";
                scope = true;
            }
        } else if (w == ")" && scope) {
            bad = false;
            text += ") ";
            scope = false;
        }
        if (bad && !check.report(fault, word)) {
            return -1;
        }
    }

    if (!anyValue) {
        if (!check.report(NONE_VALID, list != nullptr ? list : "")) {
            return -1;
        }
        vyqerrno = 98;
        return -1;
    }
    text.pop_back();
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "requeueEValuesCheck", "malloc",
                  static_cast<int>(text.size() + 1));
        vyqerrno = 55;
        return -1;
    }
    memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    if (check.reported()) {
        vyqerrno = 98;
        return -1;
    }
    return 0;
}

int parseExitValues(struct requeueExitValue** out, const char* list, int* warning, int mode) {
    const requeueExitValue endMarker{EXIT_VALUES_END, 0, 0};
    size_t capacity = 16;
    auto* values = static_cast<requeueExitValue*>(malloc(capacity * sizeof(requeueExitValue)));
    if (values == nullptr) {
        vyqerrno = 55;
        return -1;
    }
    if (warning != nullptr && mode != EXIT_VALUES_SUBMIT) {
        *warning = 0;
    }
    values[0] = endMarker;
    size_t count = 0;
    int scope = 0;
    for (const std::string& w : wordsOf(list)) {
        const char* word = w.c_str();
        int64_t value = 0;
        bool inRange = true;
        if (int64_t plain = decimal(word); plain >= 0) {
            value = plain;
            inRange = plain <= 255;
        } else if (word[0] == '~' && decimal(word + 1) >= 0) {
            int64_t n = decimal(word + 1);
            inRange = n <= 255;
            value = n == 0 ? INT_MAX - 1 : -n;
        } else if (strncmp(word, "all", 3) == 0) {
            value = INT_MAX;
        } else if (strncasecmp(word, "EXCLUDE(", 8) == 0) {
            scope = 1;
            continue;
        } else if (word[0] == ')') {
            scope = 0;
            continue;
        } else {
            continue;
        }
        bool repeated = false;
        for (size_t i = 0; inRange && i < count; ++i) {
            repeated = repeated || values[i].exitValue == value;
        }
        if (!inRange || repeated) {
            if (mode == EXIT_VALUES_SUBMIT) {
                free(values);
                vyqerrno = inRange ? 300 : 299;
                return -1;
            }
            if (warning != nullptr) {
                *warning = 1;
            }
            continue;
        }
        if (count + 1 >= capacity - 1) {
            auto* grown =
                static_cast<requeueExitValue*>(realloc(values, 2 * capacity * sizeof *values));
            if (grown == nullptr) {
                free(values);
                vyqerrno = 55;
                return -1;
            }
            values = grown;
            capacity *= 2;
        }
        values[count] = {mode == EXIT_VALUES_PARAMS ? 1 : scope, static_cast<int>(value), 1};
        values[++count] = endMarker;
    }
    if (auto* fitted =
            static_cast<requeueExitValue*>(realloc(values, (count + 1) * sizeof(requeueExitValue)));
        fitted != nullptr) {
        values = fitted;
    }
    *out = values;
    return static_cast<int>(count + 1);
}

IdxItem* parseJobArraySpec(const char* jobName, int* err, int* count, int maxCount) {
    *err = 0;
    if (jobName == nullptr) {
        return nullptr;
    }
    const char* slash = dbcsStrrchr_(jobName, '/');
    const char* open = strchr(slash != nullptr ? slash : jobName, '[');
    if (open == nullptr) {
        return nullptr;
    }
    bool dash = false;
    bool endAfterDash = false;
    for (const char* p = open; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) >= 128) {
            *err = 134;
            return nullptr;
        }
        if (*p == '-') {
            dash = true;
            endAfterDash = false;
        } else if (dash && *p != ' ' && *p != ']') {
            endAfterDash = true;
        }
    }
    if (dash && !endAfterDash) {
        *err = 294;
        return nullptr;
    }
    *count = INT_MAX;
    IdxItem* list = nullptr;
    calExprLock_();
    yybuff = const_cast<char*>(open);
    idxerrno = 0;
    int failed = idxparse(&list, count);
    int parseErr = idxerrno;
    calExprUnlock_();
    if (failed != 0) {
        freeIdxList_(list);
        // The parser itself refuses a range out of bounds (1), which is the
        // index error the walk below would give.
        *err = parseErr == 2 ? 55 : parseErr == 1 ? 134 : 42;
        return nullptr;
    }
    // Element counts are summed in 64 bits: ranges near the largest index
    // cannot wrap the sum below the limit.
    int64_t sum = 0;
    for (const IdxItem* r = list; r != nullptr; r = r->next) {
        if (r->end == INT_MAX) {
            *err = 135;
            break;
        }
        if (r->start <= 0 || r->step <= 0 || r->end < r->start) {
            *err = 134;
            continue;
        }
        sum += (int64_t{r->end} - r->start) / r->step + 1;
    }
    if (*err == 0) {
        if (*count == INT_MAX) {
            *count = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
        }
        if (sum > maxCount) {
            *err = 135;
        }
    }
    if (*err != 0) {
        freeIdxList_(list);
        return nullptr;
    }
    return list;
}

void freeIdxRangeList(IdxItem* list) {
    freeIdxList_(list);
}

long long countHostPattern(const char* text, int* err) {
    return countCondensedHosts_(text, err);
}

char** parseCondensedHostList(const char* text, int* count, int limit, int* err) {
    char** names = condensedCheck_(text, count, limit, err);
    if (names == nullptr) {
        vyqerrno = *err;
    }
    return names;
}

char** parseCondensedHostList2(const char* text, int* count, int limit, int* err) {
    char** names = condensedExpand_(text, count, limit, err);
    if (names == nullptr) {
        vyqerrno = *err;
    }
    return names;
}

int expandCondensedHostList(const char* text, int* count, int limit, int* err, char*** list) {
    *list = parseCondensedHostList2(text, count, limit, err);
    return *list != nullptr ? 0 : -1;
}
