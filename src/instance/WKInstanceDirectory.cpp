#include "instance/WKInstanceDirectory.h"

#include <atomic>

#include "common/WKException.h"

namespace {
std::atomic<WKInstanceDirectory*> g_directory{nullptr};
}  // namespace

WKInstanceDirectory& WKInstanceDirectory::get() {
    WKInstanceDirectory* directory = g_directory.load();
    if (directory == nullptr) {
        // The directory is the flow manager: its absence is said as before.
        throwSingletonMissing("WKFlowManager", "WKFlowManager::getTaskweaveManager", __LINE__);
    }
    return *directory;
}

void WKInstanceDirectory::set(WKInstanceDirectory* directory) {
    g_directory.store(directory);
}
