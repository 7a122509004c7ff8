#include "batchlib/base/vyLog.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/commHooks.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/logThread.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/wordReader.h"

std::atomic<int> logclass{0};
std::atomic<char> logclassArray[1024];
std::atomic<int> timinglevel{0};

namespace {

constexpr size_t kPathSize = 4096;

// Set when a log is opened, read by every thread that logs: atomic, as the
// log classes are.
std::atomic<int> g_logMask{0};
std::atomic<int> g_logDest{0};
char g_mainPath[kPathSize];
char g_perfPath[kPathSize];
char g_queryPath[kPathSize];
char g_baseName[1280];
char g_ident[10];
char g_logDir[kPathSize];
// The host name the main log's path was built with. The roll runs under the
// log write lock, which stays the innermost lock of the library: asking the
// name service there would take its lock inside the log's, while the name
// service logs with its own lock held.
char g_mainHost[1026];
int g_rollMegabytes = 0;
int g_rollFiles = 0;
time_t g_lastRollCheck = 0;
char g_logVersion[64] = "10.1";

// The system log's repeat state, under the log write lock.
char g_lastSyslogText[32768];
bool g_haveSyslogText = false;
int g_syslogRepeats = 0;

struct LevelName {
    const char* name;
    int level;
};
const LevelName kLevels[] = {
    {"LOG_ALERT", LOG_ALERT},   {"LOG_EMERG", LOG_EMERG},     {"LOG_ERR", LOG_ERR},
    {"LOG_CRIT", LOG_CRIT},     {"LOG_WARNING", LOG_WARNING}, {"LOG_NOTICE", LOG_NOTICE},
    {"LOG_INFO", LOG_INFO},     {"LOG_DEBUG", LOG_DEBUG},     {"LOG_DEBUG1", LOG_DEBUG1},
    {"LOG_DEBUG2", LOG_DEBUG2}, {"LOG_DEBUG3", LOG_DEBUG3},   {nullptr, 0}};

struct LogClassName {
    const char* suffix;  // the name after "LC_" or "LC2_"
    int bit;             // 0 for classes with a slot only (LC2_ names)
    int slot;
};
const LogClassName kClasses[] = {
    {"SCHED", LC_SCHED, 1},
    {"EXEC", LC_EXEC, 2},
    {"TRACE", LC_TRACE, 3},
    {"COMM", LC_COMM, 4},
    {"XDR", LC_XDR, 5},
    {"CHKPNT", LC_CHKPNT, 6},
    {"FILE", LC_FILE, 9},
    {"AFS", LC_AFS, 10},
    {"AUTH", LC_AUTH, 11},
    {"HANG", LC_HANG, 12},
    {"MULTI", LC_MULTI, 13},
    {"SIGNAL", LC_SIGNAL, 14},
    {"DCE", LC_DCE, 15},
    {"PIM", LC_PIM, 16},
    {"MEMORY", LC_MEMORY, 17},
    {"SYS", LC_SYS, 18},
    {"JLIMIT", LC_JLIMIT, 19},
    {"FAIR", LC_FAIR, 20},
    {"PREEMPT", LC_PREEMPT, 21},
    {"PEND", LC_PEND, 22},
    {"EEVENTD", LC_EEVENTD, 23},
    {"LOADINDX", LC_LOADINDX, 24},
    {"RESOURCE", LC_RESOURCE, 25},
    {"JGRP", LC_JGRP, 26},
    {"JARRAY", LC_JARRAY, 27},
    {"MPI", LC_MPI, 28},
    {"ELIM", LC_ELIM, 29},
    {"M_LOG", LC_M_LOG, 30},
    {"RESREQ", LC_RESREQ, 38},
    {"PERFM", LC_PERFM, 31},
    {"DLOG", LC_DLOG, 32},
    {"ADVRSV", LC_ADVRSV, 37},
    {"HPC", LC_HPC, 33},
    {"XDRVERSION", LC_XDRVERSION, 35},
    {"USER1", 0, 39},
    {"USER2", 0, 40},
    {"SCHMOD_DEFAULT", 0, 41},
    {"SCHMOD_FCFS", 0, 42},
    {"SCHMOD_FAIRSHARE", 0, 43},
    {"SCHMOD_LIMIT", 0, 44},
    {"SCHMOD_PARALLEL", 0, 45},
    {"SCHMOD_RESERVE", 0, 46},
    {"SCHMOD_PYD", 0, 47},
    {"SCHMOD_PREEMPTION", 0, 48},
    {"SCHMOD_ADVRSV", 0, 49},
    {"SCHMOD_PS", 0, 50},
    {"SCHMOD_APS", 0, 51},
    {"SCHMOD_CPUSET", 0, 52},
    {"GUARANTEE", 0, 53},
    {"INTERNAL_TEST", 0, 54},
    {"LIVECONF", 0, 55},
    {"PERFTIME", 0, 56},
    {"PYD_RESOURCE", 0, 57},
    {"KRB", 0, 59},
    {"MG", 0, 60},
    {"CGROUP", 0, 61},
    {"TOPOLOGY", 0, 62},
    {"AFFINITY", 0, 63},
    {"VYR_PE", 0, 64},
    {"G_FAIR", 0, 65},
    {"HOST_POWER", 0, 66},
    {"FANOUT", 0, 67},
    {"VQLAUNCH", 0, 68},
    {"ZID", 0, 69},
    {"DAS", 0, 70},
    {"EST", 0, 71},
    {"JOBINFO_CACHE", 0, 72},
    {"RC", 0, 73},
    {"DOCKER", 0, 74},
    {"CONTAINER", 0, 74},
    {"CSM", 0, 75},
    {"JDL", 0, 76},
    {"GPU", 0, 77},
    {"PLAN", 0, 78},
};

bool levelPasses(int level) {
    return level >= 0 && level < 31 && (g_logMask & (1 << level)) != 0;
}

bool isDebugMask(int mask) {
    return mask >= 255 && mask <= 2047;
}

// Opens a log file for appending without ever following a symbolic link or
// writing a file that is not one regular file with one link; a missing file is
// created exclusively. -1 with errno set otherwise.
int openLogDescriptor(const char* path, bool* created) {
    *created = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST) {
                // Made by somebody else in between: examine what is there now.
                continue;
            }
            *created = fd >= 0;
        }
        if (fd < 0) {
            return -1;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
            close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    }
    return -1;
}

// Gives a new log file to the log owner when the process runs as root.
void chownToLogOwner(int fd) {
    if (geteuid() != 0) {
        return;
    }
    uid_t uid = 0;
    gid_t gid = 0;
    if (getLogOwner_(&uid, &gid) == 0) {
        if (fchown(fd, uid, gid) != 0) {
            // The file stays root's; the line is still written.
        }
    }
}

const char* kindPattern(int kind) {
    switch (kind) {
        case VY_LOG_PERF:
            return "%s/%s.perflog.%s";
        case VY_LOG_QUERY:
            return "%s/%s.querylog.%s";
        default:
            return "%s/%s.log.%s";
    }
}

// Builds "<dir>/<base>.<kind>.<host>"; false when it would not fit, so a
// path is never cut into the name of another file.
bool buildLogPath(char* path, int kind, const char* dir, const char* base, const char* host) {
    int n = snprintf(path, kPathSize, kindPattern(kind), dir, base, host);
    if (n < 0 || static_cast<size_t>(n) >= kPathSize) {
        path[0] = '\0';
        return false;
    }
    return true;
}

void openSystemLog() {
    openlog(g_ident, LOG_PID, LOG_DAEMON);
    setlogmask(g_logMask);
}

// Sends a line to the system log, sending only every twelfth of a run of
// identical texts.
void sendToSystemLog(int level, int savedErrno, const char* format, va_list args) {
    thread_local char expanded[4096];
    thread_local char text[32768];
    const char* fmt = expandErrFmt_(savedErrno, format, expanded, sizeof expanded);
    vsnprintf(text, sizeof text, fmt, args);
    if (level > LOG_DEBUG) {
        level = LOG_DEBUG;
    }
    if (!g_haveSyslogText || strcmp(text, g_lastSyslogText) != 0) {
        openSystemLog();
        syslog(level, "%s", text);
        memcpy(g_lastSyslogText, text, strlen(text) + 1);
        g_haveSyslogText = true;
        g_syslogRepeats = 0;
    } else if (++g_syslogRepeats > 10) {
        openSystemLog();
        syslog(level, "%s", text);
        g_syslogRepeats = 0;
    }
    closelog();
}

// Whether the path names something, examined without following a link: 1
// yes, 0 no such file, -1 cannot tell.
int pathExists(const char* path, struct stat* st) {
    if (lstat(path, st) == 0) {
        return 1;
    }
    return errno == ENOENT ? 0 : -1;
}

void logPending(const char* message) {
    if (message != nullptr) {
        vy_syslog(LOG_ERR, "%s", message);
    }
}

}  // namespace

void writeLog_(char* path, int level, const char* format, va_list args, int kind) {
    int savedErrno = errno;
    logWriteLock_();
    if (g_logDest == 2 && kind == VY_LOG_MAIN) {
        if (levelPasses(level)) {
            sysLogLock_();
            errno = savedErrno;
            writeLogLine_(level, stderr, format, args);
            sysLogUnlock_();
        }
        logWriteUnlock_();
        errno = savedErrno;
        return;
    }
    if (path != nullptr && path[0] != '\0') {
        if (!levelPasses(level)) {
            logWriteUnlock_();
            errno = savedErrno;
            return;
        }
        sysLogLock_();
        bool created = false;
        int fd = openLogDescriptor(path, &created);
        FILE* stream = fd >= 0 ? fdopen(fd, "a") : nullptr;
        if (stream != nullptr) {
            if (created) {
                chownToLogOwner(fd);
            } else {
                time_t now = time(nullptr);
                if (now > g_lastRollCheck) {
                    rollMainLog_();
                }
            }
            if (g_logDest == 0) {
                closelog();
                g_logDest = 1;
            }
            errno = savedErrno;
            if (kind == VY_LOG_QUERY) {
                writePlainLogLine_(stream, format, args);
            } else {
                writeLogLine_(level, stream, format, args);
            }
            fclose(stream);
            sysLogUnlock_();
            logWriteUnlock_();
            errno = savedErrno;
            return;
        }
        if (fd >= 0) {
            close(fd);
        }
        if (g_logDest == 1) {
            g_logDest = 0;
            openSystemLog();
        }
        sysLogUnlock_();
        sendToSystemLog(level, savedErrno, format, args);
    } else if (levelPasses(level)) {
        sendToSystemLog(level, savedErrno, format, args);
    }
    logWriteUnlock_();
    errno = savedErrno;
}

int vy_syslog(int level, const char* format, ...) {
    int savedErrno = errno;
    va_list args;
    if (logThreadOn_()) {
        va_start(args, format);
        int taken = logThreadSubmit_(level, format, args);
        va_end(args);
        if (taken == 0) {
            errno = savedErrno;
            return 0;
        }
    }
    va_start(args, format);
    errno = savedErrno;
    writeLog_(g_mainPath, level, format, args, VY_LOG_MAIN);
    va_end(args);
    errno = savedErrno;
    return 0;
}

int vy_perflog(int level, const char* format, ...) {
    int savedErrno = errno;
    va_list args;
    va_start(args, format);
    writeLog_(g_perfPath, level, format, args, VY_LOG_PERF);
    va_end(args);
    errno = savedErrno;
    return 0;
}

int vy_querylog(int level, const char* format, ...) {
    int savedErrno = errno;
    va_list args;
    va_start(args, format);
    writeLog_(g_queryPath, level, format, args, VY_LOG_QUERY);
    va_end(args);
    errno = savedErrno;
    return 0;
}

void openLogFiles_(const char* program, const char* logDir, int useStderr, const char* mask) {
    openLogFile_(g_mainPath, VY_LOG_MAIN, program, logDir, useStderr, mask);
    if (logThreadOn_()) {
        logThreadSetPath_(g_mainPath);
        logThreadSetIdent_(g_ident);
        logThreadSetDir_(g_logDir);
    }
}

void openPerfLogFile_(const char* program, const char* logDir, int useStderr, const char* mask) {
    openLogFile_(g_perfPath, VY_LOG_PERF, program, logDir, useStderr, mask);
}

void openQueryLogFile_(const char* program, const char* logDir, int useStderr, const char* mask) {
    openLogFile_(g_queryPath, VY_LOG_QUERY, program, logDir, useStderr, mask);
}

void openLogFile_(char* path, int kind, const char* program, const char* logDir, int useStderr,
                  const char* mask) {
    const char* name = program != nullptr ? program : "";
    const char* slash = strrchr(name, '/');
    const char* base = slash != nullptr && slash != name ? slash + 1 : name;
    snprintf(g_baseName, sizeof g_baseName, "%s", base);
    const char* pending = nullptr;
    bool useSystemLog = false;
    if (logDir != nullptr && strlen(logDir) > kPathSize) {
        useSystemLog = true;
    } else {
        // The system log's identity is the base name's first nine characters.
        memcpy(g_ident, g_baseName, sizeof g_ident - 1);
        g_ident[sizeof g_ident - 1] = '\0';
        g_logMask = parseLogMask_(&pending, mask);
        if (useStderr) {
            g_logDest = 2;
            return;
        }
        const char* host = nullptr;
        if (logDir == nullptr || logDir[0] == '\0' || (host = localHostName_()) == nullptr ||
            !buildLogPath(path, kind, logDir, g_baseName, host)) {
            useSystemLog = true;
        } else {
            if (kind == VY_LOG_MAIN) {
                snprintf(g_mainHost, sizeof g_mainHost, "%s", host);
            }
            snprintf(g_logDir, sizeof g_logDir, "%s", logDir);
            struct stat st {};
            int exists = pathExists(path, &st);
            if (exists == 1 && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) {
                useSystemLog = true;
            } else if (exists >= 0) {
                useSystemLog = prepareLogFile_(path, kind, g_baseName, host) < 0;
            } else {
                // The directory cannot be used: the same name in the temporary one.
                const char* tmp = getTmpDir_();
                bool created = false;
                int fd = -1;
                if (buildLogPath(path, kind, tmp, g_baseName, host)) {
                    fd = openLogDescriptor(path, &created);
                }
                if (fd < 0) {
                    useSystemLog = true;
                } else {
                    snprintf(g_logDir, sizeof g_logDir, "%s", tmp);
                    if (created) {
                        chownToLogOwner(fd);
                    }
                    fchmod(fd, 0644);
                    close(fd);
                    g_logDest = 1;
                }
            }
        }
    }
    if (useSystemLog) {
        g_logDest = 0;
        path[0] = '\0';
        openlog(g_ident[0] != '\0' ? g_ident : g_baseName, LOG_PID, LOG_DAEMON);
        setlogmask(g_logMask);
    }
    logPending(pending);
}

int prepareLogFile_(char* path, int kind, const char* baseName, const char* host) {
    if (path == nullptr || baseName == nullptr || host == nullptr) {
        return -1;
    }
    bool created = false;
    int fd = openLogDescriptor(path, &created);
    if (fd < 0) {
        const char* tmp = getTmpDir_();
        if (!buildLogPath(path, kind, tmp, baseName, host)) {
            return -1;
        }
        snprintf(g_logDir, sizeof g_logDir, "%s", tmp);
        fd = openLogDescriptor(path, &created);
        if (fd < 0) {
            return -1;
        }
    }
    mode_t mode = 0644;
    if (kind == VY_LOG_MAIN && (strcmp(baseName, "res") == 0 || isDebugMask(g_logMask))) {
        mode = 0666;
    }
    fchmod(fd, mode);
    if (created) {
        chownToLogOwner(fd);
    }
    close(fd);
    if (kind == VY_LOG_MAIN) {
        g_logDest = 1;
    }
    return 0;
}

int parseLogMask_(const char** message, const char* maskText) {
    thread_local char text[1024];
    if (message != nullptr) {
        *message = nullptr;
    }
    if (maskText == nullptr) {
        return (1 << (LOG_WARNING + 1)) - 1;
    }
    for (const LevelName* row = kLevels; row->name != nullptr; ++row) {
        if (strcmp(maskText, row->name) == 0) {
            return (1 << (row->level + 1)) - 1;
        }
    }
    if (strcmp(maskText, "LOG_TRACE") == 0) {
        if (message != nullptr) {
            *message =
                "Lim not supported the log mask setting of LOG_TRACE. The log mask has now been "
                "automatically set to LOG_DEBUG.";
        }
        return (1 << (LOG_DEBUG + 1)) - 1;
    }
    const char* file = uxtEnabled ? "uxt.conf" : "vyr.conf";
    const char* key = uxtEnabled ? "UXT_LOG_MASK" : "VYR_LOG_MASK";
    snprintf(text, sizeof text,
             "Invalid log mask %s defined in the %s file, system will default to %s. To change the "
             "log mask, modify the %s setting in the %s file.",
             maskText, file, "LOG_WARNING", key, file);
    if (message != nullptr) {
        *message = text;
    }
    return (1 << (LOG_WARNING + 1)) - 1;
}

int parseLogClasses_(const char* classes, const char* timing) {
    // Built aside and set once each: another thread never sees the classes
    // cleared for a moment while they are read again.
    int level = 0;
    if (timing != nullptr && isIntStr_(timing)) {
        level = atoi(timing);
    }
    char slots[sizeof logclassArray / sizeof logclassArray[0]] = {};
    int word = 0;
    if (classes != nullptr) {
        char* copy = strdup(classes);
        char* cursor = copy;
        while (const char* name = takeNextWord_(&cursor)) {
            const char* suffix = nullptr;
            bool second = false;
            if (strncmp(name, "LC_", 3) == 0) {
                suffix = name + 3;
            } else if (strncmp(name, "LC2_", 4) == 0) {
                suffix = name + 4;
                second = true;
            }
            if (suffix == nullptr) {
                continue;
            }
            for (const LogClassName& c : kClasses) {
                if (strcmp(suffix, c.suffix) == 0 && (c.bit != 0 || second)) {
                    word |= c.bit;
                    slots[c.slot] = '1';
                    break;
                }
            }
        }
        free(copy);
    }
    for (size_t slot = 0; slot < sizeof slots; ++slot) {
        logclassArray[slot].store(slots[slot], std::memory_order_relaxed);
    }
    timinglevel.store(level, std::memory_order_relaxed);
    logclass.store(word, std::memory_order_relaxed);
    notifyLogClass_(word);
    return 0;
}

int logLevelByName_(const char* name, int* level) {
    if (name == nullptr) {
        return -1;
    }
    for (const LevelName* row = kLevels; row->name != nullptr; ++row) {
        if (strcmp(name, row->name) == 0) {
            if (level != nullptr) {
                *level = row->level;
            }
            return 0;
        }
    }
    return -1;
}

const char* logLevelName_(int level) {
    for (const LevelName* row = kLevels; row->name != nullptr; ++row) {
        if (row->level == level) {
            return row->name;
        }
    }
    return nullptr;
}

int isLogLevelName_(const char* name) {
    return logLevelByName_(name, nullptr) == 0 ? 1 : 0;
}

int getLogOwner_(uid_t* uid, gid_t* gid) {
    const char* owner = genParams_[GP_UXT_LOGFILE_OWNER].paramValue;
    if (owner == nullptr || owner[0] == '\0') {
        owner = genParams_[GP_VYR_LOGFILE_OWNER].paramValue;
    }
    if (owner != nullptr && owner[0] != '\0') {
        const char* backslash = strrchr(owner, '\\');
        struct passwd* pw = getpwvyruser_(backslash != nullptr ? backslash + 1 : owner);
        if (pw != nullptr) {
            *uid = pw->pw_uid;
            *gid = pw->pw_gid;
            return 0;
        }
    }
    char path[kPathSize + 32];
    struct stat st {};
    const char* enable = genParams_[GP_VYR_ENABLE_UXT].paramValue;
    if (enable == nullptr || strcasecmp(enable, "n") != 0) {
        const char* dir = getenv("UXT_CONFDIR");
        if (dir == nullptr) {
            dir = "/etc";
        }
        if (strlen(dir) > kPathSize) {
            return -1;
        }
        snprintf(path, sizeof path, "%s/uxt.conf", dir);
        if (stat(path, &st) == 0) {
            *uid = st.st_uid;
            *gid = st.st_gid;
            return 0;
        }
    }
    const char* dir = getenv("VYR_ENVDIR");
    if (dir == nullptr) {
        dir = "/etc";
    }
    if (strlen(dir) > kPathSize) {
        return -1;
    }
    snprintf(path, sizeof path, "%s/vyr.conf", dir);
    if (stat(path, &st) != 0) {
        return -1;
    }
    *uid = st.st_uid;
    *gid = st.st_gid;
    return 0;
}

int rollLogFile_(const char* path, int maxMegabytes, int files, const char* /*baseName*/,
                 const char* /*host*/, time_t* checked) {
    if (checked != nullptr) {
        *checked = time(nullptr);
    }
    if (path == nullptr || path[0] == '\0' || maxMegabytes <= 0 || files <= 0) {
        return 0;
    }
    struct stat st {};
    if (lstat(path, &st) != 0) {
        return errno == ENOENT ? 0 : -1;
    }
    if (static_cast<long long>(st.st_size) <= static_cast<long long>(maxMegabytes) * 1048576LL) {
        return 0;
    }
    char from[kPathSize + 16];
    char to[kPathSize + 16];
    snprintf(to, sizeof to, "%s.%d", path, files);
    unlink(to);
    for (int n = files; n >= 2; --n) {
        snprintf(from, sizeof from, "%s.%d", path, n - 1);
        snprintf(to, sizeof to, "%s.%d", path, n);
        rename(from, to);
    }
    snprintf(to, sizeof to, "%s.1", path);
    rename(path, to);
    return 0;
}

int rollMainLog_(void) {
    return rollLogFile_(g_mainPath, g_rollMegabytes, g_rollFiles, g_baseName, g_mainHost,
                        &g_lastRollCheck);
}

int setLogRoll_(int maxMegabytes, int files) {
    if (logThreadOn_()) {
        logThreadSetRoll_(maxMegabytes, files);
    }
    if (maxMegabytes > 0 && files > 0) {
        g_rollMegabytes = maxMegabytes;
        g_rollFiles = files;
    }
    return files > 0 ? 1 : 0;
}

void getLogSettings_(char* path, char* ident, char* dir, int* maxMegabytes, int* files) {
    if (path != nullptr) {
        snprintf(path, kPathSize, "%s", g_mainPath);
    }
    if (ident != nullptr) {
        snprintf(ident, sizeof g_ident, "%s", g_ident);
    }
    if (dir != nullptr) {
        snprintf(dir, kPathSize, "%s", g_logDir);
    }
    if (maxMegabytes != nullptr) {
        *maxMegabytes = g_rollMegabytes;
    }
    if (files != nullptr) {
        *files = g_rollFiles;
    }
}

const char* getLogPath_(void) {
    return g_mainPath;
}

void setLogPath_(const char* path) {
    snprintf(g_mainPath, sizeof g_mainPath, "%s", path != nullptr ? path : "");
}

void clearLogPath_(void) {
    g_mainPath[0] = '\0';
}

void setLogDest_(int dest) {
    g_logDest = dest;
}

int getLogDest_(void) {
    return g_logDest;
}

void setSyslogMask_(int mask) {
    g_logMask = mask;
    setlogmask(mask);
}

int getLogMask_(void) {
    return g_logMask;
}

int logMaskHas_(int level) {
    if (level < 0 || level > 30) {
        return 0;
    }
    return g_logMask >= (1 << (level + 1)) - 1 ? 1 : 0;
}

int getLogClass_(void) {
    return logclass;
}

void setLogVersion_(const char* version) {
    snprintf(g_logVersion, sizeof g_logVersion, "%s", version != nullptr ? version : "");
}

const char* getLogVersion_(void) {
    return g_logVersion;
}

void closeSyslog_(void) {
    if (g_logDest == 0) {
        closelog();
    }
}

void resetLogFileMode_(int flag) {
    if (flag != 1 || g_mainPath[0] == '\0' || isDebugMask(g_logMask)) {
        return;
    }
    int fd = open(g_mainPath, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        fchmod(fd, 0644);
        close(fd);
    }
    g_logDest = 0;
}

const char* argvText_(int argc, char** argv) {
    thread_local char text[128];
    text[0] = '\0';
    size_t used = 0;
    bool first = true;
    for (int i = 0; i < argc && argv != nullptr; ++i) {
        if (argv[i] == nullptr) {
            continue;
        }
        const char* parts[2] = {first ? "" : " ", argv[i]};
        first = false;
        for (const char* part : parts) {
            for (const char* p = part; *p != '\0'; ++p) {
                if (used >= sizeof text - 1) {
                    text[used] = '\0';
                    return text;
                }
                text[used++] = *p;
            }
        }
    }
    text[used] = '\0';
    return text;
}
