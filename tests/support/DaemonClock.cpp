/*
 * Keeps the daemon's clock file and the time last written to it in step, and reads the daemon's
 * answer from a second file beside it.
 */
#include "support/DaemonClock.h"

#include <cstdio>
#include <cstdlib>

#include "support/Poll.h"
#include "support/TempDir.h"

DaemonClock::DaemonClock(const TempDir& folder, long start)
    : m_folder(folder), m_path(folder.file("clock")), m_now(start) {
    set(start);
}

void DaemonClock::set(long seconds) {
    // Renamed over the clock in one step: the daemon never reads half a number.
    const std::string next = m_folder.write("clock.new", std::to_string(seconds) + "\n");
    if (rename(next.c_str(), m_path.c_str()) == 0) {
        m_now = seconds;
    }
}

bool DaemonClock::move(long seconds, int timeoutSeconds) {
    if (seconds == m_now) {
        return true;
    }
    set(seconds);
    // The number is unchanged only when the rename failed, so there is no new time to wait for.
    if (m_now != seconds) {
        return false;
    }
    const std::string taken = m_path + ".taken";
    return eventually(
        [&] {
            const std::string text = readFile(taken);
            return !text.empty() && std::atol(text.c_str()) == seconds;
        },
        timeoutSeconds);
}
