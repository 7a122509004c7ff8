#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The clock of the daemon under test, when a test asks for it with
// WK_TEST_CLOCK_FILE: time() reads the seconds the test last wrote to that
// file, and every time the test moves the clock the timer thread runs a pass
// at once, so no test waits for a wall-clock minute.
//
// The file is looked at every 50 ms and holds only the latest time: two moves
// within one look are one, and the minute between is never evaluated. So each
// move taken (read, and its pass run) is acknowledged in the file of the same
// name with ".taken" appended, which a test waits for before the next move
// (tests/support/DaemonClock.h).
class WKTestClock final {
  public:
    // Installs the clock when the variable is set; none otherwise.
    static std::unique_ptr<WKTestClock> installFromEnvironment();

    explicit WKTestClock(const std::string& path);
    ~WKTestClock();
    WKTestClock(const WKTestClock&) = delete;
    WKTestClock& operator=(const WKTestClock&) = delete;

    // The timer thread exists from here on: passes may run.
    void startPasses();
    // Before the timer thread goes: returns once no pass runs any more.
    void stopPasses();

  private:
    static time_t read(time_t* out);
    bool load();
    void watch();
    // Written under a temporary name and renamed, so a test never reads half.
    void acknowledge(time_t now) const;

    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::mutex m_passLock;
    bool m_passes = false;
    std::thread m_watcher;
    static inline std::atomic<time_t> s_now{0};
};
