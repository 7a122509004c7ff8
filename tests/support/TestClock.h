#pragma once

#include <ctime>

#include "batchlib/calls/timeSource.h"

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
    static time_t read(time_t* out) {
        if (out != nullptr) {
            *out = s_now;
        }
        return s_now;
    }
    static inline time_t s_now = 0;
};
