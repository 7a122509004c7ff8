#pragma once

#include <list>
#include <string>

#include "batch/WKVYRHostInfo.h"
#include "common/Ref.h"
#include "security/WKVYRUserGroupInfo.h"

// The queries of the batch system's configuration: hosts, queues, application
// profiles, service classes, user groups and the maximum user priority, each
// answered by one of the batch system's listing commands. The batch system
// monitoring runs those commands; until it does, the batch system reports no
// user group, and every query that would run a command raises
// WKCommonException 2 (not available).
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
    // The maximum user priority: with refresh, read afresh from the batch
    // system; without, the value kept from the last reading (-1: none).
    int getMaxUserPriority(bool refresh);

    // Empties the list, then one fresh record per host of the cluster.
    void getHostProperties(std::list<Ref<WKVYRHostInfo>>& hosts);
    // Fills the fresh record of one host; 33 when there is no such host.
    void getHostInfo(const std::string& name, WKVYRHostInfo& host);
    void getQueues(std::list<std::string>& queues);
    // The long description of one queue; 34 when there is no such queue.
    std::string getQueueInfo(const std::string& name);
    void getServiceClasses(std::list<std::string>& services);
    // 49 when there is no such service class.
    std::string getServiceClassInfo(const std::string& name);
    void getAppProfiles(std::list<std::string>& profiles);
    // 47 when there is no such application profile.
    std::string getAppProfileInfo(const std::string& name);

  private:
    WKVYRCfgMgr() = default;

    // A name travels to the batch command as one argument of its own; one
    // that begins with "-" would be read as an option, and a control
    // character belongs to no object. Either raises the operation's
    // no-such-object code before any command runs.
    static void checkObjectName(const std::string& name, int noSuchObject, const char* operation);
    // The listing commands are not run by this build: WKCommonException 2.
    [[noreturn]] static void notAvailable(const char* operation);

    int m_maxUserPriority = -1;
};
