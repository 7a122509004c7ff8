#include "batchlib/calls/procGroups.h"

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/xdr/valuePairs.h"

namespace {

unsigned long long g_bootTime = 0;

bool readBootTime() {
    if (g_bootTime != 0) {
        return true;
    }
    FILE* file = fopen("/proc/stat", "re");
    if (file == nullptr) {
        return false;
    }
    char line[128];
    while (fgets(line, sizeof line, file) != nullptr) {
        size_t length = strlen(line);
        if (length == 0 || line[length - 1] != '\n') {
            // A line longer than the buffer: pass over its rest.
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
            continue;
        }
        unsigned long long value = 0;
        if (strncmp(line, "btime", 5) == 0 && sscanf(line, "%*s %llu", &value) == 1) {
            g_bootTime = value;
            break;
        }
    }
    fclose(file);
    return g_bootTime != 0;
}

}  // namespace

int setSpecifiedGroups(const char* groupIds) {
    const char* fn = "setSpecifiedGroups";
    if (groupIds == nullptr) {
        vy_syslog(LOG_ERR, "%s: Invalid argument.", fn);
        return -1;
    }
    std::string copy(groupIds);
    std::vector<gid_t> wanted;
    char* cursor = copy.data();
    while (char* word = takeNextWord_(&cursor)) {
        wanted.push_back(static_cast<gid_t>(atoi(word)));
    }
    int held = getgroups(0, nullptr);
    std::vector<gid_t> current(held > 0 ? static_cast<size_t>(held) : 0);
    if (held > 0) {
        held = getgroups(held, current.data());
        current.resize(held > 0 ? static_cast<size_t>(held) : 0);
    }
    for (gid_t id : wanted) {
        bool found = false;
        for (gid_t have : current) {
            found = found || have == id;
        }
        if (!found) {
            vy_syslog(LOG_ERR,
                      "%s: The execution user does not belong to the user group <%d> on the "
                      "execution host.",
                      fn, static_cast<int>(id));
            return -1;
        }
    }
    // "%M" is the text of the error number, put in by the log; a variable
    // format keeps the compiler's printf check out of it.
    const char* failed = "%s: %s() failed. %M.";
    uid_t before = geteuid();
    if (seteuid(0) != 0) {
        // Not permitted: setgroups below says so.
    }
    if (setgroups(wanted.size(), wanted.data()) != 0) {
        vy_syslog(LOG_ERR, failed, fn, "setgroups");
        // The caller's own identity comes back, so a refused change leaves
        // the process as it found it.
        if (geteuid() != before && seteuid(before) != 0) {
            vy_syslog(LOG_ERR, failed, fn, "seteuid");
        }
        return -1;
    }
    return 0;
}

int setSupplementaryGroups(int count, const struct userGroupsPair* pairs, const char* userName) {
    if (count <= 0 || pairs == nullptr || userName == nullptr) {
        vy_syslog(LOG_ERR, "%s: Invalid argument.", "setSupplementaryGroups");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (pairs[i].userName != nullptr && strcmp(pairs[i].userName, userName) == 0) {
            return pairs[i].groups == nullptr ? 0 : setSpecifiedGroups(pairs[i].groups);
        }
    }
    return 0;
}

int setSupplementaryGroupsById(const struct valuePairList* list, int id) {
    if (list == nullptr) {
        vy_syslog(LOG_ERR, "%s: Invalid argument.", "setSupplementaryGroups");
        return -1;
    }
    const char* groups = getValuePair(list, id);
    return groups == nullptr ? 0 : setSpecifiedGroups(groups);
}

int64_t getProcessStartTime_(int pid) {
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) {
        return 0;
    }
    char path[128];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* file = fopen(path, "re");
    if (file == nullptr) {
        return -1;
    }
    // The command field may hold blanks and parentheses: the fields after
    // it are read from its last ")".
    char buffer[4096];
    size_t length = fread(buffer, 1, sizeof buffer - 1, file);
    fclose(file);
    buffer[length] = '\0';
    unsigned long long start = 0;
    const char* close = strrchr(buffer, ')');
    if (close != nullptr) {
        sscanf(close + 1,
               " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
               &start);
    }
    if (!readBootTime()) {
        return 0;
    }
    return static_cast<int64_t>(g_bootTime + start / static_cast<unsigned long long>(ticks));
}

int checkPidTimeStamp_(int pid, int64_t* stamp, int64_t newValue) {
    if (pid < 2 || stamp == nullptr) {
        return 0;
    }
    if (*stamp > 0) {
        int64_t started = getProcessStartTime_(pid);
        if (started == 0) {
            return 0;
        }
        if (started != -1 && *stamp < started) {
            return 0;
        }
    }
    *stamp = newValue != 0 ? newValue : static_cast<int64_t>(time(nullptr));
    return 1;
}
