// The ticket renewal manager against the stand-in "krbrenewd" of sim/: its
// ticket directory, forwarded tickets and their renewal window, ticket
// requests after a login, and the health check. The manager exists only for
// root.
#include "security/WKKrbrenewdManager.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "common/WKPeriodicManager.h"
#include "daemon/WKCrypto.h"
#include "security/SecurityTestSupport.h"
#include "security/WKEauthCredentials.h"
#include "security/WKUser.h"

namespace {

// What the stand-in keeps for a ticket: the byte count and a digest.
std::string standInTicket(const std::string& bytes) {
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        h = (h ^ c) * 1099511628211ULL;
    }
    char text[96];
    snprintf(text, sizeof text, "count=%zu digest=%016llx\n", bytes.size(), h);
    return text;
}

std::string channelText(const std::string& plain) {
    std::string channel;
    EXPECT_EQ(WKCrypto::marshalChannel(plain, channel), 0);
    return channel;
}

class KrbrenewdManager : public ::testing::Test {
  protected:
    void SetUp() override {
        if (getuid() != 0) {
            GTEST_SKIP() << "the ticket renewal manager exists only for root";
        }
        setenv("QN_SERVERDIR", WK_SIM_BIN_DIR, 1);
        setenv("WK_SIM_KRB_RECORD", m_folder.file("record").c_str(), 1);
        mkdir(m_folder.file("tickets").c_str(), 0700);
        setenv("WK_SIM_KRB_DIR", m_folder.file("tickets").c_str(), 1);
        WKKrbrenewdManager::setChannelDecipher([](const std::string& channel, std::string& plain) {
            return WKCrypto::unmarshallChannel(channel, plain);
        });
        sectest::setNow(1700000000);
    }
    void TearDown() override { WKKrbrenewdManager::cleanup(); }

    WKKrbrenewdManager* make(const std::vector<std::pair<const char*, const char*>>& conf) {
        for (const auto& entry : conf) {
            WKCfgMgr::getCfgMgr()->setParam(entry.first, entry.second);
        }
        WKKrbrenewdManager::init();
        return WKKrbrenewdManager::getKrbrenewdManager();
    }
    int requests(const std::string& text = "request") const {
        return sectest::countLines(m_folder.file("record"), "krbrenewd " + text);
    }
    std::string record() const { return readFile(m_folder.file("record")); }
    std::string ticketOf(const std::string& user) const {
        return readFile(m_folder.file("tickets/" + user + ".tgt"));
    }

    sectest::LoggedFolder m_folder;
};

}  // namespace

TEST_F(KrbrenewdManager, TicketDirectoryIsOpenToAllAndOwnedByTheDaemon) {
    WKKrbrenewdManager* manager = make({});
    struct stat st {};
    ASSERT_EQ(stat(manager->getTicketDirectory().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(manager->getTicketDirectory(), m_folder.file("work") + "/user_tgt/");
}

TEST_F(KrbrenewdManager, SettingsAndTheirDefaults) {
    struct Case {
        const char* interval;
        int checkSeconds;
    };
    for (const Case& c : std::vector<Case>{{nullptr, 900}, {"0", 900}, {"-2", 900}, {"4", 240}}) {
        WKKrbrenewdManager::cleanup();
        WKCfgMgr::init();
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_folder.file("work"));
        if (c.interval != nullptr) {
            WKCfgMgr::getCfgMgr()->setParam("VYQ_KRB_CHECK_INTERVAL", c.interval);
        }
        EXPECT_EQ(make({})->getCheckIntervalSeconds(), c.checkSeconds);
        EXPECT_FALSE(WKKrbrenewdManager::getKrbrenewdManager()->isTGTForwardingOn());
    }
    EXPECT_TRUE(m_folder.logHas("QN_KRB_KINIT_INTERVAL is not defined; default (21600) used"));
    EXPECT_TRUE(m_folder.logHas("VYQ_KRB_TGT_FWD is not defined; default (0) used"));
}

TEST_F(KrbrenewdManager, ForwardedTicketIsStoredOncePerWindow) {
    WKKrbrenewdManager* manager = make({{"VYQ_KRB_TGT_FWD", "y"}});
    const WKUser user("wkuser");
    // An empty item adds no byte; 300 is the byte 44.
    manager->processUserTGT(channelText("1,2,,300"), user);
    ASSERT_EQ(requests(), 1) << record() << m_folder.log();
    EXPECT_EQ(ticketOf("wkuser"), standInTicket(std::string("\x01\x02\x2c", 3)));
    // A minute later the default window of 12 minutes has not passed.
    sectest::setNow(1700000000 + 60);
    manager->processUserTGT(channelText("9,9"), user);
    EXPECT_EQ(requests(), 1);
    sectest::setNow(1700000000 + 12 * 60 + 1);
    manager->processUserTGT(channelText("9,9"), user);
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(ticketOf("wkuser"), standInTicket("\x09\x09"));
    // The program started once and served both; the bytes reached no log.
    EXPECT_EQ(requests("start"), 1);
    EXPECT_TRUE(m_folder.logHas("Raw Kerberos Ticket length 3"));
    EXPECT_FALSE(m_folder.logHas("Token received"));
}

TEST_F(KrbrenewdManager, WindowFollowsTheCheckInterval) {
    // 9 minutes give a window of 6; 1 to 8 give 5.
    for (const char* interval : {"9", "2"}) {
        WKKrbrenewdManager::cleanup();
        const long window = std::string(interval) == "9" ? 6 * 60 : 5 * 60;
        WKKrbrenewdManager* manager =
            make({{"VYQ_KRB_TGT_FWD", "y"}, {"VYQ_KRB_CHECK_INTERVAL", interval}});
        const WKUser user(std::string("u") + interval);
        const int before = requests();
        sectest::setNow(1700000000);
        manager->processUserTGT(channelText("7"), user);
        sectest::setNow(1700000000 + window);
        manager->processUserTGT(channelText("7"), user);
        EXPECT_EQ(requests(), before + 1) << interval;
        sectest::setNow(1700000000 + window + 1);
        manager->processUserTGT(channelText("7"), user);
        EXPECT_EQ(requests(), before + 2) << interval;
    }
}

TEST_F(KrbrenewdManager, TicketsThatCannotBeUsedAreNotSent) {
    WKKrbrenewdManager* manager = make({{"VYQ_KRB_TGT_FWD", "y"}});
    manager->processUserTGT("", WKUser("a"));
    manager->processUserTGT("not channel text!", WKUser("b"));
    manager->processUserTGT(channelText(""), WKUser("c"));
    EXPECT_EQ(requests(), 0);
    EXPECT_TRUE(m_folder.logHas("Failed to receive user TGT from the client."));
    EXPECT_TRUE(m_folder.logHas("Failed to decrypt user TGT"));
    EXPECT_TRUE(m_folder.logHas("Decrypt user TGT has zero length")) << m_folder.log();
    // Forwarding off: nothing at all.
    WKKrbrenewdManager::cleanup();
    WKCfgMgr::getCfgMgr()->setParam("VYQ_KRB_TGT_FWD", "n");
    make({})->processUserTGT(channelText("1"), WKUser("d"));
    EXPECT_EQ(requests("start"), 0);
}

TEST_F(KrbrenewdManager, WithLoginRequiredTheForwardedTicketIsNeverRead) {
    WKKrbrenewdManager* manager = make({{"VYQ_KRB_TGT_FWD", "y"}, {"QN_LOGIN_REQUIRED", "y"}});
    manager->processUserTGT("garbage that is no channel text", WKUser("wkuser"));
    EXPECT_NE(record().find("krbrenewd request user=wkuser count=0 answer=1"), std::string::npos)
        << record();
    EXPECT_FALSE(m_folder.logHas("Failed to decrypt user TGT"));
}

TEST_F(KrbrenewdManager, KinitIsAskedOncePerIntervalAndOnlyWithLoginRequired) {
    WKKrbrenewdManager* manager = make({{"QN_KRB_KINIT_INTERVAL", "600"}});
    WKEauthCredentials password;
    password.setData(std::string("pa ss\0tail", 10));
    const WKUser user("corp\\wkuser");
    EXPECT_FALSE(manager->kinit(user, password));
    EXPECT_EQ(requests("start"), 0);

    WKCfgMgr::getCfgMgr()->setParam("QN_LOGIN_REQUIRED", "true");
    EXPECT_TRUE(manager->kinit(user, password));
    // The user part names the user; the password counts up to its first NUL.
    EXPECT_NE(record().find("krbrenewd request user=wkuser count=5 answer=1"), std::string::npos)
        << record();
    EXPECT_FALSE(manager->kinit(user, password));
    sectest::setNow(1700000000 + 600);
    EXPECT_FALSE(manager->kinit(user, password));
    sectest::setNow(1700000000 + 601);
    EXPECT_TRUE(manager->kinit(user, password));
    EXPECT_EQ(requests(), 2);
    EXPECT_FALSE(m_folder.logHas("pa ss"));

    // The program's refusal.
    EXPECT_FALSE(manager->kinit(WKUser("krbfail"), password));
    EXPECT_TRUE(m_folder.logHas("The ticket renewal program refused the request for krbfail."));
}

TEST_F(KrbrenewdManager, HealthCheckStartsAnEndedProgramAgain) {
    WKKrbrenewdManager* manager = make({{"VYQ_KRB_TGT_FWD", "y"}});
    WKKrbrenewdManager::start();
    ASSERT_TRUE(eventually([this] { return requests("start") == 1; })) << m_folder.log();
    manager->healthCheck();
    EXPECT_EQ(requests("start"), 1);
    EXPECT_TRUE(m_folder.logHas("is still alive"));

    const std::string first = record();
    const int pid = atoi(first.substr(first.find("pid=") + 4).c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // The program's end shows on its answer pipe once it is gone.
    ASSERT_TRUE(eventually([pid] {
        std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        return stat.empty() || stat.find(") Z") != std::string::npos;
    }));
    manager->healthCheck();
    EXPECT_TRUE(eventually([this] { return requests("start") == 2; })) << m_folder.log();
    EXPECT_TRUE(m_folder.logHas("The ticket renewal program is not running; it is started again."));
    EXPECT_TRUE(m_folder.logHas("The ticket renewal program had been ended by signal 15."));
}

TEST_F(KrbrenewdManager, WithoutForwardingNothingRunsUntilAskedFor) {
    WKPeriodicManager::init();
    const std::string registered = "Registered method name: WKKrbrenewdManager::healthCheck";
    make({});
    WKKrbrenewdManager::registerHealthCheck();
    WKKrbrenewdManager::start();
    EXPECT_EQ(requests("start"), 0);
    EXPECT_FALSE(m_folder.logHas(registered));
    WKKrbrenewdManager::cleanup();
    make({{"VYQ_KRB_TGT_FWD", "y"}});
    WKKrbrenewdManager::registerHealthCheck();
    EXPECT_TRUE(m_folder.logHas(registered)) << m_folder.log();
    WKPeriodicManager::destroy();
}

TEST(KrbrenewdManagerLifetime, CleanupWithoutAManagerDoesNothing) {
    WKKrbrenewdManager::cleanup();
    EXPECT_NO_THROW(WKKrbrenewdManager::cleanup());
    EXPECT_THROW(WKKrbrenewdManager::getKrbrenewdManager(), WKCommonException);
}
