#include "batch/WKVYRCfgMgr.h"

#include <atomic>

#include "common/WKException.h"
#include "common/logMessage.h"

namespace {
std::atomic<WKVYRCfgMgr*> g_instance{nullptr};
}  // namespace

void WKVYRCfgMgr::init() {
    if (g_instance.load() == nullptr) {
        g_instance.store(new WKVYRCfgMgr());
    }
}

WKVYRCfgMgr* WKVYRCfgMgr::getVYRCfgMgr() {
    WKVYRCfgMgr* mgr = g_instance.load();
    if (mgr == nullptr) {
        throwSingletonMissing("WKVYRCfgMgr", "WKVYRCfgMgr::getVYRCfgMgr", __LINE__);
    }
    return mgr;
}

void WKVYRCfgMgr::cleanup() {
    delete g_instance.exchange(nullptr);
}

void WKVYRCfgMgr::loadUserGroupInfo(std::list<Ref<WKVYRUserGroupInfo>>&) {
    logMessage("WKVYRCfgMgr", 7, "%s: the batch user groups are not queried yet",
               "WKVYRCfgMgr::loadUserGroupInfo()");
}

int WKVYRCfgMgr::getMaxUserPriority(bool) {
    return -1;
}
