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

    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::mutex m_passLock;
    bool m_passes = false;
    std::thread m_watcher;
    static inline std::atomic<time_t> s_now{0};
};
