// The administrator lists from qn.conf with the test accounts and group of
// scripts/test.sh, their refresh, the batch user groups and the switches.
#include "security/WKAdminMgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "security/SecurityTestSupport.h"

namespace {

std::vector<std::string> names(const std::list<std::string>& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// A batch user group with its administrators and members.
Ref<WKVYRUserGroupInfo> group(const std::string& name, const std::vector<std::string>& admins,
                              const std::vector<std::string>& members) {
    Ref<WKVYRUserGroupInfo> g(new WKVYRUserGroupInfo(name));
    for (const std::string& a : admins) {
        g->addAdmin(WKUser(a));
    }
    for (const std::string& m : members) {
        g->addMember(WKUser(m));
    }
    return g;
}

// The groups the batch system reports in these tests.
void testGroups(std::list<Ref<WKVYRUserGroupInfo>>& groups) {
    groups.push_back(group("g1", {"gadm", "both"}, {"wkuser", "bob"}));
    groups.push_back(group("g2", {"both"}, {"carol"}));
    groups.push_back(group("everyone", {"alladm"}, {"all"}));
}

class AdminMgr : public ::testing::Test {
  protected:
    void SetUp() override {
        WKAdminMgr::cleanup();
        WKAdminMgr::setBatchQueries({&testGroups, [] { return 77; }});
        WKCfgMgr::getCfgMgr()->setParam("QN_ENVDIR", m_folder.dir().path());
        WKCfgMgr::getCfgMgr()->setParam("VYR_USER_DOMAIN", "corp");
        WKUser::initVyrUserDomain();
    }
    void TearDown() override { WKAdminMgr::cleanup(); }

    WKAdminMgr* make(const std::string& admins, const std::string& controlAdmins) {
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        cfg->setParam("QN_ADMINS", admins);
        cfg->setParam("QN_CONTROL_ADMINS", controlAdmins);
        WKAdminMgr::init();
        return WKAdminMgr::getAdminMgr();
    }
    std::vector<std::string> admins() {
        std::list<std::string> out;
        WKAdminMgr::getAdminMgr()->getAdmins(out);
        return names(out);
    }
    std::vector<std::string> controlAdmins() {
        std::list<std::string> out;
        WKAdminMgr::getAdminMgr()->getControlAdmins(out);
        return names(out);
    }

    sectest::LoggedFolder m_folder;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(AdminMgr, ListsComeFromUsersAndGroupsInOrder) {
    WK_REQUIRE_TEST_ACCOUNTS();
    struct Case {
        std::string admins;
        std::string controlAdmins;
        Names expectedAdmins;
        Names expectedControl;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"wkadmin, wkuser", "", {"wkadmin", "wkuser"}, {}, ""},
        // A group after a user adds its members in the group's order.
        {"wkadmin wkgroup", "", {"wkadmin", "wkctl", "wkuser"}, {}, ""},
        // The first administrator must be a user: nothing is added.
        {"wkgroup, wkadmin", "", {}, {}, "wkgroup is a group: the first entry of QN_ADMINS"},
        // Control administrators may begin with a group.
        {"wkadmin", "wkgroup,,wkadmin", {"wkadmin"}, {"wkctl", "wkuser", "wkadmin"}, ""},
        // Neither user nor group, and users of a foreign domain, are skipped.
        {"nosuch-wk,wkadmin other\\wkuser",
         "",
         {"wkadmin"},
         {},
         "nosuch-wk is neither a user nor a group and is skipped."},
        {"wkadmin", "other\\wkctl", {"wkadmin"}, {}, "other\\wkctl is neither a user nor a group"},
    };
    for (const Case& c : cases) {
        WKAdminMgr::cleanup();
        make(c.admins, c.controlAdmins);
        EXPECT_EQ(admins(), c.expectedAdmins) << c.admins;
        EXPECT_EQ(controlAdmins(), c.expectedControl) << c.controlAdmins;
        if (!c.logged.empty()) {
            EXPECT_TRUE(m_folder.logHas(c.logged)) << c.logged << "\n" << m_folder.log();
        }
    }
}

TEST_F(AdminMgr, PrimaryAdministratorIsTheFirst) {
    WK_REQUIRE_TEST_ACCOUNTS();
    EXPECT_EQ(make("wkuser, wkadmin", "")->getRootAdmin().getName(), "wkuser");
    WKAdminMgr::cleanup();
    try {
        make("", "")->getRootAdmin();
        ADD_FAILURE() << "an administrator without QN_ADMINS";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 38);
    }
    EXPECT_FALSE(WKAdminMgr::getAdminMgr()->isAdmin(WKUser("root")));
}

TEST_F(AdminMgr, RolesAreForLocalAccountsOnly) {
    WK_REQUIRE_TEST_ACCOUNTS();
    WKAdminMgr* mgr = make("wkadmin", "wkctl");
    EXPECT_TRUE(mgr->isAdmin(WKUser("wkadmin")));
    EXPECT_TRUE(mgr->isAdmin(WKUser("corp\\wkadmin")));  // the batch system's own domain
    EXPECT_FALSE(mgr->isAdmin(WKUser("other\\wkadmin")));
    EXPECT_FALSE(mgr->isAdmin(WKUser("wkctl")));
    EXPECT_TRUE(mgr->isCntrlAdmin(WKUser("wkctl")));
    EXPECT_FALSE(mgr->isCntrlAdmin(WKUser("other\\wkctl")));
    EXPECT_FALSE(mgr->isCntrlAdmin(WKUser("wkadmin")));
}

TEST_F(AdminMgr, RefreshReadsQnConfAndKeepsListsThatWouldBeEmpty) {
    WK_REQUIRE_TEST_ACCOUNTS();
    m_folder.dir().write("qn.conf", "QN_ADMINS=wkadmin\nQN_CONTROL_ADMINS=wkctl\n");
    make("wkadmin", "wkctl");
    m_folder.dir().write("qn.conf", "QN_ADMINS=wkuser, wkadmin\n");
    WKAdminMgr::getAdminMgr()->updateAdmins();
    EXPECT_EQ(admins(), (Names{"wkuser", "wkadmin"}));
    // Gone from the file: the previous control administrators stay.
    EXPECT_EQ(controlAdmins(), Names{"wkctl"});
    m_folder.dir().write("qn.conf", "QN_ADMINS=nosuch-wk\n");
    WKAdminMgr::getAdminMgr()->updateAdmins();
    EXPECT_EQ(admins(), (Names{"wkuser", "wkadmin"}));
}

TEST_F(AdminMgr, GroupAdministratorsComeFromTheBatchUserGroups) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    WKAdminMgr* mgr = make("", "");
    // Group administration off: no group is loaded and nobody is one.
    EXPECT_FALSE(mgr->isGroupAdminFor(WKUser("gadm")));
    EXPECT_FALSE(mgr->isGroupAdminFor(WKUser("gadm"), WKUser("wkuser")));
    EXPECT_EQ(mgr->getUserGroupInfo("g1").get(), nullptr);

    cfg->setParam("QN_ENABLE_GROUP_ADMIN", "Y");
    mgr->readAdmins();
    EXPECT_TRUE(mgr->isGroupAdminFor(WKUser("gadm")));
    EXPECT_FALSE(mgr->isGroupAdminFor(WKUser("wkuser")));
    EXPECT_TRUE(mgr->isGroupAdminFor(WKUser("gadm"), WKUser("wkuser")));
    EXPECT_FALSE(mgr->isGroupAdminFor(WKUser("gadm"), WKUser("carol")));
    EXPECT_TRUE(mgr->isGroupAdminFor(WKUser("both"), WKUser("carol")));
    // "all" holds every user, but a caller of another domain administers nothing.
    EXPECT_TRUE(mgr->isGroupAdminFor(WKUser("alladm"), WKUser("anybody")));
    EXPECT_TRUE(mgr->isGroupAdminFor(WKUser("alladm"), WKUser("other\\anybody")));
    EXPECT_FALSE(mgr->isGroupAdminFor(WKUser("other\\gadm")));
    EXPECT_FALSE(mgr->isGroupAdminFor(WKUser("gadm"), WKUser("other\\wkuser")));

    std::list<Ref<WKVYRUserGroupInfo>> groups;
    mgr->getVYRUserGroups(WKUser("both"), groups);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.front()->getName(), "g1");
    EXPECT_EQ(groups.back()->getName(), "g2");
    // Copies: changing one leaves the manager's record as it was.
    groups.front()->addMember(WKUser("mallory"));
    EXPECT_FALSE(mgr->isGroupAdminFor(WKUser("both"), WKUser("mallory")));
    EXPECT_EQ(mgr->getUserGroupInfo("everyone")->getMembers().size(), 1u);
    EXPECT_EQ(mgr->getUserGroupInfo("EVERYONE").get(), nullptr);
    EXPECT_EQ(mgr->getMaxUserPriority(), 77);
}

TEST_F(AdminMgr, SwitchesAreReadAfreshEachTime) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    WKAdminMgr* mgr = make("", "");
    EXPECT_FALSE(mgr->isLimitGroupFlowOwner());
    cfg->setParam("QN_LIMIT_GROUP_FLOW_OWNER", "true");
    // Only in force while group administration is on.
    EXPECT_FALSE(mgr->isLimitGroupFlowOwner());
    cfg->setParam("QN_ENABLE_GROUP_ADMIN", "true");
    EXPECT_TRUE(mgr->isLimitGroupFlowOwner());

    EXPECT_TRUE(mgr->isLocalJobEnabled());
    cfg->setParam("QN_LOCAL_JOBS_LIMIT", "0");
    EXPECT_FALSE(mgr->isLocalJobEnabled());
    cfg->setParam("QN_LOCAL_JOBS_LIMIT", "3");
    EXPECT_TRUE(mgr->isLocalJobEnabled());

    EXPECT_FALSE(mgr->isChangeFlowOwner());
    cfg->setParam("QN_CHANGE_FLOW_OWNER", "Y");
    EXPECT_TRUE(mgr->isChangeFlowOwner());
}

// The maximum priority runs the batch system's parameter command, which can
// take as long as the master daemon is slow; access checks must not wait on
// it.
TEST_F(AdminMgr, PriorityQueryHoldsNoLockWhileItRuns) {
    std::mutex gate;
    std::condition_variable changed;
    bool inQuery = false;
    bool release = false;
    WKAdminMgr::setBatchQueries({&testGroups, [&] {
                                     std::unique_lock<std::mutex> lock(gate);
                                     inQuery = true;
                                     changed.notify_all();
                                     changed.wait(lock, [&] { return release; });
                                     return 41;
                                 }});
    WKCfgMgr::getCfgMgr()->setParam("QN_ENABLE_GROUP_ADMIN", "Y");
    WKAdminMgr* mgr = make("wkuser", "");
    auto priority = std::async(std::launch::async, [mgr] { return mgr->getMaxUserPriority(); });
    {
        std::unique_lock<std::mutex> lock(gate);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inQuery; }));
    }
    // The query is under way: a question that takes the lock is answered.
    auto check = std::async(std::launch::async,
                            [mgr] { return mgr->getUserGroupInfo("g2").get() != nullptr; });
    bool answered = check.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(gate);
        release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(check.get());
    EXPECT_EQ(priority.get(), 41);
}

TEST(AdminMgrLifetime, MissingManagerThrows) {
    WKAdminMgr::cleanup();
    try {
        WKAdminMgr::getAdminMgr();
        ADD_FAILURE() << "no manager expected";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 2);
    }
}
