// The external authentication managers against the stand-in programs of sim/:
// the request line, the credential block, one program kept across requests and
// started again once it has ended.
#include "security/WKEauthManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/WKException.h"
#include "security/SecurityTestSupport.h"
#include "security/WKEauthCredentials.h"
#include "security/WKUser.h"

namespace {

sockaddr_storage ipv4(const char* address, int port) {
    sockaddr_storage storage{};
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &in->sin_addr);
    return storage;
}

sockaddr_storage ipv6(const char* address, int port) {
    sockaddr_storage storage{};
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, address, &in6->sin6_addr);
    return storage;
}

WKEauthCredentials credentialsOf(const std::string& bytes) {
    WKEauthCredentials credentials;
    credentials.setData(bytes);
    return credentials;
}

void setUserDomain(const char* domain) {
    WKCfgMgr::getCfgMgr()->setParam("VYR_USER_DOMAIN", domain);
    WKUser::initVyrUserDomain();
}

// A daemon-like set-up: the stand-ins as the programs, a table of users and
// a record of every request.
class EauthManagers : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"VYR_EAUTH_CLIENT", "VYR_EAUTH_SERVER", "VYR_EAUTH_AUX_DATA",
                                 "VYR_EAUTH_AUX_STATUS", "QN_EAUTH_TIMEOUT", "WK_SIM_EAUTH_MODE",
                                 "WK_SIM_EAUTH_EXIT_AFTER", "WK_SIM_EAUTH_DELAY_MS"}) {
            unsetenv(name);
        }
        configure();
    }
    // What a case may undo, put back.
    void configure() {
        setenv("QN_SERVERDIR", WK_SIM_BIN_DIR, 1);
        setenv("WK_SIM_EAUTH_RECORD", m_folder.file("record").c_str(), 1);
        setenv("WK_SIM_EAUTH_USERS",
               m_folder.dir().write("users", "wkuser secret one\ncorp\\bob s3\n").c_str(), 1);
        WKCfgMgr::getCfgMgr()->setParam("VYR_EAUTH_USER", "root");
    }
    void TearDown() override { WKEauthManager::cleanup(); }

    std::string record() const { return readFile(m_folder.file("record")); }
    int starts(const char* program) const {
        return sectest::countLines(m_folder.file("record"), std::string(program) + " start");
    }
    bool verify(const std::string& user, const std::string& credential, bool external = false) {
        return WKEauthManager::getEauthManager(external)->verifyEauth(
            WKUser(user), ipv4("127.0.0.1", 4242), credentialsOf(credential));
    }

    sectest::LoggedFolder m_folder;
};

}  // namespace

TEST(EauthRequestLine, FieldsFollowTheProtocol) {
    setUserDomain("corp");
    unsetenv("VYR_EAUTH_CLIENT");
    setenv("VYR_EAUTH_SERVER", "krb", 1);
    unsetenv("VYR_EAUTH_AUX_DATA");
    unsetenv("VYR_EAUTH_AUX_STATUS");
    sockaddr_storage unix{};
    unix.ss_family = AF_UNIX;
    struct Case {
        WKUser user;
        sockaddr_storage peer;
        int length;
        std::string line;
    };
    const std::string none = std::to_string(INT_MAX);
    const std::vector<Case> cases = {
        {WKUser("root", true, false), ipv4("10.1.2.3", 1966), 5,
         "0 0 root 10.1.2.3 1966 5 NULL krb NULL NULL\n"},
        // No account: the largest id; a domain is written as the caller gave it.
        {WKUser("Corp\\nosuch"), ipv6("2001:db8::7", 40000), 0,
         none + " " + none + " Corp\\nosuch 2001:db8::7 40000 0 NULL krb NULL NULL\n"},
        // The local host as domain is written ".".
        {WKUser("xDT_BS_bob"), ipv4("127.0.0.1", 1), 3,
         none + " " + none + " .\\bob 127.0.0.1 1 3 NULL krb NULL NULL\n"},
        // Neither IPv4 nor IPv6: the address "1" and the port -1.
        {WKUser("bob"), unix, 0, none + " " + none + " bob 1 -1 0 NULL krb NULL NULL\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WKEauthManager::buildRequestLine(c.user, c.peer, c.length), c.line);
    }
    setenv("VYR_EAUTH_CLIENT", "client-method", 1);
    EXPECT_EQ(WKEauthManager::buildRequestLine(WKUser("root", true, false), ipv4("1.2.3.4", 9), 0),
              "0 0 root 1.2.3.4 9 0 client-method krb NULL NULL\n");
}

TEST(EauthEnvironment, TimeoutOutsideItsRangeBecomes300) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"5", "300"},     {"0", "300"}, {"4000", "300"},
        {nullptr, "300"}, {"10", "10"}, {"3600", "3600"}};
    for (const auto& c : cases) {
        WKCfgMgr::init();
        if (c.first != nullptr) {
            WKCfgMgr::getCfgMgr()->setParam("QN_EAUTH_TIMEOUT", c.first);
        }
        WKEauthManager::init();
        EXPECT_STREQ(getenv("QN_EAUTH_TIMEOUT"), c.second) << (c.first ? c.first : "missing");
        WKEauthManager::cleanup();
    }
    WKCfgMgr::init();
}

TEST(EauthManagerLifetime, MissingManagersThrowAndCleanupWithoutThemDoesNothing) {
    WKEauthManager::cleanup();
    for (bool external : {false, true}) {
        try {
            WKEauthManager::getEauthManager(external);
            ADD_FAILURE() << "no manager expected";
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 2);
        }
    }
    WKEauthManager::init();
    EXPECT_EQ(WKEauthManager::getEauthManager(false)->getProgramName(), "eauth");
    EXPECT_EQ(WKEauthManager::getEauthManager(true)->getProgramName(), "eauth_userpass");
    WKEauthManager::cleanup();
    WKEauthManager::cleanup();
}

TEST_F(EauthManagers, OneProgramServesEveryVerificationAndSeesNoSecret) {
    WKEauthManager::init();
    EXPECT_TRUE(verify("wkuser", "secret one"));
    EXPECT_FALSE(verify("wkuser", "secret two"));
    // A refusal keeps the program.
    EXPECT_TRUE(verify("corp\\bob", "s3"));
    EXPECT_FALSE(verify("nobody-here", ""));
    EXPECT_EQ(starts("eauth"), 1) << record();
    EXPECT_EQ(starts("eauth_userpass"), 0);
    EXPECT_TRUE(
        m_folder.logHas("The external authentication program refused the caller "
                        "(credential length 10, answer 0)."))
        << m_folder.log();

    const std::string text = record();
    EXPECT_NE(text.find("eauth start pid="), std::string::npos);
    EXPECT_NE(text.find("args=-s "), std::string::npos) << text;
    EXPECT_NE(text.find("VYR_EAUTH_UID=" + std::to_string(getuid() == 0 ? 0 : getuid())),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("QN_EAUTH_TIMEOUT=300"), std::string::npos) << text;
    // Nothing of the daemon's but the two pipes reaches the program.
    EXPECT_NE(text.find("open_fds=\n"), std::string::npos) << text;
    EXPECT_NE(text.find("user=wkuser address=127.0.0.1 port=4242 length=10 client=NULL"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("user=nobody-here address=127.0.0.1 port=4242 length=0"),
              std::string::npos);
    // Neither the record nor the log holds a credential.
    for (const std::string& where : {text, m_folder.log()}) {
        EXPECT_EQ(where.find("secret"), std::string::npos);
        EXPECT_EQ(where.find("s3"), std::string::npos);
    }
}

TEST_F(EauthManagers, EndedProgramIsNoticedAndStartedAgain) {
    setenv("WK_SIM_EAUTH_EXIT_AFTER", "2", 1);
    WKEauthManager::init();
    EXPECT_TRUE(verify("wkuser", "secret one"));
    EXPECT_TRUE(verify("wkuser", "secret one"));
    ASSERT_TRUE(eventually([this] { return record().find("eauth exit") != std::string::npos; }));
    // The program has ended, not only said so: a busy machine may still be
    // running its exit when the next verification would end it by a signal.
    const std::string text = record();
    const size_t at = text.find("eauth exit pid=");
    const std::string stat = "/proc/" + std::to_string(atol(text.c_str() + at + 15)) + "/stat";
    ASSERT_TRUE(eventually([&] {
        const std::string line = readFile(stat);
        const size_t close = line.rfind(')');
        return close != std::string::npos && line.compare(close, 3, ") Z") == 0;
    }));
    EXPECT_TRUE(verify("wkuser", "secret one"));
    EXPECT_EQ(starts("eauth"), 2) << record();
    // The old program was reaped, with its end reported.
    EXPECT_TRUE(m_folder.logHas("The external authentication program had exited with status 0."))
        << m_folder.log();
}

// A program that ends in the middle of a verification refuses that caller as
// soon as it has gone (the answer pipe hangs up), and the next verification
// starts a new one.
TEST_F(EauthManagers, ProgramThatEndsWithoutAnsweringRefusesAndIsStartedAgain) {
    setenv("WK_SIM_EAUTH_MODE", "vanish", 1);
    WKEauthManager::init();
    EXPECT_FALSE(verify("wkuser", "secret one"));
    EXPECT_TRUE(m_folder.logHas("nb_read_fix() read no answer from the companion program"))
        << m_folder.log();
    unsetenv("WK_SIM_EAUTH_MODE");
    EXPECT_TRUE(verify("wkuser", "secret one"));
    EXPECT_EQ(starts("eauth"), 2) << record();
}

// Verifications that arrive together are answered side by side, each by a
// program no other verification uses at the time, never more programs than
// the bound; every caller gets the answer to his own credential.
TEST_F(EauthManagers, VerificationsTogetherTakeProgramsOfTheirOwnAndEachGetsItsOwnAnswer) {
    setenv("WK_SIM_EAUTH_DELAY_MS", "100", 1);
    WKEauthManager::init();
    constexpr int kThreads = 8;
    constexpr int kEach = 3;
    std::vector<std::string> wrong;
    std::vector<std::thread> threads;
    std::mutex wrongLock;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Every other caller sends a wrong credential.
                const bool good = (t + i) % 2 == 0;
                const bool accepted = t % 3 == 0 ? verify("corp\\bob", good ? "s3" : "s4")
                                                 : verify("wkuser", good ? "secret one" : "nope");
                if (accepted != good) {
                    std::lock_guard<std::mutex> lock(wrongLock);
                    wrong.push_back(std::to_string(t) + "/" + std::to_string(i));
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong answers, first " << wrong.front();
    EXPECT_GE(starts("eauth"), 2) << record();
    EXPECT_LE(starts("eauth"), static_cast<int>(WKEauthManager::kPrograms)) << record();
    EXPECT_EQ(sectest::countLines(m_folder.file("record"), "eauth request"), kThreads * kEach);
}

TEST_F(EauthManagers, ExternalLoginsGoToTheirOwnProgram) {
    WKEauthManager::init();
    EXPECT_TRUE(verify("wkuser", "secret one", true));
    EXPECT_EQ(starts("eauth_userpass"), 1);
    EXPECT_EQ(starts("eauth"), 0);
}

TEST_F(EauthManagers, GuestPassesWithoutAProgram) {
    unsetenv("QN_SERVERDIR");
    WKEauthManager::init();
    EXPECT_TRUE(verify("guest", ""));
    EXPECT_EQ(record(), "");
    EXPECT_TRUE(m_folder.logHas("guest is a guest account - bypass authentication"));
}

TEST_F(EauthManagers, ProgramThatCannotStartRefusesAndIsTriedAgain) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"no QN_SERVERDIR", [] { unsetenv("QN_SERVERDIR"); },
         "QN_SERVERDIR is set neither in the environment nor in the configuration."},
        {"no account", [] { WKCfgMgr::getCfgMgr()->setParam("VYR_EAUTH_USER", "nosuch-wk"); },
         "The user nosuch-wk for the external authentication program has no account."},
        {"no program", [this] { setenv("QN_SERVERDIR", m_folder.dir().path().c_str(), 1); },
         "the system call execvp("},
    };
    for (const Case& c : cases) {
        configure();
        c.setUp();
        WKEauthManager::init();
        EXPECT_FALSE(verify("wkuser", "secret one")) << c.name;
        EXPECT_TRUE(m_folder.logHas(c.logged)) << c.name << "\n" << m_folder.log();
        EXPECT_TRUE(m_folder.logHas("Unable to start the external authentication program.") ||
                    std::string(c.name) == "no program")
            << c.name;
        // Once the cause is gone the next verification starts the program.
        configure();
        EXPECT_TRUE(verify("wkuser", "secret one")) << c.name << "\n" << m_folder.log();
        WKEauthManager::cleanup();
    }
}
