#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// Guards a stretch of a concurrency test: when it has not ended within the
// deadline, the stack of every thread of the process is written to standard
// error and the process aborts, so that a deadlock fails the test with what
// each thread was doing instead of hanging until the harness gives up.
class Watchdog {
  public:
    Watchdog(std::string what, int seconds = 120);
    // Disarms the watchdog.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    void watch(int seconds);

    std::string m_what;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};
