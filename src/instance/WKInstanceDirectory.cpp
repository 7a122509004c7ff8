#include "instance/WKInstanceDirectory.h"

#include <atomic>

#include "common/WKException.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstanceInfo.h"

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

Ref<WKJobInstance> WKInstanceDirectory::findJob(long id, const std::string& jobName,
                                                bool& instanceFound) {
    Ref<WKFlowInstance> instance = getInstance(id);
    instanceFound = instance != nullptr;
    if (instance == nullptr) {
        return Ref<WKJobInstance>();
    }
    // The job instance, not the record: the record is freed with an instance
    // that was only loaded from storage for this look-up.
    WKJobInstanceInfo* info = instance->findJobInfoByNameRecursive(jobName);
    return info == nullptr ? Ref<WKJobInstance>() : info->m_jobInstance;
}

std::string WKInstanceDirectory::jobRangeIndexList(long id, const std::string& jobName) {
    Ref<WKFlowInstance> instance = getInstance(id);
    return instance == nullptr ? std::string() : instance->getRangeIndexList(jobName);
}

std::optional<bool> WKInstanceDirectory::jobHasExecHost(long id, const std::string& jobName) {
    Ref<WKFlowInstance> instance = getInstance(id);
    if (instance == nullptr) {
        return std::nullopt;
    }
    return instance->jobHasExecHost(jobName);
}
