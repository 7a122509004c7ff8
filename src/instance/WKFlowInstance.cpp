#include "instance/WKFlowInstance.h"

#include "instance/WKJobInstanceInfo.h"

WKFlowInstance::WKFlowInstance(int64_t id) : m_id(id) {}

WKFlowInstance::~WKFlowInstance() = default;

WKJobInstanceInfo* WKFlowInstance::findJobInfoByNameRecursive(const std::string& name) {
    std::string prefix = std::to_string(m_id) + ":";
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return nullptr;
    }
    m_lock.lock();
    MutexGuard guard(m_lock);
    auto found = m_mJobs.find(name.substr(prefix.size()));
    return found == m_mJobs.end() ? nullptr : found->second.get();
}

void WKFlowInstance::addJobInfo(const std::string& path, std::unique_ptr<WKJobInstanceInfo> info) {
    m_lock.lock();
    MutexGuard guard(m_lock);
    m_mJobs.emplace(path, std::move(info));
}
