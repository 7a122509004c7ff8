#pragma once

#include <string>

class TempDir;

// The clock of a daemon under test (WK_TEST_CLOCK_FILE): a file of seconds the
// daemon reads as its time. The daemon looks at the file every so often and
// sees only its latest time, so a move made before the last one was taken
// would be read over, and the minute between never evaluated; it
// acknowledges each move it has taken (read, its time events evaluated at
// it), and move waits for that before it returns.
class DaemonClock {
  public:
    // The file "clock" in the folder, at the time.
    DaemonClock(const TempDir& folder, long start);
    DaemonClock(const DaemonClock&) = delete;
    DaemonClock& operator=(const DaemonClock&) = delete;

    const std::string& path() const { return m_path; }
    long now() const { return m_now; }
    // Sets the time for a daemon that is not running: it reads it as it starts.
    void set(long seconds);
    // Moves the running daemon's clock; whether the daemon took the move
    // within the deadline.
    [[nodiscard]] bool move(long seconds, int timeoutSeconds = 60);

  private:
    const TempDir& m_folder;
    std::string m_path;
    long m_now;
};
