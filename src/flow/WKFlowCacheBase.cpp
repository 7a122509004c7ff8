#include "flow/WKFlowCacheBase.h"

#include <atomic>

#include "common/WKException.h"

namespace {
std::atomic<WKFlowCacheBase*> g_cache{nullptr};
}  // namespace

void WKFlowCacheBase::registerFlowCache(WKFlowCacheBase* cache) {
    g_cache.store(cache);
}

WKFlowCacheBase* WKFlowCacheBase::getFlowCache() {
    WKFlowCacheBase* cache = g_cache.load();
    if (cache == nullptr) {
        throwSingletonMissing("WKFlowCacheBase", "WKFlowCacheBase::getFlowCache", __LINE__);
    }
    return cache;
}
