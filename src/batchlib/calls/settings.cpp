#include "batchlib/calls/settings.h"

#include <syslog.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/confServices.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"

namespace {

std::atomic<int> g_xlSubmissionCluster{0};
std::atomic<int> g_xlExecutionCluster{0};

// The first value whose product with 60 no longer fits in 32 bits.
constexpr int kFirstMinutesTooLarge = 35791395;

// A whole non-negative 32-bit integer, by the base library's test.
bool readNonNegative(const std::string& text, long long& value) {
    if (!isIntStr_(text.c_str())) {
        return false;
    }
    value = strtoll(text.c_str(), nullptr, 10);
    return value >= 0;
}

// A number from 1 to 2147483646, by the base library's bounded test.
bool readBounded(const std::string& text, int& value) {
    value = intStrInRange_(text.c_str(), INT_MAX, 0);
    return value != INT_MAX;
}

}  // namespace

void setXlSubmissionCluster_(int flag) {
    g_xlSubmissionCluster.store(flag);
}

int isXlSubmissionCluster_(void) {
    return g_xlSubmissionCluster.load();
}

void setXlExecutionCluster_(int flag) {
    g_xlExecutionCluster.store(flag);
}

int isXlExecutionCluster_(void) {
    return g_xlExecutionCluster.load();
}

int getXlExecClusterFlag(void) {
    return isXlExecutionCluster_() != 0 ? 1 : 0;
}

int getXlRoleFlag(void) {
    return isXlSubmissionCluster_() != 0 ? 1 : 0;
}

int enableGPUCompactUsage = 0;
int enableNewGPUSynatxEnh = 0;

int minutesToSeconds_(int minutes) {
    if (minutes < 0) {
        return 0;
    }
    if (minutes < kFirstMinutesTooLarge) {
        return minutes * 60;
    }
    return INT_MAX;
}

int parseRunLimitMinutes(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    // A colon is never a byte of a double-byte character, so a plain search
    // finds the same colon as the double-byte aware one. The caller's text is
    // not changed.
    std::string limit(text);
    size_t colon = limit.find(':');
    long long minutes = 0;
    if (!readNonNegative(limit.substr(0, colon), minutes)) {
        return -1;
    }
    if (colon != std::string::npos) {
        long long extra = 0;
        if (!readNonNegative(limit.substr(colon + 1), extra)) {
            return -1;
        }
        // In 64 bits: hours of the full 32-bit range must not overflow here.
        minutes = minutes * 60 + extra;
    }
    if (minutes <= 0) {
        return -2;
    }
    if (static_cast<double>(minutes) * 60.0 >= static_cast<double>(INT_MAX)) {
        return -3;
    }
    return static_cast<int>(minutes);
}

int parseColonPair_(const char* text, int* first, int* second) {
    if (first == nullptr || second == nullptr) {
        return -1;
    }
    if (text == nullptr || *text == '\0') {
        *first = INT_MAX;
        *second = INT_MAX;
        return 0;
    }
    std::string pair(text);
    size_t colon = pair.find(':');
    if (colon != std::string::npos) {
        int value = 0;
        if (!readBounded(pair.substr(colon + 1), value)) {
            return -1;
        }
        *second = value;
    } else {
        *second = INT_MAX;
    }
    int value = 0;
    if (!readBounded(pair.substr(0, colon), value)) {
        return -1;
    }
    *first = value;
    return 0;
}

const char* timeTextCopy_(time_t when, int kind) {
    // The base formatter's texts are at most 80 characters. One buffer per
    // thread: a shared one would be overwritten by another thread's call
    // while its text is still read.
    thread_local char copy[96];
    timeTextInto_(0, kind, when, copy, sizeof copy);
    return copy;
}

void sleepIfSet_(int flag) {
    if (flag != 0) {
        sleepMs_(1001);
    }
}

void setAuthNonInteractBit(struct vyrAuth* auth) {
    if (auth == nullptr) {
        return;
    }
    auth->options |= VYR_AUTH_NON_INTERACTIVE;
    if ((logclass & LC_AUTH) != 0) {
        vy_syslog(LOG_DEBUG, "%s: Set vyrAuth Non-Interactive bit. New options field value = %d",
                  "setAuthNonInteractBit", auth->options);
    }
}
