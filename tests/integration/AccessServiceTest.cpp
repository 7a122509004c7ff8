// The access service against the real daemon: the administrator questions for
// the test accounts of scripts/test.sh, the lists, and the permission switches
// as the configuration spells them.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"
#include "support/TestAccounts.h"

namespace {

// The answer's body to a request without parameters, asked as the user.
std::string ask(const DaemonRunner& daemon, const std::string& request,
                const std::string& user = "root") {
    RawResponse r = sendRequest(daemon.port(), "WKAccessService", "<" + request + "/>", {}, user);
    EXPECT_EQ(r.status, 200) << request << ": " << r.raw;
    return r.body;
}

std::string returnOf(const DaemonRunner& daemon, const std::string& request,
                     const std::string& user = "root") {
    return elementText(ask(daemon, request, user), "return");
}

}  // namespace

TEST(AccessService, AdministratorsControlAdministratorsAndOthers) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner::Options options;
    options.conf = {{"QN_ADMINS", "root,wkadmin"},
                    {"QN_CONTROL_ADMINS", "wkctl"},
                    {"QN_LOG_MASK", "LOG_DEBUG1"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();

    // user, WK_IsWKAdmin, WK_IsRootWKAdmin
    const struct {
        const char* user;
        const char* isAdmin;
        const char* isRootAdmin;
    } cases[] = {
        {"wkadmin", "0", "0"},
        {"wkctl", "0", "100"},
        {"wkuser", "100", "100"},
        {"guest", "100", "100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(returnOf(daemon, "WK_IsWKAdmin", c.user), c.isAdmin) << c.user;
        EXPECT_EQ(returnOf(daemon, "WK_IsRootWKAdmin", c.user), c.isRootAdmin) << c.user;
    }
    EXPECT_EQ(ask(daemon, "WK_GetWKAdmins"),
              "<WK_GetWKAdminsResponse><admins><item>root</item><item>wkadmin</item></admins>"
              "<return>0</return></WK_GetWKAdminsResponse>\r\n\r\n");
    EXPECT_EQ(ask(daemon, "WK_GetWKControlAdmins"),
              "<WK_GetWKControlAdminsResponse><controladmins><item>wkctl</item></controladmins>"
              "<return>0</return></WK_GetWKControlAdminsResponse>\r\n\r\n");
    EXPECT_TRUE(daemon.waitForLog("WKAccessService::processRequest finished."));
}

TEST(AccessService, SwitchesAsTheConfigurationSpellsThem) {
    // Each daemon reads one spelling of each switch; the answers are 1 (on) or 0.
    const struct {
        std::map<std::string, std::string> conf;
        std::map<std::string, std::string> answers;
        const char* defaultWorkDir;
    } cases[] = {
        {{{"QN_CHANGE_FLOW_OWNER", "Y"},
          {"QN_LIMIT_FLOW_CHART_VIEW", "True"},
          {"QN_LIMIT_USER_VIEW", "yes"},
          {"QN_ENABLE_GROUP_ADMIN", "yes"},
          {"QN_LIMIT_GROUP_FLOW_OWNER", "Y"},
          {"QN_LOCAL_JOBS_LIMIT", "0"},
          {"QN_DEFAULT_FLOW_WORKING_DIR", "c:"}},
         {{"WK_IsChangeFlowOwner", "1"},
          {"WK_IsLimitFlowChartView", "1"},
          {"WK_IsLimitUserView", "1"},
          {"WK_IsEnableGroupAdmin", "1"},
          {"WK_IsLimitGroupFlowOwner", "1"},
          {"WK_IsLocalJobEnabled", "0"}},
         "C:\\"},
        {{{"QN_CHANGE_FLOW_OWNER", "yes"},
          {"QN_LIMIT_USER_VIEW", "TRUE"},
          {"QN_ENABLE_GROUP_ADMIN", "True"},
          {"QN_LIMIT_GROUP_FLOW_OWNER", "y"},
          {"QN_LOCAL_JOBS_LIMIT", "abc"},
          {"QN_DEFAULT_FLOW_WORKING_DIR", "c:\\work"}},
         {{"WK_IsChangeFlowOwner", "1"},
          {"WK_IsLimitFlowChartView", "0"},
          {"WK_IsLimitUserView", "1"},
          {"WK_IsEnableGroupAdmin", "1"},
          {"WK_IsLimitGroupFlowOwner", "1"},
          // The configuration manager replaces a limit that is no whole number
          // by the host's own (at least 1) when it reads the file.
          {"WK_IsLocalJobEnabled", "1"}},
         "c:\\work"},
        {{{"QN_LOCAL_JOBS_LIMIT", "3"}, {"QN_DEFAULT_FLOW_WORKING_DIR", "/home/flows"}},
         {{"WK_IsLocalJobEnabled", "1"}, {"WK_IsLimitGroupFlowOwner", "0"}},
         "/home/flows"},
    };
    for (const auto& c : cases) {
        DaemonRunner::Options options;
        options.conf = c.conf;
        DaemonRunner daemon(options);
        ASSERT_TRUE(daemon.start()) << daemon.log();
        for (const auto& answer : c.answers) {
            EXPECT_EQ(ask(daemon, answer.first), "<" + answer.first + "Response><return>" +
                                                     answer.second + "</return></" + answer.first +
                                                     "Response>\r\n\r\n")
                << answer.first << " with " << c.defaultWorkDir;
        }
        EXPECT_EQ(ask(daemon, "WK_GetDefaultFlowWorkingDir"),
                  std::string("<WK_GetDefaultFlowWorkingDirResponse><defaultworkdir>") +
                      c.defaultWorkDir +
                      "</defaultworkdir><return>0</return></WK_GetDefaultFlowWorkingDirResponse>"
                      "\r\n\r\n");
    }
}

TEST(AccessService, DomainNullAndTheQueriesOfTheBatchSystem) {
    DaemonRunner::Options options;
    options.conf = {{"VYR_USER_DOMAIN", "corp"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // "return" comes first here, and the server type is always "OTHER".
    EXPECT_EQ(ask(daemon, "WK_GetVYRUserDomain"),
              "<WK_GetVYRUserDomainResponse><return>0</return><VYR_USER_DOMAIN>CORP"
              "</VYR_USER_DOMAIN><SERVER_TYPE>OTHER</SERVER_TYPE></WK_GetVYRUserDomainResponse>"
              "\r\n\r\n");
    EXPECT_EQ(ask(daemon, "WK_Null"),
              "<WK_NullResponse><return>0</return></WK_NullResponse>\r\n\r\n");
    // The batch system's priority, as its parameters listing prints it.
    EXPECT_EQ(ask(daemon, "WK_GetMaxUserPriority"),
              "<WK_GetMaxUserPriorityResponse><maxUserPriority>100</maxUserPriority><return>0"
              "</return></WK_GetMaxUserPriorityResponse>\r\n\r\n");
    // Without QN_ENABLE_GROUP_ADMIN no batch user group is read, so nobody
    // administers one.
    EXPECT_EQ(ask(daemon, "WK_GetUserGroupsFor"),
              "<WK_GetUserGroupsForResponse><usergroups/><return>0</return>"
              "</WK_GetUserGroupsForResponse>\r\n\r\n");
    // A request of another service is not found here.
    RawResponse other =
        sendRequest(daemon.port(), "WKAccessService", "<WK_GetHistory><query/></WK_GetHistory>");
    EXPECT_EQ(other.status, 407);
    EXPECT_EQ(other.body, "");
}

// With QN_ENABLE_GROUP_ADMIN the daemon reads the batch user groups from the
// stand-in master daemon: a group's administrator sees it, another user does
// not, and the maximum user priority is the batch system's. A master that is
// gone, or silent, neither holds an administrator's reconfiguration nor takes
// the groups away.
TEST(AccessService, GroupAdministratorsFromTheBatchMasterDaemon) {
    DaemonRunner::Options options;
    options.conf = {{"QN_ENABLE_GROUP_ADMIN", "True"}, {"QN_VYR_COMMAND_TIMEOUT", "5"}};
    options.batchDaemons = true;
    options.prepare = [](const std::string& runDir) {
        std::ofstream groups(runDir + "/etc/vqmaster.groups");
        // A group of options 0x8000 names its default owner first in its
        // members, unless that word is "all" or "!".
        groups << "wkgrp|0|bob carol|ann\nothers|0|dave|erin\n"
               << "owned|0x8000|ann bob carol|ann\nopen|0x8000|all dave erin|ann\n"
               << "closed|0x8000|! frank|ann\n";
    };
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    auto groupsOf = [&daemon](const std::string& user) {
        return ask(daemon, "WK_GetUserGroupsFor", user);
    };
    std::string ann = groupsOf("ann");
    EXPECT_NE(ann.find("wkgrp"), std::string::npos) << ann << daemon.log();
    EXPECT_EQ(ann.find("others"), std::string::npos) << ann;
    // group, members, default owner element ("" for none)
    const struct {
        const char* name;
        const char* members;
        const char* owner;
    } owned[] = {
        {"wkgrp", "<member>bob</member><member>carol</member>", ""},
        {"owned", "<member>bob</member><member>carol</member>", "<defaultOwner>ann</defaultOwner>"},
        {"open", "<member>dave</member><member>erin</member>", ""},
        {"closed", "<member>frank</member>", ""},
    };
    for (const auto& g : owned) {
        std::string item = "<item name=\"" + std::string(g.name) + "\"><admins><admin>ann</admin>" +
                           "</admins><members>" + g.members + "</members>" + g.owner + "</item>";
        EXPECT_NE(ann.find(item), std::string::npos) << item << "\n" << ann;
    }
    EXPECT_EQ(elementText(ann, "return"), "0");
    EXPECT_EQ(groupsOf("bob"),
              "<WK_GetUserGroupsForResponse><usergroups/><return>0</return>"
              "</WK_GetUserGroupsForResponse>\r\n\r\n");
    EXPECT_EQ(ask(daemon, "WK_GetMaxUserPriority"),
              "<WK_GetMaxUserPriorityResponse><maxUserPriority>100</maxUserPriority><return>0"
              "</return></WK_GetMaxUserPriorityResponse>\r\n\r\n");

    auto reconfigure = [&daemon] {
        RawResponse r = sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_AdminReconfig/>");
        EXPECT_EQ(r.status, 200) << r.raw;
        return elementText(r.body, "return");
    };
    // Silent: the load gives up after QN_VYR_COMMAND_TIMEOUT, the request
    // answers, and so do others meanwhile.
    ASSERT_EQ(kill(daemon.vqmasterPid(), SIGSTOP), 0);
    std::thread silent([&] { EXPECT_EQ(reconfigure(), "0"); });
    EXPECT_TRUE(daemon.waitForLog("the master daemon gave no user groups in time", 120))
        << daemon.log();
    silent.join();
    EXPECT_NE(groupsOf("ann").find("wkgrp"), std::string::npos) << daemon.log();
    // Gone: the load fails at once, the groups stay as they were.
    ASSERT_EQ(kill(daemon.vqmasterPid(), SIGKILL), 0);
    ASSERT_EQ(kill(daemon.vqmasterPid(), SIGCONT), 0);
    EXPECT_EQ(reconfigure(), "0");
    EXPECT_NE(groupsOf("ann").find("wkgrp"), std::string::npos) << daemon.log();
}
