// The instance manager's rerun requests against the real daemon, whose batch
// jobs go to the recording agent: a killed instance taken back from the cache
// and its job submitted again, start points on an exited instance, and the
// rerun of a completed instance of an exclusive flow queued behind a running
// one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

// A flow of root's with one "vyr" job; the request attributes (such as
// Exclusive="Yes") go on the request element.
std::string flowDocument(const std::string& name, const std::string& attributes = "") {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\" " +
           attributes + "><JobDef ExecutionType=\"vyr\" Name=\"" + full +
           ":step\"><UserName Value=\"root\"/><Command Value=\"/bin/true\"/></JobDef>" +
           "<TaskweaveDef Name=\"" + full + "\"><ActivityDef Name=\"step\" " +
           "ImplementType=\"Job\" ImplementRefer=\"" + full + ":step\"/></TaskweaveDef>" +
           "</TaskweaveReq>";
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

class RerunRequests : public ::testing::Test {
  protected:
    // A daemon whose agent runs the jobs to their end when autoRun is set;
    // jobs whose names hold exitWhenNamed end with Exit.
    void startDaemon(bool autoRun, const std::string& exitWhenNamed = "") {
        if (daemon == nullptr) {
            DaemonRunner::Options o;
            o.conf = {{"QN_ADMINS", "root"}, {"QN_DEMO", "Y"}, {"QN_LOG_MASK", "LOG_DEBUG3"}};
            o.binary = DaemonRunner::testBinary();
            daemon = std::make_unique<DaemonRunner>(o);
            agentLog = daemon->dir().file("agent.log");
            daemon->setEnv("WK_TEST_AGENT_LOG", agentLog);
        }
        daemon->setEnv("WK_TEST_AGENT_AUTORUN", autoRun ? "1" : "0");
        daemon->setEnv("WK_TEST_AGENT_EXIT", exitWhenNamed);
        ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();
    }

    void restartDaemon(bool autoRun) {
        ASSERT_TRUE(WIFEXITED(daemon->stop()));
        startDaemon(autoRun);
    }

    RawResponse send(const std::string& service, const std::string& request,
                     const std::string& inner) const {
        return sendRequest(daemon->port(), service,
                           "<" + request + ">" + inner + "</" + request + ">", {}, "root");
    }

    void submitFlow(const std::string& name, const std::string& attributes = "") const {
        const std::string answer = send("WKScheduler", "WK_SubmitFlow",
                                        "<ready>true</ready><xmlFlowDef><![CDATA[" +
                                            flowDocument(name, attributes) + "]]></xmlFlowDef>")
                                       .body;
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    }

    std::string trigger(const std::string& name) const {
        return elementText(send("WKScheduler", "WK_TriggerFlow",
                                "<flowName>root:" + name +
                                    "</flowName><variableList></variableList>"
                                    "<startPointsOnly>false</startPointsOnly>")
                               .body,
                           "instanceId");
    }

    std::string instanceRequest(const std::string& request, const std::string& inner) const {
        return send("WKInstanceManager", request, inner).body;
    }

    // The rerun's answer; until the flow manager has let the ended instance
    // go, a rerun meets it still active and is answered 2016.
    std::string rerun(long id, bool startPointsOnly) const {
        const std::string inner = "<id>" + std::to_string(id) +
                                  "</id><variableList></variableList><startPointsOnly>" +
                                  (startPointsOnly ? "true" : "false") + "</startPointsOnly>";
        std::string answer;
        (void)eventually([&] {
            answer = instanceRequest("WK_RerunInstance", inner);
            return elementText(answer, "return") != "2016";
        });
        return answer;
    }

    std::string storageFile(const char* folder, long id) const {
        return daemon->workDir() + "/storage/flow_instance_storage/" + folder + "/" +
               std::to_string(id) + ".dat";
    }

    // The instance ended: its file moved to the finished ones and the flow
    // manager let it go.
    bool ended(long id) const {
        return eventually([&] {
            return exists(storageFile("finished", id)) && !exists(storageFile("active", id));
        });
    }

    size_t submissions(const std::string& job) const {
        return count(readFile(agentLog), "submit " + job + "\n");
    }

    bool submittedTimes(const std::string& job, size_t times) const {
        return eventually([&] { return submissions(job) >= times; });
    }

    std::unique_ptr<DaemonRunner> daemon;
    std::string agentLog;
};

TEST_F(RerunRequests, AKilledCachedInstanceLeavesTheCacheAndItsJobIsSubmittedAgain) {
    startDaemon(false);
    submitFlow("killed");
    ASSERT_EQ(trigger("killed"), "1") << daemon->log();
    const std::string step = "1:root:killed:step";
    ASSERT_TRUE(submittedTimes(step, 1)) << readFile(agentLog);
    const std::string kill = instanceRequest("WK_KillInstance", "<id>1</id>");
    ASSERT_EQ(elementText(kill, "return"), "0") << kill;
    ASSERT_TRUE(ended(1)) << daemon->log();

    const std::string answer = rerun(1, false);
    EXPECT_EQ(elementText(answer, "return"), "0") << answer << daemon->log();
    EXPECT_NE(answer.find("<errormessages"), std::string::npos) << answer;
    EXPECT_EQ(elementText(answer, "errormessages"), "") << answer;
    EXPECT_LT(answer.find("<return>"), answer.find("<errormessages")) << answer;
    EXPECT_TRUE(submittedTimes(step, 2)) << readFile(agentLog) << daemon->log();
    EXPECT_TRUE(exists(storageFile("active", 1)));
    EXPECT_FALSE(exists(storageFile("finished", 1)));
}

TEST_F(RerunRequests, AnExitedInstanceRerunsFromItsStartPointsOnly) {
    startDaemon(true, "root:failing");
    submitFlow("failing");
    ASSERT_EQ(trigger("failing"), "1") << daemon->log();
    const std::string step = "1:root:failing:step";
    ASSERT_TRUE(submittedTimes(step, 1)) << readFile(agentLog);
    ASSERT_TRUE(ended(1)) << daemon->log();

    const std::string mark =
        "<id>1</id><jobname>step</jobname><inallelements>false"
        "</inallelements><FAElementsListString></FAElementsListString>";
    std::string marked;
    // Until the flow manager has let it go, the instance is found active.
    EXPECT_TRUE(eventually([&] {
        marked = instanceRequest("WK_SetJobAsRerunStartingPoint", mark);
        return elementText(marked, "return") == "0";
    })) << marked
        << daemon->log();
    const std::string answer = rerun(1, true);
    EXPECT_EQ(elementText(answer, "return"), "0") << answer << daemon->log();
    EXPECT_EQ(elementText(answer, "errormessages"), "") << answer;
    EXPECT_TRUE(submittedTimes(step, 2)) << readFile(agentLog) << daemon->log();
    const std::string cleared = instanceRequest("WK_ClearStartingPoint", "<id>1</id>");
    EXPECT_EQ(elementText(cleared, "return"), "0") << cleared;
}

TEST_F(RerunRequests, AnExclusiveFlowsRerunInstanceWaitsForTheRunningOne) {
    // The first instance ends in Exit, so that its rerun has a job to run again.
    startDaemon(true, "1:root:excl");
    submitFlow("excl", "Exclusive=\"Yes\"");
    ASSERT_EQ(trigger("excl"), "1") << daemon->log();
    ASSERT_TRUE(ended(1)) << daemon->log();
    // From here on the jobs stay running until killed.
    restartDaemon(false);
    ASSERT_EQ(trigger("excl"), "2") << daemon->log();
    ASSERT_TRUE(submittedTimes("2:root:excl:step", 1)) << readFile(agentLog);

    const std::string answer = rerun(1, false);
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon->log();
    EXPECT_TRUE(daemon->waitForLog("Active instances of exclusive flow, adding to queue"))
        << daemon->log();
    // Queued, the instance is Waiting: no start point can be set on it.
    const std::string mark =
        instanceRequest("WK_SetJobAsRerunStartingPoint",
                        "<id>1</id><jobname>step</jobname><inallelements>false</inallelements>");
    EXPECT_EQ(elementText(mark, "return"), "2016") << mark;
    EXPECT_EQ(submissions("1:root:excl:step"), 1u) << readFile(agentLog);
    EXPECT_TRUE(exists(storageFile("active", 1)));

    // The running instance ends: the queued one starts.
    const std::string kill = instanceRequest("WK_KillInstance", "<id>2</id>");
    ASSERT_EQ(elementText(kill, "return"), "0") << kill;
    EXPECT_TRUE(ended(2)) << daemon->log();
    EXPECT_TRUE(submittedTimes("1:root:excl:step", 2)) << readFile(agentLog) << daemon->log();
}

// A flow array of three elements, each with a job "x" waiting for the
// element's job "first", which the agent leaves running.
std::string flowArrayDocument() {
    const std::string jobs[] = {"first", "x"};
    std::string document =
        "<TaskweaveReq MainEntry=\"root:fa\" Operation=\"Schedule\" "
        "Owner=\"root\">";
    for (const std::string& job : jobs) {
        document += "<JobDef ExecutionType=\"vyr\" Name=\"root:fa:arr:" + job +
                    "\"><UserName Value=\"root\"/><Command Value=\"/bin/true\"/></JobDef>";
    }
    return document +
           "<TaskweaveDef Name=\"root:fa\"><ActivityDef Name=\"arr\" ImplementType=\"SubFlow\" "
           "ImplementRefer=\"root:fa:arr\" FirstElement=\"1\" LastElement=\"3\"/></TaskweaveDef>"
           "<TaskweaveDef Name=\"root:fa:arr\"><ActivityDef Name=\"first\" ImplementType=\"Job\" "
           "ImplementRefer=\"root:fa:arr:first\"/><ActivityDef Name=\"x\" ImplementType=\"Job\" "
           "ImplementRefer=\"root:fa:arr:x\"><Events CombinationType=\"And\"><Event "
           "GeneratorType=\"vyr\">Done(root:fa:arr:first)</Event></Events></ActivityDef>"
           "</TaskweaveDef></TaskweaveReq>";
}

TEST_F(RerunRequests, HoldingAJobBelowAFlowArrayNamesTheElementsThatRefused) {
    startDaemon(false);
    const std::string submitted =
        send("WKScheduler", "WK_SubmitFlow",
             "<ready>true</ready><xmlFlowDef><![CDATA[" + flowArrayDocument() + "]]></xmlFlowDef>")
            .body;
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    ASSERT_EQ(trigger("fa"), "1") << daemon->log();
    ASSERT_TRUE(eventually([&] { return count(readFile(agentLog), ":first") >= 3; }))
        << readFile(agentLog) << daemon->log();
    auto hold = [&](const std::string& job) {
        return send("WKJobService", "WK_HoldJob", "<JobName>" + job + "</JobName>").body;
    };
    // Elements 1 and 3 hold their job by index: asked again, they refuse.
    for (const char* element : {"1:root:fa:arr(1):x", "1:root:fa:arr(3):x"}) {
        const std::string answer = hold(element);
        ASSERT_EQ(elementText(answer, "return"), "0") << element << answer << daemon->log();
    }
    const std::string answer = hold("1:root:fa:arr:x");
    EXPECT_EQ(elementText(answer, "return"), "2101") << answer << daemon->log();
    const std::string refused = elementText(answer, "errormessages");
    EXPECT_NE(refused.find("1, 3"), std::string::npos) << answer;
    EXPECT_EQ(refused.find('2'), std::string::npos) << answer;
    EXPECT_EQ(count(readFile(agentLog), ":x"), 0u) << readFile(agentLog);
}

}  // namespace
