#include "batch/WKVYRCfgMgr.h"

#include <atomic>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionQueries.h"

namespace {
const char* const kSource = "WKVYRCfgMgr";
std::atomic<WKVYRCfgMgr*> g_instance{nullptr};

// What a definition's job priority is checked against.
int keptMaxUserPriority() {
    return WKVYRCfgMgr::getVYRCfgMgr()->getMaxUserPriority(false);
}
}  // namespace

void WKVYRCfgMgr::init() {
    if (g_instance.load() == nullptr) {
        g_instance.store(new WKVYRCfgMgr());
    }
    WKDefinitionQueries::setMaxUserPriority(&keptMaxUserPriority);
}

WKVYRCfgMgr* WKVYRCfgMgr::getVYRCfgMgr() {
    WKVYRCfgMgr* mgr = g_instance.load();
    if (mgr == nullptr) {
        throwSingletonMissing(kSource, "WKVYRCfgMgr::getVYRCfgMgr", __LINE__);
    }
    return mgr;
}

void WKVYRCfgMgr::cleanup() {
    WKDefinitionQueries::setMaxUserPriority(nullptr);
    delete g_instance.exchange(nullptr);
}

void WKVYRCfgMgr::loadUserGroupInfo(std::list<Ref<WKVYRUserGroupInfo>>&) {
    logMessage(kSource, 7, "%s: the batch user groups are not queried yet",
               "WKVYRCfgMgr::loadUserGroupInfo()");
}

int WKVYRCfgMgr::getMaxUserPriority(bool refresh) {
    if (refresh) {
        notAvailable("WKVYRCfgMgr::getMaxUserPriority");
    }
    return m_maxUserPriority;
}

void WKVYRCfgMgr::getHostProperties(std::list<Ref<WKVYRHostInfo>>& hosts) {
    hosts.clear();
    notAvailable("WKVYRCfgMgr::getHostProperties");
}

void WKVYRCfgMgr::getHostInfo(const std::string& name, WKVYRHostInfo&) {
    checkObjectName(name, 33, "WKVYRCfgMgr::getHostInfo");
    notAvailable("WKVYRCfgMgr::getHostInfo");
}

void WKVYRCfgMgr::getQueues(std::list<std::string>& queues) {
    queues.clear();
    notAvailable("WKVYRCfgMgr::getQueues");
}

std::string WKVYRCfgMgr::getQueueInfo(const std::string& name) {
    checkObjectName(name, 34, "WKVYRCfgMgr::getQueueInfo");
    notAvailable("WKVYRCfgMgr::getQueueInfo");
}

void WKVYRCfgMgr::getServiceClasses(std::list<std::string>&) {
    notAvailable("WKVYRCfgMgr::getServiceClasses");
}

std::string WKVYRCfgMgr::getServiceClassInfo(const std::string& name) {
    checkObjectName(name, 49, "WKVYRCfgMgr::getServiceClassInfo");
    notAvailable("WKVYRCfgMgr::getServiceClassInfo");
}

void WKVYRCfgMgr::getAppProfiles(std::list<std::string>& profiles) {
    profiles.clear();
    notAvailable("WKVYRCfgMgr::getAppProfiles");
}

std::string WKVYRCfgMgr::getAppProfileInfo(const std::string& name) {
    checkObjectName(name, 47, "WKVYRCfgMgr::getAppProfileInfo");
    notAvailable("WKVYRCfgMgr::getAppProfileInfo");
}

void WKVYRCfgMgr::checkObjectName(const std::string& name, int noSuchObject,
                                  const char* operation) {
    bool control = false;
    for (unsigned char c : name) {
        control = control || c < 0x20 || c == 0x7f;
    }
    if (control || (!name.empty() && name[0] == '-')) {
        logMessage(kSource, 9, "%s: <%s> names no batch object; no command is run", operation,
                   control ? "(control characters)" : name.c_str());
        throw WKCommonException(noSuchObject, 3) << name;
    }
}

void WKVYRCfgMgr::notAvailable(const char* operation) {
    logMessage(kSource, 7, "%s: the batch listing commands are not run by this build", operation);
    throw WKCommonException(2, 3);
}
