#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "security/WKUser.h"
#include "security/WKVYRUserGroupInfo.h"

class WKBoolSetting;

// Who may administer the daemon: the administrators (QN_ADMINS), the control
// administrators (QN_CONTROL_ADMINS), each given as user and operating-system
// group names, and, while group administration is on, the administrators of
// the batch system's user groups. Answers the role questions of the access
// check and of the client queries, and reads the permission switches afresh
// from the configuration on every question. One process-wide instance, made
// at start-up and kept until the process ends.
class WKAdminMgr {
  public:
    // What the batch system monitoring answers for this manager. It lives in a
    // layer above this one, so it hands its queries in at start-up; a query
    // that is not installed answers nothing (no groups, no priority).
    struct BatchQueries {
        // Appends one record per user group of the batch system.
        std::function<void(std::list<Ref<WKVYRUserGroupInfo>>&)> loadUserGroups;
        // The batch system's maximum user priority, read afresh.
        std::function<int()> maxUserPriority;
    };
    static void setBatchQueries(BatchQueries queries);

    static void init();
    // Throws WKCommonException 2 when init was never called.
    static WKAdminMgr* getAdminMgr();
    static void cleanup();
    // Registers the periodic refresh with the periodic-task manager.
    static void registerUpdates();

    virtual ~WKAdminMgr() = default;
    WKAdminMgr(const WKAdminMgr&) = delete;
    WKAdminMgr& operator=(const WKAdminMgr&) = delete;

    // Reads QN_ADMINS and QN_CONTROL_ADMINS afresh from qn.conf, then the lists.
    void updateAdmins();
    void readAdmins();
    void addAdmins(const std::string& value, std::vector<WKUser>& list, bool firstMustBeUser);
    // The supplementary members of an operating-system group; false when there
    // is no such group.
    [[nodiscard]] bool expandGroup(const std::string& name, std::list<std::string>& members);

    bool isAdmin(const WKUser& user);
    bool isCntrlAdmin(const WKUser& user);
    // The user administers some batch user group.
    bool isGroupAdminFor(const WKUser& user);
    // The user administers a batch user group that holds the owner or "all".
    bool isGroupAdminFor(const WKUser& user, const WKUser& owner);
    void getAdmins(std::list<std::string>& names);
    void getControlAdmins(std::list<std::string>& names);
    // The primary administrator; WKCommonException 38 when there is none.
    WKUser getRootAdmin();
    void getVYRUserGroups(const WKUser& user, std::list<Ref<WKVYRUserGroupInfo>>& groups);
    Ref<WKVYRUserGroupInfo> getUserGroupInfo(const std::string& name);
    int getMaxUserPriority();

    bool isEnableGroupAdmin();
    bool isEnableDataProv();
    bool isLimitUserView();
    bool isLimitGroupFlowOwner();
    bool isLimitFlowChartView();
    bool isChangeFlowOwner();
    bool isLocalJobEnabled();

  private:
    WKAdminMgr() = default;

    static bool switchOn(const WKBoolSetting& setting);

    Mutex m_lock;
    std::vector<WKUser> m_admins;
    std::vector<WKUser> m_controlAdmins;
    std::list<Ref<WKVYRUserGroupInfo>> m_userGroups;
    std::map<std::string, std::list<Ref<WKVYRUserGroupInfo>>> m_groupAdmins;
};
