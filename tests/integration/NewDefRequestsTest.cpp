// The instance manager's requests that bring a new flow definition to an
// instance, and the manual completion of a dependency, against the real
// daemon whose batch jobs go to the recording agent: a killed instance rerun
// with a definition of two jobs, a refresh that answers its code only, and
// the answers for unknown instances.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

std::string jobDef(const std::string& full, const std::string& name) {
    return "<JobDef ExecutionType=\"vyr\" Name=\"" + full + ":" + name +
           "\"><UserName Value=\"root\"/><Command Value=\"/bin/true\"/></JobDef>";
}

std::string activity(const std::string& full, const std::string& name) {
    return "<ActivityDef Name=\"" + name + "\" ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":" + name + "\"/>";
}

// The flow "root:newdef" with the job "step", and with "extra" beside it.
std::string flowDocument(bool extra) {
    const std::string full = "root:newdef";
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           jobDef(full, "step") + (extra ? jobDef(full, "extra") : "") + "<TaskweaveDef Name=\"" +
           full + "\">" + activity(full, "step") + (extra ? activity(full, "extra") : "") +
           "</TaskweaveDef></TaskweaveReq>";
}

// The waits of these tests are for work of a second or two on an idle
// machine; on a loaded one, with the sanitized daemon, that work has taken
// more than half a minute. Every wait is five minutes.
constexpr int kWait = 300;

RawResponse send(const DaemonRunner& daemon, const std::string& service, const std::string& request,
                 const std::string& inner) {
    return sendRaw(
        daemon.port(),
        buildRequest(service, "<" + request + ">" + inner + "</" + request + ">", {}, "root"),
        kWait);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

class NewDefRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        DaemonRunner::Options o;
        o.conf = {{"QN_ADMINS", "root"}, {"QN_DEMO", "Y"}, {"QN_LOG_MASK", "LOG_DEBUG3"}};
        o.binary = DaemonRunner::testBinary();
        daemon = std::make_unique<DaemonRunner>(o);
        agentLog = daemon->dir().file("agent.log");
        daemon->setEnv("WK_TEST_AGENT_LOG", agentLog);
        // Jobs stay submitted until killed: the instance ends Killed.
        daemon->setEnv("WK_TEST_AGENT_AUTORUN", "0");
        ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting, kWait)) << daemon->log();
        const std::string submitted = send(*daemon, "WKScheduler", "WK_SubmitFlow",
                                           "<ready>true</ready><xmlFlowDef><![CDATA[" +
                                               flowDocument(false) + "]]></xmlFlowDef>")
                                          .body;
        ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
        const std::string triggered = send(*daemon, "WKScheduler", "WK_TriggerFlow",
                                           "<flowName>root:newdef</flowName><variableList></"
                                           "variableList><startPointsOnly>false</startPointsOnly>")
                                          .body;
        ASSERT_EQ(elementText(triggered, "instanceId"), "1") << triggered;
        ASSERT_TRUE(eventually([&] { return submissions("step") == 1; }, kWait)) << daemon->log();
    }

    size_t submissions(const std::string& job) const {
        return count(readFile(agentLog), "submit 1:root:newdef:" + job);
    }

    std::string storageFile(const char* folder) const {
        return daemon->workDir() + "/storage/flow_instance_storage/" + folder + "/1.dat";
    }

    // Kills the instance and waits until the flow manager has let it go.
    ::testing::AssertionResult killAndComplete() {
        const std::string killed =
            send(*daemon, "WKInstanceManager", "WK_KillInstance", "<id>1</id>").body;
        if (elementText(killed, "return") != "0") {
            return ::testing::AssertionFailure() << killed;
        }
        const bool done = eventually(
            [&] { return exists(storageFile("finished")) && !exists(storageFile("active")); },
            kWait);
        if (!done || !daemon->waitForLog("Remove name root:newdef", kWait)) {
            return ::testing::AssertionFailure() << daemon->log();
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<DaemonRunner> daemon;
    std::string agentLog;
};

TEST_F(NewDefRequests, AKilledInstanceRerunsWithTheNewDefinition) {
    ASSERT_TRUE(killAndComplete());
    const std::string answer = send(*daemon, "WKInstanceManager", "WK_RerunInstanceWithNewDef",
                                    "<xmlFlowDef><![CDATA[" + flowDocument(true) +
                                        "]]></xmlFlowDef><id>1</id><variableList></variableList>"
                                        "<startPointsOnly>false</startPointsOnly>")
                                   .body;
    EXPECT_EQ(elementText(answer, "return"), "0") << answer << daemon->log();
    EXPECT_NE(answer.find("errormessages"), std::string::npos) << answer;
    EXPECT_EQ(elementText(answer, "errormessages"), "") << answer;
    // Back among the active instances, running the job the new definition
    // brought.
    EXPECT_TRUE(daemon->waitForLog("Entered: Attempting to Rerun <1>", kWait)) << daemon->log();
    EXPECT_TRUE(eventually([&] { return submissions("extra") == 1; }, kWait)) << readFile(agentLog);
    EXPECT_TRUE(exists(storageFile("active")));
}

TEST_F(NewDefRequests, RefreshStartsAKilledInstanceAgainAndRefusesUnknownIds) {
    ASSERT_TRUE(killAndComplete());
    const std::string document = "<xmlFlowDef><![CDATA[" + flowDocument(false) + "]]></xmlFlowDef>";
    // instance id, "return"
    const struct {
        const char* id;
        const char* code;
    } cases[] = {{"99", "2015"}, {"1", "0"}};
    for (const auto& c : cases) {
        const RawResponse r = send(*daemon, "WKInstanceManager", "WK_RefreshInstanceWithNewDef",
                                   document + "<id>" + c.id + "</id>");
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(elementText(r.body, "return"), c.code) << c.id << r.raw << daemon->log();
        // A refusal says why; a refresh that worked writes nothing more.
        EXPECT_EQ(r.body.find("<ErrorMessage>") != std::string::npos, std::string(c.code) != "0")
            << r.raw;
    }
    // The killed job has not completed: the refreshed instance starts again.
    EXPECT_TRUE(daemon->waitForLog("Entered: Attempting to Refresh <1>", kWait)) << daemon->log();
    EXPECT_TRUE(eventually([&] { return submissions("step") == 2; }, kWait)) << readFile(agentLog);

    // A rerun refused by the engine answers its text.
    const RawResponse rerun =
        send(*daemon, "WKInstanceManager", "WK_RerunInstanceWithNewDef",
             document +
                 "<id>99</id><variableList></variableList><startPointsOnly>false"
                 "</startPointsOnly>");
    EXPECT_EQ(elementText(rerun.body, "return"), "2015") << rerun.raw;
    EXPECT_FALSE(elementText(rerun.body, "errormessages").empty()) << rerun.raw;
}

TEST_F(NewDefRequests, CompletingADependencyOfAnUnknownInstanceAnswers8004) {
    const std::string dependency =
        "<dependency GeneratorType=\"flow\">DONE(root:other)</dependency>";
    const RawResponse unknown = send(*daemon, "WKInstanceManager", "WK_CompleteDependency",
                                     "<id>99</id><workItemName>step</workItemName>" + dependency);
    EXPECT_EQ(unknown.status, 200) << unknown.raw;
    EXPECT_EQ(elementText(unknown.body, "return"), "8004") << unknown.raw << daemon->log();
    EXPECT_NE(unknown.body.find("No flow instance 99 was found."), std::string::npos)
        << unknown.raw;
    // An event generator that does not exist, or no dependency: 407, no body.
    for (const std::string& inner :
         {std::string("<id>1</id><workItemName>step</workItemName>"
                      "<dependency GeneratorType=\"none\">x</dependency>"),
          std::string("<id>1</id><workItemName>step</workItemName>")}) {
        const RawResponse r = send(*daemon, "WKInstanceManager", "WK_CompleteDependency", inner);
        EXPECT_EQ(r.status, 407) << inner << r.raw;
        EXPECT_TRUE(r.body.empty()) << inner << r.raw;
    }
}

}  // namespace
