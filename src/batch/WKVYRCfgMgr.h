#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>

#include "batch/WKVYRHostInfo.h"
#include "common/Ref.h"
#include "security/WKVYRUserGroupInfo.h"

// The queries of the batch system's configuration: hosts, queues, application
// profiles, service classes and the maximum user priority, each answered by
// one of the batch system's listing commands run from VYR_BINDIR, and the user
// groups, answered by the master daemon through the batch library. Only the
// maximum user priority is kept; every other query runs its command afresh.
class WKVYRCfgMgr {
  public:
    virtual ~WKVYRCfgMgr() = default;
    WKVYRCfgMgr(const WKVYRCfgMgr&) = delete;
    WKVYRCfgMgr& operator=(const WKVYRCfgMgr&) = delete;

    static void init();
    // Throws WKCommonException 2 when init was never called.
    static WKVYRCfgMgr* getVYRCfgMgr();
    // The manager for work that may outlive cleanup: it stays alive while
    // such work holds it. Null when init was never called.
    static std::shared_ptr<WKVYRCfgMgr> shareVYRCfgMgr();
    // Deleting waits for no one: work still holding the manager keeps it.
    static void cleanup();
    // The user groups as loadUserGroupInfo reads them, within limitSeconds (0:
    // no limit). The query runs on a thread of its own, so a silent master
    // costs the caller the limit and no more; a load that did not answer in
    // time ends by itself later, holding the manager it uses, and its result
    // is dropped. Loads take turns: the library keeps one reply of the group
    // query. Throws WKCommonException 2 when no answer came.
    static void loadUserGroupsWithin(std::list<Ref<WKVYRUserGroupInfo>>& groups, int limitSeconds);

    // Appends one new record per user group of the batch system. False when
    // the master daemon gave no answer (nothing is appended then).
    bool loadUserGroupInfo(std::list<Ref<WKVYRUserGroupInfo>>& groups);
    // The maximum user priority: with refresh, read afresh from the batch
    // system; without, the value kept from the last reading (-1: none, -2:
    // the batch system is down).
    int getMaxUserPriority(bool refresh);
    // Reads it afresh, keeps it and answers the value this call read.
    int refreshMaxUserPriority();
    // Whether the host listing accepts "-b" (then the listings ask for it).
    void checkExecutionAgent();

    // The host names; the list is replaced only when the listing succeeds.
    void getHosts(std::list<std::string>& hosts);
    // Empties the list, then one fresh record per host of the cluster.
    void getHostProperties(std::list<Ref<WKVYRHostInfo>>& hosts);
    // Fills the record of one host; 31/32 when a listing fails, 33 when there
    // is no such host.
    void getHostInfo(const std::string& name, WKVYRHostInfo& host);
    void getQueues(std::list<std::string>& queues);
    // The long description of one queue; 34 when there is no such queue.
    std::string getQueueInfo(const std::string& name);
    // Appends the names (the list is not emptied).
    void getServiceClasses(std::list<std::string>& services);
    // 49 when there is no such service class.
    std::string getServiceClassInfo(const std::string& name);
    void getAppProfiles(std::list<std::string>& profiles);
    // 47 when there is no such application profile.
    std::string getAppProfileInfo(const std::string& name);

  private:
    int readMaxUserPriority();
    WKVYRCfgMgr();

    // A name travels to the batch command as one argument of its own; one
    // that begins with "-" would be read as an option, and a control
    // character belongs to no object. Either raises the operation's
    // no-such-object code before any command runs.
    static void checkObjectName(const std::string& name, int noSuchObject, const char* operation);
    // The path of a batch command: in VYR_BINDIR, or found on PATH when that
    // is not configured (never in the current folder).
    std::string commandPath(const char* operation, const char* command) const;
    // Runs a command; false when it failed or printed nothing.
    bool run(const std::string& path, const char* arg1, const char* arg2, const char* failure,
             std::string& output) const;
    // The "-w" listings: the first words of the lines under the header.
    void listNames(const char* operation, const char* command, const char* header, bool withB,
                   std::list<std::string>& names);
    std::string describe(const char* operation, const char* command, const char* arg1,
                         const char* arg2, const std::string& name, const char* key, int failedCode,
                         int missingCode, const char* missingText);

    std::string m_binDir;
    bool m_cantrelAgent = false;
    bool m_externalExecution = false;
    // Refreshed by the administrator manager, read by the definition reader.
    std::atomic<int> m_maxUserPriority{-1};
};
