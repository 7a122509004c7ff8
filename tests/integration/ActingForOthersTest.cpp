// What an ordinary account may not do in another account's name, against the
// daemon on its embedded configuration and as the other accounts: store a
// flow under another owner's name, read the variables or the version history
// another user's instances and flows keep out of the limited view, or hold
// all of another user's flows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TestAccounts.h"

namespace {

// The body of the answer to the request, asked as the user.
std::string call(const DaemonRunner& daemon, const std::string& service, const std::string& request,
                 const std::string& inner, const std::string& user) {
    const RawResponse r = sendRequest(daemon.port(), service,
                                      "<" + request + ">" + inner + "</" + request + ">", {}, user);
    EXPECT_EQ(r.status, 200) << request << " as " << user << ": " << r.raw;
    return r.body;
}

std::string definition(const std::string& document) {
    return "<xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>";
}

// A flow of one link job, named in full, run as the job's account; the
// owner attribute and the trigger conditions only when given.
std::string linkFlow(const std::string& full, const std::string& jobUser,
                     const std::string& owner = "", const std::string& triggers = "") {
    return "<TaskweaveReq MainEntry=\"" + full + "\"" +
           (owner.empty() ? "" : " Owner=\"" + owner + "\"") + "><JobDef ExecutionType=\"link\" " +
           "Name=\"" + full + ":step\"><UserName Value=\"" + jobUser + "\"/></JobDef>" +
           "<TaskweaveDef Name=\"" + full + "\">" + triggers +
           "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":step\"/></TaskweaveDef></TaskweaveReq>";
}

// The instance ids among the daemon's instances whose name is of the flow.
std::vector<long> instancesOf(const DaemonRunner& daemon, const std::string& flow, long upTo) {
    std::vector<long> ids;
    for (long id = 1; id <= upTo; ++id) {
        const std::string info = daemonflows::instanceInfo(daemon, id);
        if (info.find("<name>" + std::to_string(id) + ":" + flow + "</name>") !=
            std::string::npos) {
            ids.push_back(id);
        }
    }
    return ids;
}

}  // namespace

// wkuser names a flow in root's part with each of the three requests that
// store or run a new definition: each is refused with 17 and a text that
// names both owners, nothing is stored, and root's flow that waits for that
// name to end is started only by root's own flow of the name. An
// administrator who gives the owner still stores a flow in that owner's name.
TEST(ActingForOthers, AFlowNamedInAnotherOwnersPartIsRefused) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string waits =
        call(daemon, "WKScheduler", "WK_SubmitFlow",
             "<ready>true</ready>" +
                 definition(linkFlow("root:waits", "root", "",
                                     "<Events CombinationType=\"And\"><Event "
                                     "GeneratorType=\"flow\">Done(root:squat)</Event></Events>")),
             "root");
    ASSERT_EQ(elementText(waits, "return"), "0") << waits;

    const std::string squat = definition(linkFlow("root:squat", "wkuser"));
    struct Submission {
        const char* request;
        std::string inner;
    };
    const std::vector<Submission> submissions = {
        {"WK_SubmitFlow", "<ready>true</ready>" + squat},
        {"WK_SubmitDuplicateFlow", "<ready>true</ready>" + squat},
        {"WK_SubmitAndRunFlow", squat + "<variableList></variableList>"},
    };
    for (const Submission& s : submissions) {
        SCOPED_TRACE(s.request);
        const std::string answer = call(daemon, "WKScheduler", s.request, s.inner, "wkuser");
        EXPECT_EQ(elementText(answer, "return"), "17") << answer;
        EXPECT_NE(answer.find("The caller may not submit the flow definition root:squat, whose "
                              "name names the owner root, for the owner wkuser"),
                  std::string::npos)
            << answer;
        const std::string stored =
            call(daemon, "WKScheduler", "WK_QueryFlow", "<flowName>root:squat</flowName>", "root");
        EXPECT_EQ(elementText(stored, "return"), "1") << stored;
    }

    // The administrator stores wkuser's flow, its owner given.
    const std::string byAdmin = call(
        daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready>" + definition(linkFlow("wkuser:byadmin", "wkuser", "wkuser")), "root");
    ASSERT_EQ(elementText(byAdmin, "return"), "0") << byAdmin;
    const std::string pseudo = call(daemon, "WKScheduler", "WK_GetPseudoFlowDef",
                                    "<filter>user=wkuser</filter>", "wkuser");
    EXPECT_NE(pseudo.find("wkuser:byadmin"), std::string::npos) << pseudo;

    // Root's own flow of the name: the first instance of all, and its end
    // starts root's waiting flow, which nothing had started before.
    const long own =
        daemonflows::publishAndTrigger(daemon, "squat", linkFlow("root:squat", "root", "root"));
    ASSERT_EQ(own, 1) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, own); }, 300))
        << daemonflows::instanceInfo(daemon, own);
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, 2); }, 300))
        << daemonflows::instanceInfo(daemon, 2) << daemon.log();
    EXPECT_EQ(instancesOf(daemon, "root:waits", 3), std::vector<long>{2});
}

// With QN_LIMIT_USER_VIEW=true the variables of root's jobs and the version
// history of root's unpublished flow are read as the instance and the flow
// are: wkuser and nobody get 7 and no value, root and a control
// administrator the values.
TEST(ActingForOthers, TheLimitedViewCoversJobVariablesAndVersionHistory) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner::Options options;
    options.conf = {{"QN_LIMIT_USER_VIEW", "true"}, {"QN_CONTROL_ADMINS", "wkctl"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // Batch jobs that end at once; one keeps a token in its environment.
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:vars\"><JobDef ExecutionType=\"vyr\" "
        "Name=\"root:vars:one\"><UserName Value=\"root\"/><JobCmdLine Value=\"true\"/>"
        "<JobEnvVars Value=\"API_TOKEN=tokenofroot\"/></JobDef><JobDef ExecutionType=\"vyr\" "
        "Name=\"root:vars:each\"><UserName Value=\"root\"/><JobCmdLine Value=\"true\"/>"
        "</JobDef><TaskweaveDef "
        "Name=\"root:vars\"><ActivityDef Name=\"one\" ImplementType=\"Job\" "
        "ImplementRefer=\"root:vars:one\"/><ActivityDef Name=\"each\" ImplementType=\"Job\" "
        "ImplementRefer=\"root:vars:each\" IndexList=\"[1-2]\"/></TaskweaveDef></TaskweaveReq>";
    const std::string stored =
        call(daemon, "WKScheduler", "WK_SubmitFlow",
             "<ready>true</ready>" + definition(flow) + "<comments>only root's</comments>", "root");
    ASSERT_EQ(elementText(stored, "return"), "0") << stored;
    const std::string triggered =
        call(daemon, "WKScheduler", "WK_TriggerFlow",
             "<flowName>root:vars</flowName><variableList>SECRET=fromroot</variableList>", "root");
    ASSERT_EQ(elementText(triggered, "return"), "0") << triggered;
    const std::string id = elementText(triggered, "instanceId");
    ASSERT_TRUE(
        eventually([&] { return daemonflows::instanceFinished(daemon, std::stol(id)); }, 300))
        << daemonflows::instanceInfo(daemon, std::stol(id));

    struct Read {
        const char* service;
        const char* request;
        std::string inner;
        // The answer's element that carries the values, and a value in it.
        const char* values;
        const char* value;
    };
    const std::vector<Read> reads = {
        {"WKJobService", "WK_GetJobVarsInfo", "<name>" + id + ":root:vars:one</name>", "varsInfo",
         "tokenofroot"},
        {"WKJobService", "WK_GetJobVarsInfo", "<name>" + id + ":root:vars:one</name>", "varsInfo",
         "fromroot"},
        {"WKJobService", "WK_GetJobArrayVarsInfo", "<name>" + id + ":root:vars:each</name>",
         "varsInfo", "fromroot"},
        {"WKScheduler", "WK_GetFlowVersionHistory", "<flowName>root:vars</flowName>",
         "flowVersionHistory", "only root's"},
        // The control rows: what the limited view already kept back.
        {"WKInstanceManager", "WK_GetInstanceInfo", "<id>" + id + "</id>", "flowInstance",
         "fromroot"},
        {"WKScheduler", "WK_QueryFlow", "<flowName>root:vars</flowName>", "flow", "root:vars:one"},
    };
    for (const Read& r : reads) {
        for (const char* user : {"root", "wkctl"}) {
            SCOPED_TRACE(std::string(r.request) + " as " + user);
            const std::string answer = call(daemon, r.service, r.request, r.inner, user);
            EXPECT_EQ(elementText(answer, "return"), "0") << answer;
            EXPECT_NE(elementText(answer, r.values).find(r.value), std::string::npos) << answer;
        }
        for (const char* user : {"wkuser", "nobody"}) {
            SCOPED_TRACE(std::string(r.request) + " as " + user);
            const std::string answer = call(daemon, r.service, r.request, r.inner, user);
            EXPECT_EQ(elementText(answer, "return"), "7") << answer;
            EXPECT_EQ(answer.find("<" + std::string(r.values) + ">"), std::string::npos) << answer;
            EXPECT_EQ(answer.find(r.value), std::string::npos) << answer;
        }
    }
    // Once root publishes the flow its history is everybody's to read.
    const std::string published =
        call(daemon, "WKScheduler", "WK_PublishFlow", "<flowName>root:vars</flowName>", "root");
    ASSERT_EQ(elementText(published, "return"), "0") << published;
    const std::string history = call(daemon, "WKScheduler", "WK_GetFlowVersionHistory",
                                     "<flowName>root:vars</flowName>", "wkuser");
    EXPECT_EQ(elementText(history, "return"), "0") << history;
    EXPECT_NE(history.find("only root's"), std::string::npos) << history;
}

// wkuser's hold and release of all root's flows are refused as a whole and
// hold nothing; root's own hold of them holds them all.
TEST(ActingForOthers, HoldingAllFlowsOfAnotherUserIsRefused) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    for (const char* name : {"root:f01", "root:f02"}) {
        const std::string stored =
            call(daemon, "WKScheduler", "WK_SubmitFlow",
                 "<ready>true</ready>" + definition(linkFlow(name, "root")), "root");
        ASSERT_EQ(elementText(stored, "return"), "0") << stored;
    }
    // The state of each of root's flows as the summaries give it.
    auto states = [&] {
        const std::string answer = call(daemon, "WKScheduler", "WK_GetPseudoFlowDef",
                                        "<filter>user=root</filter>", "root");
        return countOf(answer, "<state>true</state>") == 2    ? std::string("released")
               : countOf(answer, "<state>false</state>") == 2 ? std::string("held")
                                                              : answer;
    };
    ASSERT_EQ(states(), "released");
    for (const char* request : {"WK_HoldFlow", "WK_ReleaseFlow"}) {
        for (const char* user : {"wkuser", "nobody"}) {
            SCOPED_TRACE(std::string(request) + " as " + user);
            const std::string answer =
                call(daemon, "WKScheduler", request, "<flowName>root:0</flowName>", user);
            EXPECT_EQ(elementText(answer, "return"), "7") << answer;
            EXPECT_EQ(states(), "released");
        }
    }
    const std::string own =
        call(daemon, "WKScheduler", "WK_HoldFlow", "<flowName>root:0</flowName>", "root");
    EXPECT_EQ(elementText(own, "return"), "0") << own;
    EXPECT_EQ(states(), "held");
}
