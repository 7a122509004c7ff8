#pragma once

#include <ctime>

#include <atomic>
#include <memory>
#include <string>

#include "common/ThreadEx.h"
#include "common/ThreadPool.h"

// Only one daemon may work on a work directory at a time. The owner marks it
// with QN_WORK_DIR "/lock/#wksrv.lock", holding its host name, renews the
// file's modification time every 30 seconds from a thread of its own and holds
// an advisory lock on it while it runs. A daemon of another host takes the lock
// over once the renewals have stopped for more than 150 seconds; one of this
// host takes it over at once unless a running daemon still holds it. All of
// this only when the real user is root.
class WKLockFile {
  public:
    // Throws WKCommonException 1 (no control channel) or 3 (no usable work directory).
    static void init();
    // Throws WKCommonException 2 after message 26001 before init.
    static WKLockFile* getInstance();
    // Starts the update thread.
    static void startup();
    // Stops the update thread and deletes the object, which releases the lock.
    static void cleanup();

    // True once the lock is owned; after seven failed attempts 30 seconds
    // apart the daemon ends (its process group, or itself at debug level 3).
    // False when stopStartupWait cut the wait short: the daemon was asked to
    // stop before it owned the work directory.
    [[nodiscard]] bool getLockAtStartup();
    // Ends a wait of getLockAtStartup at once, also one that has not begun
    // yet; called for a stop signal. Safe from any thread, with or without
    // the object.
    static void stopStartupWait();
    // One attempt to take the lock.
    [[nodiscard]] bool getLock();
    // Renews the modification time by rewriting the first byte.
    void updateLock();
    // Removes the file when this daemon wrote it.
    void releaseLock();
    // One cycle of the update thread.
    void periodic();
    // A short name and the same name with a domain are the same host;
    // "localhost" is this host.
    bool isSameHost(const std::string& a, const std::string& b) const;

    const std::string& getLockFilePath() const { return lockFilePath; }
    bool isOwned() const { return owned; }
    bool isWritten() const { return written; }

    virtual ~WKLockFile();
    WKLockFile(const WKLockFile&) = delete;
    WKLockFile& operator=(const WKLockFile&) = delete;

  private:
    WKLockFile();
    // The update thread.
    void lockThread();
    // Steps 9 to 12 of an attempt: lock, rewrite and keep the file.
    [[nodiscard]] bool takeLock();
    // Sleeps between two start-up attempts; false when a stop cut it short.
    [[nodiscard]] bool pauseBetweenAttempts(int seconds);
    // Tells once, where an operator sees it, why the start waits and how to end it.
    void reportStartupWait(int seconds) const;

    std::string hostName;
    std::string workDir;
    std::string lockFilePath;
    time_t lastTime = 0;
    time_t lastModTime = 0;
    bool written = false;
    bool owned = false;
    std::unique_ptr<ThreadPool> m_pool;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> threadFinished{true};
    std::unique_ptr<ThreadEx> m_control;
    // Open while this daemon owns the file; it carries the advisory lock that
    // tells a second daemon of this host that the owner still runs.
    int m_lockFd = -1;
    // Who keeps the lock as the last failed attempt saw it: the host the file
    // names, and whether a running daemon of this host holds it.
    std::string m_holder;
    bool m_heldHere = false;
};
