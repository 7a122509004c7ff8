#pragma once

#include <signal.h>

#include <atomic>
#include <memory>

#include "common/ThreadPool.h"

// Signals never interrupt the daemon's threads: every signal is blocked from
// start-up on, and one thread takes them with sigwait. SIGINT, SIGTERM and
// SIGQUIT stop the daemon in order; SIGSEGV and SIGABRT end it through abort;
// any other signal is only logged.
class WKSignalHandler {
  public:
    // Creates the handler (blocking every signal in the calling thread, which
    // every later thread inherits) and starts its thread. Call it on the main
    // thread before any other thread is started.
    static void init();
    // Throws WKCommonException 2 after message 26001 before init.
    static WKSignalHandler* getSignalHandler();
    // Ends the thread and deletes the handler; the signal mask stays.
    static void cleanup();

    // Sends a signal to the daemon's process group; at debug level 3, where
    // the daemon shares the group of whatever started it, only to itself.
    static void signalProcessGroup(int signal);

    void start();

    virtual ~WKSignalHandler();
    WKSignalHandler(const WKSignalHandler&) = delete;
    WKSignalHandler& operator=(const WKSignalHandler&) = delete;

  private:
    WKSignalHandler();
    // The signal thread.
    void worker();

    sigset_t m_signals{};
    std::unique_ptr<ThreadPool> m_pool;
    std::atomic<bool> m_stop{false};
};
