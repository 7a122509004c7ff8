/*
 * Builds the lists of administrators and batch user groups from the configuration,
 * operating-system groups and the installed batch queries, and answers role questions from them.
 * The calls have an order: setBatchQueries, init, then registerUpdates; getAdminMgr throws before
 * init and after cleanup. readAdmins prepares new lists in local variables and exchanges them
 * under m_lock, which the role questions also take, so each lookup sees either the old lists or
 * the new ones. Group records are handed out as copies.
 */
#include "security/WKAdminMgr.h"

#include <grp.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <vector>

#include "common/ThreadInfoImplBase.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKPeriodicManager.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKAdminMgr";

std::atomic<WKAdminMgr*> g_instance{nullptr};

// Installed at start-up before any thread asks and only read afterwards.
WKAdminMgr::BatchQueries g_batch;

// The parameters go into the message in the order given, so a caller must keep to it: 26003 takes
// the member first, then the group.
void logCatalogue(int number, int severity, int level, const char* operation,
                  const std::vector<std::string>& parameters) {
    WKI18NMsg msg(number, severity);
    for (const std::string& p : parameters) {
        msg << p;
    }
    logMessage(kSource, level, "%s: %s", operation, msg.getText().c_str());
}

// Takes no lock itself; the callers hold m_lock while the list is scanned.
bool containsAccount(const std::vector<WKUser>& list, const WKUser& user) {
    for (const WKUser& entry : list) {
        if (entry.isSameAccount(user)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Has to come before init, whose readAdmins already asks for the user groups; without the query
// that first load leaves none.
void WKAdminMgr::setBatchQueries(BatchQueries queries) {
    g_batch = std::move(queries);
}

void WKAdminMgr::init() {
    if (g_instance.load() != nullptr) {
        logMessage(kSource, 9, "WKAdminMgr::init: singleton not NULL");
        return;
    }
    logMessage(kSource, 9, "WKAdminMgr::init: initialising ...");
    auto* manager = new WKAdminMgr();
    manager->readAdmins();
    // Stored only after readAdmins has run, so no other thread can get a manager whose lists are
    // still unfilled.
    g_instance.store(manager);
}

WKAdminMgr* WKAdminMgr::getAdminMgr() {
    WKAdminMgr* manager = g_instance.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKAdminMgr::getAdminMgr", __LINE__);
    }
    return manager;
}

// The pointer is emptied before the object is deleted, so a second call deletes null, which does
// nothing. Pointers obtained from getAdminMgr earlier must not be used after this.
void WKAdminMgr::cleanup() {
    delete g_instance.exchange(nullptr);
}

// Needs init first: without a manager nothing is registered. An interval of 0 days turns the
// periodic refresh off, while a missing or negative one becomes 1 day.
void WKAdminMgr::registerUpdates() {
    int days = 0;
    if (!WKSettings::QN_ADMIN_UPDATE_INTERVAL.read(days) || days < 0) {
        logMessage(kSource, 7,
                   "WKAdminMgr::registerUpdates(): QN_ADMIN_UPDATE_INTERVAL is invalid; default 1 "
                   "(day) is used");
        days = 1;
    }
    if (days == 0) {
        return;
    }
    WKAdminMgr* manager = g_instance.load();
    if (manager == nullptr) {
        return;
    }
    // The interval is passed in seconds: 2 days give 172800. The cast comes before the
    // multiplication because an int product would overflow from 24856 days on.
    WKPeriodicManager::getPeriodicManager()->registerMethod(
        "updateAdmins", makeThreadInfo(manager, &WKAdminMgr::updateAdmins),
        static_cast<long>(days) * 86400L);
}

void WKAdminMgr::updateAdmins() {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->refresh("qn.conf", std::string(WKSettings::QN_ADMINS.key()));
    cfg->refresh("qn.conf", std::string(WKSettings::QN_CONTROL_ADMINS.key()));
    readAdmins();
}

// Both lists are parsed before the guard below is taken, since addAdmins locks m_lock itself.
// Until the exchange at the end, role questions are answered from the previous lists.
void WKAdminMgr::readAdmins() {
    std::vector<WKUser> newAdmins;
    std::vector<WKUser> newControlAdmins;
    std::string value;
    if (WKSettings::QN_ADMINS.read(value)) {
        logMessage(kSource, 9, "WKAdminMgr::readAdmins: conf_value=%s", value.c_str());
        addAdmins(value, newAdmins, true);
    } else {
        logMessage(kSource, 9, "WKAdminMgr::readAdmins: QN_ADMINS not defined");
    }
    value.clear();
    if (WKSettings::QN_CONTROL_ADMINS.read(value)) {
        logMessage(kSource, 9, "WKAdminMgr::readAdmins: conf_value=%s", value.c_str());
        addAdmins(value, newControlAdmins, false);
    } else {
        logMessage(kSource, 9, "WKAdminMgr::readAdmins: QN_CONTROL_ADMINS not defined");
    }

    // The groups come from the master daemon, which may be down or silent:
    // they are loaded before the lock is taken, so neither start-up nor an
    // administrator's request waits on it, and a load that gave no answer
    // keeps the groups there were.
    const bool groupAdmin = isEnableGroupAdmin();
    std::list<Ref<WKVYRUserGroupInfo>> loaded;
    // Stays true when group administration is off or no query is installed; the empty list is then
    // swapped in and the old groups go. Only a load that throws keeps them, and whatever it had
    // appended is dropped.
    bool answered = true;
    if (groupAdmin) {
        logMessage(kSource, 5, "QN_ENABLE_GROUP_ADMIN = true");
        if (g_batch.loadUserGroups) {
            try {
                g_batch.loadUserGroups(loaded);
            } catch (const WKException& e) {
                answered = false;
                logMessage(kSource, 4, "WKAdminMgr::readAdmins: the user groups are kept (%d)",
                           e.getCode());
            }
        }
    }

    MutexGuard guard(m_lock);
    if (answered) {
        // The old groups end up in loaded, which was declared before the guard and is therefore
        // destroyed after the lock is released.
        m_userGroups.swap(loaded);
    }
    // An index over m_userGroups, rebuilt even when the groups were kept, so that the two always
    // agree.
    m_groupAdmins.clear();
    // A refresh that found nobody keeps the lists it had.
    if (!newAdmins.empty()) {
        m_admins = std::move(newAdmins);
    }
    if (!newControlAdmins.empty()) {
        m_controlAdmins = std::move(newControlAdmins);
    }
    for (const Ref<WKVYRUserGroupInfo>& group : m_userGroups) {
        for (const WKUser& admin : group->getAdmins()) {
            // A group is entered under each of its administrators: one run by ann and bob is found
            // under both names, as the same shared record.
            m_groupAdmins[admin.getName()].push_back(group);
        }
    }
}

// Each token is tried as a user first and as an operating-system group second, so a user hides a
// group of the same name. With firstMustBeUser, a group ahead of any valid user ends the parse
// with the list still empty, and readAdmins then keeps the administrators it had.
void WKAdminMgr::addAdmins(const std::string& value, std::vector<WKUser>& list,
                           bool firstMustBeUser) {
    static const char* const kFn = "WKAdminMgr::addAdmins";
    MutexGuard guard(m_lock);
    WKStringTokenizer tokens(value, ", ");
    bool first = true;
    for (std::string token = tokens.nextToken(); !token.empty(); token = tokens.nextToken()) {
        // A token that throws costs only itself: it is logged and the next one is tried. Group
        // members added before the throw stay in the list.
        try {
            logMessage(kSource, 9, "%s: value = %s", kFn, token.c_str());
            WKUser user(token, true, false);
            if (user.isValid()) {
                logMessage(kSource, 9, "%s: adding %s", kFn, token.c_str());
                list.push_back(user);
                // Only a valid user clears the flag. An unknown token leaves it set, so in "nosuch
                // ops", with ops a group, ops still counts as first.
                first = false;
                continue;
            }
            std::list<std::string> members;
            if (!expandGroup(token, members)) {
                logCatalogue(26004, 4, 4, kFn, {token});
                continue;
            }
            if (first && firstMustBeUser) {
                // The first administrator is the identity the daemon runs as;
                // a group gives no single one.
                logCatalogue(26002, 3, 3, kFn, {token});
                return;
            }
            for (const std::string& member : members) {
                WKUser memberUser(member, true, false);
                if (memberUser.isValid()) {
                    logMessage(kSource, 9, "%s: adding member %s", kFn, member.c_str());
                    list.push_back(memberUser);
                } else {
                    logCatalogue(26003, 4, 4, kFn, {member, token});
                }
            }
        } catch (const std::exception&) {
            logCatalogue(26004, 4, 4, kFn, {token});
        } catch (const WKException&) {
            logCatalogue(26004, 4, 4, kFn, {token});
        }
    }
}

bool WKAdminMgr::expandGroup(const std::string& name, std::list<std::string>& members) {
    members.clear();
    std::vector<char> buffer(4096);
    struct group entry {};
    struct group* found = nullptr;
    int rc;
    // ERANGE means the buffer was too small for the entry, so it grows by 4096 bytes and the
    // lookup is repeated.
    while ((rc = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
           ERANGE) {
        buffer.resize(buffer.size() + 4096);
    }
    // A result of 0 with found still null means there is no such group; a failed lookup gives the
    // same answer. A group without listed members returns true with an empty list.
    if (rc != 0 || found == nullptr) {
        return false;
    }
    int count = 0;
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
        // Copied into strings because the entry's pointers lead into buffer, which is gone on
        // return.
        members.push_back(*member);
        ++count;
    }
    logMessage(kSource, 9, "%s: grp size %d", "WKAdminMgr::expandGroup", count);
    return true;
}

bool WKAdminMgr::isAdmin(const WKUser& user) {
    MutexGuard guard(m_lock);
    if (!containsAccount(m_admins, user)) {
        return false;
    }
    logMessage(kSource, 10, "%s: %s is an admin", "WKAdminMgr::isAdmin", user.getName().c_str());
    return true;
}

bool WKAdminMgr::isCntrlAdmin(const WKUser& user) {
    MutexGuard guard(m_lock);
    if (!containsAccount(m_controlAdmins, user)) {
        return false;
    }
    logMessage(kSource, 10, "%s: %s is a control admin", "WKAdminMgr::isCntrlAdmin",
               user.getName().c_str());
    return true;
}

bool WKAdminMgr::isGroupAdminFor(const WKUser& user) {
    // Read at each call, so switching it off takes effect at once. Switching it on gives no groups
    // by itself: they are loaded by a readAdmins that runs while it is on.
    if (!isEnableGroupAdmin()) {
        return false;
    }
    // The batch system names its group administrators by local account.
    if (user.isForeignDomain()) {
        return false;
    }
    MutexGuard guard(m_lock);
    return m_groupAdmins.count(user.getName()) != 0;
}

bool WKAdminMgr::isGroupAdminFor(const WKUser& user, const WKUser& owner) {
    if (!isEnableGroupAdmin() || user.isForeignDomain()) {
        return false;
    }
    MutexGuard guard(m_lock);
    auto it = m_groupAdmins.find(user.getName());
    if (it == m_groupAdmins.end()) {
        return false;
    }
    const WKUser all("all");
    // For a foreign owner named ann, a group listing just ann does not count, while one listing
    // "all" does.
    for (const Ref<WKVYRUserGroupInfo>& group : it->second) {
        // An owner of another domain is no member of his name; only a group
        // of every user holds him.
        if (owner.isForeignDomain() ? group->getMembers().count(all) != 0
                                    : group->isMember(owner)) {
            return true;
        }
    }
    return false;
}

// Appends to names without clearing it; the caller passes an empty list if it wants the
// administrators alone.
void WKAdminMgr::getAdmins(std::list<std::string>& names) {
    MutexGuard guard(m_lock);
    for (const WKUser& admin : m_admins) {
        names.push_back(admin.getName());
    }
    logMessage(kSource, 10, "%s: successfully get admins list", "WKAdminMgr::getAdmins()");
}

void WKAdminMgr::getControlAdmins(std::list<std::string>& names) {
    MutexGuard guard(m_lock);
    for (const WKUser& admin : m_controlAdmins) {
        names.push_back(admin.getName());
    }
    logMessage(kSource, 10, "%s: successfully get control admins list",
               "WKAdminMgr::getControlAdmins()");
}

WKUser WKAdminMgr::getRootAdmin() {
    MutexGuard guard(m_lock);
    if (m_admins.empty()) {
        throw WKCommonException(38, 3);
    }
    // The first valid user of QN_ADMINS, never one taken from a group, as addAdmins ensures.
    // Returned by value, so a later refresh does not touch it.
    return m_admins.front();
}

// Appends copies, which the caller can use without the lock while a refresh replaces the
// originals. A user who administers no group adds nothing.
void WKAdminMgr::getVYRUserGroups(const WKUser& user, std::list<Ref<WKVYRUserGroupInfo>>& groups) {
    MutexGuard guard(m_lock);
    auto it = m_groupAdmins.find(user.getName());
    if (it == m_groupAdmins.end() || user.isForeignDomain()) {
        return;
    }
    for (const Ref<WKVYRUserGroupInfo>& group : it->second) {
        groups.push_back(Ref<WKVYRUserGroupInfo>(new WKVYRUserGroupInfo(*group)));
    }
}

// An unknown name gives a null Ref, which callers must test before use.
Ref<WKVYRUserGroupInfo> WKAdminMgr::getUserGroupInfo(const std::string& name) {
    MutexGuard guard(m_lock);
    for (const Ref<WKVYRUserGroupInfo>& group : m_userGroups) {
        if (group->getName() == name) {
            return Ref<WKVYRUserGroupInfo>(new WKVYRUserGroupInfo(*group));
        }
    }
    return Ref<WKVYRUserGroupInfo>();
}

int WKAdminMgr::getMaxUserPriority() {
    // The query runs the batch system's parameter command, which may take as
    // long as the master daemon is slow: it runs outside the administrators'
    // lock, so that access checks do not wait on it. The value returned is
    // the one this call read.
    int value = g_batch.maxUserPriority ? g_batch.maxUserPriority() : -1;
    logMessage(kSource, 10, "%s: successfully get the maxUserPriority, value is %d",
               "getMaxUserPriority", value);
    return value;
}

bool WKAdminMgr::switchOn(const WKBoolSetting& setting) {
    bool value = false;
    setting.read(value);
    return value;
}

bool WKAdminMgr::isEnableGroupAdmin() {
    return switchOn(WKSettings::QN_ENABLE_GROUP_ADMIN);
}

bool WKAdminMgr::isEnableDataProv() {
    return switchOn(WKSettings::QN_ENABLE_DATA_PROVENANCE);
}

bool WKAdminMgr::isLimitUserView() {
    return switchOn(WKSettings::QN_LIMIT_USER_VIEW);
}

// Both switches must be on; the limit has no effect while group administration is off.
bool WKAdminMgr::isLimitGroupFlowOwner() {
    return isEnableGroupAdmin() && switchOn(WKSettings::QN_LIMIT_GROUP_FLOW_OWNER);
}

bool WKAdminMgr::isLimitFlowChartView() {
    MutexGuard guard(m_lock);
    return switchOn(WKSettings::QN_LIMIT_FLOW_CHART_VIEW);
}

bool WKAdminMgr::isChangeFlowOwner() {
    MutexGuard guard(m_lock);
    return switchOn(WKSettings::QN_CHANGE_FLOW_OWNER);
}

bool WKAdminMgr::isLocalJobEnabled() {
    MutexGuard guard(m_lock);
    // Only a configured 0 turns local jobs off; any other number, or no setting at all, leaves
    // them on.
    int limit = 1;
    if (WKSettings::QN_LOCAL_JOBS_LIMIT.read(limit)) {
        return limit != 0;
    }
    return true;
}
