// Who may do what: the access check over the callers an object meets (its
// owner, another user, the administrators of each kind, a group administrator
// of the owner, the guest) and every request code, with the real
// administrator manager over the test accounts of scripts/test.sh.
#include "security/WKSecurityManager.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "security/SecurityTestSupport.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "security/WKSecurityDescriptor.h"

namespace {

void accessGroups(std::list<Ref<WKVYRUserGroupInfo>>& groups) {
    // gadm administers the owner's group; wkadmin administers one without himself.
    Ref<WKVYRUserGroupInfo> owners(new WKVYRUserGroupInfo("owners"));
    owners->addAdmin(WKUser("gadm"));
    owners->addMember(WKUser("wkuser"));
    owners->addMember(WKUser("gadm"));
    groups.push_back(owners);
    Ref<WKVYRUserGroupInfo> others(new WKVYRUserGroupInfo("others"));
    others->addAdmin(WKUser("wkadmin"));
    others->addMember(WKUser("carol"));
    groups.push_back(others);
}

class Access : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sectest::haveTestAccounts()) {
            GTEST_SKIP() << "the test accounts of scripts/test.sh are missing";
        }
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        cfg->setParam("VYR_USER_DOMAIN", "corp");
        WKUser::initVyrUserDomain();
        cfg->setParam("QN_ADMINS", "wkadmin");
        cfg->setParam("QN_CONTROL_ADMINS", "wkctl");
        cfg->setParam("QN_ENABLE_GROUP_ADMIN", "true");
        WKAdminMgr::cleanup();
        WKAdminMgr::setBatchQueries({&accessGroups, nullptr});
        WKAdminMgr::init();
        WKAccessMask::initGranted();
        WKAccessMask::initDenied();
    }
    void TearDown() override { WKAdminMgr::cleanup(); }

    // "Y" or "n" for each request code from 0 to 21.
    static std::string answers(const WKSecurityDescriptor& descriptor, const std::string& caller) {
        std::string out;
        for (int code = 0; code < WKAccessMask::kRequestCount; ++code) {
            out +=
                WKSecurityManager::accessCheck(descriptor, WKUser(caller), code) == 0 ? 'Y' : 'n';
        }
        return out;
    }
    static WKSecurityDescriptor ownedBy(const std::string& owner, bool published = false) {
        WKSecurityDescriptor d;
        d.setOwner(WKUser(owner));
        d.setUser(WKUser(owner));
        d.setPublished(published);
        return d;
    }

    sectest::LoggedFolder m_folder;
};

}  // namespace

TEST_F(Access, EveryCallerAgainstEveryRequestCode) {
    //                       code: 0         1         2
    //                             0123456789012345678901
    const std::map<std::string, std::string> expected = {
        {"wkuser", /* owner   */ "YYYnnnYYYYYYYYYYYYYYYY"},
        {"bob", /* other      */ "YYnnnnnnnnnnnnnnnnnnnn"},
        {"wkadmin", /* admin  */ "YYYYYYYYYYYYYYYYYYYYYY"},
        {"wkctl", /* control  */ "YYYYYYnnnnnnYYYYYYYYYY"},
        {"gadm", /* group adm */ "YYYYYnYYYYYYYYYYYYYYYY"},
        {"guest", /* guest    */ "YYnnnnnnnnnnnnnnnnnnnn"},
        // The batch system's own domain is local; another domain is nobody here.
        {"corp\\wkuser", "YYYnnnYYYYYYYYYYYYYYYY"},
        {"other\\wkuser", "YYnnnnnnnnnnnnnnnnnnnn"},
        {"other\\wkadmin", "YYnnnnnnnnnnnnnnnnnnnn"},
        {"other\\gadm", "YYnnnnnnnnnnnnnnnnnnnn"},
    };
    const WKSecurityDescriptor descriptor = ownedBy("wkuser");
    for (const auto& entry : expected) {
        EXPECT_EQ(answers(descriptor, entry.first), entry.second) << entry.first;
    }
}

TEST_F(Access, SwitchesAndPublishingOpenOrCloseRequests) {
    struct Case {
        std::map<std::string, std::string> conf;
        bool published;
        std::string caller;
        int code;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {{{"QN_LIMIT_USER_VIEW", "true"}}, false, "guest", ACCESS_VIEW, false},
        {{{"QN_LIMIT_USER_VIEW", "true"}}, true, "guest", ACCESS_VIEW, true},
        {{{"QN_LIMIT_USER_VIEW", "true"}}, false, "bob", ACCESS_QUERY_FLOW, false},
        {{{"QN_LIMIT_USER_VIEW", "true"}}, false, "wkuser", ACCESS_VIEW, true},
        {{{"QN_LIMIT_FLOW_CHART_VIEW", "true"}}, false, "bob", ACCESS_QUERY_FLOW, false},
        {{{"QN_LIMIT_FLOW_CHART_VIEW", "true"}}, false, "bob", ACCESS_VIEW, true},
        {{{"QN_LIMIT_FLOW_CHART_VIEW", "true"}}, true, "bob", ACCESS_QUERY_FLOW, true},
        {{{"QN_CHANGE_FLOW_OWNER", "true"}}, true, "bob", ACCESS_TRIGGER, true},
        {{{"QN_CHANGE_FLOW_OWNER", "true"}}, false, "bob", ACCESS_TRIGGER, false},
        {{{"QN_CHANGE_FLOW_OWNER", "true"}}, true, "guest", ACCESS_TRIGGER, false},
        {{}, true, "bob", ACCESS_TRIGGER, false},
        {{{"QN_LIMIT_MODIFY_GLOBALVAR", "false"}}, false, "bob", ACCESS_GLOBAL_VARIABLES, true},
        {{{"QN_LIMIT_MODIFY_GLOBALVAR", "false"}}, false, "guest", ACCESS_GLOBAL_VARIABLES, false},
        {{{"QN_LIMIT_MODIFY_GLOBALVAR", "maybe"}}, false, "bob", ACCESS_GLOBAL_VARIABLES, false},
        // Publishing opens no change: the owner still may not publish.
        {{}, true, "wkuser", ACCESS_PUBLISH, false},
        {{}, true, "bob", ACCESS_KILL_INSTANCE, false},
    };
    for (const Case& c : cases) {
        WKCfgMgr::init();
        for (const auto& entry : c.conf) {
            WKCfgMgr::getCfgMgr()->setParam(entry.first, entry.second);
        }
        const int result = WKSecurityManager::accessCheck(ownedBy("wkuser", c.published),
                                                          WKUser(c.caller), c.code);
        std::string trace =
            c.caller + " code " + std::to_string(c.code) + (c.published ? " published" : "");
        for (const auto& entry : c.conf) {
            trace += " " + entry.first + "=" + entry.second;
        }
        EXPECT_EQ(result, c.allowed ? 0 : 1) << trace;
    }
}

TEST_F(Access, LimitedGroupOwnerIsRefusedHisOwnWorkButMayView) {
    WKCfgMgr::getCfgMgr()->setParam("QN_LIMIT_GROUP_FLOW_OWNER", "true");
    // wkadmin administers a group that does not hold himself.
    const WKSecurityDescriptor own = ownedBy("wkadmin");
    EXPECT_EQ(WKSecurityManager::accessCheck(own, WKUser("wkadmin"), ACCESS_KILL_INSTANCE), 1);
    EXPECT_EQ(WKSecurityManager::accessCheck(own, WKUser("wkadmin"), ACCESS_TRIGGER), 1);
    EXPECT_EQ(WKSecurityManager::accessCheck(own, WKUser("wkadmin"), ACCESS_VIEW), 0);
    EXPECT_EQ(WKSecurityManager::accessCheck(own, WKUser("wkadmin"), ACCESS_PUBLISH), 0);
    EXPECT_TRUE(
        m_folder.logHas("WKAccessMask::isDenied: request is denied by case[14][0] <0x20D0>"))
        << m_folder.log();
    // gadm's group holds himself: his own work stays his.
    EXPECT_EQ(WKSecurityManager::accessCheck(ownedBy("gadm"), WKUser("gadm"), ACCESS_KILL_INSTANCE),
              0);
    // Without the switch wkadmin is an administrator like any other.
    WKCfgMgr::getCfgMgr()->setParam("QN_LIMIT_GROUP_FLOW_OWNER", "false");
    EXPECT_EQ(WKSecurityManager::accessCheck(own, WKUser("wkadmin"), ACCESS_KILL_INSTANCE), 0);
}

TEST_F(Access, CodesOutsideTheTablesAreRefused) {
    for (int code : {-1, 22, 1000}) {
        EXPECT_EQ(WKSecurityManager::accessCheck(ownedBy("wkuser"), WKUser("wkadmin"), code), 1)
            << code;
    }
}

TEST(AccessTables, EmptyTablesGrantNothing) {
    // Before start-up fills them; the check itself needs the administrators.
    EXPECT_FALSE(WKAccessMask::isGranted(ACCESS_VIEW, 0x3FFF));
    WKAccessMask::initGranted();
    WKAccessMask::initDenied();
    EXPECT_TRUE(WKAccessMask::isGranted(ACCESS_VIEW, MASK_OWNER));
    // A row ends at its first 0: row 3 has three entries.
    EXPECT_FALSE(WKAccessMask::isGranted(ACCESS_PUBLISH, MASK_OWNER | MASK_PUBLISHED));
    EXPECT_FALSE(WKAccessMask::isDenied(ACCESS_VIEW, 0x3FFF));
    EXPECT_TRUE(WKAccessMask::isDenied(ACCESS_RUN_AS, 0x20D0));
}

TEST(AccessWithoutAdministrators, CheckThrows) {
    WKAdminMgr::cleanup();
    EXPECT_THROW(WKSecurityManager::accessCheck(WKSecurityDescriptor(), WKUser("bob"), 0),
                 WKCommonException);
}

TEST(SecurityDescriptor, ArchiveCarriesTheActingUserFromItsVersionOn) {
    WKCfgMgr::getCfgMgr()->setParam("VYR_USER_DOMAIN", "corp");
    WKUser::initVyrUserDomain();
    TempDir dir;
    const std::string body =
        "22\n<WKSecurityDescriptor>\n8\n<WKUser>\n3\nann\n0\n\n9\n</WKUser>\n"
        "8\n<WKUser>\n3\nbob\n4\ncorp\n9\n</WKUser>\n"
        "23\n</WKSecurityDescriptor>\n";
    // Older archives and those of 9.12 have no acting user: it is the owner.
    for (const char* version : {"10.201000", "9.107000", "9.120000", "9.000000"}) {
        const bool withUser =
            std::string(version) == "10.201000" || std::string(version) == "9.107000";
        const std::string text =
            withUser ? body
                     : "22\n<WKSecurityDescriptor>\n8\n<WKUser>\n3\nann\n0\n\n9\n</WKUser>\n"
                       "23\n</WKSecurityDescriptor>\n";
        WKArchive in(dir.write("d.arc", std::string("#") + version + " 1000     \n" + text),
                     WKArchive::READ);
        WKSecurityDescriptor d;
        d.setPublished(true);
        in >> d;
        EXPECT_EQ(d.getOwner().getName(), "ann") << version;
        EXPECT_EQ(d.getUser().getName(), withUser ? "bob" : "ann") << version;
        EXPECT_EQ(d.getUser().getDomainPart(), withUser ? "corp" : "") << version;
        EXPECT_TRUE(d.isPublished()) << version;
    }
    // Written by this version: both users, no published flag.
    {
        WKSecurityDescriptor d;
        d.setOwner(WKUser("ann"));
        d.setUser(WKUser("corp\\bob"));
        d.setPublished(true);
        WKArchive out(dir.file("w.arc"), WKArchive::WRITE);
        out << d;
        out.close();
    }
    const std::string written = readFile(dir.file("w.arc"));
    EXPECT_EQ(written.substr(written.find('\n') + 1), body);
    // Damaged tags.
    for (const std::string& damaged :
         {std::string("6\n<Oops>\n"),
          std::string("22\n<WKSecurityDescriptor>\n8\n<WKUser>\n3\nann\n0\n\n9\n</WKUser>\n"
                      "8\n<WKUser>\n3\nbob\n0\n\n9\n</WKUser>\n6\n<Oops>\n")}) {
        WKArchive in(dir.write("bad.arc", "#10.201000 1000     \n" + damaged), WKArchive::READ);
        WKSecurityDescriptor d;
        try {
            in >> d;
            ADD_FAILURE() << damaged;
        } catch (const WKStorageException& e) {
            EXPECT_EQ(e.getCode(), damaged.find("<Oops>") < 10 ? 6026 : 6027);
        }
    }
}

TEST(SecurityDescriptor, AssignmentKeepsTheTargetsPublishedFlag) {
    WKSecurityDescriptor source;
    source.setOwner(WKUser("ann"));
    source.setUser(WKUser("bob"));
    WKSecurityDescriptor target;
    target.setPublished(true);
    target = source;
    EXPECT_EQ(target.getOwner().getName(), "ann");
    EXPECT_EQ(target.getUser().getName(), "bob");
    EXPECT_TRUE(target.isPublished());
}
