#include "common/WKFileLogger.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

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

// The loggers alive in the process, for the fork handlers. The registry's
// lock comes before any logger's own locks.
std::mutex& registryLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}
std::vector<WKFileLogger*>& registry() {
    static std::vector<WKFileLogger*>* loggers = new std::vector<WKFileLogger*>();
    return *loggers;
}

void prepareFork() {
    registryLock().lock();
    for (WKFileLogger* logger : registry()) {
        logger->beforeFork();
    }
}
void parentAfterFork() {
    for (WKFileLogger* logger : registry()) {
        logger->afterForkInParent();
    }
    registryLock().unlock();
}
void childAfterFork() {
    for (WKFileLogger* logger : registry()) {
        logger->afterForkInChild();
    }
    registryLock().unlock();
}

void enrol(WKFileLogger* logger) {
    static const bool handlers =
        pthread_atfork(&prepareFork, &parentAfterFork, &childAfterFork) == 0;
    (void)handlers;
    std::lock_guard<std::mutex> guard(registryLock());
    registry().push_back(logger);
}
void withdraw(WKFileLogger* logger) {
    std::lock_guard<std::mutex> guard(registryLock());
    auto& loggers = registry();
    loggers.erase(std::remove(loggers.begin(), loggers.end(), logger), loggers.end());
}

// The file's form of a line: cut to 4094 characters, then its line end.
void appendFileLine(std::string& out, const char* stamp, int pid, unsigned long tid, int level,
                    const std::string& text) {
    char line[4096];
    int n = snprintf(line, 4095, "%s %d %d %d %s", stamp, pid, static_cast<int>(tid), level,
                     text.c_str());
    if (n < 0) {
        return;
    }
    out.append(line, std::min<size_t>(static_cast<size_t>(n), 4094));
    out += '\n';
}

// Standard error's form of a line: whole.
void appendStderrLine(std::string& out, const char* stamp, int pid, unsigned long tid, int level,
                      const std::string& text) {
    char head[96];
    int n = snprintf(head, sizeof head, "%s %d %lu %d ", stamp, pid, tid, level);
    if (n < 0) {
        return;
    }
    out.append(head, std::min<size_t>(static_cast<size_t>(n), sizeof head - 1));
    out += text;
    out += '\n';
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}
}  // namespace

WKFileLogger::WKFileLogger(int mask, int debugLevel) : WKLogger(mask), m_debugLevel(debugLevel) {
    enrol(this);
}

WKFileLogger::WKFileLogger(int mask, const std::string& directory, int debugLevel)
    : WKLogger(mask), m_path(logPath(directory, "wksrv.log")), m_debugLevel(debugLevel) {
    enrol(this);
}

WKFileLogger::WKFileLogger(int mask, const std::string& directory, int debugLevel,
                           const std::string& programName)
    : WKLogger(mask),
      m_path(logPath(directory, programName.empty() ? "wksrv.log" : programName)),
      m_debugLevel(debugLevel) {
    enrol(this);
}

WKFileLogger::~WKFileLogger() {
    withdraw(this);
    stopWriter();
    flush();
}

void WKFileLogger::setFlushInterval(int milliseconds) {
    std::lock_guard<std::mutex> guard(m_bufferLock);
    m_flushInterval = std::max(0, milliseconds);
    m_wake.notify_all();
}

void WKFileLogger::write(int level, const std::string& text) {
    if (level > getLevel()) {
        return;
    }
    const char* stamp = stampOf(time(nullptr));
    int pid = processId();
    unsigned long tid = threadId();
    if (m_debugLevel != 3 && m_path.empty()) {
        syslog(syslogPriority(level), "%s %d %lu %d %s\n", stamp, pid, tid, level, text.c_str());
        return;
    }
    std::unique_lock<std::mutex> lock(m_bufferLock);
    if (m_debugLevel == 3) {
        appendStderrLine(m_pending, stamp, pid, tid, level, text);
    } else {
        appendFileLine(m_pending, stamp, pid, tid, level, text);
    }
    if (level <= kSevereLevel || m_flushInterval == 0 || m_retired ||
        m_pending.size() >= kMaxPending) {
        writeOut(lock);
        return;
    }
    if (!m_writerRunning) {
        startWriter();
        if (!m_writerRunning) {
            writeOut(lock);
        }
    }
}

void WKFileLogger::flush() {
    std::unique_lock<std::mutex> lock(m_bufferLock);
    writeOut(lock);
}

void WKFileLogger::retire() {
    {
        std::lock_guard<std::mutex> guard(m_bufferLock);
        m_retired = true;
    }
    stopWriter();
    flush();
    // From here on every line is written as it comes, so a fork finds nothing
    // held back to write twice, and the child logs only through the logger
    // that replaced this one. Left in the fork handlers, each replaced logger
    // would add its two locks to those every fork holds at once.
    withdraw(this);
}

void WKFileLogger::writeOut(std::unique_lock<std::mutex>& bufferLock) {
    if (m_pending.empty()) {
        return;
    }
    std::string chunk;
    chunk.swap(m_pending);
    std::unique_lock<std::mutex> fileGuard(m_fileLock);
    bufferLock.unlock();
    writeChunk(chunk);
    fileGuard.unlock();
    bufferLock.lock();
}

void WKFileLogger::writeChunk(const std::string& chunk) {
    if (m_debugLevel == 3) {
        (void)writeAll(STDERR_FILENO, chunk.data(), chunk.size());
        return;
    }
    WKFile file;
    if (file.open(m_path, WKFile::APPEND)) {
        file.write(chunk.data(), static_cast<int>(chunk.size()));
        file.close();
        return;
    }
    // The file cannot be had: each line goes to the system log instead.
    size_t at = 0;
    while (at < chunk.size()) {
        size_t end = chunk.find('\n', at);
        if (end == std::string::npos) {
            end = chunk.size();
        }
        syslog(LOG_NOTICE, "%.*s", static_cast<int>(end - at), chunk.data() + at);
        at = end + 1;
    }
}

void WKFileLogger::startWriter() {
    m_stopWriter = false;
    // The writer takes no signals: the daemon's signal thread owns them.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    m_writerRunning = pthread_create(&m_writer, nullptr, &WKFileLogger::writerMain, this) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void WKFileLogger::stopWriter() {
    pthread_t writer{};
    {
        std::lock_guard<std::mutex> guard(m_bufferLock);
        if (!m_writerRunning) {
            return;
        }
        m_stopWriter = true;
        m_writerRunning = false;
        writer = m_writer;
        m_wake.notify_all();
    }
    pthread_join(writer, nullptr);
}

void* WKFileLogger::writerMain(void* self) {
    static_cast<WKFileLogger*>(self)->writerLoop();
    return nullptr;
}

void WKFileLogger::writerLoop() {
    std::unique_lock<std::mutex> lock(m_bufferLock);
    while (!m_stopWriter) {
        int interval = m_flushInterval > 0 ? m_flushInterval : kDefaultFlushInterval;
        m_wake.wait_for(lock, std::chrono::milliseconds(interval));
        writeOut(lock);
    }
}

void WKFileLogger::beforeFork() {
    m_bufferLock.lock();
    if (!m_pending.empty()) {
        std::string chunk;
        chunk.swap(m_pending);
        std::lock_guard<std::mutex> fileGuard(m_fileLock);
        writeChunk(chunk);
    }
    m_fileLock.lock();
}

void WKFileLogger::afterForkInParent() {
    m_fileLock.unlock();
    m_bufferLock.unlock();
}

void WKFileLogger::afterForkInChild() {
    // The writer thread stayed with the parent; its handle means nothing here.
    m_writerRunning = false;
    m_stopWriter = false;
    m_fileLock.unlock();
    m_bufferLock.unlock();
}

void WKFileLogger::changeOwner() {
    if (m_path.empty() || getuid() != 0) {
        return;
    }
    uid_t effective = geteuid();
    int failed = 0;
    {
        std::lock_guard<std::mutex> guard(m_fileLock);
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
