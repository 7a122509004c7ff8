#include "batchlib/base/numText.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/dbcs.h"

namespace {

constexpr double kFloatMax = 3.4028234663852886e38;

// An overflow of some earlier conversion must not fail the next one.
void clearRangeError() {
    if (errno == ERANGE) {
        errno = 0;
    }
}

// The whole text as a double, without overflow; false otherwise.
bool wholeDouble(const char* text, double& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    clearRangeError();
    char* end = nullptr;
    value = strtod(text, &end);
    return end != text && *end == '\0' && errno != ERANGE;
}

}  // namespace

int isIntStr_(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    clearRangeError();
    char* end = nullptr;
    long long value = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) {
        return 0;
    }
    return value >= -2147483646LL && value <= INT_MAX ? 1 : 0;
}

int intStrInRange_(const char* text, int upper, int lower) {
    if (!isIntStr_(text)) {
        return INT_MAX;
    }
    long value = strtol(text, nullptr, 10);
    if (value <= lower || value >= upper) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}

int isDigits_(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return 0;
        }
    }
    return 1;
}

int isInt64Str_(const char* text) {
    if (!isDigits_(text)) {
        return 0;
    }
    clearRangeError();
    strtoll(text, nullptr, 10);
    return errno == ERANGE ? 0 : 1;
}

long long strToInt64_(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    long long value = 0;
    clearRangeError();
    if (sscanf(text, "%lld", &value) != 1 || errno == ERANGE) {
        return 0;
    }
    if (value < -9223372036854775806LL) {
        return 0;
    }
    return value;
}

int isDecimalStr_(const char* text) {
    int points = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '.') {
            if (++points > 1) {
                return 0;
            }
        } else if (*p < '0' || *p > '9') {
            return 0;
        }
    }
    return 1;
}

int isFloatStr_(const char* text) {
    double value = 0;
    if (!wholeDouble(text, value)) {
        return 0;
    }
    return value > -kFloatMax && value <= kFloatMax ? 1 : 0;
}

float strToFloatInRange_(const char* text, float upper, float lower) {
    if (!isFloatStr_(text)) {
        return 2147483648.0f;
    }
    auto value = static_cast<float>(strtod(text, nullptr));
    if (value <= lower || value >= upper) {
        return 2147483648.0f;
    }
    return value;
}

double strToPosDouble_(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    clearRangeError();
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end == text || value < 0) {
        return 0;
    }
    return value;
}

float strToPosFloat_(const char* text) {
    return static_cast<float>(strToPosDouble_(text));
}

void parsePortRange_(const char* text, uint16_t* low, uint16_t* high) {
    if (text == nullptr || strlen(text) > 511 || low == nullptr || high == nullptr) {
        return;
    }
    char copy[512];
    strcpy(copy, text);
    char* dash = strchr(copy, '-');
    if (dash == nullptr) {
        return;
    }
    *dash = '\0';
    if (!isIntStr_(copy) || !isIntStr_(dash + 1)) {
        return;
    }
    long first = strtol(copy, nullptr, 10);
    long second = strtol(dash + 1, nullptr, 10);
    *low = static_cast<uint16_t>(first);
    *high = second < 65536 ? static_cast<uint16_t>(second) : 0;
}

char* nextColonField_(char** cursor) {
    thread_local char field[512];
    if (cursor == nullptr || *cursor == nullptr || **cursor == '\0') {
        return nullptr;
    }
    char* p = *cursor;
    if (*p == '=' || *p == ':' || *p == ' ') {
        ++p;
    }
    char* colon = dbcsStrchr_(p, ':');
    char* equals = dbcsStrchr_(p, '=');
    char* end = colon;
    if (end == nullptr || (equals != nullptr && equals < end)) {
        end = equals;
    }
    if (end == nullptr) {
        end = p + strlen(p);
    }
    size_t length = static_cast<size_t>(end - p);
    if (length > 511) {
        return nullptr;
    }
    memcpy(field, p, length);
    field[length] = '\0';
    *cursor = end;
    return field;
}

int parseIntPair_(char** cursor, int* first, int* second) {
    if (first == nullptr || second == nullptr) {
        return -1;
    }
    *first = INT_MAX;
    *second = INT_MAX;
    char* field = nextColonField_(cursor);
    if (field == nullptr || *field == '\0') {
        return 0;
    }
    char* split = strpbrk(field, "/,");
    const char* before = field;
    const char* after = "";
    if (split != nullptr) {
        *split = '\0';
        after = split + 1;
    }
    bool hasFirst = *before != '\0';
    bool hasSecond = *after != '\0';
    if (!hasFirst && !hasSecond) {
        return -1;
    }
    if ((hasFirst && !isIntStr_(before)) || (hasSecond && !isIntStr_(after))) {
        return -1;
    }
    if (hasFirst) {
        *first = static_cast<int>(strtol(before, nullptr, 10));
    }
    if (hasSecond) {
        *second = static_cast<int>(strtol(after, nullptr, 10));
    }
    return 0;
}
