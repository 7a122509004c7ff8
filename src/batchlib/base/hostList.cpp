#include "batchlib/base/hostList.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"

namespace {

// The expanders' memory error, kept per thread.
thread_local int t_myerr = 0;
// The result that condensedExpand_ and condensedCheck_ append to.
thread_local char** t_result = nullptr;
thread_local int t_resultCount = 0;

struct Index {
    long long value = 0;
    int zeros = 0;
    int digits = 0;
    int chars() const { return zeros + digits; }
    bool empty() const { return value == 0 && zeros == 0 && digits == 0; }
    void add(int digit) {
        if (digit == 0 && value == 0) {
            ++zeros;
            return;
        }
        ++digits;
        // Ten digits are an error anyway; the value must not overflow first.
        if (digits <= 18) {
            value = value * 10 + digit;
        }
    }
    // The index 0 has no leading zeros and one digit.
    void correctZero() {
        if (value == 0 && zeros > 0) {
            --zeros;
            ++digits;
        }
    }
};

// The batch error number and its base twin.
int baseErrorOf(int batch) {
    if (batch >= 341 && batch <= 349) {
        return batch - 202;
    }
    if (batch == 375) {
        return 148;
    }
    if (batch == 55) {
        return 98;
    }
    return 83;
}

void setError(int* err, int batch) {
    if (err != nullptr) {
        *err = batch;
    }
    vyerrno = baseErrorOf(batch);
}

bool traceOn() {
    return (logclass & (LC_EXEC | LC_TRACE)) != 0;
}

// Closes an item: its count, or -1 with the error.
long long closeItem(Index& first, Index& second, int* err) {
    long long count = 0;
    if (first.chars() > 9 || second.chars() > 9) {
        setError(err, 346);
        return -1;
    }
    if (second.empty()) {
        count = 1;
    } else if (first.chars() > second.chars()) {
        setError(err, 347);
        return -1;
    } else if (first.value > second.value) {
        setError(err, 345);
        return -1;
    } else {
        count = second.value - first.value + 1;
    }
    first.correctZero();
    second.correctZero();
    if (second.zeros > first.zeros) {
        setError(err, 348);
        return -1;
    }
    first = Index();
    second = Index();
    return count;
}

void freeNames(char** names, int count) {
    if (names == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free(names[i]);
    }
    free(names);
}

// Appends a name (taken over) to a growing array; false when memory runs out
// (the name is then freed).
bool appendName(char*** array, int* count, int* capacity, char* name) {
    if (name == nullptr) {
        return false;
    }
    if (*count >= *capacity) {
        int grown = *capacity < 16 ? 16 : (*capacity > INT_MAX / 2 ? INT_MAX : *capacity * 2);
        if (grown <= *count) {
            free(name);
            return false;
        }
        auto** bigger = static_cast<char**>(realloc(*array, sizeof(char*) * grown));
        if (bigger == nullptr) {
            free(name);
            return false;
        }
        *array = bigger;
        *capacity = grown;
    }
    (*array)[(*count)++] = name;
    return true;
}

// Appends to a result array that only appendName has grown: its capacity is
// the smallest power of two (16 at least) that holds its count.
bool appendTo(char*** array, int* count, char* name) {
    int capacity = 16;
    while (capacity < *count && capacity <= INT_MAX / 2) {
        capacity *= 2;
    }
    if (*array == nullptr) {
        capacity = 0;
    }
    return appendName(array, count, &capacity, name);
}

bool parseIndex(const char*& p, Index& index) {
    if (*p < '0' || *p > '9') {
        return false;
    }
    while (*p >= '0' && *p <= '9') {
        index.add(*p - '0');
        ++p;
    }
    return true;
}

// Makes the names of the first bracket group; null with *count 0 when memory
// runs out (t_myerr 55).
char** expandGroup(const char* expr, int* count, bool numbersOnly) {
    *count = 0;
    int capacity = 0;
    char** names = nullptr;
    const char* open = strchr(expr, '[');
    if (open == nullptr) {
        if (!appendName(&names, count, &capacity, strdup(expr))) {
            t_myerr = 55;
            return nullptr;
        }
        return names;
    }
    const char* close = strchr(open, ']');
    if (close == nullptr) {
        close = open + strlen(open);
    }
    std::string prefix(expr, static_cast<size_t>(open - expr));
    std::string suffix = *close == ']' ? std::string(close + 1) : std::string();
    const char* p = open + 1;
    while (p < close) {
        Index first;
        Index second;
        if (!parseIndex(p, first)) {
            break;
        }
        bool range = false;
        if (*p == '-' || *p == ':') {
            ++p;
            range = parseIndex(p, second);
        }
        first.correctZero();
        second.correctZero();
        const Index& last = range ? second : first;
        long long to = range ? second.value : first.value;
        int width = first.chars() - last.zeros;
        std::string zeros(static_cast<size_t>(last.zeros), '0');
        for (long long v = first.value; v <= to; ++v) {
            char number[32];
            snprintf(number, sizeof number, "%0*lld", width, v);
            std::string name = numbersOnly ? zeros + number : prefix + zeros + number + suffix;
            if (!appendName(&names, count, &capacity, strdup(name.c_str()))) {
                freeNames(names, *count);
                *count = 0;
                t_myerr = 55;
                return nullptr;
            }
        }
        if (*p == ',') {
            ++p;
        }
    }
    return names;
}

}  // namespace

long long countCondensedHosts_(const char* expr, int* err) {
    enum { kError = -1, kAccept = -2 };
    static const int kNext[9][8] = {
        {1, 1, 2, kError, 1, 1, kError, 1},
        {1, 1, 2, kError, 1, 1, kAccept, 1},
        {kError, kError, kError, kError, 3, kError, kError, kError},
        {4, 5, kError, 7, 3, kError, kError, 8},
        {kError, kError, kError, kError, 3, kError, kError, kError},
        {kError, kError, kError, kError, 6, kError, kError, kError},
        {4, kError, kError, 7, 6, kError, kError, kError},
        {7, 7, kError, kError, 7, 7, kAccept, 7},
        {kError, kError, kError, kError, 6, kError, kError, kError},
    };
    static const int kErrorLeaving[9] = {344, 344, 341, 349, 343, 342, 349, 344, 342};
    if (expr == nullptr) {
        setError(err, 344);
        return -1;
    }
    Index first;
    Index second;
    long long total = 0;
    bool counted = false;
    int state = 0;
    for (const char* p = expr;; ++p) {
        char c = *p;
        int cls;
        switch (c) {
            case ',':
                cls = 0;
                break;
            case '-':
                cls = 1;
                break;
            case '[':
                cls = 2;
                break;
            case ']':
                cls = 3;
                break;
            case '\0':
                cls = 6;
                break;
            case ':':
                cls = 7;
                break;
            default:
                cls = c >= '0' && c <= '9' ? 4 : 5;
                break;
        }
        int next = kNext[state][cls];
        if (next == kError) {
            setError(err, kErrorLeaving[state]);
            return -1;
        }
        if (next == kAccept) {
            return counted ? total : 1;
        }
        if (next == 3) {
            first.add(c - '0');
        } else if (next == 6) {
            second.add(c - '0');
        } else if (next == 4 || (next == 7 && state != 7)) {
            long long items = closeItem(first, second, err);
            if (items < 0) {
                return -1;
            }
            total += items;
            counted = true;
        }
        state = next;
        if (c == '\0') {
            break;
        }
    }
    setError(err, 344);
    return -1;
}

char** expandFirstGroup_(const char* expr, int* count, int checkOnly) {
    int n = 0;
    char** names = expr != nullptr ? expandGroup(expr, &n, checkOnly != 0) : nullptr;
    if (count != nullptr) {
        *count = n;
    }
    return names;
}

char** condensed_parser(const char* expr, int* count, int maximum, int* err, long long* total,
                        char*** result, int* resultCount, int checkOnly) {
    static const char kFn[] = "condensed_parser";
    auto fail = [&]() -> char** {
        freeNames(*result, *resultCount);
        *result = nullptr;
        *resultCount = 0;
        *count = 0;
        return nullptr;
    };
    if (expr == nullptr || count == nullptr || total == nullptr || result == nullptr ||
        resultCount == nullptr) {
        setError(err, 344);
        return nullptr;
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s:%d, condensed_str: %s.", kFn, __LINE__, expr);
    }
    int brackets = 0;
    for (const char* p = expr; *p != '\0'; ++p) {
        if (*p == '[' || *p == ']') {
            ++brackets;
        }
    }
    if (brackets < 3) {
        long long n = countCondensedHosts_(expr, err);
        if (n < 0) {
            return fail();
        }
        *total += n;
        if (*count + *total > maximum) {
            setError(err, 375);
            return fail();
        }
        if (checkOnly) {
            if (!appendTo(result, resultCount, strdup(expr))) {
                setError(err, 55);
                return fail();
            }
        } else {
            int made = 0;
            char** names = expandGroup(expr, &made, false);
            if (names == nullptr) {
                setError(err, 55);
                return fail();
            }
            for (int i = 0; i < made; ++i) {
                if (!appendTo(result, resultCount, names[i])) {
                    for (int j = i + 1; j < made; ++j) {
                        free(names[j]);
                    }
                    free(names);
                    setError(err, 55);
                    return fail();
                }
            }
            free(names);
        }
        if (traceOn()) {
            for (int i = 0; i < *resultCount; ++i) {
                vy_syslog(LOG_DEBUG, "%s:%d, host: %s.", kFn, __LINE__, (*result)[i]);
            }
        }
        *count = *resultCount;
        return *result;
    }
    const char* close = strchr(expr, ']');
    if (close == nullptr) {
        setError(err, 344);
        return fail();
    }
    std::string head(expr, static_cast<size_t>(close - expr) + 1);
    std::string rest(close + 1);
    long long n = countCondensedHosts_(head.c_str(), err);
    if (n < 0) {
        return fail();
    }
    *total += n;
    if (*count + *total > maximum) {
        setError(err, 375);
        return fail();
    }
    int made = 0;
    char** heads = expandGroup(head.c_str(), &made, false);
    if (heads == nullptr) {
        setError(err, 55);
        return fail();
    }
    for (int i = 0; i < made; ++i) {
        std::string sub = std::string(heads[i]) + rest;
        int nested = 0;
        if (condensed_parser(sub.c_str(), &nested, maximum, err, total, result, resultCount,
                             checkOnly) == nullptr) {
            freeNames(heads, made);
            return fail();
        }
    }
    freeNames(heads, made);
    *count = *resultCount;
    return *result;
}

namespace {

char** expandInto(const char* expr, int* count, int maximum, int* err, int checkOnly) {
    if (count == nullptr) {
        setError(err, 344);
        return nullptr;
    }
    if (*count == 0) {
        // The previous array belongs to its caller now.
        t_result = nullptr;
        t_resultCount = 0;
    }
    t_myerr = 0;
    long long total = 0;
    char** names =
        condensed_parser(expr, count, maximum, err, &total, &t_result, &t_resultCount, checkOnly);
    if (names == nullptr) {
        if (t_myerr == 55) {
            setError(err, 55);
        }
        t_result = nullptr;
        t_resultCount = 0;
        *count = 0;
        return nullptr;
    }
    *count = t_resultCount;
    return names;
}

}  // namespace

char** condensedExpand_(const char* expr, int* count, int maximum, int* err) {
    return expandInto(expr, count, maximum, err, 0);
}

char** condensedCheck_(const char* expr, int* count, int maximum, int* err) {
    return expandInto(expr, count, maximum, err, 1);
}

int appendCondensedHosts_(const char* expr, int* count, char*** array) {
    if (expr == nullptr || count == nullptr || array == nullptr) {
        return -1;
    }
    int made = 0;
    char** names = expandGroup(expr, &made, false);
    bool ok = names != nullptr;
    if (ok) {
        // The caller's array is grown to the exact size it needs.
        auto** bigger = static_cast<char**>(
            realloc(*array, sizeof(char*) * (static_cast<size_t>(*count) + made)));
        if (bigger == nullptr) {
            freeNames(names, made);
            ok = false;
        } else {
            *array = bigger;
            memcpy(bigger + *count, names, sizeof(char*) * static_cast<size_t>(made));
            *count += made;
            free(names);
        }
    }
    if (!ok) {
        freeNames(*array, *count);
        *array = nullptr;
        *count = 0;
        t_myerr = 55;
        vyerrno = 98;
        return -1;
    }
    return 0;
}

int condensedExpandToArray_(const char* expr, int* count, int maximum, int* err, char*** array) {
    if (count == nullptr || array == nullptr) {
        setError(err, 344);
        return -1;
    }
    long long n = countCondensedHosts_(expr, err);
    if (n < 0) {
        return -1;
    }
    if (*count + n > maximum) {
        setError(err, 375);
        *count = 0;
        return -1;
    }
    if (appendCondensedHosts_(expr, count, array) < 0) {
        setError(err, 55);
        return -1;
    }
    return 0;
}

int expandHostlist(char** names, int count, char*** out, int* failIndex, int* expanderResult) {
    static const char kFn[] = "expandHostlist";
    if (out == nullptr) {
        vyerrno = 3;
        return -1;
    }
    *out = nullptr;
    if (count < 0) {
        vyerrno = 3;
        return -1;
    }
    if (count == 0 || names == nullptr) {
        return 0;
    }
    int capacity = count + 10;
    auto** array = static_cast<char**>(calloc(static_cast<size_t>(capacity), sizeof(char*)));
    if (array == nullptr) {
        vyerrno = 23;
        return -1;
    }
    int used = 0;
    auto release = [&]() {
        freeNames(array, used);
        return -1;
    };
    for (int i = 0; i < count; ++i) {
        const char* name = names[i];
        if (name == nullptr || strchr(name, '[') == nullptr) {
            if (name != nullptr && (array[used] = putstr_(name)) == nullptr) {
                vyerrno = 23;
                return release();
            }
            ++used;
            continue;
        }
        char* copy = strdup(name);
        if (copy == nullptr) {
            vyerrno = 23;
            return release();
        }
        char* cursor = copy;
        int made = 0;
        int err = 0;
        char** expanded = nullptr;
        while (char* word = nextWordBracket_(&cursor)) {
            expanded = condensedExpand_(word, &made, INT_MAX, &err);
            if (expanded == nullptr) {
                if (logclass & LC_TRACE) {
                    vy_syslog(LOG_DEBUG, "%s: expand %s failed, result=%d, vyerrno=%d", kFn, word,
                              err, vyerrno);
                }
                free(copy);
                if (failIndex != nullptr) {
                    *failIndex = i;
                }
                if (expanderResult != nullptr) {
                    *expanderResult = err;
                }
                return release();
            }
        }
        free(copy);
        if (used + made > capacity - 1 || used + made < used) {
            long long wanted = static_cast<long long>(used) + made + 10;
            if (wanted > INT_MAX) {
                freeNames(expanded, made);
                vyerrno = 23;
                return release();
            }
            auto** bigger =
                static_cast<char**>(realloc(array, sizeof(char*) * static_cast<size_t>(wanted)));
            if (bigger == nullptr) {
                freeNames(expanded, made);
                vyerrno = 23;
                return release();
            }
            memset(bigger + capacity, 0, sizeof(char*) * static_cast<size_t>(wanted - capacity));
            array = bigger;
            capacity = static_cast<int>(wanted);
        }
        for (int k = 0; k < made; ++k) {
            array[used++] = expanded[k];
        }
        free(expanded);
    }
    *out = array;
    return used;
}
