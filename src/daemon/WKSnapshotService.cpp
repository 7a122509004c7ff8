#include "daemon/WKSnapshotService.h"

#include <algorithm>

#include "common/Mutex.h"
#include "common/logMessage.h"

namespace {
const char* const kSource = "WKSnapshotService";

// Made on first use: components may register during static initialisation.
Mutex& stateMutex() {
    static Mutex* mutex = new Mutex();
    return *mutex;
}
int g_systemState = WKSnapshotService::STATE_SYSTEM_INIT;

// No lock: components register while the daemon starts and unregister while it
// shuts down, never while a snapshot can run.
std::vector<WKSnapshotable*>& componentList() {
    static auto* list = new std::vector<WKSnapshotable*>();
    return *list;
}
}  // namespace

void WKSnapshotService::registerComponent(WKSnapshotable* component) {
    logMessage(kSource, 8, "%s: Entered", "WKSnapshotService::registerComponent");
    if (component == nullptr) {
        logMessage(kSource, 7, "%s: Unable To Register Component",
                   "WKSnapshotService::registerComponent");
        return;
    }
    componentList().push_back(component);
    logMessage(kSource, 8, "%s: Ended", "WKSnapshotService::registerComponent");
}

void WKSnapshotService::unregisterComponent(WKSnapshotable* component) {
    logMessage(kSource, 8, "%s: Entered", "WKSnapshotService::unregisterComponent");
    if (component == nullptr) {
        logMessage(kSource, 7, "%s: Unable To Un-Register Component",
                   "WKSnapshotService::unregisterComponent");
        return;
    }
    auto& list = componentList();
    list.erase(std::remove(list.begin(), list.end(), component), list.end());
    logMessage(kSource, 8, "%s: Ended", "WKSnapshotService::unregisterComponent");
}

std::vector<WKSnapshotable*> WKSnapshotService::components() {
    return componentList();
}

int WKSnapshotService::getSystemState() {
    stateMutex().lock();
    MutexGuard guard(stateMutex());
    return g_systemState;
}

void WKSnapshotService::setSystemState(int state) {
    stateMutex().lock();
    MutexGuard guard(stateMutex());
    g_systemState = state;
}

bool WKSnapshotService::isSnapshotInProgress() {
    return getSystemState() == STATE_SYSTEM_SNAPSHOT;
}
