#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "common/ThreadEx.h"
#include "common/ThreadPool.h"

// The one worker thread of a notification agent and what lets others reach
// it: a producer wakes it when it queues work, stop ends and joins it, and
// between passes it sleeps on its control channel for a fallback period.
// A wake-up is written into the channel only when none is pending, so
// producers never fill the channel however much they queue.
class WKNotificationThread final {
  public:
    // The channel cannot be made: "%s: Finished ..., with MEM_EXCEPTION" with
    // the owner's name at level 8, and WKCommonException 1.
    explicit WKNotificationThread(const char* owner);
    ~WKNotificationThread();
    WKNotificationThread(const WKNotificationThread&) = delete;
    WKNotificationThread& operator=(const WKNotificationThread&) = delete;

    // Runs the body on the thread; the body loops until isStopping. A second
    // start while the body runs does nothing.
    void start(std::function<void()> body);
    // Asks the body to end, waits until it has, and joins the thread. At once
    // for a thread that never started.
    void stop();
    bool isStopping() const { return m_stop.load(); }
    // Wakes the body from its sleep, or keeps it from its next one.
    void wake();
    // The body calls it first in every pass, before it looks at its queue: a
    // wake-up for work queued from now on makes the next sleep return at once.
    void beginPass() { m_wakePending.store(false); }
    // Sleeps at most the seconds, less when woken or stopped.
    void sleep(int seconds);

  private:
    void run();

    ThreadEx m_channel;
    std::unique_ptr<ThreadPool> m_pool;
    std::function<void()> m_body;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_wakePending{false};
    std::mutex m_exitLock;
    std::condition_variable m_exitChanged;
    bool m_exited = true;
};
