#include "instance/WKInstanceDirectory.h"

#include <atomic>

#include "common/WKException.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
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
    if (info != nullptr) {
        return info->m_jobInstance;
    }
    // What an agent runs of a job array is one of its submissions.
    return jobName.find('%') != std::string::npos ? instance->findArraySubmission(jobName)
                                                  : Ref<WKJobInstance>();
}

std::set<int> WKInstanceDirectory::startedElements(long id, const std::string& submissionName) {
    Ref<WKFlowInstance> instance = getInstance(id);
    return instance == nullptr ? std::set<int>() : instance->startedElements(submissionName);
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
