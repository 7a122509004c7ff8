#include "batchlib/base/confServicesSeam.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "batchlib/base/vyErrno.h"

char confFullPath[1024];

int getVYRUserByUid_(int uid, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        vyerrno = 3;
        return -1;
    }
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(static_cast<uid_t>(uid), &entry, scratch.data(), scratch.size(), &found) != 0 ||
        found == nullptr) {
        vyerrno = 29;
        return -1;
    }
    size_t length = strlen(found->pw_name);
    if (length >= static_cast<size_t>(size)) {
        vyerrno = 3;
        return -1;
    }
    memcpy(buffer, found->pw_name, length + 1);
    return 0;
}

int parseHpcExtensions_(const char* keywords) {
    static const struct {
        const char* word;
        int bit;
    } kWords[] = {
        {"SHORT_PIDLIST", 0x1},
        {"SHORT_EVENTFILE", 0x2},
        {"TV_SGIKEXA", 0x4},
        {"CUMULATIVE_RUSAGE", 0x8},
        {"DISP_RES_USAGE_LIMITS", 0x10},
        {"RESERVE_BY_STARTTIME", 0x20},
        {"VQRUN_WITH_TOPOLOGY", 0x40},
        {"VYQ_ZAK_AUTHENTICATION", 0x80},
        {"VYQ_ZAK_ALLOCATION", 0x100},
        {"TASK_SWAPLIMIT", 0x200},
        {"TASK_MEMLIMIT", 0x400},
        {"SCH_SERIAL_JOB_SAME", 0x800},
        {"VYQ_HCLOSE_BY_RES", 0x1000},
        {"KEXA_REQUEUE_SELECT_TIMEOUT", 0x2000},
        {"KEXA_RES_PING_ENH", 0x4000},
    };
    int bits = 0;
    bool hostUsage = true;
    bool cumulativeUsage = true;
    const char* p = keywords != nullptr ? keywords : "";
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') {
            ++p;
        }
        size_t length = static_cast<size_t>(p - start);
        if (length == 0) {
            continue;
        }
        auto is = [&](const char* word) {
            return strlen(word) == length && strncasecmp(start, word, length) == 0;
        };
        if (is("NO_HOST_RUSAGE")) {
            hostUsage = false;
        } else if (is("NO_CUMULATIVE_RUSAGE")) {
            cumulativeUsage = false;
        }
        for (const auto& entry : kWords) {
            if (is(entry.word)) {
                bits |= entry.bit;
            }
        }
    }
    if (hostUsage) {
        bits |= 0x8000;
    }
    if (cumulativeUsage) {
        bits |= 0x8;
    }
    return bits;
}
