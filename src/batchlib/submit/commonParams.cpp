#include "batchlib/submit/commonParams.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "batchlib/base/numText.h"
#include "batchlib/calls/batchErrors.h"

namespace {

const char kBlanks[] = " \t\n";

}  // namespace

int checkSuccessExitValues(const char* text) {
    std::string words = text != nullptr ? text : "";
    bool seen[256] = {};
    bool any = false;
    char* save = nullptr;
    for (char* word = strtok_r(&words[0], kBlanks, &save); word != nullptr;
         word = strtok_r(nullptr, kBlanks, &save)) {
        long value = isIntStr_(word) ? strtol(word, nullptr, 10) : -1;
        if (value < 0 || value > 255) {
            fprintf(stderr, "%s: ", word);
            vyqerrno = 296;
            return -1;
        }
        if (seen[value]) {
            vyqerrno = 297;
            return -1;
        }
        seen[value] = true;
        any = true;
    }
    if (!any) {
        fprintf(stderr, "%s: ", text != nullptr ? text : "");
        vyqerrno = 298;
        return -1;
    }
    return 0;
}

int limitToKB(rlim_t value, int unit) {
    if (value == RLIM_INFINITY) {
        return -1;
    }
    // 1024 to the seventh power is past 64 bits: the division is done in 128.
    unsigned __int128 divisor = 1024;
    for (int power = 2; power <= unit; ++power) {
        divisor *= 1024;
    }
    unsigned __int128 quotient = (static_cast<unsigned __int128>(value) + divisor - 1) / divisor;
    return quotient > INT_MAX ? -1 : static_cast<int>(quotient);
}
