#pragma once

#include <list>

#include "common/Ref.h"
#include "security/WKVYRUserGroupInfo.h"

// The queries of the batch system's configuration: hosts, queues, application
// profiles, service classes and user groups. The batch system monitoring
// fills these in; until then the batch system reports no user group and no
// maximum user priority.
class WKVYRCfgMgr {
  public:
    virtual ~WKVYRCfgMgr() = default;
    WKVYRCfgMgr(const WKVYRCfgMgr&) = delete;
    WKVYRCfgMgr& operator=(const WKVYRCfgMgr&) = delete;

    static void init();
    // Throws WKCommonException 2 when init was never called.
    static WKVYRCfgMgr* getVYRCfgMgr();
    static void cleanup();

    // Appends one new record per user group of the batch system.
    void loadUserGroupInfo(std::list<Ref<WKVYRUserGroupInfo>>& groups);
    // The maximum user priority; -1 when the query gives no value.
    int getMaxUserPriority(bool refresh);

  private:
    WKVYRCfgMgr() = default;
};
