#include "batchlib/base/numText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

int isIntStr_(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    // An overflow of some earlier conversion must not fail this one.
    if (errno == ERANGE) {
        errno = 0;
    }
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
