// The logins the daemon checks itself: the web portal's time-stamped
// credential, the single-sign-on token, and where a connection comes from.
#include "daemon/WKLoginChecks.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batchlib/base/timeSource.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "security/WKEauthCredentials.h"
#include "security/WKUser.h"
#include "support/SsoToken.h"
#include "support/TempDir.h"

namespace {

constexpr time_t kNow = 1700000000;
// The key a site gives its single-sign-on issuer and the daemon.
const char* const kSiteKey = "site-key-16chars";
// The key earlier versions built in, which every copy shared.
const char* const kOldBuiltInKey = "wksrv-sso-key-16";

time_t fixedClock(time_t* out) {
    if (out != nullptr) {
        *out = kNow;
    }
    return kNow;
}

class LoginChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        WKCfgMgr::init();
        WKCfgMgr::getCfgMgr()->setParam("VYR_USER_DOMAIN", "corp");
        WKUser::initVyrUserDomain();
        setTimeSource(&fixedClock);
        setTimeMode(1);
    }
    void TearDown() override { setTimeMode(0); }

    static WKEauthCredentials credentials(const std::string& text) {
        WKEauthCredentials c;
        c.setData(text);
        return c;
    }
    // A portal credential stamped the given seconds from now.
    static WKEauthCredentials portal(long offset, const std::string& rest) {
        return credentials(std::to_string((kNow + offset) * 1000 + 999) + ":" + rest);
    }
    // A single-sign-on token enciphered with the 16-character key.
    static WKEauthCredentials token(long offset, const std::string& user,
                                    const std::string& key = kSiteKey) {
        return credentials(ssoToken(key, (kNow + offset) * 1000LL, user));
    }
};

sockaddr_storage address(const char* text) {
    sockaddr_storage storage{};
    if (std::string(text).find(':') == std::string::npos) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, text, &in->sin_addr);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &in6->sin6_addr);
    }
    return storage;
}

}  // namespace

TEST_F(LoginChecks, PortalCredentialNeedsItsStampUserAndTag) {
    struct Case {
        const char* timeout;
        std::string user;
        WKEauthCredentials credential;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {nullptr, "bob", portal(-100, "bob:hnx_login_request"), true},
        {nullptr, "bob", portal(-200, "bob:hnx_login_request"), false},
        // Ahead of the daemon's clock by more than the window is refused too.
        {nullptr, "bob", portal(3600, "bob:hnx_login_request"), false},
        {nullptr, "bob", portal(100, "bob:hnx_login_request"), true},
        {"-5", "bob", portal(-179, "bob:hnx_login_request"), true},
        {"0", "bob", portal(0, "bob:hnx_login_request"), true},
        {"0", "bob", portal(-1, "bob:hnx_login_request"), false},
        {nullptr, "bob", portal(0, "alice:hnx_login_request"), false},
        {nullptr, "bob", portal(0, "bob:HNX_LOGIN_REQUEST"), false},
        {nullptr, "bob", credentials("no colon at all"), false},
        // A single colon: name and tag are the same text.
        {nullptr, "hnx_login_request", portal(0, "hnx_login_request"), true},
        // The name may hold colons; a domain is written as given, "." for this host.
        {nullptr, "a:b", portal(0, "a:b:hnx_login_request"), true},
        {nullptr, "Corp\\bob", portal(0, "Corp\\bob:hnx_login_request"), true},
        {nullptr, "Corp\\bob", portal(0, "bob:hnx_login_request"), false},
        {nullptr, "xDT_BS_bob", portal(0, ".\\bob:hnx_login_request"), true},
    };
    for (const Case& c : cases) {
        WKCfgMgr::init();
        if (c.timeout != nullptr) {
            WKCfgMgr::getCfgMgr()->setParam("QN_HNX_LOGIN_TIMEOUT", c.timeout);
        }
        EXPECT_EQ(WKCheckHNXLogin(WKUser(c.user), c.credential), c.accepted)
            << c.user << " " << c.credential.getData();
    }
}

TEST_F(LoginChecks, SingleSignOnTokenNeedsTheKeyTheWindowAndTheUser) {
    struct Case {
        std::string user;
        WKEauthCredentials credential;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"bob", token(100, "bob"), true},
        {"bob", token(-100, "bob"), true},
        {"bob", token(200, "bob"), false},
        {"bob", token(-200, "bob"), false},
        {"bob", token(0, "alice"), false},
        {"bob", token(0, "bob", "another-key-1234"), false},
        {"bob", credentials("not channel text"), false},
        // A token for another domain's bob is no token for the local one.
        {"bob", token(0, "other\\bob"), false},
        {"other\\bob", token(0, "other\\bob"), true},
        {"corp\\bob", token(0, "bob"), true},
    };
    WKCfgMgr::getCfgMgr()->setParam("QN_SSO_LOGIN_KEY", kSiteKey);
    for (const Case& c : cases) {
        EXPECT_EQ(WKCheckSSOLogin(WKUser(c.user), c.credential, false), c.accepted) << c.user;
    }
    // An external login takes no domain.
    EXPECT_THROW(WKCheckSSOLogin(WKUser("bob"), token(0, "corp\\bob"), true), WKCommonException);
}

TEST_F(LoginChecks, SingleSignOnNeedsAKeyTheOperatorGave) {
    TempDir dir;
    const std::string keyFile = dir.write("sso-key", std::string(kSiteKey) + "\n");
    chmod(keyFile.c_str(), 0600);
    struct Case {
        const char* key;
        const char* file;
        const char* tokenKey;
        bool accepted;
    };
    const std::vector<Case> cases = {
        // No key at all: not even the one earlier versions built in.
        {nullptr, nullptr, kOldBuiltInKey, false},
        {nullptr, nullptr, kSiteKey, false},
        {"", nullptr, kOldBuiltInKey, false},
        {kSiteKey, nullptr, kSiteKey, true},
        {kSiteKey, nullptr, kOldBuiltInKey, false},
        // A malformed key lets nobody in.
        {"short", nullptr, kOldBuiltInKey, false},
        {"short", nullptr, "short", false},
        // The file's first line, when the setting names no key; the setting
        // wins over the file.
        {nullptr, "KEYFILE", kSiteKey, true},
        {nullptr, "KEYFILE", kOldBuiltInKey, false},
        {"", "KEYFILE", kSiteKey, true},
        {"another-key-1234", "KEYFILE", "another-key-1234", true},
        {"another-key-1234", "KEYFILE", kSiteKey, false},
        {nullptr, "MISSING", kOldBuiltInKey, false},
    };
    for (const Case& c : cases) {
        WKCfgMgr::init();
        if (c.key != nullptr) {
            WKCfgMgr::getCfgMgr()->setParam("QN_SSO_LOGIN_KEY", c.key);
        }
        if (c.file != nullptr) {
            WKCfgMgr::getCfgMgr()->setParam(
                "QN_SSO_LOGIN_KEY_FILE",
                std::string(c.file) == "KEYFILE" ? keyFile : dir.file("missing"));
        }
        EXPECT_EQ(WKCheckSSOLogin(WKUser("bob"), token(0, "bob", c.tokenKey), false), c.accepted)
            << (c.key != nullptr ? c.key : "<no key>") << " "
            << (c.file != nullptr ? c.file : "<no file>") << " " << c.tokenKey;
    }
}

TEST_F(LoginChecks, AKeyFileOthersCanReadHoldsNoKey) {
    TempDir dir;
    const std::string keyFile = dir.write("sso-key", std::string(kSiteKey) + "\r\nmore\n");
    WKCfgMgr::getCfgMgr()->setParam("QN_SSO_LOGIN_KEY_FILE", keyFile);
    for (mode_t mode : {0600, 0400}) {
        chmod(keyFile.c_str(), mode);
        EXPECT_TRUE(WKCheckSSOLogin(WKUser("bob"), token(0, "bob"), false)) << std::oct << mode;
    }
    for (mode_t mode : {0640, 0604, 0620}) {
        chmod(keyFile.c_str(), mode);
        EXPECT_FALSE(WKCheckSSOLogin(WKUser("bob"), token(0, "bob"), false)) << std::oct << mode;
    }
    // Nor does a link to a file, whoever may change the link.
    chmod(keyFile.c_str(), 0600);
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink(keyFile.c_str(), link.c_str()), 0);
    WKCfgMgr::getCfgMgr()->setParam("QN_SSO_LOGIN_KEY_FILE", link);
    EXPECT_FALSE(WKCheckSSOLogin(WKUser("bob"), token(0, "bob"), false));
}

TEST_F(LoginChecks, PeersOfTheLoopbackAndOfThePortal) {
    // Without QN_HNX_LOGIN_HOSTS no host is the portal's.
    for (const char* loopback : {"127.0.0.1", "127.9.8.7", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(WKIsLoopbackPeer(address(loopback))) << loopback;
        EXPECT_FALSE(WKIsPortalPeer(address(loopback))) << loopback;
    }
    for (const char* remote : {"10.0.0.1", "2001:db8::1", "::ffff:10.0.0.1"}) {
        EXPECT_FALSE(WKIsLoopbackPeer(address(remote))) << remote;
        EXPECT_FALSE(WKIsPortalPeer(address(remote))) << remote;
    }
    sockaddr_storage unix{};
    unix.ss_family = AF_UNIX;
    EXPECT_FALSE(WKIsLoopbackPeer(unix));
    EXPECT_FALSE(WKIsPortalPeer(unix));

    WKCfgMgr::getCfgMgr()->setParam("QN_HNX_LOGIN_HOSTS", "10.0.0.1, 2001:db8::1");
    EXPECT_TRUE(WKIsPortalPeer(address("10.0.0.1")));
    EXPECT_TRUE(WKIsPortalPeer(address("::ffff:10.0.0.1")));
    EXPECT_TRUE(WKIsPortalPeer(address("2001:db8::1")));
    EXPECT_FALSE(WKIsPortalPeer(address("127.0.0.1")));
    EXPECT_FALSE(WKIsPortalPeer(address("10.0.0.2")));
    EXPECT_FALSE(WKIsPortalPeer(address("2001:db8::2")));

    // The loopback interface is every local account's: listed, it still is
    // no portal.
    WKCfgMgr::getCfgMgr()->setParam("QN_HNX_LOGIN_HOSTS", "127.0.0.1 ::1 10.0.0.1");
    for (const char* loopback : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_FALSE(WKIsPortalPeer(address(loopback))) << loopback;
    }
    EXPECT_TRUE(WKIsPortalPeer(address("10.0.0.1")));
}
