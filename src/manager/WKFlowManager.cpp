#include "manager/WKFlowManager.h"

#include <atomic>
#include <memory>

#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/logMessage.h"

namespace {
const char* const kSource = "WKFlowManager";

Mutex g_lifeLock;
std::unique_ptr<WKFlowManager> g_instance;
std::atomic<WKFlowManager*> g_current{nullptr};
}  // namespace

void WKFlowManager::init() {
    g_lifeLock.lock();
    MutexGuard guard(g_lifeLock);
    if (g_instance == nullptr) {
        g_instance.reset(new WKFlowManager());
        g_current.store(g_instance.get());
    }
}

WKFlowManager* WKFlowManager::getTaskweaveManager() {
    WKFlowManager* manager = g_current.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKFlowManager::getTaskweaveManager", __LINE__);
    }
    return manager;
}

void WKFlowManager::cleanup() {
    g_lifeLock.lock();
    MutexGuard guard(g_lifeLock);
    g_current.store(nullptr);
    g_instance.reset();
}

bool WKFlowManager::addToList(long id, const Ref<WKFlowInstance>& instance) {
    m_tableLock.lock();
    MutexGuard guard(m_tableLock);
    if (!m_activeInstances.emplace(id, instance).second) {
        return false;
    }
    logMessage(kSource, 9, "WKFlowManager::addToList: Added %ld to WKFlowManager List", id);
    return true;
}

bool WKFlowManager::removeFromList(long id) {
    m_tableLock.lock();
    MutexGuard guard(m_tableLock);
    return m_activeInstances.erase(id) > 0;
}

Ref<WKFlowInstance> WKFlowManager::findInstance(long id) {
    m_tableLock.lock();
    MutexGuard guard(m_tableLock);
    auto found = m_activeInstances.find(id);
    return found == m_activeInstances.end() ? Ref<WKFlowInstance>() : found->second;
}

Ref<WKFlowInstance> WKFlowManager::getInstance(long id) {
    Ref<WKFlowInstance> instance = findInstance(id);
    if (instance == nullptr) {
        WKFlowInstanceStorageBase::getFlowInstanceStorage()->getFlowInstance(static_cast<int>(id),
                                                                             instance);
    }
    return instance;
}

bool WKFlowManager::hasNoActiveInstances() {
    m_tableLock.lock();
    MutexGuard guard(m_tableLock);
    return m_activeInstances.empty();
}
