#pragma once

#include <atomic>
#include <ctime>

#include "batchlib/base/timeSource.h"

// The library's time() reads this clock while a TestClock exists.
class TestClock {
  public:
    explicit TestClock(time_t start) {
        s_now = start;
        setTimeSource(&TestClock::read);
        setTimeMode(1);
    }
    ~TestClock() {
        setTimeMode(0);
        setTimeSource(nullptr);
    }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void set(time_t now) { s_now = now; }

  private:
    // Atomic: the engine's threads read the clock while the test moves it.
    static time_t read(time_t* out) {
        time_t now = s_now.load();
        if (out != nullptr) {
            *out = now;
        }
        return now;
    }
    static inline std::atomic<time_t> s_now{0};
};
