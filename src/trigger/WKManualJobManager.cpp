#include "trigger/WKManualJobManager.h"

#include <atomic>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKManualJobManager";

std::atomic<WKManualJobManager*> g_manager{nullptr};

}  // namespace

void WKManualJobManager::init() {
    WKManualJobManager* made = new WKManualJobManager();
    WKManualJobManager* none = nullptr;
    if (!g_manager.compare_exchange_strong(none, made)) {
        delete made;
    }
}

WKManualJobManager* WKManualJobManager::getManualJobManager() {
    WKManualJobManager* manager = g_manager.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKManualJobManager::getManualJobManager", __LINE__);
    }
    return manager;
}

void WKManualJobManager::cleanup() {
    delete g_manager.exchange(nullptr);
}

void WKManualJobManager::addManualJob(const std::string& name, const Ref<WKJobInstance>& job) {
    MutexGuard guard(m_lock);
    if (m_jobs.emplace(name, job).second) {
        logMessage(kSource, 9, "WKManualJobManager::addManualJob: <%s>", name.c_str());
    }
}

void WKManualJobManager::removeManualJob(const std::string& name) {
    MutexGuard guard(m_lock);
    m_jobs.erase(name);
}

void WKManualJobManager::updateManualJob(const std::string& name, const Ref<WKJobInstance>& job) {
    MutexGuard guard(m_lock);
    auto found = m_jobs.find(name);
    if (found != m_jobs.end()) {
        found->second = job;
    }
}

Ref<WKJobInstance> WKManualJobManager::getManualJob(const std::string& name) const {
    MutexGuard guard(m_lock);
    auto found = m_jobs.find(name);
    return found == m_jobs.end() ? Ref<WKJobInstance>() : found->second;
}
