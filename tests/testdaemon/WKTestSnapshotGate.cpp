#include "WKTestSnapshotGate.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/WKException.h"
#include "common/logMessage.h"

void WKTestSnapshotGate::doPrepare() {
    if (access((m_workDir + "/hold-snapshot").c_str(), F_OK) != 0) {
        return;
    }
    logMessage("WKTestSnapshotGate", 3, "WKTestSnapshotGate: the snapshot is held");
    const std::string release = m_workDir + "/release-snapshot";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(release.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw WKStorageException(6101, 3) << release;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    logMessage("WKTestSnapshotGate", 3, "WKTestSnapshotGate: the snapshot is released");
}
