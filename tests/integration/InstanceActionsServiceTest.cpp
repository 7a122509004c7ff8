// Suspend and resume of a running instance over the wire: a flow with one
// batch job (taken by the recording agent, which never runs it) is triggered,
// then suspended and resumed through the instance manager's service.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

// For owner "wkuser" and name "hold" the flow is "wkuser:hold" and its job "wkuser:hold:step". The
// arguments go in unescaped, so they must hold no XML special characters.
std::string flowDocument(const std::string& owner, const std::string& name) {
    const std::string full = owner + ":" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"" + owner +
           "\"><JobDef ExecutionType=\"vyr\" Name=\"" + full + ":step\"><UserName Value=\"" +
           owner + "\"/><JobCmdLine Value=\"sleep 600\"/></JobDef><TaskweaveDef Name=\"" + full +
           "\"><ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":step\"/></TaskweaveDef></TaskweaveReq>";
}

// Wraps the parameters in an element named after the request. A status other than 200 is recorded
// as a failure, but the body is still returned, so the caller's own checks run as well.
std::string call(const DaemonRunner& daemon, const std::string& service, const std::string& request,
                 const std::string& parameters, const std::string& user) {
    RawResponse response = sendRequest(
        daemon.port(), service, "<" + request + ">" + parameters + "</" + request + ">", {}, user);
    EXPECT_EQ(response.status, 200) << request << ": " << response.raw;
    return response.body;
}

// Each call sends a new request, so it can be polled for a state that is still to come.
std::string stateOf(const DaemonRunner& daemon, const std::string& id) {
    return elementText(
        call(daemon, "WKInstanceManager", "WK_GetInstanceInfo", "<id>" + id + "</id>", "wkuser"),
        "state");
}

}  // namespace

TEST(InstanceActionsService, SuspendAndResumeOverTheWire) {
    WK_REQUIRE_TEST_ACCOUNTS();
    // Declared before the daemon, so the directory with the agent's log outlives the process that
    // is told to write there.
    TempDir scratch;
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    // The requests below are sent as wkuser, who is not among these admins but owns the flow.
    options.conf = {{"QN_ADMINS", "root,wkadmin"}, {"QN_DEMO", "Y"}};
    options.env = {{"WK_TEST_AGENT_LOG", scratch.file("agent.log")}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog("The daemon is accepting client requests."))
        << daemon.log();

    // CDATA carries the flow document as plain text, so its tags do not mix with those of the
    // request.
    std::string answer = call(daemon, "WKScheduler", "WK_SubmitFlow",
                              "<ready>true</ready><xmlFlowDef><![CDATA[" +
                                  flowDocument("wkuser", "hold") + "]]></xmlFlowDef>",
                              "wkuser");
    // Status 200, checked in call(), only shows that an answer came; the outcome of the action is
    // in "return".
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    answer = call(daemon, "WKScheduler", "WK_TriggerFlow",
                  "<flowName>wkuser:hold</flowName><variableList></variableList>", "wkuser");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    const std::string id = elementText(answer, "instanceId");
    // Polled, because the trigger's answer may come before the instance reads Running (1).
    // Suspending waits for that state.
    ASSERT_TRUE(eventually([&] { return stateOf(daemon, id) == "1"; })) << daemon.log();

    answer =
        call(daemon, "WKInstanceManager", "WK_SuspendInstance", "<id>" + id + "</id>", "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    // Read once, without polling: the suspended state (5) must already show when the request has
    // been answered.
    EXPECT_EQ(stateOf(daemon, id), "5");

    answer =
        call(daemon, "WKInstanceManager", "WK_ResumeInstance", "<id>" + id + "</id>", "wkuser");
    // Back to 1, and it cannot have moved on to an end state, since the agent never runs the job.
    EXPECT_EQ(stateOf(daemon, id), "1");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
}
