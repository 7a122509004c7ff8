/*
 * Guards the work directory with a lock file that gives three signs of ownership: the host name in
 * it, its modification time and an flock on an open descriptor. getLock judges the file by name
 * and time, and takeLock then claims it. getLockAtStartup repeats such attempts before the daemon
 * works; later a pool thread runs periodic, which renews an owned file or tries again for one not
 * owned. The start-up wait and the thread both sleep on m_control, so one channel wakes either.
 * cleanup must see threadFinished before it deletes the object in g_instance.
 */
#include "daemon/WKLockFile.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/Mutex.h"
#include "common/ThreadInfoImplBase.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKSignalHandler.h"

namespace {

const char* const kSource = "WKLockFile";
// Longer content than a host name is cut: it names no host of ours anyway.
const size_t kMaxContent = 1024;

// Covers creation and deletion of the object and the wake-up in stopStartupWait, so that the
// object cannot be deleted while its control channel is being used.
Mutex g_moduleLock;
std::atomic<WKLockFile*> g_instance{nullptr};
// Counts failures in periodic; getLockAtStartup counts its own attempts in a loop variable.
std::atomic<int> g_failedAttempts{0};
// Set by a stop signal; a start-up wait for the lock ends on it.
std::atomic<bool> g_stopWaiting{false};
// Tells stopStartupWait whether a wake-up is due. The channel is shared with lockThread, so it is
// not signalled for a start-up wait that does not exist.
std::atomic<bool> g_inStartupWait{false};

const int kStartupAttempts = 7;
const int kSecondsBetweenAttempts = 30;

bool isRoot() {
    return getuid() == 0;
}

// A catalogue message with the path and the system's error text.
void logFileError(const char* operation, int number, int severity, const std::string& path,
                  int error, bool withErrno = true) {
    WKI18NMsg msg(number, severity);
    msg << path << strerror(error);
    // Building the message may have changed errno, and %m in the log call reads it.
    errno = error;
    if (withErrno) {
        logMessage(kSource, severity, "%s: %s: %m", operation, msg.getText().c_str());
    } else {
        logMessage(kSource, severity, "%s: %s", operation, msg.getText().c_str());
    }
}

void closeAfterFailure(const char* operation, int fd, const std::string& path) {
    if (close(fd) != 0) {
        logFileError(operation, 26072, 4, path, errno);
    }
}

// SIGKILL runs no destructors, so releaseLock is not called on this way out. Both callers come
// here only without the lock, when there is no file of their own to remove.
[[noreturn]] void endDaemon() {
    WKI18NMsg msg(26068, 3);
    msg << static_cast<int>(getpid());
    logMessage(kSource, 3, "%s: %s", "WKLockFile::getLockAtStartup", msg.getText().c_str());
    WKSignalHandler::signalProcessGroup(SIGKILL);
    // SIGKILL cannot be blocked; the process does not get here.
    _exit(9);
}

}  // namespace

WKLockFile::WKLockFile() {
    const char* operation = "WKLockFile::WKLockFile";
    m_control = std::make_unique<ThreadEx>();
    m_pool = std::make_unique<ThreadPool>(1);
    if (!m_control->init()) {
        logMessage(kSource, 8, "%s: Finished ..., with MEM_EXCEPTION", operation);
        throw WKCommonException(1, 3);
    }
    // Without root the names stay empty. getLock then answers true and updateLock returns, both
    // before they use a path.
    if (!isRoot()) {
        return;
    }
    char host[64];
    memset(host, 0, sizeof host);
    // The last byte stays zero, so a host name that fills the buffer is still terminated.
    gethostname(host, sizeof host - 1);
    hostName = host;
    logMessage(kSource, 9, "%s: got hostname %s", operation, hostName.c_str());
    if (!WKSettings::QN_WORK_DIR.read(workDir)) {
        logMessage(kSource, 7, "%s: QN_HOME and QN_WORK_DIR not set", operation);
        throw WKCommonException(3, 3);
    }
    struct stat st {};
    if (stat(workDir.c_str(), &st) != 0) {
        logMessage(kSource, 7, "%s: %s does not exist: %m", operation, workDir.c_str());
        throw WKCommonException(3, 3);
    }
    if (!S_ISDIR(st.st_mode)) {
        logMessage(kSource, 7, "%s: %s is not a directory", operation, workDir.c_str());
        throw WKCommonException(3, 3);
    }
    setDirectory((workDir + "/lock").c_str(), "mkDir");
    lockFilePath = workDir + "/lock/#wksrv.lock";
}

// The explicit resets set the order: lockThread waits on m_control, so the pool goes first. The
// members' own destruction runs against their declaration and would drop m_control before m_pool.
WKLockFile::~WKLockFile() {
    releaseLock();
    m_pool.reset();
    m_control.reset();
}

// A repeated call keeps the existing object. If the constructor throws, nothing has been stored
// and g_instance stays null.
void WKLockFile::init() {
    MutexGuard guard(g_moduleLock);
    if (g_instance.load() == nullptr) {
        g_instance.store(new WKLockFile());
    }
}

WKLockFile* WKLockFile::getInstance() {
    WKLockFile* lock = g_instance.load();
    if (lock == nullptr) {
        throwSingletonMissing(kSource, "WKLockFile::getInstance", __LINE__);
    }
    return lock;
}

// Compares over the shorter length, then asks that both names end there or go on with a dot. "db1"
// matches "db1.example" (n is 3, next character a dot) but not "db10". An empty name has n of 0
// and does not match an ordinary host name, so an empty lock file counts as one of another host.
bool WKLockFile::isSameHost(const std::string& a, const std::string& b) const {
    size_t n = std::min(a.size(), b.size());
    auto endsThere = [n](const std::string& name) { return name.size() == n || name[n] == '.'; };
    if (strncasecmp(a.c_str(), b.c_str(), n) == 0 && endsThere(a) && endsThere(b)) {
        return true;
    }
    if (strcasecmp(a.c_str(), "localhost") == 0) {
        return strcasecmp(b.c_str(), hostName.c_str()) == 0;
    }
    if (strcasecmp(b.c_str(), "localhost") == 0) {
        return strcasecmp(a.c_str(), hostName.c_str()) == 0;
    }
    return false;
}

// getLockAtStartup and periodic call this only while owned is false. Once m_lockFd holds the
// flock, a second open of the same file conflicts with it even within one process.
bool WKLockFile::getLock() {
    const char* operation = "WKLockFile:::getLock";
    if (!isRoot()) {
        return true;
    }
    // Stays false until takeLock has written the file, so releaseLock does not remove one that
    // belongs to another daemon.
    written = false;
    struct stat st {};
    if (stat(lockFilePath.c_str(), &st) != 0) {
        return errno == ENOENT ? takeLock() : false;
    }
    int fd = open(lockFilePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // The owner may remove the file between the stat and the open; that counts as a free lock.
        if (errno == ENOENT) {
            return takeLock();
        }
        logFileError(operation, 26069, 3, lockFilePath, errno);
        return false;
    }
    std::string content;
    char c = 0;
    // Line ends and blanks are dropped wherever they stand, so a file with "db01" and a newline
    // compares as "db01". A read error ends the loop as the end of the file does.
    while (read(fd, &c, 1) == 1) {
        if (c != '\n' && c != '\r' && c != '\f' && c != ' ' && content.size() < kMaxContent) {
            content += c;
        }
    }
    if (close(fd) != 0) {
        WKI18NMsg msg(26015, 4);
        msg << __LINE__ << "close()";
        logMessage(kSource, 4, "%s: %s: %m", operation, msg.getText().c_str());
    }
    m_holder = content;
    m_heldHere = false;
    // For a file of this host its age does not matter: the flock in takeLock tells whether the
    // owner still runs.
    if (isSameHost(hostName, content)) {
        return takeLock();
    }
    time_t now = time(nullptr);
    logMessage(kSource, 9, "%s: lastmodtime: <%ld>, lasttime: <%ld> now: <%ld>", operation,
               static_cast<long>(lastModTime), static_cast<long>(lastTime), static_cast<long>(now));
    // The file's time is compared only with the value seen before, and the waiting is measured on
    // this host's clock. Clocks that differ between hosts therefore do no harm. The first sight of
    // a file ends here, as does each renewal, which starts the count again.
    if (st.st_mtime != lastModTime) {
        logMessage(kSource, 9, "%s: lock exists ... storing last modtime", operation);
        lastModTime = st.st_mtime;
        lastTime = now;
        return false;
    }
    // Seen first at second 1000 and tried every 30 seconds, an unchanged file gives 150 at second
    // 1150, which is not enough, and 180 at second 1180, when it is taken. That is the seventh
    // attempt, so kStartupAttempts must not be lowered without this limit.
    if (now - lastTime > 150) {
        return takeLock();
    }
    return false;
}

// Uses two descriptors: fd carries the flock and is kept in m_lockFd, while out cuts and writes
// the file. Closing out leaves the flock in place, so its result can be checked while the lock is
// held. Each failure closes fd and so gives the flock back.
bool WKLockFile::takeLock() {
    const char* operation = "WKLockFile:::getLock";
    // O_CLOEXEC keeps fd out of programs the daemon starts; one that inherited it would hold the
    // flock after the daemon had ended.
    int fd = open(lockFilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        logFileError(operation, 26070, 3, lockFilePath, errno);
        return false;
    }
    // Taken before the file is cut, so that the lock of a running daemon is
    // never emptied. Where the file system offers no locks the content and
    // the modification time decide alone.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        logMessage(kSource, 7, "%s: lock file <%s> is held by a running daemon", operation,
                   lockFilePath.c_str());
        m_holder = hostName;
        m_heldHere = true;
        close(fd);
        return false;
    }
    // The locked file must still be the one under the name: an owner that
    // removed it meanwhile leaves a locked file nobody else sees.
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) != 0 || stat(lockFilePath.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
        close(fd);
        return false;
    }
    int out = open(lockFilePath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        logFileError(operation, 26070, 3, lockFilePath, errno);
        close(fd);
        return false;
    }
    ssize_t length = static_cast<ssize_t>(hostName.size());
    // A partial write fails too, because a cut host name might not be recognised as this host
    // later.
    if (write(out, hostName.data(), hostName.size()) != length) {
        logFileError(operation, 26071, 3, lockFilePath, errno, false);
        close(out);
        close(fd);
        return false;
    }
    if (close(out) != 0) {
        logFileError(operation, 26072, 3, lockFilePath, errno, false);
        close(fd);
        return false;
    }
    if (m_lockFd >= 0) {
        close(m_lockFd);
    }
    m_lockFd = fd;
    WKI18NMsg msg(26073, 5);
    msg << lockFilePath;
    logMessage(kSource, 5, "%s: %s", operation, msg.getText().c_str());
    written = true;
    return true;
}

bool WKLockFile::getLockAtStartup() {
    const char* operation = "WKLockFile::getLockAtStartup";
    // Set before g_stopWaiting is read, while stopStartupWait stores and reads the two in the
    // opposite order. Thus either the wait sees the stop or the stopping thread sees the wait and
    // wakes it.
    g_inStartupWait.store(true);
    struct Leave {
        ~Leave() { g_inStartupWait.store(false); }
    } leave;
    for (int attempt = 0; attempt < kStartupAttempts && !owned; ++attempt) {
        if (getLock()) {
            logMessage(kSource, 9, "%s: got lock file ...", operation);
            owned = true;
            break;
        }
        logMessage(kSource, 9, "%s: failed to get lock file ...", operation);
        if (attempt == 0) {
            reportStartupWait(kStartupAttempts * kSecondsBetweenAttempts);
        }
        if (!pauseBetweenAttempts(kSecondsBetweenAttempts)) {
            logMessage(kSource, 5,
                       "%s: a stop signal ended the wait for the lock file; the daemon ends "
                       "without having used the work directory %s.",
                       operation, workDir.c_str());
            return false;
        }
    }
    if (!owned) {
        endDaemon();
    }
    return true;
}

// An empty m_holder can also mean that the attempt failed before it read any content.
void WKLockFile::reportStartupWait(int seconds) const {
    const std::string holder = m_heldHere ? "a running daemon on this host (" + m_holder + ")"
                               : m_holder.empty() ? std::string("a daemon that names no host")
                                                  : "a daemon on host " + m_holder;
    logMessage(kSource, 5,
               "%s: the work directory %s is in use: its lock file %s is held by %s. This daemon "
               "tries again every %d seconds and ends after %d seconds unless the lock is "
               "given up; SIGINT (Ctrl-C) or SIGTERM ends it now.",
               "WKLockFile::getLockAtStartup", workDir.c_str(), lockFilePath.c_str(),
               holder.c_str(), kSecondsBetweenAttempts, seconds);
}

bool WKLockFile::pauseBetweenAttempts(int seconds) {
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps the pause at its length when the system time is changed. What is left
    // is worked out anew in each round, so an early wake-up does not shorten the pause.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!g_stopWaiting.load()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            return true;
        }
        // The control channel wakes the wait for a stop; should it fail, the
        // wait goes on a second at a time so that a stop is still seen.
        if (m_control->wait(static_cast<int>((left + 999) / 1000)) < 0) {
            WKUtils::sleepMillis(static_cast<int>(std::min<long long>(left, 1000)));
        }
    }
    return false;
}

void WKLockFile::stopStartupWait() {
    g_stopWaiting.store(true);
    MutexGuard guard(g_moduleLock);
    WKLockFile* lock = g_instance.load();
    if (lock != nullptr && g_inStartupWait.load()) {
        (void)lock->m_control->opCtrl(1);
    }
}

void WKLockFile::startup() {
    const char* operation = "WKLockFile::startup()";
    logMessage(kSource, 8, "%s: Entered", operation);
    WKLockFile* lock = g_instance.load();
    if (lock == nullptr) {
        logMessage(kSource, 7, "%s: Finished: not initialized", operation);
        return;
    }
    // Cleared before the task is queued; otherwise cleanup could delete the object while the
    // thread starts. If queueing fails it is set again, or cleanup would wait forever.
    lock->threadFinished.store(false);
    try {
        lock->m_pool->addTask(makeThreadInfo(lock, &WKLockFile::lockThread));
    } catch (...) {
        lock->threadFinished.store(true);
        throw;
    }
    logMessage(kSource, 8, "%s: Finished", operation);
}

void WKLockFile::lockThread() {
    while (!stopRequested.load()) {
        periodic();
        (void)m_control->wait(30);
    }
    // Must stay the last access to the object, since cleanup may delete it as soon as this is
    // seen.
    threadFinished.store(true);
}

void WKLockFile::periodic() {
    const char* operation = "WKLockFile::periodic";
    if (owned) {
        logMessage(kSource, 10, "%s: updating lock file ...", operation);
        updateLock();
        return;
    }
    if (getLock()) {
        logMessage(kSource, 9, "%s: got lock file ...", operation);
        owned = true;
        return;
    }
    logMessage(kSource, 9, "%s: failed to get lock file ...", operation);
    if (++g_failedAttempts >= 7) {
        endDaemon();
    }
}

// A failure is only logged and owned stays true, so the next cycle tries again. The file is opened
// without O_CREAT: one that has been removed is not made anew.
void WKLockFile::updateLock() {
    const char* operation = "WKLockFile::updateLock";
    if (!isRoot()) {
        return;
    }
    int fd = open(lockFilePath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        logFileError(operation, 26069, 3, lockFilePath, errno);
        return;
    }
    char byte = 0;
    int failed = 0;
    if (lseek(fd, 0, SEEK_SET) != 0) {
        failed = 26074;
    } else if (read(fd, &byte, 1) != 1) {
        failed = 26075;
    } else if (lseek(fd, 0, SEEK_SET) != 0) {
        // The read moved the offset to 1. Without going back, the write would turn "db01" into
        // "dd01".
        failed = 26074;
    } else if (write(fd, &byte, 1) != 1) {
        failed = 26071;
    }
    if (failed != 0) {
        logFileError(operation, failed, 3, lockFilePath, errno);
        closeAfterFailure(operation, fd, lockFilePath);
        return;
    }
    if (close(fd) != 0) {
        logFileError(operation, 26072, 3, lockFilePath, errno);
    }
}

// The unlink comes before the close: with the flock gone first, another daemon could claim the
// file and then have it removed. One that opened the old file earlier fails the inode comparison
// in takeLock and tries again. A second call finds nothing left to do.
void WKLockFile::releaseLock() {
    const char* operation = "WKLockFile::releaseLock";
    if (isRoot() && written) {
        logMessage(kSource, 7, "%s: unlinking lockfile <%s>", operation, lockFilePath.c_str());
        if (unlink(lockFilePath.c_str()) != 0) {
            logFileError(operation, 26076, 3, lockFilePath, errno);
        } else {
            logMessage(kSource, 7, "%s: succeed to release lock file <%s>", operation,
                       lockFilePath.c_str());
        }
        written = false;
    }
    // Closing gives up the advisory lock, after the file has gone.
    if (m_lockFd >= 0) {
        close(m_lockFd);
        m_lockFd = -1;
    }
}

void WKLockFile::cleanup() {
    logMessage(kSource, 8, "%s: Entered", "WKLockFile::cleanup");
    // A stop that ended a start-up wait belongs to that start-up only.
    g_stopWaiting.store(false);
    WKLockFile* lock = g_instance.load();
    if (lock == nullptr) {
        logMessage(kSource, 8, "%s: Finished: not initialized", "WKLockFile::cleanup");
        return;
    }
    lock->stopRequested.store(true);
    (void)lock->m_control->opCtrl(1);
    // threadFinished starts as true, so this ends at once when startup was not called.
    while (!lock->threadFinished.load()) {
        WKUtils::sleepMillis(100);
    }
    MutexGuard guard(g_moduleLock);
    delete g_instance.exchange(nullptr);
    logMessage(kSource, 8, "WKLockFile::cleanup(): Finished...");
}
