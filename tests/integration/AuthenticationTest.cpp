// Request authentication against the real daemon with the stand-in companion
// programs of sim/: the external authentication programs, the guest, the
// login-required setting, the shutdown mark (which spares no check), the
// portal login (never from the loopback interface), and the Kerberos ticket
// renewal program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "common/WKCfgMgr.h"
#include "daemon/WKCrypto.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

// Channel text as a client sends it in a header or a body, without the NUL
// that ends it on the wire.
std::string channelText(const std::string& plain) {
    std::string channel;
    EXPECT_EQ(WKCrypto::marshalChannel(plain, channel), 0);
    while (!channel.empty() && channel.back() == '\0') {
        channel.pop_back();
    }
    return channel;
}

// A daemon whose authentication programs know one user and record every start
// and request.
class Authentication : public ::testing::Test {
  protected:
    DaemonRunner::Options options(std::map<std::string, std::string> conf = {},
                                  std::map<std::string, std::string> env = {}) {
        DaemonRunner::Options o;
        o.conf = std::move(conf);
        o.env = {{"WK_SIM_EAUTH_USERS", files.write("users", "wkuser secret-1\n")},
                 {"WK_SIM_EAUTH_RECORD", files.file("record")}};
        for (const auto& e : env) {
            o.env[e.first] = e.second;
        }
        return o;
    }
    std::string record() const { return readFile(files.file("record")); }
    static RawResponse ask(const DaemonRunner& daemon, const std::string& user,
                           std::map<std::string, std::string> fields,
                           const std::string& service = "WKServerInfoService",
                           const std::string& body = "<WK_IsRealtime/>") {
        return sendRequest(daemon.port(), service, body, fields, user);
    }

    TempDir files;
};

}  // namespace

TEST_F(Authentication, RightCredentialsAreServedWrongOnesRefusedByOneKeptProgram) {
    DaemonRunner daemon(options({}, {{"WK_SIM_EAUTH_EXIT_AFTER", "3"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::map<std::string, std::string> right = {{"QN-Credentials", "secret-1"}};

    EXPECT_EQ(ask(daemon, "wkuser", right).status, 200) << daemon.log();
    RawResponse refused = ask(daemon, "wkuser", {{"QN-Credentials", "secret-2"}});
    EXPECT_EQ(refused.statusLine, "HTTP/1.0 401 ACCESS DENIED") << refused.raw;
    EXPECT_EQ(refused.body, "Authentication failed for user [wkuser]");
    EXPECT_TRUE(refused.closedByServer);
    EXPECT_EQ(countOf(record(), "eauth start"), 1) << record();

    // The third answer is the program's last: it ends, and the next request
    // finds it gone and starts another.
    EXPECT_EQ(ask(daemon, "wkuser", right).status, 200);
    ASSERT_TRUE(eventually([this] { return record().find("eauth exit") != std::string::npos; }));
    EXPECT_EQ(ask(daemon, "wkuser", right).status, 200) << daemon.log();
    EXPECT_EQ(countOf(record(), "eauth start"), 2) << record();
    EXPECT_EQ(countOf(daemon.log(), "creating eauth PID"), 2);
    // The credentials reach neither the program's record nor the log.
    EXPECT_EQ(record().find("secret"), std::string::npos);
    EXPECT_EQ(daemon.log().find("secret-"), std::string::npos);
}

TEST_F(Authentication, GuestNeedsNoProgramAndLoginRequiredRefusesUnmarkedRequests) {
    {
        DaemonRunner daemon(options());
        ASSERT_TRUE(daemon.start()) << daemon.log();
        EXPECT_EQ(ask(daemon, "guest", {}).status, 200) << daemon.log();
        EXPECT_EQ(record(), "");
        EXPECT_EQ(daemon.log().find("creating eauth PID"), std::string::npos);
    }
    DaemonRunner daemon(options({{"QN_LOGIN_REQUIRED", "true"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    RawResponse refused = ask(daemon, "wkuser", {{"QN-Credentials", "secret-1"}});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body,
              "Authentication failed for user [wkuser]. Parameter QN_LOGIN_REQUIRED setting "
              "conflict on server and client side.");
    EXPECT_NE(daemon.log().find("The request of wkuser is refused: QN_LOGIN_REQUIRED"),
              std::string::npos)
        << daemon.log();
    EXPECT_EQ(record(), "");

    // The same user as an external login goes to the user-and-password program,
    // the password enciphered with the channel key.
    RawResponse served =
        ask(daemon, "wkuser",
            {{"QN-EXTERNAL-LOGIN", "TRUE"}, {"QN-Credentials", channelText("secret-1")}});
    EXPECT_EQ(served.status, 200) << served.raw << daemon.log();
    EXPECT_NE(record().find("eauth_userpass request"), std::string::npos) << record();
    EXPECT_EQ(record().find("eauth start"), std::string::npos);

    // The guest as an external login is let in with any password, as the
    // guest, and no program is asked.
    const std::string before = record();
    RawResponse guest =
        ask(daemon, "guest", {{"QN-EXTERNAL-LOGIN", "TRUE"}, {"QN-Credentials", channelText("x")}});
    EXPECT_EQ(guest.status, 200) << guest.raw << daemon.log();
    EXPECT_EQ(record(), before);
}

// The channel text docs/requests.md tells a client to make with OpenSSL's
// command is the daemon's own.
TEST(ChannelText, TheRequestsPagesRecipeMakesTheDaemonsText) {
    std::ifstream page(std::string(WK_SOURCE_DIR) + "/docs/requests.md");
    std::string recipe;
    std::string keyed;
    bool inside = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind("channel() {", 0) == 0) {
            inside = true;
        }
        if (inside) {
            recipe += line + "\n";
            inside = line != "}";
        } else if (line.rfind("channel ", 0) == 0 && keyed.empty()) {
            keyed = line;
        }
    }
    ASSERT_FALSE(recipe.empty());
    // The page's first use names the key every client shares and a password.
    ASSERT_EQ(keyed, "channel 5c1e4ab7d93f06e2b8a45d17c0e9f3a6 'secret-1'");
    for (const std::string& plain :
         {std::string("secret-1"), std::string("s"), std::string("1735689600000:root")}) {
        const ToolRun made =
            runTool({"/bin/sh", "-c", recipe + "channel 5c1e4ab7d93f06e2b8a45d17c0e9f3a6 \"$1\"",
                     "sh", plain});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.out, channelText(plain)) << plain;
    }
}

TEST_F(Authentication, DemoModeAcceptsEverybody) {
    DaemonRunner daemon(options({{"QN_DEMO", "true"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(ask(daemon, "wkuser", {{"QN-Credentials", "wrong"}}).status, 200);
    EXPECT_EQ(record(), "");
}

TEST_F(Authentication, ShutdownMarkSparesNoCheckOfTheCaller) {
    DaemonRunner daemon(options());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::map<std::string, std::string> mark = {{"WK_Shutdown", "TRUE"}};
    // The mark on the shutdown request itself, without a credential: the
    // caller is checked like any other, and refused.
    for (const char* user : {"bob", "root"}) {
        RawResponse shutdown = ask(daemon, user, mark, "WKDaemonReconfig", "<WK_Shutdown/>");
        EXPECT_EQ(shutdown.status, 401) << shutdown.raw;
        EXPECT_TRUE(daemon.running());
    }
    EXPECT_NE(record().find("eauth request"), std::string::npos) << record();
    EXPECT_EQ(daemon.log().find("Authenticated user [root]"), std::string::npos);

    // A caller who proves who it is reaches the request, which still accepts
    // only an administrator or root.
    RawResponse known =
        ask(daemon, "wkuser", {{"WK_Shutdown", "TRUE"}, {"QN-Credentials", "secret-1"}},
            "WKDaemonReconfig", "<WK_Shutdown/>");
    EXPECT_EQ(elementText(known.body, "return"), "7") << known.raw;
    EXPECT_TRUE(daemon.running());

    // Elsewhere the mark still names the wrong request: refused.
    RawResponse other =
        ask(daemon, "wkuser", {{"WK_Shutdown", "TRUE"}, {"QN-Credentials", "secret-1"}});
    EXPECT_EQ(other.status, 407) << other.raw;
    EXPECT_NE(daemon.log().find("the shutdown mark does not cover the request WK_IsRealtime"),
              std::string::npos);
}

TEST_F(Authentication, PortalLoginsComeOnlyFromThePortalHostsAndNeverFromLoopback) {
    auto credential = [] {
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
        return std::to_string(ms) + ":wkuser:hnx_login_request";
    };
    // By default no host is the portal's; listed, the loopback interface,
    // which every local account shares, still is not.
    for (const char* hosts : {"", "127.0.0.1, ::1", "192.0.2.10"}) {
        std::map<std::string, std::string> conf;
        if (*hosts != '\0') {
            conf["QN_HNX_LOGIN_HOSTS"] = hosts;
        }
        DaemonRunner daemon(options(conf));
        ASSERT_TRUE(daemon.start()) << daemon.log();
        const int asked = countOf(record(), "eauth request");
        RawResponse r =
            ask(daemon, "wkuser", {{"QN-HNX-LOGIN", "TRUE"}, {"QN-Credentials", credential()}});
        EXPECT_EQ(r.status, 401) << hosts << "\n" << r.raw;
        EXPECT_NE(daemon.log().find("portal login of [wkuser] from the loopback interface refused"),
                  std::string::npos)
            << daemon.log();
        // The portal's judgement alone decides: no program is asked.
        EXPECT_EQ(countOf(record(), "eauth request"), asked) << record();
        // The same caller with its own credential is served.
        EXPECT_EQ(ask(daemon, "wkuser", {{"QN-Credentials", "secret-1"}}).status, 200);
    }
}

TEST_F(Authentication, TicketRenewalProgramRunsForRootWithForwardingOn) {
    if (getuid() != 0) {
        GTEST_SKIP() << "ticket renewal runs only when the daemon's real user is root";
    }
    mkdir(files.file("tickets").c_str(), 0700);
    DaemonRunner daemon(options(
        {{"VYQ_KRB_TGT_FWD", "Y"}},
        {{"WK_SIM_KRB_RECORD", files.file("krb")}, {"WK_SIM_KRB_DIR", files.file("tickets")}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_TRUE(daemon.waitForLog("Created krbrenewd PID")) << daemon.log();
    ASSERT_TRUE(eventually([this] {
        return readFile(files.file("krb")).find("krbrenewd start") != std::string::npos;
    }));
    struct stat st {};
    ASSERT_EQ(stat((daemon.workDir() + "/user_tgt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 01777u);

    // A client forwards its ticket with a request; the program receives it.
    RawResponse r = ask(daemon, "wkuser", {{"QN-Credentials", "secret-1"}}, "WKServerInfoService",
                        "<WK_GetJID><KRBTGT>" + channelText("5,6,7") + "</KRBTGT></WK_GetJID>");
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_TRUE(eventually([this] {
        return readFile(files.file("krb")).find("request user=wkuser count=3 answer=1") !=
               std::string::npos;
    })) << readFile(files.file("krb"))
        << daemon.log();
    EXPECT_EQ(countOf(readFile(files.file("krb")), "krbrenewd start"), 1);
}

TEST(AuthenticationStartup, FailureBeforeTheManagersKeepsItsOwnExitStatus) {
    // Refused before any authentication or renewal manager exists; the
    // clean-up must not turn the failure into another.
    DaemonRunner::Options options;
    options.conf["VYQ_LOCALDIR"] = "/tmp";
    options.waitUntilListening = false;
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start());
    int status = daemon.waitForExit(60);
    ASSERT_TRUE(WIFEXITED(status)) << daemon.log();
    EXPECT_EQ(WEXITSTATUS(status), 203) << daemon.log();
    EXPECT_NE(daemon.log().find("wksrv failed to start."), std::string::npos);
}
