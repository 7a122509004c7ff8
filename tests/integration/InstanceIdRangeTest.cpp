// An instance id travels as a long but names an int: a number above the
// largest int names no instance, whatever its low bits are. Every request
// that takes an id answers such a number as one that names nothing, with the
// id as written, and reads or changes nothing of the instance the low bits
// would have named.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/WKUtils.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

std::string withId(std::string text, const std::string& id) {
    WKUtils::replaceAll(text, "ID", id);
    return text;
}

// 2^31, 2^32 + 1 (whose low bits are instance 1's id), 2^63 - 1.
const char* const kTooLarge[] = {"2147483648", "4294967297", "9223372036854775807"};

class InstanceIdRange : public ::testing::Test {
  protected:
    void SetUp() override {
        DaemonRunner::Options options = rootDemoOptions();
        // The recording agent takes the job and never runs it: instance 1
        // stays Running, so that everything a request may do to it would show.
        options.binary = DaemonRunner::testBinary();
        options.env = {{"WK_TEST_AGENT_LOG", m_scratch.file("agent.log")}};
        m_daemon = std::make_unique<DaemonRunner>(options);
        ASSERT_TRUE(m_daemon->start() &&
                    m_daemon->waitForLog("The daemon is accepting client requests."))
            << m_daemon->log();
        const long id = publishAndTrigger(
            *m_daemon, "f",
            rootFlowDocument("f", {{"step", "vyr", {{"JobCmdLine", "sleep 600"}}, ""}}));
        ASSERT_EQ(id, 1) << m_daemon->log();
        ASSERT_EQ(elementText(waitForInstanceState(*m_daemon, 1, "1"), "state"), "1")
            << m_daemon->log();
        const std::string answer = callAsRoot(*m_daemon, "WKDaemonReconfig", "WK_SetVariableValues",
                                              "<id>1</id><varlist>KEEP=one</varlist>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        m_variables = variablesOfOne();
        ASSERT_NE(m_variables.find("<KEEP>one</KEEP>"), std::string::npos) << m_variables;
        m_jobState = jobField(instanceInfo(*m_daemon, 1), "1:root:f:step", "state");
    }

    std::string variablesOfOne() const {
        return elementText(callAsRoot(*m_daemon, "WKDaemonReconfig", "WK_GetVariableValues",
                                      "<scope>1:root:f</scope>"),
                           "variables");
    }

    // Instance 1 was neither read, changed, killed nor run again.
    void expectOneUntouched() const {
        EXPECT_EQ(variablesOfOne(), m_variables);
        const std::string info = instanceInfo(*m_daemon, 1);
        EXPECT_EQ(elementText(info, "state"), "1") << info;
        EXPECT_EQ(jobField(info, "1:root:f:step", "state"), m_jobState) << info;
        EXPECT_EQ(jobField(info, "1:root:f:step", "isOnHold"), "false") << info;
        const std::string history = historyText(*m_daemon);
        EXPECT_EQ(countOf(history, "Killed"), 0) << history;
        EXPECT_EQ(countOf(history, "Rerun"), 0) << history;
    }

    RawResponse send(const char* service, const std::string& body) const {
        return sendRequest(m_daemon->port(), service, body, {}, "root");
    }

    TempDir m_scratch;
    std::unique_ptr<DaemonRunner> m_daemon;
    std::string m_variables;
    std::string m_jobState;
};

struct Request {
    const char* what;
    const char* service;
    // The body, with ID where the id goes.
    std::string body;
    std::string code = "";
    // What the answer's text says, with ID where the id goes.
    std::vector<std::string> says = {};
};

}  // namespace

TEST_F(InstanceIdRange, AnIdAboveTheLargestIntNamesNoInstance) {
    const std::vector<std::string> notFound = {
        "No flow instance ID was found.",
        "The id ID is too large: a flow instance is named by its id, a whole number from 1 to "
        "2147483647."};
    const std::vector<Request> requests = {
        {"information", "WKInstanceManager", "<WK_GetInstanceInfo><id>ID</id></WK_GetInstanceInfo>",
         "8004", notFound},
        {"variables", "WKDaemonReconfig",
         "<WK_SetVariableValues><id>ID</id><varlist>KEEP=changed</varlist></WK_SetVariableValues>",
         "8004", notFound},
        {"kill", "WKInstanceManager", "<WK_KillInstance><id>ID</id></WK_KillInstance>", "8004",
         notFound},
        // A rerun answers its own "no such instance", in its one-text form.
        {"rerun",
         "WKInstanceManager",
         "<WK_RerunInstance><id>ID</id><variableList>KEEP=rerun</variableList><startPointsOnly>"
         "false</startPointsOnly></WK_RerunInstance>",
         "2015",
         {"The flow instance ID is neither active nor stored."}},
    };
    for (const char* big : kTooLarge) {
        for (const Request& request : requests) {
            SCOPED_TRACE(std::string(request.what) + " of " + big);
            const RawResponse r = send(request.service, withId(request.body, big));
            ASSERT_EQ(r.status, 200) << r.raw;
            EXPECT_EQ(elementText(r.body, "return"), request.code) << r.body;
            const std::string text = WKUtils::unescapeXML(elementText(r.body, "errormessages"));
            for (const std::string& said : request.says) {
                EXPECT_NE(text.find(withId(said, big)), std::string::npos) << said << "\n"
                                                                           << r.body;
            }
            EXPECT_EQ(r.body.find("flowInstance"), std::string::npos) << r.body;
        }
    }
    expectOneUntouched();
}

// Every other request that names an instance, by its id or by the id its item
// names begin with, answers a number above the largest id as it answers the
// largest id, which no instance has here: as one that names no instance, and
// its text names the id as written.
TEST_F(InstanceIdRange, EveryRequestAnswersATooLargeIdAsAnIdOfNoInstance) {
    const std::vector<Request> requests = {
        {"suspend", "WKInstanceManager", "<WK_SuspendInstance><id>ID</id></WK_SuspendInstance>"},
        {"resume", "WKInstanceManager", "<WK_ResumeInstance><id>ID</id></WK_ResumeInstance>"},
        {"signal", "WKInstanceManager",
         "<WK_SignalInstance><id>ID</id><signalId>1</signalId></WK_SignalInstance>"},
        {"flow array element", "WKInstanceManager",
         "<WK_GetFlowArrayInstanceInfo><arrayName>ID:root:f:copy</arrayName><index>1</index>"
         "</WK_GetFlowArrayInstanceInfo>"},
        {"rerun with a new definition", "WKInstanceManager",
         "<WK_RerunInstanceWithNewDef><xmlFlowDef><![CDATA[" +
             rootFlowDocument("f", {{"step", "link", {}, ""}}) +
             "]]></xmlFlowDef><id>ID</id><variableList></variableList><startPointsOnly>false"
             "</startPointsOnly></WK_RerunInstanceWithNewDef>"},
        {"refresh with a new definition", "WKInstanceManager",
         "<WK_RefreshInstanceWithNewDef><xmlFlowDef><![CDATA[" +
             rootFlowDocument("f", {{"step", "link", {}, ""}}) +
             "]]></xmlFlowDef><id>ID</id></WK_RefreshInstanceWithNewDef>"},
        {"start point", "WKInstanceManager",
         "<WK_SetJobAsRerunStartingPoint><id>ID</id><jobname>step</jobname><inallelements>false"
         "</inallelements></WK_SetJobAsRerunStartingPoint>"},
        {"start point taken back", "WKInstanceManager",
         "<WK_unSetJobAsRerunStartingPoint><id>ID</id><jobname>step</jobname>"
         "</WK_unSetJobAsRerunStartingPoint>"},
        {"start points cleared", "WKInstanceManager",
         "<WK_ClearStartingPoint><id>ID</id></WK_ClearStartingPoint>"},
        {"dependency completed", "WKInstanceManager",
         "<WK_CompleteDependency><id>ID</id><workItemName>step</workItemName><dependency "
         "GeneratorType=\"vyr\">Done(root:f:step)</dependency></WK_CompleteDependency>"},
        {"variables removed", "WKDaemonReconfig",
         "<WK_RemoveVariableValues><id>ID</id><varlist>KEEP</varlist></WK_RemoveVariableValues>"},
        {"manual job", "WKManual",
         "<WK_AckManualJob><flowid>ID</flowid><name>root:f:step</name><description>d"
         "</description><exitcode>0</exitcode></WK_AckManualJob>"},
        {"job completed", "WKJobService",
         "<WK_SetJobComplete><flowid>ID</flowid><jobname>step</jobname></WK_SetJobComplete>"},
        {"job held", "WKJobService", "<WK_HoldJob><JobName>ID:root:f:step</JobName></WK_HoldJob>"},
        {"job killed", "WKJobService",
         "<WK_KillJobInstance><JobName>ID:root:f:step</JobName></WK_KillJobInstance>"},
        {"job run", "WKJobService",
         "<WK_RunJobInstance><JobName>ID:root:f:step</JobName></WK_RunJobInstance>"},
        {"job variables", "WKJobService",
         "<WK_GetJobVarsInfo><name>ID:root:f:step</name></WK_GetJobVarsInfo>"},
    };
    const std::string largest = "2147483647";
    for (const Request& request : requests) {
        const RawResponse none = send(request.service, withId(request.body, largest));
        ASSERT_EQ(none.status, 200) << request.what << ": " << none.raw;
        const std::string code = elementText(none.body, "return");
        ASSERT_NE(code, "0") << request.what << ": " << none.body;
        for (const char* big : kTooLarge) {
            SCOPED_TRACE(std::string(request.what) + " of " + big);
            const RawResponse r = send(request.service, withId(request.body, big));
            ASSERT_EQ(r.status, 200) << r.raw;
            EXPECT_EQ(elementText(r.body, "return"), code) << r.body;
            // The manual service's refusal names the instance in its own text.
            const std::string text = WKUtils::unescapeXML(r.body);
            EXPECT_NE(text.find(big), std::string::npos) << r.body;
        }
    }
    expectOneUntouched();
}
