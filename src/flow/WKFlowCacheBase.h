#pragma once

#include <string>

#include "common/Ref.h"

class WKFlow;

// What the instances ask of the flow cache: the stored definition under a
// cache tag. The cache manager registers itself here when it is created and
// withdraws when it goes; the archives of job instances name their definition
// by tag and find it through this base.
class WKFlowCacheBase {
  public:
    WKFlowCacheBase() = default;
    virtual ~WKFlowCacheBase() = default;
    WKFlowCacheBase(const WKFlowCacheBase&) = delete;
    WKFlowCacheBase& operator=(const WKFlowCacheBase&) = delete;

    // The definition stored under the tag, or none.
    virtual Ref<WKFlow> getFlow(const std::string& tag) = 0;

    // Not owned: the registered cache stays its creator's. A null cache
    // withdraws the registration.
    static void registerFlowCache(WKFlowCacheBase* cache);
    // Throws WKCommonException 2 after message 26001 when none is registered.
    static WKFlowCacheBase* getFlowCache();
};
