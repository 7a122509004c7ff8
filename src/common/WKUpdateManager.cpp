#include "common/WKUpdateManager.h"

#include "common/ThreadInfoImplBase.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {
const char* const kSource = "WKUpdateManager";

Mutex g_moduleLock;
std::atomic<WKUpdateManager*> g_instance{nullptr};
std::atomic<bool> g_recoveryDone{false};
}  // namespace

WKUpdateManager::WKUpdateManager() {
    m_pool = std::make_unique<ThreadPool>(1);
    if (!m_control.init()) {
        logMessage(kSource, 8, "%s: Finished ..., with MEM_EXCEPTION", "WKUpdateManager()");
        throw WKCommonException(1, 3);
    }
}

WKUpdateManager::~WKUpdateManager() {
    if (m_pipe != nullptr) {
        pclose(m_pipe);
    }
    m_pool.reset();
}

void WKUpdateManager::init() {
    MutexGuard guard(g_moduleLock);
    if (g_instance.load() == nullptr) {
        g_instance.store(new WKUpdateManager());
    }
}

WKUpdateManager* WKUpdateManager::getUpdateManagerService() {
    WKUpdateManager* manager = g_instance.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKUpdateManager::getUpdateManagerService", 152);
    }
    return manager;
}

int WKUpdateManager::sendUpdate(const std::string&, const WKUpdateMsg&) {
    const char* operation = "WKUpdateManager::sendUpdate()";
    logMessage(kSource, 8, "%s: Entered.", operation);
    if (g_recoveryDone.load()) {
        logMessage(kSource, 9, "%s: In Recovery", operation);
    } else {
        logMessage(kSource, 9, "%s: Real time update not supported going to non-real time.",
                   operation);
    }
    return 0;
}

void WKUpdateManager::recover() {
    const char* operation = "WKUpdateManager::recover()";
    logMessage(kSource, 7, "%s: Entered", operation);
    g_recoveryDone.store(true);
    logMessage(kSource, 7, "%s: Finished", operation);
}

void WKUpdateManager::startup() {
    const char* operation = "WKUpdateManager::startup()";
    logMessage(kSource, 7, "%s: Entered", operation);
    WKUpdateManager* manager = g_instance.load();
    if (manager == nullptr) {
        logMessage(kSource, 7, "%s: Finished: not initialized", operation);
        return;
    }
    g_recoveryDone.store(false);
    manager->m_threadEnded.store(false);
    try {
        manager->m_pool->addTask(makeThreadInfo(manager, &WKUpdateManager::_sendUpdate));
    } catch (...) {
        manager->m_threadEnded.store(true);
        throw;
    }
    logMessage(kSource, 7, "%s: Finished", operation);
}

void WKUpdateManager::_sendUpdate() {
    const char* operation = "WKUpdateManager::_sendUpdate()";
    logMessage(kSource, 8, "%s: Entered.", operation);
    while (!m_stop.load()) {
        {
            MutexGuard guard(m_lock);
            // Nothing is ever queued: updates are not forwarded.
        }
        (void)m_control.wait(5);
    }
    logMessage(kSource, 8, "%s: Finished.", operation);
    m_threadEnded.store(true);
}

void WKUpdateManager::cleanup() {
    const char* operation = "WKUpdateManager::cleanup()";
    logMessage(kSource, 7, "%s: Entered", operation);
    WKUpdateManager* manager = g_instance.load();
    if (manager != nullptr) {
        manager->m_stop.store(true);
        (void)manager->m_control.opCtrl(1);
        while (!manager->m_threadEnded.load()) {
            WKUtils::sleepMillis(100);
        }
        MutexGuard guard(g_moduleLock);
        delete g_instance.exchange(nullptr);
    }
    logMessage(kSource, 7, "%s: Finished", operation);
}
