#include "batchlib/xdr/nameLists.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/containers.h"
#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/nameService.h"

#include <string>
#include <vector>

namespace {

nameList g_compressed2;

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
nameList g_parsedShort;

// A name-list function's own result, released before the next is built.
bool allocNameList(nameList& list, int room, const char* caller) {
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
    clearNameList(out);
    if (count <= 0) {
        return &out;
    }
    if (list == nullptr) {
        return nullptr;
    }
    if (!allocNameList(out, count, caller)) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        if (list[i] == nullptr) {
            continue;
        }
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

char* jobId2StrBuf(int64_t jobId, char* buffer) {
    int number = static_cast<int>(static_cast<uint32_t>(jobId & 0xffffffff));
    int index = static_cast<int>((static_cast<uint64_t>(jobId) >> 32) & 0x7fffffff);
    if (jobId == -1 || index == 0) {
        snprintf(buffer, VY_JOBID_TEXT, "%d", number);
    } else {
        snprintf(buffer, VY_JOBID_TEXT, "%d[%d]", number, index);
    }
    return buffer;
}

char* jobId2LongStrBuf(int64_t jobId, char* buffer) {
    snprintf(buffer, VY_JOBID_TEXT, "%lld", static_cast<long long>(jobId));
    return buffer;
}

const char* jobId2Str(int64_t jobId) {
    static char text[VY_JOBID_TEXT];
    return jobId2StrBuf(jobId, text);
}

const char* jobId2LongStr(int64_t jobId) {
    static char text[VY_JOBID_TEXT];
    return jobId2LongStrBuf(jobId, text);
}

void scaleRLimitsKB(int* limits, int toKB) {
    if (limits == nullptr) {
        return;
    }
    static const int kSizeLimits[] = {1, 2, 3, 4, 5, 8};
    for (int i : kSizeLimits) {
        if (limits[i] <= 0) {
            continue;
        }
        if (toKB != 0) {
            limits[i] >>= 10;
        } else {
            long long bytes = static_cast<long long>(limits[i]) << 10;
            limits[i] = bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
        }
    }
}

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
        int repeat = form == 1 || form == 4 ? 1 : list->counter[i];
        for (int r = 0; r < repeat; ++r) {
            char entry[64];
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
    if (g_parsedLong.listSize == 0) {
        vy_syslog(LOG_ERR, "%s: blank input\n", "vyq_parseLongStr");
    }
    return &g_parsedLong;
}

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

int64_t jobId32To64(int number, int index) {
    uint64_t high = static_cast<uint64_t>(static_cast<uint32_t>(index)) << 32;
    return static_cast<int64_t>(high | static_cast<uint64_t>(static_cast<int64_t>(number)));
}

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

char* generateHostOfficialName(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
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
    if (dot != std::string::npos) {
        host.resize(dot);
    }
    char official[1025];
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

int parseIntValue(const char* text) {
    if (text == nullptr || !isIntStr_(text)) {
        return INT_MIN + 1;
    }
    return atoi(text);
}

struct nameList* vyq_parseShortStr(const char* text, int form) {
    clearNameList(g_parsedShort);
    if (text == nullptr || text[0] == '\0') {
        return nullptr;
    }
    char* copy = putstr_(text);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vyq_parseShortStr", "calloc");
        return nullptr;
    }
    int room = countWords(text) + 1;
    if (!allocNameList(g_parsedShort, room, "vyq_parseShortStr")) {
        free(copy);
        return nullptr;
    }
    char* cursor = copy;
    char* word;
    bool failed = false;
    while (!failed && (word = takeNextWord_(&cursor)) != nullptr) {
        int count = 1;
        std::string name;
        if (form == 4) {
            // Names are cut at the same 2047 characters as the star form's.
            name.assign(word, strnlen(word, 2047));
            char* countWord = takeNextWord_(&cursor);
            if (countWord == nullptr || !isIntStr_(countWord)) {
                vy_syslog(LOG_ERR, "%s: VYQ_MCPU_HOSTS format error\n", "vyq_parseShortStr");
                failed = true;
                break;
            }
            count = atoi(countWord);
        } else {
            name = vyq_splitName(word, &count);
        }
        char* owned = putstr_(name.c_str());
        if (owned == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vyq_parseShortStr", "calloc");
            failed = true;
            break;
        }
        g_parsedShort.names[g_parsedShort.listSize] = owned;
        g_parsedShort.counter[g_parsedShort.listSize++] = count;
    }
    free(copy);
    if (failed) {
        clearNameList(g_parsedShort);
        return nullptr;
    }
    return &g_parsedShort;
}

int parsePercentValue(const char* text, int upper, int lower) {
    if (text == nullptr) {
        return INT_MAX;
    }
    size_t length = strnlen(text, 8);
    if (length < 2 || length > 7 || text[length - 1] != '%') {
        return INT_MAX;
    }
    char number[8];
    memcpy(number, text, length - 1);
    number[length - 1] = '\0';
    return intStrInRange_(number, upper, lower);
}

int numberAfterKey(const char* text, const char* key) {
    if (text == nullptr || key == nullptr || text[0] == '\0' || key[0] == '\0') {
        return 0;
    }
    const char* at = strstr(text, key);
    if (at == nullptr) {
        return 0;
    }
    errno = 0;
    long value = strtol(at + strlen(key), nullptr, 10);
    if (errno != 0 || value > INT_MAX || value < INT_MIN) {
        return 0;
    }
    return static_cast<int>(value);
}

int floatNearlyEqual(float a, float b) {
    float difference = a - b;
    return difference > -0.0001f && difference < 0.0001f ? 1 : 0;
}

int rLimitsFitBytes(const int* limits) {
    static const int sizeLimits[] = {1, 2, 3, 4, 5, 8};
    for (int at : sizeLimits) {
        if (limits[at] > 0 && limits[at] >= 2097152) {
            return 0;
        }
    }
    return 1;
}

int isPathPlaceholder(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    static const char* const marks[] = {"%C", "%H", "%P", "%U", "%JG"};
    for (const char* mark : marks) {
        if (strncmp(text, mark, strlen(mark)) == 0) {
            return 1;
        }
    }
    return 0;
}

int checkWildcardUse(const char* text) {
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '*' && p[1] != '\0' && p[1] != '/' && p[1] != '*') {
            return -1;
        }
    }
    return 0;
}

int rangeInValueList(int low, int high, int count, const int* values) {
    if (count <= 0 || values == nullptr) {
        return 1;
    }
    if (low != high || low < values[0] || low > values[count - 1]) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (values[i] == low) {
            return 1;
        }
    }
    return 0;
}

int intGreater(const void* a, const void* b) {
    return *static_cast<const int*>(a) > *static_cast<const int*>(b) ? 1 : 0;
}

int dedupeInts(int* values, int* count) {
    if (values == nullptr || count == nullptr) {
        return 0;
    }
    int kept = 0;
    for (int i = 0; i < *count; ++i) {
        bool seen = false;
        for (int j = 0; j < kept && !seen; ++j) {
            seen = values[j] == values[i];
        }
        if (!seen) {
            values[kept++] = values[i];
        }
    }
    bool shrank = kept < *count;
    *count = kept;
    return shrank ? 1 : 0;
}

int countWords(const char* text) {
    if (text == nullptr) {
        return -1;
    }
    int words = 0;
    bool inWord = false;
    for (const char* p = text; *p != '\0'; ++p) {
        bool blank = isspace(static_cast<unsigned char>(*p)) != 0;
        if (!blank && !inWord) {
            ++words;
        }
        inWord = !blank;
    }
    return words;
}

void trimBlanks(char* text) {
    if (text == nullptr) {
        return;
    }
    char* start = text;
    while (*start != '\0' && isspace(static_cast<unsigned char>(*start))) {
        ++start;
    }
    size_t length = strlen(start);
    while (length > 0 && isspace(static_cast<unsigned char>(start[length - 1]))) {
        --length;
    }
    memmove(text, start, length);
    text[length] = '\0';
}

char* dupString256(char* old, const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = strlen(text);
    char* copy = static_cast<char*>(calloc(length < 256 ? 256 : length + 1, 1));
    if (copy == nullptr) {
        return nullptr;
    }
    memcpy(copy, text, length);
    free(old);
    return copy;
}

int appendFormatted(char** text, const char* format, ...) {
    if (text == nullptr || format == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    char* piece = nullptr;
    int added = vasprintf(&piece, format, args);
    va_end(args);
    if (added < 0) {
        return -1;
    }
    size_t had = *text != nullptr ? strlen(*text) : 0;
    char* grown = static_cast<char*>(realloc(*text, had + static_cast<size_t>(added) + 1));
    if (grown == nullptr) {
        free(piece);
        return -1;
    }
    memcpy(grown + had, piece, static_cast<size_t>(added) + 1);
    free(piece);
    *text = grown;
    return 0;
}

char* replaceAll(char* text, const char* pattern, const char* replacement) {
    if (text == nullptr || pattern == nullptr || pattern[0] == '\0') {
        return text;
    }
    if (replacement == nullptr) {
        replacement = "";
    }
    std::string out;
    size_t patternLength = strlen(pattern);
    const char* p = text;
    const char* hit;
    while ((hit = strstr(p, pattern)) != nullptr) {
        out.append(p, hit);
        out += replacement;
        p = hit + patternLength;
    }
    out += p;
    char* result = putstr_(out.c_str());
    return result != nullptr ? result : text;
}

int removeAll(char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr || text[0] == '\0' || pattern[0] == '\0') {
        return 0;
    }
    size_t patternLength = strlen(pattern);
    char* write = text;
    const char* read = text;
    while (*read != '\0') {
        if (strncmp(read, pattern, patternLength) == 0) {
            read += patternLength;
        } else {
            *write++ = *read++;
        }
    }
    *write = '\0';
    return 1;
}

void convertSlashes(char* text, int toBackslash) {
    if (text == nullptr) {
        return;
    }
    char from = toBackslash == 1 ? '/' : '\\';
    char to = toBackslash == 1 ? '\\' : '/';
    for (int i = 0; i < 4096 && text[i] != '\0'; ++i) {
        if (text[i] == from) {
            text[i] = to;
        }
    }
}

char* pathPairLeft(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const char* bar = strchr(text, '|');
    if (bar == nullptr) {
        return putstr_(text);
    }
    std::string left(text, bar);
    while (!left.empty() && isspace(static_cast<unsigned char>(left.back()))) {
        left.pop_back();
    }
    return putstr_(left.c_str());
}

char* pathPairRight(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const char* bar = strchr(text, '|');
    if (bar == nullptr) {
        return putstr_(text);
    }
    const char* right = bar + 1;
    while (*right != '\0' && isspace(static_cast<unsigned char>(*right))) {
        ++right;
    }
    return putstr_(right);
}

char* unixPathOf(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    if (strchr(text, '|') != nullptr) {
        return pathPairLeft(text);
    }
    return text[0] == '/' || isPathPlaceholder(text) ? putstr_(text) : nullptr;
}

char* windowsPathOf(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    if (strchr(text, '|') != nullptr) {
        return pathPairRight(text);
    }
    bool windows = text[0] == '\\' || (text[0] != '\0' && text[1] == ':');
    return windows || isPathPlaceholder(text) ? putstr_(text) : nullptr;
}

int nqsQueueUrl(const char* text, char* buffer, int size) {
    if (text == nullptr || buffer == nullptr) {
        return -1;
    }
    const char* at = strchr(text, '@');
    if (at == nullptr || size < 0 || static_cast<size_t>(size) < strlen(text) + 7) {
        return -1;
    }
    snprintf(buffer, static_cast<size_t>(size), "nqs://%s:%.*s", at + 1,
             static_cast<int>(at - text), text);
    return 0;
}

int isNqsUrl(const char* text) {
    return text != nullptr && strncmp(text, "nqs://", 6) == 0 ? 1 : 0;
}

int appendKeyValuePair(struct keyValue** array, int* count, const char* name, const char* value) {
    if (array == nullptr || count == nullptr || name == nullptr || value == nullptr) {
        return -1;
    }
    int had = *array != nullptr && *count > 0 ? *count : 0;
    auto* grown = static_cast<keyValue*>(realloc(*array, sizeof(keyValue) * (had + 1)));
    if (grown == nullptr) {
        return -1;
    }
    *array = grown;
    char* key = putstr_(name);
    char* copy = putstr_(value);
    if (key == nullptr || copy == nullptr) {
        // The count stays where it was, so no half-made entry is ever seen.
        free(key);
        free(copy);
        *count = had;
        return -1;
    }
    grown[had].key = key;
    grown[had].value = copy;
    *count = had + 1;
    return 0;
}

int mergeKeyValue(struct keyValue** array, int* count, const char* name, const char* value) {
    if (array == nullptr || count == nullptr || *array == nullptr || *count < 1 ||
        name == nullptr || value == nullptr) {
        return -1;
    }
    for (int i = 0; i < *count; ++i) {
        if (strcmp((*array)[i].key, name) == 0) {
            char* copy = putstr_(value);
            if (copy == nullptr) {
                vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "mergeKeyValue", "strdup");
                vyqerrno = 55;
                return -1;
            }
            free((*array)[i].value);
            (*array)[i].value = copy;
            return 0;
        }
    }
    return appendKeyValuePair(array, count, name, value);
}

int removeKeyValue(struct keyValue** array, int* count, const char* name) {
    if (array == nullptr || count == nullptr || name == nullptr || *array == nullptr ||
        *count < 1) {
        return -1;
    }
    int matches = 0;
    for (int i = 0; i < *count; ++i) {
        matches += strcmp((*array)[i].key, name) == 0 ? 1 : 0;
    }
    if (matches == 0) {
        return 0;
    }
    int left = *count - matches;
    keyValue* kept = nullptr;
    if (left > 0) {
        kept = static_cast<keyValue*>(calloc(static_cast<size_t>(left), sizeof(keyValue)));
        if (kept == nullptr) {
            return -1;
        }
    }
    int at = 0;
    for (int i = 0; i < *count; ++i) {
        if (strcmp((*array)[i].key, name) == 0) {
            free((*array)[i].key);
            free((*array)[i].value);
        } else {
            kept[at++] = (*array)[i];
        }
    }
    free(*array);
    *array = kept;
    *count = left;
    return 0;
}

int freeKeyValuePairs(struct keyValue* array, int count) {
    if (array == nullptr || count < 1) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        free(array[i].key);
        free(array[i].value);
        array[i].key = nullptr;
        array[i].value = nullptr;
    }
    return 0;
}

int mergeJUsage(struct jRusage* target, const struct jRusage* source) {
    if (target == nullptr || source == nullptr) {
        return 0;
    }
    for (int i = 0; i < source->npgids; ++i) {
        bool have = false;
        for (int j = 0; j < target->npgids && !have; ++j) {
            have = target->pgid[j] == source->pgid[i];
        }
        if (have) {
            continue;
        }
        auto* grown = static_cast<int*>(realloc(target->pgid, sizeof(int) * (target->npgids + 1)));
        if (grown == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "mergeJUsage", "realloc");
            return -1;
        }
        target->pgid = grown;
        target->pgid[target->npgids++] = source->pgid[i];
    }
    for (int i = 0; i < source->npids; ++i) {
        bool have = false;
        for (int j = 0; j < target->npids && !have; ++j) {
            have = target->pidInfo[j].pid == source->pidInfo[i].pid;
        }
        if (have) {
            continue;
        }
        auto* grown =
            static_cast<pidInfo*>(realloc(target->pidInfo, sizeof(pidInfo) * (target->npids + 1)));
        if (grown == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "mergeJUsage", "realloc");
            return -1;
        }
        target->pidInfo = grown;
        pidInfo added{};
        added.pid = source->pidInfo[i].pid;
        added.pgid = source->pidInfo[i].pgid;
        target->pidInfo[target->npids++] = added;
    }
    target->mem += source->mem;
    target->swap += source->swap;
    target->utime += source->utime;
    target->stime += source->stime;
    target->nthreads += source->nthreads;
    return 0;
}

namespace {

// The administrators of the first cluster the load daemon reports.
bool clusterAdministrators(std::vector<std::string>& admins) {
    admins.clear();
    int count = 0;
    clusterInfoEnt* clusters = vy_clusterinfo(nullptr, &count, nullptr, 0, 0);
    if (clusters == nullptr) {
        return false;
    }
    for (int i = 0; count > 0 && i < clusters[0].nAdmins; ++i) {
        admins.emplace_back(clusters[0].admins[i] != nullptr ? clusters[0].admins[i] : "");
    }
    return true;
}

}  // namespace

int isAdmin(void) {
    if (getuid() == 0 || geteuid() == 0) {
        return 1;
    }
    struct passwd* entry = getpwuid(getuid());
    if (entry == nullptr) {
        vy_syslog(LOG_ERR, "%s: getpwuid() failed: %m", "isAdmin");
        return -1;
    }
    std::string user = entry->pw_name;
    std::vector<std::string> admins;
    if (!clusterAdministrators(admins)) {
        vy_syslog(LOG_ERR, "%s: vy_clusterinfo() failed: %s", "isAdmin", vy_errnoText());
        return -1;
    }
    for (const std::string& admin : admins) {
        if (strcasecmp(admin.c_str(), user.c_str()) == 0) {
            return 1;
        }
    }
    return 0;
}

char* promptPassword(void) {
    static char password[8192];
    char confirm[8192];
    memset(password, 0, sizeof password);
    memset(confirm, 0, sizeof confirm);
    if (isatty(STDIN_FILENO) == 0) {
        return nullptr;
    }
    char* entered = getpass("Password: ");
    if (entered == nullptr) {
        return nullptr;
    }
    snprintf(password, sizeof password, "%s", entered);
    memset(entered, 0, strlen(entered));
    entered = getpass("Confirm: ");
    if (entered == nullptr) {
        memset(password, 0, sizeof password);
        return nullptr;
    }
    snprintf(confirm, sizeof confirm, "%s", entered);
    memset(entered, 0, strlen(entered));
    bool same = strcmp(password, confirm) == 0;
    memset(confirm, 0, sizeof confirm);
    if (!same) {
        memset(password, 0, sizeof password);
        printf("Passwords do not match\n");
        return nullptr;
    }
    return password;
}

int connectHostPort(const char* host, int port) {
    struct addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    if (host == nullptr || host[0] == '\0' || getaddrinfo(host, nullptr, &hints, &found) != 0 ||
        found == nullptr) {
        vyerrno = 46;
        return -1;
    }
    struct sockaddr_storage address {};
    socklen_t length = found->ai_addrlen;
    memcpy(&address, found->ai_addr, length);
    int family = found->ai_family;
    freeaddrinfo(found);
    if (family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(port));
    } else if (family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<uint16_t>(port));
    }
    int fd = socket(family, SOCK_STREAM, 0);
    if (fd < 0) {
        vyerrno = 7;
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno != EINPROGRESS) {
        close(fd);
        vyerrno = 70;
        return -1;
    }
    return fd;
}
