#pragma once

#include <chrono>
#include <string>

// Whether the filesystem that holds the daemon's work directory has room for
// what a request would store. A full disk is a condition the daemon lives
// through: what it already holds is retried until it is written, and
// requests that would add more are refused while the room lacks, so that
// nothing is acknowledged that could not be kept.
class WKDiskSpace final {
  public:
    // Below this many bytes available the filesystem counts as full: the
    // writes of the work already acknowledged need a little room of their own.
    static constexpr unsigned long long kReserveBytes = 1024ULL * 1024ULL;

    // True when the filesystem holding path has fewer than kReserveBytes
    // available. A path that cannot be examined says nothing: false.
    [[nodiscard]] static bool lacksRoom(const std::string& path);
    // True when the work directory of QN_WORK_DIR lacks room (false when it
    // is not configured).
    [[nodiscard]] static bool workDirLacksRoom();
    // The work directory's path for messages; empty when not configured.
    static std::string workDir();
};

// A write that keeps failing while the disk is full: tried again after a
// pause that grows from one second to a minute, and at once (once a second
// at most) when the work directory has room again; the failure is logged on
// its first time and then at most once a minute. A success starts it over.
class WKRepeatedFailure final {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kLogEvery{60};
    static constexpr std::chrono::seconds kLongestWait{60};

    // Counts a failed attempt; true when it is to be logged now.
    [[nodiscard]] bool failed();
    void succeeded();
    // Whether the last attempt failed.
    bool failing() const { return m_failing; }
    // Whether an attempt is due: always while nothing fails.
    [[nodiscard]] bool due() const;
    // How long until the next attempt is due at the latest.
    std::chrono::milliseconds untilDue() const;

  private:
    bool m_failing = false;
    bool m_logged = false;
    Clock::time_point m_lastLog;
    Clock::time_point m_lastTry;
    std::chrono::milliseconds m_wait{1000};
};
