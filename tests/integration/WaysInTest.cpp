// Every way a request is let in needs a secret, tried as other local accounts
// (nobody, wkuser) against the daemon of the embedded default run folder, its
// callers checked against the stand-in eauth table: a single-sign-on token
// made with the key earlier versions built in, the portal's credential from
// the loopback interface, and the shutdown mark without a credential are each
// refused, no job runs, and the daemon stays up. The single-sign-on key the
// run folder makes lets in what it signs, across a restart; the operator's
// key wins over it; an administrator's shutdown still stops the daemon.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/AsAccount.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/SsoToken.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

const char* const kOldBuiltInKey = "wksrv-sso-key-16";
const char* const kRootSecret = "root-secret-7f3a";

long long nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A single-sign-on token for the user, stamped now.
std::string tokenNow(const std::string& key, const std::string& user) {
    return ssoToken(key, nowMillis(), user);
}

// The request sent from a process of the account.
RawResponse sendAs(const std::string& account, const DaemonRunner& daemon,
                   const std::string& service, const std::string& body,
                   const std::map<std::string, std::string>& fields, const std::string& user) {
    const int port = daemon.port();
    return parseResponse(
        asAccount(account, [&] { return sendRequest(port, service, body, fields, user).raw; }));
}

class WaysIn : public ::testing::Test {
  protected:
    void SetUp() override { WK_REQUIRE_ROOT_AND_OTHER_ACCOUNTS(); }

    DaemonRunner::Options options(std::map<std::string, std::string> conf = {}) {
        DaemonRunner::Options o;
        o.conf = std::move(conf);
        o.env = {{"WK_SIM_EAUTH_USERS", files.write("users", std::string("root ") + kRootSecret +
                                                                 "\nwkuser secret-1\n")}};
        return o;
    }

    // Root's flow that runs `id -un` into the file, once.
    static std::string runOnce(const std::string& name, const std::string& marker) {
        return "<WK_SubmitAndRunFlow><xmlFlowDef><![CDATA[" +
               daemonflows::rootFlowDocument(
                   name, {{"step", "vyr", {{"JobCmdLine", "id -un &gt; " + marker}}, ""}}) +
               "]]></xmlFlowDef><variableList></variableList></WK_SubmitAndRunFlow>";
    }

    static size_t instanceFiles(const DaemonRunner& daemon) {
        namespace fs = std::filesystem;
        size_t count = 0;
        for (const char* where : {"active", "finished"}) {
            const fs::path folder =
                fs::path(daemon.workDir()) / "storage/flow_instance_storage" / where;
            if (fs::is_directory(folder)) {
                for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
                    count += entry.path().extension() == ".dat" ? 1 : 0;
                }
            }
        }
        return count;
    }

    TempDir files;
};

}  // namespace

TEST_F(WaysIn, NoWayInWithoutASecretForOtherAccounts) {
    DaemonRunner daemon(options());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::map<std::string, std::string> root = {{"QN-Credentials", kRootSecret}};
    for (const std::string account : {"nobody", "wkuser"}) {
        const std::string marker = files.file("ran-" + account);
        struct Way {
            const char* name;
            std::map<std::string, std::string> fields;
            std::string service;
            std::string body;
        };
        const std::vector<Way> ways = {
            {"single-sign-on with the old built-in key",
             {{"QN-SSO-LOGIN", "TRUE"}, {"QN-Credentials", tokenNow(kOldBuiltInKey, "root")}},
             "WKScheduler",
             runOnce("sso_" + account, marker)},
            {"portal credential from the loopback interface",
             {{"QN-HNX-LOGIN", "TRUE"},
              {"QN-Credentials", std::to_string(nowMillis()) + ":root:hnx_login_request"}},
             "WKScheduler",
             runOnce("hnx_" + account, marker)},
            {"shutdown mark without a credential",
             {{"WK_Shutdown", "TRUE"}},
             "WKDaemonReconfig",
             "<WK_Shutdown/>"},
        };
        for (const Way& way : ways) {
            const RawResponse r =
                sendAs(account, daemon, way.service, way.body, way.fields, "root");
            EXPECT_EQ(r.status, 401) << account << ", " << way.name << ":\n" << r.raw;
            EXPECT_EQ(r.body, "Authentication failed for user [root]")
                << account << ", " << way.name;
            ASSERT_TRUE(daemon.running()) << account << ", " << way.name << "\n" << daemon.log();
        }
        // No request reached a service: no instance was made, no job ran.
        EXPECT_EQ(instanceFiles(daemon), 0u) << account;
        EXPECT_FALSE(std::filesystem::exists(marker)) << account;
    }
    // The daemon serves root, who proves who it is, as before.
    const RawResponse served =
        sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetJID/>", root, "root");
    EXPECT_EQ(served.status, 200) << served.raw;
    EXPECT_TRUE(daemon.running());
}

TEST_F(WaysIn, TheRunFoldersSingleSignOnKeyLetsInWhatItSignsAcrossARestart) {
    DaemonRunner daemon(options());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string keyFile = daemon.etcDir() + "/sso-key";
    struct stat st {};
    ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string key = readFile(keyFile);
    ASSERT_FALSE(key.empty());
    key.pop_back();
    ASSERT_EQ(key.size(), 16u) << key;
    ASSERT_NE(key, kOldBuiltInKey);

    // The token is the secret: whoever holds one for root acts as root, here
    // from nobody's process, and the flow's job runs as root.
    const std::string marker = files.file("ran");
    const std::string token = tokenNow(key, "root");
    const std::map<std::string, std::string> sso = {{"QN-SSO-LOGIN", "TRUE"},
                                                    {"QN-Credentials", token}};
    RawResponse r = sendAs("nobody", daemon, "WKScheduler", runOnce("signed", marker), sso, "root");
    ASSERT_EQ(r.status, 200) << r.raw << daemon.log();
    EXPECT_EQ(elementText(r.body, "return"), "0") << r.body;
    EXPECT_TRUE(eventually([&] { return readFile(marker) == "root\n"; }, 120))
        << readFile(marker) << daemon.log();
    // A token for root does not stand for wkuser, nor the other way round.
    EXPECT_EQ(sendAs("wkuser", daemon, "WKServerInfoService", "<WK_GetJID/>", sso, "wkuser").status,
              401);

    // Stopped and started again on the same run folder: the same key, and the
    // token made before the stop is still good.
    ASSERT_TRUE(WIFEXITED(daemon.stop()));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(readFile(keyFile), key + "\n");
    r = sendAs("nobody", daemon, "WKServerInfoService", "<WK_GetJID/>", sso, "root");
    EXPECT_EQ(r.status, 200) << r.raw << daemon.log();
}

TEST_F(WaysIn, TheOperatorsSingleSignOnKeyWinsOverTheRunFolders) {
    const std::string operatorKey = "operator-key-16c";
    DaemonRunner daemon(options({{"QN_SSO_LOGIN_KEY", operatorKey}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    std::string runFolderKey = readFile(daemon.etcDir() + "/sso-key");
    ASSERT_FALSE(runFolderKey.empty());
    runFolderKey.pop_back();
    const auto sso = [](const std::string& token) {
        return std::map<std::string, std::string>{{"QN-SSO-LOGIN", "TRUE"},
                                                  {"QN-Credentials", token}};
    };
    EXPECT_EQ(sendAs("wkuser", daemon, "WKServerInfoService", "<WK_GetJID/>",
                     sso(tokenNow(operatorKey, "wkuser")), "wkuser")
                  .status,
              200)
        << daemon.log();
    for (const std::string& key : {runFolderKey, std::string(kOldBuiltInKey)}) {
        EXPECT_EQ(sendAs("wkuser", daemon, "WKServerInfoService", "<WK_GetJID/>",
                         sso(tokenNow(key, "wkuser")), "wkuser")
                      .status,
                  401)
            << key;
    }
}

TEST_F(WaysIn, AnAdministratorsShutdownStillStopsTheDaemon) {
    DaemonRunner daemon(options());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // A caller who proves who it is but is no administrator: 7, and the
    // daemon goes on.
    RawResponse r = sendAs("wkuser", daemon, "WKDaemonReconfig", "<WK_Shutdown/>",
                           {{"WK_Shutdown", "TRUE"}, {"QN-Credentials", "secret-1"}}, "wkuser");
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(elementText(r.body, "return"), "7") << r.body;
    EXPECT_TRUE(daemon.running());

    // Root with its credential, the mark set as a shutdown command sets it.
    r = sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_Shutdown/>",
                    {{"WK_Shutdown", "TRUE"}, {"QN-Credentials", kRootSecret}}, "root");
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(elementText(r.body, "return"), "0") << r.body;
    const int status = daemon.waitForExit(60 * deadlineScale());
    ASSERT_NE(status, -1) << daemon.log();
    EXPECT_TRUE(WIFEXITED(status)) << status;
}
