/*
 * Builds and prints lists of names with repeat counts, converts job ids, and parses or compares
 * host and group names. Each list function fills its own static list and releases its previous
 * result first, so a returned list lasts until the next call of that same function. Several text
 * results are static buffers with the same limit, while generateHostOfficialName returns heap
 * memory that the caller frees. None of the static results is guarded against use from several
 * threads.
 */
#include "batchlib/calls/nameLists.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/calls/baseServices.h"
#include "batchlib/calls/batchErrors.h"
#include "batchlib/comm/nameService.h"

#include <string>

namespace {

// Separate from g_compressed, so the results of the two compressors can be held side by side.
nameList g_compressed2;

// Frees just the first listSize names, so listSize must count exactly the entries that were
// filled. The list ends up empty and ready for reuse.
void clearNameList(nameList& list) {
    if (list.names != nullptr) {
        for (int i = 0; i < list.listSize; ++i) {
            free(list.names[i]);
        }
    }
    free(list.names);
    free(list.counter);
    list = nameList{};
}

nameList g_compressed;
nameList g_parsedLong;

// A name-list function's own result, released before the next is built.
bool allocNameList(nameList& list, int room, const char* caller) {
    // Zeroed memory lets the counters be raised from 0 without setting them first.
    list.names = static_cast<char**>(calloc(room, sizeof(char*)));
    list.counter = static_cast<int*>(calloc(room, sizeof(int)));
    if (list.names == nullptr || list.counter == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", caller, "calloc");
        clearNameList(list);
        return false;
    }
    return true;
}

// The gathering both compressors share, into the caller's own list.
struct nameList* compressInto(nameList& out, char** list, int count, const char* caller) {
    // The previous result goes first, even when this call then fails, so the input must not be
    // names taken from that result.
    clearNameList(out);
    if (count <= 0) {
        return &out;
    }
    if (list == nullptr) {
        return nullptr;
    }
    // There can be no more distinct names than inputs, so count entries are enough.
    if (!allocNameList(out, count, caller)) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        if (list[i] == nullptr) {
            continue;
        }
        // A linear search keeps the names in order of first appearance: a, b, a gives a with 2 and
        // b with 1. The cost grows with count times the number of distinct names.
        int at = 0;
        while (at < out.listSize && strcmp(out.names[at], list[i]) != 0) {
            ++at;
        }
        if (at == out.listSize) {
            out.names[at] = putstr_(list[i]);
            if (out.names[at] == nullptr) {
                vy_syslog(LOG_ERR, "%s: %s() failed, %m.", caller, "calloc");
                clearNameList(out);
                return nullptr;
            }
            // Raised only after the copy succeeded, so that clearNameList frees the right entries
            // on failure.
            ++out.listSize;
        }
        ++out.counter[at];
    }
    return &out;
}

}  // namespace

struct nameList* vyq_compressStrList2(char** list, int count) {
    return compressInto(g_compressed2, list, count, "vyq_compressStrList2");
}

const char* jobId2Str(int64_t jobId) {
    static char text[32];
    // The low 32 bits hold the job number and the next 31 the array index. 12884901893 is 3 *
    // 4294967296 + 5 and prints as 5[3]; an index of 0 prints the number alone.
    int number = static_cast<int>(static_cast<uint32_t>(jobId & 0xffffffff));
    int index = static_cast<int>((static_cast<uint64_t>(jobId) >> 32) & 0x7fffffff);
    // An id of -1 has all index bits set, so it is tested for by itself and prints as -1.
    if (jobId == -1 || index == 0) {
        snprintf(text, sizeof text, "%d", number);
    } else {
        snprintf(text, sizeof text, "%d[%d]", number, index);
    }
    return text;
}

// Prints the whole 64-bit id as one decimal, with number and index left packed together.
const char* jobId2LongStr(int64_t jobId) {
    static char text[32];
    snprintf(text, sizeof text, "%lld", static_cast<long long>(jobId));
    return text;
}

void scaleRLimitsKB(int* limits, int toKB) {
    if (limits == nullptr) {
        return;
    }
    // Only these entries are sizes to be scaled; the others keep their values. The array must
    // reach at least index 8.
    static const int kSizeLimits[] = {1, 2, 3, 4, 5, 8};
    for (int i : kSizeLimits) {
        // Zero and negative limits are left as they are in both directions.
        if (limits[i] <= 0) {
            continue;
        }
        if (toKB != 0) {
            // Rounds down, so 1500 becomes 1 and would come back as 1024, while anything below
            // 1024 becomes 0.
            limits[i] >>= 10;
        } else {
            // Widened before the shift: 2097152 KB is 2147483648 bytes, one more than an int
            // holds, and is capped at INT_MAX.
            long long bytes = static_cast<long long>(limits[i]) << 10;
            limits[i] = bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
        }
    }
}

// Splits text such as 4*hostA into the count 4 and the name hostA. The name lives in a static
// buffer that the next call overwrites. count may be null, and is left untouched when text is
// null.
char* vyq_splitName(const char* text, int* count) {
    static char name[2048];
    static int splitCount;
    if (text == nullptr) {
        vy_syslog(LOG_ERR, "%s: bad input.\n", "vyq_splitName");
        return nullptr;
    }
    // Every "*" closes a count; the name is what follows the last one. The
    // count is read as long long from its own digits so a huge count cannot
    // overflow an int silently.
    const char* star = strrchr(text, '*');
    const char* nameStart = star != nullptr ? star + 1 : text;
    long long value = 1;
    bool sawStar = star != nullptr;
    if (sawStar) {
        // Finds the start of the last count: in 2*3*hostA the digits read are 3, and the 2 is
        // ignored.
        const char* countStart = text;
        for (const char* p = text; p < star; ++p) {
            if (*p == '*') {
                countStart = p + 1;
            }
        }
        char digits[32];
        size_t length = static_cast<size_t>(star - countStart);
        if (length >= sizeof digits) {
            length = sizeof digits - 1;
        }
        memcpy(digits, countStart, length);
        digits[length] = '\0';
        value = atoll(digits);
    }
    // Over-long names are cut at the buffer, never written past it.
    size_t length = strlen(nameStart);
    if (length > sizeof name - 1) {
        length = sizeof name - 1;
    }
    memcpy(name, nameStart, length);
    name[length] = '\0';
    // A missing star or an empty name gives 1 without a message; an empty, zero or negative count,
    // as in *hostA, gives 1 with one.
    if (!sawStar || name[0] == '\0') {
        value = 1;
    } else if (value <= 0 || value > INT_MAX) {
        vy_syslog(LOG_ERR, "%s: bad input format.  Assuming 1 host.\n", "vyq_splitName");
        value = 1;
    }
    splitCount = static_cast<int>(value);
    if (count != nullptr) {
        *count = splitCount;
    }
    return name;
}

struct nameList* vyq_compressStrList(char** list, int count) {
    return compressInto(g_compressed, list, count, "vyq_compressStrList");
}

char* vyq_printNameList(const struct nameList* list, int form) {
    static char* text;
    // The text of the previous call is released here, so callers must neither free it nor keep it
    // across calls.
    free(text);
    text = nullptr;
    if (list == nullptr) {
        vy_syslog(LOG_ERR, "%s: NULL input.\n", "vyq_printNameList");
        return nullptr;
    }
    size_t size = 512;
    size_t used = 0;
    text = static_cast<char*>(calloc(size, 1));
    if (text == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vyq_printNameList", "calloc");
        return nullptr;
    }
    for (int i = 0; i < list->listSize; ++i) {
        const char* name = list->names[i];
        // Forms 1 and 4 print each name once with its count; any other form repeats the name count
        // times. hostA with 2 becomes "2*hostA ", "hostA 2 " or "hostA hostA ", each with its
        // trailing blank.
        int repeat = form == 1 || form == 4 ? 1 : list->counter[i];
        for (int r = 0; r < repeat; ++r) {
            char entry[64];
            // The 64 bytes on top of the name cover the count, the separators and the terminator,
            // so the snprintf calls below cannot cut an entry.
            size_t need = strlen(name) + sizeof entry;
            if (used + need >= size) {
                size_t grown = size + need + 512;
                char* bigger = static_cast<char*>(realloc(text, grown));
                if (bigger == nullptr) {
                    vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vyq_printNameList", "realloc");
                    free(text);
                    text = nullptr;
                    return nullptr;
                }
                text = bigger;
                size = grown;
            }
            int n;
            if (form == 1) {
                n = snprintf(text + used, size - used, "%d*%s ", list->counter[i], name);
            } else if (form == 4) {
                n = snprintf(text + used, size - used, "%s %d ", name, list->counter[i]);
            } else {
                n = snprintf(text + used, size - used, "%s ", name);
            }
            used += static_cast<size_t>(n);
        }
    }
    return text;
}

// Counts runs of equal words. Only neighbours are merged, so "a a b a" gives a with 2, b with 1
// and a with 1, unlike the compressors.
struct nameList* vyq_parseLongStr(const char* text) {
    clearNameList(g_parsedLong);
    if (text == nullptr || text[0] == '\0') {
        vy_syslog(LOG_ERR, "%s: bad input", "vyq_parseLongStr");
        return nullptr;
    }
    char* copy = putstr_(text);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vyq_parseLongStr", "calloc");
        return nullptr;
    }
    // Words need a separator between them, so a text of 5 characters holds at most 3, which is 5 /
    // 2 + 1.
    int room = static_cast<int>(strlen(text) / 2 + 1);
    if (!allocNameList(g_parsedLong, room, "vyq_parseLongStr")) {
        free(copy);
        return nullptr;
    }
    char* cursor = copy;
    char* word;
    while ((word = takeNextWord_(&cursor)) != nullptr) {
        int last = g_parsedLong.listSize - 1;
        if (last >= 0 && strcmp(g_parsedLong.names[last], word) == 0) {
            ++g_parsedLong.counter[last];
            continue;
        }
        if (g_parsedLong.listSize >= room) {
            vy_syslog(LOG_ERR, "%s: list exceeded allocated memory (shouldn't happen)\n",
                      "vyq_parseLongStr");
            clearNameList(g_parsedLong);
            free(copy);
            return nullptr;
        }
        // The list gets its own copy of the word, as the working copy is freed before returning.
        g_parsedLong.names[g_parsedLong.listSize] = putstr_(word);
        if (g_parsedLong.names[g_parsedLong.listSize] == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vyq_parseLongStr", "calloc");
            clearNameList(g_parsedLong);
            free(copy);
            return nullptr;
        }
        g_parsedLong.counter[g_parsedLong.listSize++] = 1;
    }
    free(copy);
    // Blank input is logged but still returns an empty list, whereas null or empty text returns
    // null.
    if (g_parsedLong.listSize == 0) {
        vy_syslog(LOG_ERR, "%s: blank input\n", "vyq_parseLongStr");
    }
    return &g_parsedLong;
}

// Splits an id into number and index; either pointer may be null. The id -1 yields number -1 and
// index 0 rather than the index its set bits would give.
void jobId64To32(int64_t jobId, int* number, int* index) {
    if (number != nullptr) {
        *number =
            static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(jobId) & 0xffffffffu));
    }
    if (index != nullptr) {
        *index =
            jobId == -1 ? 0 : static_cast<int>((static_cast<uint64_t>(jobId) >> 32) & 0x7fffffffu);
    }
}

// Packs the index above the number: number 5 with index 3 gives 12884901893, which jobId64To32
// takes apart again. A number of -1 is sign-extended over the upper half, so the result is -1
// whatever the index.
int64_t jobId32To64(int number, int index) {
    uint64_t high = static_cast<uint64_t>(static_cast<uint32_t>(index)) << 32;
    return static_cast<int64_t>(high | static_cast<uint64_t>(static_cast<int64_t>(number)));
}

// Accepts a path from the root without empty parts, blanks or a closing slash: / and /a/b pass,
// /a/ and /a//b do not.
int isValidJobGroupName(const char* name) {
    if (name == nullptr || name[0] != '/') {
        return 0;
    }
    if (strstr(name, "//") != nullptr || strchr(name, ' ') != nullptr) {
        return 0;
    }
    size_t length = strlen(name);
    return length == 1 || name[length - 1] != '/' ? 1 : 0;
}

// Replaces the host part of a name by its official name and keeps what starts at the @. The result
// is the caller's to free, and null on null input, on failed allocation or when a name without @
// is not found.
char* generateHostOfficialName(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    // This name is passed through as a copy, without a lookup.
    if (strcmp(name, "lost_and_found") == 0) {
        char* copy = putstr_(name);
        if (copy == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "generateHostOfficialName", "strdup");
            vyqerrno = 55;
        }
        return copy;
    }
    const char* at = strchr(name, '@');
    std::string host = at != nullptr ? std::string(name, at) : std::string(name);
    size_t dot = host.find('.');
    // The lookup uses the short name: hostA.dom@c is asked for as hostA, and @c is put back behind
    // the answer.
    if (dot != std::string::npos) {
        host.resize(dot);
    }
    char official[1025];
    // A host part containing a colon is not looked up and is handled like one not found.
    bool found = host.find(':') == std::string::npos &&
                 ns_getHostNameByName_(host.c_str(), official, sizeof official) != nullptr;
    char* result = nullptr;
    if (found) {
        size_t size = strlen(official) + (at != nullptr ? strlen(at) : 0) + 1;
        result = static_cast<char*>(calloc(size, 1));
        if (result == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "generateHostOfficialName", "calloc");
            vyqerrno = 55;
            return nullptr;
        }
        snprintf(result, size, "%s%s", official, at != nullptr ? at : "");
        return result;
    }
    // An unknown host is an error only without an @ part; otherwise the whole name is returned
    // unchanged.
    if (at == nullptr) {
        return nullptr;
    }
    result = putstr_(name);
    if (result == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "generateHostOfficialName", "strdup");
        vyqerrno = 55;
    }
    return result;
}

// Returns 0 for a match, like strcmp, and neither name may be null. The order of arguments
// matters: hostA matches hostA@c, but hostA@c as the first name needs the same full text in the
// second.
int compareHostName(const char* name, const char* other) {
    if (strchr(name, '@') != nullptr) {
        return strcmp(name, other);
    }
    const char* at = strchr(other, '@');
    if (at == nullptr) {
        return strcmp(name, other);
    }
    std::string cut(other, at);
    return strcmp(name, cut.c_str());
}

// Null or non-integer text gives INT_MIN + 1, which is -2147483647, so callers must compare with
// that value before using the result.
int parseIntValue(const char* text) {
    if (text == nullptr || !isIntStr_(text)) {
        return INT_MIN + 1;
    }
    return atoi(text);
}
