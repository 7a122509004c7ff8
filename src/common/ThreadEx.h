#pragma once

#include <atomic>
#include <ctime>

#include "common/Mutex.h"

// The control channel of a long-running thread body: the body sleeps on it a
// number of seconds, and any other thread can wake it early with a control
// code. Code 1 means stop to every body that uses one.
class ThreadEx {
  public:
    ThreadEx() = default;
    ~ThreadEx();
    ThreadEx(const ThreadEx&) = delete;
    ThreadEx& operator=(const ThreadEx&) = delete;

    // Opens the channel; false (and logged) when no socket pair can be made.
    [[nodiscard]] bool init();
    // Sends a code to the waiting body: 4 on success, -1 when it could not be
    // written whole.
    int opCtrl(int code);
    // Sleeps at most the given seconds: 0 at the end of the period, the code
    // when one was sent, -1 when the channel is closed, -2 on an error.
    int wait(int seconds);
    // The same, ending early with kOtherReady when the other descriptor (a
    // watch of files, say) has something to read; what it holds stays there.
    // A negative descriptor is not watched.
    int wait(int seconds, int other);
    static constexpr int kOtherReady = -3;
    // As wait(seconds), for bodies that time themselves more finely.
    int waitMilliseconds(long milliseconds);
    int waitMilliseconds(long milliseconds, int other);

  private:
    int waitFor(const struct timespec& timeout, int other);

    int m_hController = -1;
    int m_waiter = -1;
    Mutex m_ctrlLock;
    Mutex m_waitLock;
    std::atomic<bool> m_stopped{false};
};
