// The daemon reconfiguration service against the real daemon: who may stop it,
// snapshot it and read its administrators or alarms again, and the logging
// changes of WK_Debug_Reconfig as the daemon's own log shows them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <string>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

std::string ask(const DaemonRunner& daemon, const std::string& service, const std::string& body,
                const std::string& user = "root") {
    RawResponse r = sendRequest(daemon.port(), service, body, {}, user);
    EXPECT_EQ(r.status, 200) << body << ": " << r.raw;
    return r.body;
}

std::string control(const DaemonRunner& daemon, const std::string& request,
                    const std::string& user = "root") {
    return elementText(ask(daemon, "WKDaemonReconfig", "<" + request + "/>", user), "return");
}

// A WK_Debug_Reconfig request with the given parameters (empty values stay
// as empty elements).
std::string debug(const DaemonRunner& daemon, const std::map<std::string, std::string>& params,
                  const std::string& user = "root") {
    std::string body = "<WK_Debug_Reconfig>";
    for (const auto& p : params) {
        body += "<" + p.first + ">" + p.second + "</" + p.first + ">";
    }
    return ask(daemon, "WKDaemonReconfig", body + "</WK_Debug_Reconfig>", user);
}

// The execution monitor of local jobs took them, and no other batch system
// is configured.
const char* const kTaken =
    "<WK_Debug_ReconfigResponse><return>0</return></WK_Debug_ReconfigResponse>\r\n\r\n";

void replaceLine(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = readFile(path);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    writeFile(path, text.replace(at, from.size(), to));
}

}  // namespace

TEST(DaemonReconfig, AdministratorListsAreReadAgainOnlyForAnAdministrator) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner::Options options;
    // "root" is no administrator here.
    options.conf = {
        {"QN_ADMINS", "wkadmin"}, {"QN_CONTROL_ADMINS", "wkctl"}, {"QN_LOG_MASK", "LOG_DEBUG2"}};
    options.runDirOwner = "wkadmin";
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();

    for (const char* user : {"wkuser", "wkctl", "root"}) {
        EXPECT_EQ(control(daemon, "WK_AdminReconfig", user), "7") << user;
        // Alarms likewise: "root" is no exception to the administrator rule.
        EXPECT_EQ(control(daemon, "WK_AlarmReconfig", user), "7") << user;
    }
    EXPECT_TRUE(daemon.waitForLog("WKDaemonReconfigAdminMethod::invoke, root is not a qnadmin"));
    // An administrator has the alarm files read again (there are none).
    EXPECT_EQ(control(daemon, "WK_AlarmReconfig", "wkadmin"), "0");

    EXPECT_EQ(elementText(ask(daemon, "WKAccessService", "<WK_IsWKAdmin/>", "wkuser"), "return"),
              "100");
    replaceLine(daemon.etcDir() + "/qn.conf", "QN_ADMINS=wkadmin\n", "QN_ADMINS=wkadmin,wkuser\n");
    // Nothing changes before the request.
    EXPECT_EQ(elementText(ask(daemon, "WKAccessService", "<WK_IsWKAdmin/>", "wkuser"), "return"),
              "100");
    EXPECT_EQ(control(daemon, "WK_AdminReconfig", "wkadmin"), "0");
    EXPECT_EQ(elementText(ask(daemon, "WKAccessService", "<WK_IsWKAdmin/>", "wkuser"), "return"),
              "0");
    EXPECT_EQ(control(daemon, "WK_AdminReconfig", "wkuser"), "0");
}

TEST(DaemonReconfig, ShutdownByAnUnlistedRootIsAcceptedAndTheDaemonExitsZero) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner::Options options;
    options.conf = {{"QN_ADMINS", "wkadmin"}, {"QN_LOG_MASK", "LOG_DEBUG2"}};
    options.runDirOwner = "wkadmin";
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(control(daemon, "WK_Shutdown", "wkuser"), "7");
    EXPECT_EQ(control(daemon, "WK_Snapshot", "wkuser"), "7");
    EXPECT_TRUE(daemon.running());
    EXPECT_TRUE(daemon.waitForLog("WKDaemonShutdownMethod::invoke, wkuser is not a qnadmin"));

    // The answer goes out, then the daemon stops.
    EXPECT_EQ(ask(daemon, "WKDaemonReconfig", "<WK_Shutdown/>", "root"),
              "<WK_ShutdownResponse><return>0</return></WK_ShutdownResponse>\r\n\r\n");
    int status = daemon.waitForExit(60);
    ASSERT_TRUE(WIFEXITED(status)) << daemon.log();
    EXPECT_EQ(WEXITSTATUS(status), 0) << daemon.log();
    EXPECT_NE(daemon.log().find("A client asked the daemon to shut down."), std::string::npos);
}

TEST(DaemonReconfig, SnapshotIsQueuedAndASecondOneDuringItAnswers35) {
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string committed = "The snapshot has been committed.";

    EXPECT_EQ(control(daemon, "WK_Snapshot"), "0");
    ASSERT_TRUE(eventually([&] { return countOf(daemon.log(), committed) == 1; })) << daemon.log();

    // The test component holds the next snapshot in its prepare step.
    writeFile(daemon.workDir() + "/hold-snapshot", "");
    EXPECT_EQ(control(daemon, "WK_Snapshot"), "0");
    ASSERT_TRUE(daemon.waitForLog("WKTestSnapshotGate: the snapshot is held")) << daemon.log();
    EXPECT_EQ(control(daemon, "WK_Snapshot"), "35");
    writeFile(daemon.workDir() + "/release-snapshot", "");
    ASSERT_TRUE(eventually([&] { return countOf(daemon.log(), committed) == 2; })) << daemon.log();
    // The one refused during the snapshot queued nothing.
    EXPECT_EQ(countOf(daemon.log(), "WKTestSnapshotGate: the snapshot is held"), 1);
    EXPECT_EQ(control(daemon, "WK_Snapshot"), "0");
    ASSERT_TRUE(eventually([&] { return countOf(daemon.log(), committed) == 3; })) << daemon.log();
}

TEST(DaemonReconfig, DebugRefusesTheGuestAndNeedsTheLevel) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", "7"}}, "guest"),
              "<WK_Debug_ReconfigResponse><return>7</return><errormessages><item><ErrorCode>7"
              "</ErrorCode><Severity>3</Severity><ErrorMessage>The caller is not allowed to make "
              "this request.</ErrorMessage></item></errormessages></WK_Debug_ReconfigResponse>"
              "\r\n\r\n");
    EXPECT_EQ(elementText(debug(daemon, {}), "return"), "16001");
    // The level is read before the guest is refused.
    EXPECT_EQ(elementText(debug(daemon, {{"DEBUG_CLASS", "x"}}, "guest"), "return"), "16001");
}

// The log level is an administrator's to change, as the other
// reconfigurations: wkuser and nobody are refused with 7 and the daemon goes
// on logging as before (their refusals included); root changes it.
TEST(DaemonReconfig, DebugIsAnAdministratorsOnly) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner::Options options;
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG2"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string levelSeven = "requested method WK_IsRealtime";
    int seen = 0;
    for (const char* user : {"wkuser", "nobody"}) {
        for (const char* level : {"-1", "7", "3"}) {
            SCOPED_TRACE(std::string(user) + " " + level);
            EXPECT_EQ(elementText(debug(daemon, {{"DEBUG_CHANGE_LEVEL", level}}, user), "return"),
                      "7");
            ask(daemon, "WKServerInfoService", "<WK_IsRealtime/>");
            ++seen;
            EXPECT_TRUE(eventually([&] { return countOf(daemon.log(), levelSeven) == seen; }))
                << daemon.log();
        }
        EXPECT_TRUE(
            daemon.waitForLog(std::string("WKDebugControl::invoke, ") + user + " is not a qnadmin"))
            << daemon.log();
    }
    EXPECT_EQ(daemon.log().find("eem.local: debug settings"), std::string::npos) << daemon.log();
    // The administrator's level is taken: the monitor notes it, and the
    // daemon's lines of level 7 are no longer written.
    EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", "5"}}), kTaken);
    ASSERT_TRUE(daemon.waitForLog("eem.local: debug settings DEBUG_CHANGE_LEVEL=5"))
        << daemon.log();
    ask(daemon, "WKServerInfoService", "<WK_IsRealtime/>");
    EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", "7"}}), kTaken);
    ASSERT_TRUE(eventually([&] {
        return countOf(daemon.log(), "eem.local: debug settings DEBUG_CHANGE_LEVEL=7") == 1;
    })) << daemon.log();
    EXPECT_EQ(countOf(daemon.log(), levelSeven), seen) << daemon.log();
}

TEST(DaemonReconfig, DebugLevelChangesTheDaemonsMask) {
    DaemonRunner::Options options;
    options.conf = {{"QN_LOG_MASK", "LOG_INFO"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string levelSeven = "requested method WK_IsRealtime";
    auto realtime = [&] { ask(daemon, "WKServerInfoService", "<WK_IsRealtime/>"); };

    realtime();
    EXPECT_EQ(daemon.log().find(levelSeven), std::string::npos);
    // The daemon and the local jobs' execution monitor both take the level.
    EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", "7"}}), kTaken);
    EXPECT_TRUE(daemon.waitForLog("eem.local: debug settings DEBUG_CHANGE_LEVEL=7"))
        << daemon.log();
    realtime();
    EXPECT_TRUE(daemon.waitForLog(levelSeven)) << daemon.log();

    // A level that does not begin with a number is 0: nothing is logged, by
    // the daemon or the monitor.
    EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", "abc"}}), kTaken);
    size_t silent = daemon.log().size();
    realtime();
    EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", "7"}}), kTaken);
    ASSERT_TRUE(eventually([&] {
        return countOf(daemon.log(), "debug settings DEBUG_CHANGE_LEVEL=7") == 2;
    })) << daemon.log();
    std::string meanwhile = daemon.log().substr(silent);
    EXPECT_EQ(meanwhile.find(levelSeven), std::string::npos) << meanwhile;
    EXPECT_EQ(meanwhile.find("DEBUG_CHANGE_LEVEL=abc"), std::string::npos) << meanwhile;
    EXPECT_EQ(daemon.log().find("Unable To Set Debug Level To eem.local"), std::string::npos)
        << daemon.log();
}

// The level is read from its leading digits, and keeps the lines of that
// level and below: each row sets it, asks for one line of level 7 and one of
// level 5 (a refused category word), and sets 7 again; the lines written in
// between are those the level kept. A negative level keeps none.
TEST(DaemonReconfig, DebugLevelIsReadFromItsLeadingDigits) {
    DaemonRunner::Options options;
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG2"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string levelSeven = "requested method WK_IsRealtime";
    const struct {
        const char* level;
        bool keepsSeven;
        bool keepsFive;
    } rows[] = {
        {"7x", true, true},  {"6x", false, true},   {"5", false, true},
        {"4", false, false}, {"abc", false, false}, {"-1", false, false},
    };
    // The monitor's note of a level of exactly 7.
    const std::string seven = "eem.local: debug settings DEBUG_CHANGE_LEVEL=7\n";
    int restored = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("DEBUG_CHANGE_LEVEL ") + row.level);
        EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", row.level}}), kTaken);
        const size_t from = daemon.log().size();
        ask(daemon, "WKServerInfoService", "<WK_IsRealtime/>");
        const std::string probe = std::string("probe") + std::to_string(restored);
        EXPECT_EQ(elementText(
                      debug(daemon, {{"DEBUG_CHANGE_LEVEL", ""}, {"DEBUG_CHANGE_CATEGORY", probe}}),
                      "return"),
                  "26012");
        const std::string levelFive = "Unable To Set Debug Class Category For Command: " + probe;
        EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", "7"}}), kTaken);
        ++restored;
        // The monitor's note of the 7 comes once the daemon's lines before it
        // are in.
        ASSERT_TRUE(eventually([&] { return countOf(daemon.log(), seven) == restored; }))
            << daemon.log();
        const std::string meanwhile = daemon.log().substr(from);
        EXPECT_EQ(meanwhile.find(levelSeven) != std::string::npos, row.keepsSeven) << meanwhile;
        EXPECT_EQ(meanwhile.find(levelFive) != std::string::npos, row.keepsFive) << meanwhile;
    }
}

TEST(DaemonReconfig, DebugCategoriesFilterTheLogBySource) {
    DaemonRunner::Options options;
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG3"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    auto isAdmin = [&] { ask(daemon, "WKAccessService", "<WK_IsWKAdmin/>"); };
    // The administrator manager belongs to "Common", the access service to
    // "Engine" and the dispatcher to "Flow".
    const std::string common = "WKAdminMgr::isAdmin: root is an admin";
    const std::string engine = "WKIsAdminMethod::invoke: OK";
    const std::string flow = "requested method WK_IsWKAdmin";

    // A word that names no category: the valid ones are kept, the filter is
    // not switched on, and the programs of job execution are not told. The
    // answer's return says so, and its text names the word.
    EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", ""}, {"DEBUG_CHANGE_CATEGORY", "Flow nosuch"}}),
              "<WK_Debug_ReconfigResponse><return>26012</return><errormessages><item><ErrorCode>"
              "26012</ErrorCode><Severity>3</Severity><ErrorMessage>nosuch is not a log category "
              "(Common, Engine, Events, Flow, Calendar, DataStorage, eem).</ErrorMessage></item>"
              "</errormessages></WK_Debug_ReconfigResponse>\r\n\r\n");
    EXPECT_TRUE(daemon.waitForLog("nosuch is not a log category"));
    EXPECT_TRUE(daemon.waitForLog(
        "WKDebugControl::invoke: Unable To Set Debug Class Category For Command: Flow nosuch"));
    EXPECT_EQ(daemon.log().find("eem.local For Command"), std::string::npos);
    size_t before = daemon.log().size();
    isAdmin();
    ASSERT_TRUE(daemon.waitForLog(engine));
    EXPECT_NE(daemon.log().find(common, before), std::string::npos) << "the filter is on";

    // A valid list reaches the local jobs' execution monitor too.
    EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", ""}, {"DEBUG_CHANGE_CATEGORY", "Flow,engine"}}),
              kTaken);
    ASSERT_TRUE(daemon.waitForLog("eem.local: debug settings DEBUG_CHANGE_CATEGORY=Flow,engine"))
        << daemon.log();
    before = daemon.log().size();
    isAdmin();
    ASSERT_TRUE(eventually([&] { return daemon.log().find(engine, before) != std::string::npos; }));
    std::string filtered = daemon.log().substr(before);
    EXPECT_NE(filtered.find(flow), std::string::npos) << filtered;
    EXPECT_EQ(filtered.find(common), std::string::npos) << filtered;

    // No filter again: every source logs.
    EXPECT_EQ(debug(daemon, {{"DEBUG_CHANGE_LEVEL", ""}, {"DEBUG_NO_CATEGORY", "1"}}), kTaken);
    before = daemon.log().size();
    isAdmin();
    ASSERT_TRUE(eventually([&] { return daemon.log().find(common, before) != std::string::npos; }))
        << daemon.log().substr(before);
}
