#include "common/WKFileLogger.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKSystemSyncMgr.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {
// The system log reads a priority above LOG_DEBUG as a facility with a low
// severity: level 8 would arrive as an emergency of the user facility. The
// debug levels therefore go to the system log as LOG_DEBUG.
int syslogPriority(int level) {
    if (level < LOG_EMERG) {
        return LOG_EMERG;
    }
    return level > LOG_DEBUG ? LOG_DEBUG : level;
}

// What a line names besides its text: the process, the thread and the second.
// Asked of the system once, not for every line: a busy daemon writes thousands
// of lines a second, and getpid, gettid and localtime (under the process-wide
// time lock) were a good part of their cost. A forked child asks again.
std::atomic<int> g_pid{0};
thread_local unsigned long t_tid = 0;
thread_local time_t t_stampSecond = -1;
thread_local char t_stamp[21] = "";

void forgetIdentity() {
    g_pid.store(0, std::memory_order_relaxed);
    t_tid = 0;
}

int processId() {
    static const bool registered = pthread_atfork(nullptr, nullptr, &forgetIdentity) == 0;
    int pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0 || !registered) {
        pid = static_cast<int>(getpid());
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

unsigned long threadId() {
    if (t_tid == 0) {
        t_tid = static_cast<unsigned long>(syscall(SYS_gettid));
    }
    return t_tid;
}

// The time stamp of the second, made once per second and thread.
const char* stampOf(time_t now) {
    if (now != t_stampSecond) {
        struct tm tm {};
        WKSystemSyncMgr::localtime(&now, &tm);
        // Left empty should the time not fit, rather than holding stack garbage.
        t_stamp[0] = '\0';
        WKSystemSyncMgr::strftime(t_stamp, sizeof t_stamp, "%Y %b %d %H:%M:%S", &tm);
        t_stampSecond = now;
    }
    return t_stamp;
}

std::string logPath(const std::string& directory, const std::string& stem) {
    std::string host;
    if (!WKUtils::getHostName(host)) {
        return std::string();
    }
    return directory + "/" + stem + "." + host;
}
}  // namespace

WKFileLogger::WKFileLogger(int mask, int debugLevel) : WKLogger(mask), m_debugLevel(debugLevel) {}

WKFileLogger::WKFileLogger(int mask, const std::string& directory, int debugLevel)
    : WKLogger(mask), m_path(logPath(directory, "wksrv.log")), m_debugLevel(debugLevel) {}

WKFileLogger::WKFileLogger(int mask, const std::string& directory, int debugLevel,
                           const std::string& programName)
    : WKLogger(mask),
      m_path(logPath(directory, programName.empty() ? "wksrv.log" : programName)),
      m_debugLevel(debugLevel) {}

void WKFileLogger::write(int level, const std::string& text) {
    if (level > getLevel()) {
        return;
    }
    const char* stamp = stampOf(time(nullptr));
    int pid = processId();
    unsigned long tid = threadId();

    MutexGuard guard(m_writeLock);
    if (m_debugLevel == 3) {
        fprintf(stderr, "%s %d %lu %d %s\n", stamp, pid, tid, level, text.c_str());
        fflush(stderr);
        return;
    }
    if (m_path.empty()) {
        syslog(syslogPriority(level), "%s %d %lu %d %s\n", stamp, pid, tid, level, text.c_str());
        return;
    }
    memset(m_line, 0, sizeof m_line);
    snprintf(m_line, 4095, "%s %d %d %d %s", stamp, pid, static_cast<int>(tid), level,
             text.c_str());
    WKFile file;
    if (file.open(m_path, WKFile::APPEND)) {
        size_t n = strlen(m_line);
        m_line[n] = '\n';
        file.write(m_line, static_cast<int>(n + 1));
        file.close();
    } else {
        syslog(syslogPriority(level), "%s %d %lu %d %s", stamp, pid, tid, level, text.c_str());
    }
}

void WKFileLogger::changeOwner() {
    if (m_path.empty() || getuid() != 0) {
        return;
    }
    uid_t effective = geteuid();
    int failed = 0;
    {
        MutexGuard guard(m_writeLock);
        if (seteuid(0) != 0) {
            failed = 26028;
        } else {
            if (chown(m_path.c_str(), effective, static_cast<gid_t>(-1)) != 0) {
                // The owner is a convenience; a failure here changes nothing else.
            }
            if (seteuid(effective) != 0) {
                failed = 26029;
            }
        }
    }
    // Written only after the write lock is released: the logger lock may be
    // held around a write lock, never the reverse.
    if (failed != 0) {
        WKI18NMsg msg(failed, 4);
        logMessage(__FILE__, 4, "%s: %s: %m", "WKFileLogger::changeOwner()", msg.getText().c_str());
    }
}
