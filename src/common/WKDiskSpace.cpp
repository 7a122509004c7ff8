#include "common/WKDiskSpace.h"

#include <sys/statvfs.h>

#include <algorithm>

#include "common/WKSettings.h"

bool WKDiskSpace::lacksRoom(const std::string& path) {
    struct statvfs info {};
    if (path.empty() || statvfs(path.c_str(), &info) != 0) {
        return false;
    }
    const unsigned long long unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return static_cast<unsigned long long>(info.f_bavail) * unit < kReserveBytes;
}

std::string WKDiskSpace::workDir() {
    std::string folder;
    if (!WKSettings::QN_WORK_DIR.read(folder)) {
        folder.clear();
    }
    return folder;
}

bool WKDiskSpace::workDirLacksRoom() {
    return lacksRoom(workDir());
}

bool WKRepeatedFailure::failed() {
    const Clock::time_point now = Clock::now();
    if (m_failing) {
        m_wait = std::min<std::chrono::milliseconds>(m_wait * 2, kLongestWait);
    }
    m_failing = true;
    m_lastTry = now;
    if (m_logged && now - m_lastLog < kLogEvery) {
        return false;
    }
    m_logged = true;
    m_lastLog = now;
    return true;
}

void WKRepeatedFailure::succeeded() {
    m_failing = false;
    m_logged = false;
    m_wait = std::chrono::milliseconds(1000);
}

bool WKRepeatedFailure::due() const {
    if (!m_failing) {
        return true;
    }
    const Clock::duration since = Clock::now() - m_lastTry;
    if (since >= m_wait) {
        return true;
    }
    // Room again: the writes catch up at once rather than at the end of a
    // long pause.
    return since >= std::chrono::seconds(1) && !WKDiskSpace::workDirLacksRoom();
}

std::chrono::milliseconds WKRepeatedFailure::untilDue() const {
    if (!m_failing) {
        return std::chrono::milliseconds(0);
    }
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastTry);
    return std::max(std::chrono::milliseconds(0),
                    std::min<std::chrono::milliseconds>(m_wait, std::chrono::seconds(1)) - since);
}
