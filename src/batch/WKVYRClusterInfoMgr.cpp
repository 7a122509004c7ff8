#include "batch/WKVYRClusterInfoMgr.h"

#include <atomic>

#include "common/WKException.h"
#include "common/logMessage.h"

namespace {
std::atomic<WKVYRClusterInfoMgr*> g_instance{nullptr};
}

void WKVYRClusterInfoMgr::createInstance() {
    if (g_instance.load() == nullptr) {
        g_instance.store(new WKVYRClusterInfoMgr());
    }
}

WKVYRClusterInfoMgr* WKVYRClusterInfoMgr::getClusterInfoMgr() {
    WKVYRClusterInfoMgr* mgr = g_instance.load();
    if (mgr == nullptr) {
        throwSingletonMissing("WKVYRClusterInfoMgr", "WKVYRClusterInfoMgr::getClusterInfoMgr",
                              __LINE__);
    }
    return mgr;
}

void WKVYRClusterInfoMgr::cleanup() {
    delete g_instance.exchange(nullptr);
}
