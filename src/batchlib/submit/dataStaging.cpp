#include "batchlib/submit/dataStaging.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"

namespace {

constexpr int kStorageLimit = 2147483646;

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void traceStage(const char* format, const char* word) {
    if (logclass & LC_TRACE) {
        vy_syslog(7, format, "parseStageReq", word);
    }
}

// A storage value: one number for both bounds or MIN,MAX.
bool storageBounds(const std::string& value, int* minimum, int* maximum) {
    size_t comma = value.find(',');
    std::string low = trimmed(value.substr(0, comma));
    std::string high = comma == std::string::npos ? low : trimmed(value.substr(comma + 1));
    *minimum = intStrInRange_(low.c_str(), kStorageLimit, 0);
    *maximum = intStrInRange_(high.c_str(), kStorageLimit, 0);
    return *minimum > 0 && *minimum <= kStorageLimit && *maximum >= *minimum &&
           *maximum <= kStorageLimit;
}

}  // namespace

int parseStageReq(const char* text, int* storageMin, int* storageMax, char** inPath,
                  char** outPath) {
    if (text == nullptr || storageMin == nullptr || storageMax == nullptr) {
        return -1;
    }
    *storageMin = 0;
    *storageMax = 0;
    std::string work = trimmed(text);
    if (work.empty() || work.front() == ':' || work.back() == ':' ||
        work.find("::") != std::string::npos) {
        return -2;
    }
    bool seenStorage = false;
    bool seenIn = false;
    bool seenOut = false;
    std::string in;
    std::string out;
    size_t start = 0;
    while (start <= work.size()) {
        size_t colon = work.find(':', start);
        std::string item = work.substr(start, colon == std::string::npos ? colon : colon - start);
        start = colon == std::string::npos ? work.size() + 1 : colon + 1;
        size_t equals = item.find('=');
        if (equals == std::string::npos) {
            return -2;
        }
        std::string keyword = trimmed(item.substr(0, equals));
        std::string value = trimmed(item.substr(equals + 1));
        if (value.empty()) {
            return -2;
        }
        bool* seen = strcasecmp(keyword.c_str(), "storage") == 0 ? &seenStorage
                     : strcasecmp(keyword.c_str(), "in") == 0    ? &seenIn
                     : strcasecmp(keyword.c_str(), "out") == 0   ? &seenOut
                                                                 : nullptr;
        if (seen == nullptr) {
            traceStage("%s: unknown keyword %s", keyword.c_str());
            return -2;
        }
        if (*seen) {
            traceStage("%s: more than one %s keyword", keyword.c_str());
            return -2;
        }
        *seen = true;
        if (seen == &seenStorage) {
            if (!storageBounds(value, storageMin, storageMax)) {
                return -2;
            }
        } else {
            (seen == &seenIn ? in : out) = value;
        }
    }
    // The paths go to their slots only once the whole text is valid.
    if (seenIn && inPath != nullptr) {
        *inPath = strdup(in.c_str());
    }
    if (seenOut && outPath != nullptr) {
        *outPath = strdup(out.c_str());
    }
    return 0;
}
