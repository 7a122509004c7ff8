#pragma once

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "common/WKLogger.h"

// Writes one line per message: to standard error at debug level 3, to the file
// "wksrv.log." + host name in QN_LOGDIR, or to the system log without a file.
//
// Lines for standard error and the file gather in a buffer that a writer
// thread writes out at least every flush interval (one second unless set), at
// once when a severe line (LOG_ERR or worse) comes or the buffer grows large,
// before the process forks, and when the logger is flushed or destroyed. A
// busy daemon writes thousands of lines a second; one write for each of them
// cost more than most of the work they describe. The file is still opened and
// closed for every write-out, so it may be moved at any time.
class WKFileLogger final : public WKLogger {
  public:
    WKFileLogger(int mask, int debugLevel);
    WKFileLogger(int mask, const std::string& directory, int debugLevel);
    WKFileLogger(int mask, const std::string& directory, int debugLevel,
                 const std::string& programName);
    ~WKFileLogger() override;
    WKFileLogger(const WKFileLogger&) = delete;
    WKFileLogger& operator=(const WKFileLogger&) = delete;

    void write(int level, const std::string& text) override;
    // Writes out what the buffer holds.
    void flush() override;
    // Writes out what the buffer holds and writes every later line at once;
    // the writer thread ends. For a logger that another replaced.
    void retire() override;
    // How long a line may wait in the buffer, in milliseconds; 0 writes every
    // line at once.
    void setFlushInterval(int milliseconds);
    void changeOwner();

    const std::string& getPath() const { return m_path; }

    // The least severe level written out at once.
    static constexpr int kSevereLevel = 3;
    // A buffer this large is written out by the thread that fills it.
    static constexpr size_t kMaxPending = 64 * 1024;
    static constexpr int kDefaultFlushInterval = 1000;

    // The fork handlers: the buffer is written out and held before the fork,
    // so that neither side writes the other's lines, and the child, which has
    // no writer thread, starts one of its own when it next buffers a line.
    void beforeFork();
    void afterForkInParent();
    void afterForkInChild();

  private:
    void writeLineNow(int level, const std::string& text);
    // Takes the buffer and writes it out; the buffer lock is let go while
    // writing, the file lock held from before so that write-outs keep their
    // order.
    void writeOut(std::unique_lock<std::mutex>& bufferLock);
    void writeChunk(const std::string& chunk);
    void startWriter();
    void stopWriter();
    void writerLoop();
    static void* writerMain(void* self);

    std::string m_path;
    int m_debugLevel;

    std::mutex m_bufferLock;
    std::condition_variable m_wake;
    std::string m_pending;
    int m_flushInterval = kDefaultFlushInterval;
    bool m_writerRunning = false;
    bool m_stopWriter = false;
    bool m_retired = false;
    pthread_t m_writer{};
    // Held from taking a buffer until it is written, and around changeOwner.
    std::mutex m_fileLock;
};
