// The job service against the real daemon, whose batch jobs go to the
// recording agent: a job of a completed instance run by hand until the
// instance completes again, a second manual run refused meanwhile, and the
// answers for unknown instances and items, refused callers and missing
// parameters.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";
const char* const kStep = "1:root:manual:step";

std::string flowDocument() {
    const std::string full = "root:manual";
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"vyr\" Name=\"" + full +
           ":step\"><UserName Value=\"root\"/><Command Value=\"/bin/true\"/></JobDef>" +
           "<TaskweaveDef Name=\"" + full + "\"><ActivityDef Name=\"step\" " +
           "ImplementType=\"Job\" ImplementRefer=\"" + full + ":step\"/></TaskweaveDef>" +
           "</TaskweaveReq>";
}

RawResponse send(const DaemonRunner& daemon, const std::string& service, const std::string& request,
                 const std::string& inner, const std::string& user = "root") {
    return sendRequest(daemon.port(), service, "<" + request + ">" + inner + "</" + request + ">",
                       {}, user);
}

std::string job(const DaemonRunner& daemon, const std::string& request, const std::string& inner,
                const std::string& user = "root") {
    return elementText(send(daemon, "WKJobService", request, inner, user).body, "return");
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

std::string storageFile(const DaemonRunner& daemon, const char* folder) {
    return daemon.workDir() + "/storage/flow_instance_storage/" + folder + "/1.dat";
}

// Waits until the instance completed the given number of times.
bool completed(const DaemonRunner& daemon, size_t times) {
    return eventually(
        [&] {
            const std::string log = daemon.log();
            // A manually run instance is found complete already when it comes again.
            return count(log, "id <1> completed") + count(log, "id <1> ALREADY completed") >=
                       times &&
                   exists(storageFile(daemon, "finished")) &&
                   !exists(storageFile(daemon, "active"));
        },
        60);
}

class JobService : public ::testing::Test {
  protected:
    void SetUp() override {
        DaemonRunner::Options o;
        o.conf = {{"QN_ADMINS", "root"}, {"QN_DEMO", "Y"}, {"QN_LOG_MASK", "LOG_DEBUG3"}};
        for (const auto& line : extraConf()) {
            o.conf[line.first] = line.second;
        }
        o.binary = DaemonRunner::testBinary();
        daemon = std::make_unique<DaemonRunner>(o);
        agentLog = daemon->dir().file("agent.log");
        daemon->setEnv("WK_TEST_AGENT_LOG", agentLog);
        daemon->setEnv("WK_TEST_AGENT_AUTORUN", "1");
        ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();
        const std::string submitted =
            send(*daemon, "WKScheduler", "WK_SubmitFlow",
                 "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument() + "]]></xmlFlowDef>")
                .body;
        ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
        const std::string triggered = send(*daemon, "WKScheduler", "WK_TriggerFlow",
                                           "<flowName>root:manual</flowName><variableList></"
                                           "variableList><startPointsOnly>false</startPointsOnly>")
                                          .body;
        ASSERT_EQ(elementText(triggered, "instanceId"), "1") << triggered;
        ASSERT_TRUE(completed(*daemon, 1)) << daemon->log();
        // The flow manager lets the instance go after its file has moved.
        ASSERT_TRUE(daemon->waitForLog("Remove name root:manual")) << daemon->log();
    }

    size_t submissions() const { return count(readFile(agentLog), std::string("submit ") + kStep); }

    virtual std::map<std::string, std::string> extraConf() const { return {}; }

    std::unique_ptr<DaemonRunner> daemon;
    std::string agentLog;
};

TEST_F(JobService, AJobOfACompletedInstanceRunsByHandAndTheInstanceCompletesAgain) {
    ASSERT_EQ(submissions(), 1u);
    const std::string run = std::string("<JobName>") + kStep + "</JobName>";
    // Until the flow manager has let the completed instance go, a manual
    // run is refused as "still being cleaned up".
    std::string answer;
    EXPECT_TRUE(eventually([&] {
        answer = job(*daemon, "WK_RunJobInstance", run);
        return answer != "2063";
    }));
    EXPECT_EQ(answer, "0") << daemon->log();
    EXPECT_TRUE(eventually([&] { return submissions() == 2; })) << readFile(agentLog);
    EXPECT_TRUE(completed(*daemon, 2)) << daemon->log();
    EXPECT_TRUE(exists(storageFile(*daemon, "finished")));

    // Without the batch system's events the next manual run stays running:
    // a second one is refused meanwhile, and so is marking the job complete.
    ASSERT_TRUE(WIFEXITED(daemon->stop()));
    daemon->setEnv("WK_TEST_AGENT_AUTORUN", "0");
    ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();
    EXPECT_EQ(job(*daemon, "WK_RunJobInstance", run), "0") << daemon->log();
    EXPECT_TRUE(eventually([&] { return submissions() == 3; })) << readFile(agentLog);
    EXPECT_EQ(job(*daemon, "WK_RunJobInstance", run), "109");
    const std::string rerun =
        send(*daemon, "WKInstanceManager", "WK_RerunInstance",
             "<id>1</id><variableList></variableList><startPointsOnly>false</startPointsOnly>")
            .body;
    EXPECT_EQ(elementText(rerun, "return"), "2062") << rerun;
    EXPECT_FALSE(elementText(rerun, "errormessages").empty()) << rerun;
    EXPECT_EQ(job(*daemon, "WK_SetJobComplete", "<flowid>1</flowid><jobname>step</jobname>"),
              "105");
    EXPECT_EQ(submissions(), 3u);
}

TEST_F(JobService, UnknownInstancesAndItemsRefusedCallersAndMissingParameters) {
    // request, parameters, user, "return"
    const struct {
        const char* request;
        std::string inner;
        const char* user;
        const char* code;
    } cases[] = {
        {"WK_RunJobInstance", "<JobName>99:root:manual:step</JobName>", "root", "102"},
        {"WK_KillJobInstance", "<JobName>99:root:manual:step</JobName>", "root", "108"},
        {"WK_HoldJob", "<JobName>99:root:manual:step</JobName>", "root", "108"},
        {"WK_HoldJob", std::string("<JobName>") + kStep + "</JobName>", "guest", "100"},
        {"WK_SetJobComplete", "<flowid>abc</flowid><jobname>step</jobname>", "root", "2015"},
        {"WK_GetJobVarsInfo", "<name>1:root:manual:none</name>", "root", "103"},
        {"WK_GetJobVarsInfo", "<name>99:root:manual:step</name>", "root", "102"},
    };
    for (const auto& c : cases) {
        const RawResponse r = send(*daemon, "WKJobService", c.request, c.inner, c.user);
        EXPECT_EQ(r.status, 200) << c.request << " " << c.inner;
        EXPECT_EQ(elementText(r.body, "return"), c.code) << c.request << " " << c.inner << r.raw;
        EXPECT_EQ(r.body.find("varsInfo"), std::string::npos) << r.body;
        // Every refusal says why in words.
        EXPECT_NE(r.body.find("<ErrorMessage>"), std::string::npos) << r.body;
    }
    // A required parameter missing: status 407 and no body.
    for (const char* request : {"WK_HoldJob", "WK_RunJobInstance", "WK_SetJobComplete"}) {
        const RawResponse r = send(*daemon, "WKJobService", request, "");
        EXPECT_EQ(r.status, 407) << request << r.raw;
        EXPECT_TRUE(r.body.empty()) << request << r.raw;
    }
    EXPECT_TRUE(daemon->waitForLog("WKJobService::processRequest finished."));

    // Of the stored instance that ended Done: a job it lacks, a refused
    // caller, and a job that cannot be marked complete.
    const std::string step = std::string("<JobName>") + kStep + "</JobName>";
    EXPECT_EQ(job(*daemon, "WK_RunJobInstance", "<JobName>1:root:manual:none</JobName>"), "2025");
    EXPECT_EQ(job(*daemon, "WK_RunJobInstance", step, "guest"), "100");
    EXPECT_EQ(job(*daemon, "WK_SetJobComplete", "<flowid>1</flowid><jobname>step</jobname>"),
              "2016");
    EXPECT_EQ(submissions(), 1u);
    EXPECT_TRUE(exists(storageFile(*daemon, "finished")));
    EXPECT_FALSE(exists(storageFile(*daemon, "active")));
}

// The instance manager's rerun requests on the completed instance.
std::string rerun(const DaemonRunner& daemon, const std::string& inner,
                  const std::string& request = "WK_RerunInstance") {
    return send(daemon, "WKInstanceManager", request, inner).body;
}

TEST_F(JobService, ADoneInstanceWithNothingToRerunIsRefusedAndStaysFinished) {
    std::string answer;
    // Until the flow manager has let the instance go, the rerun meets it active.
    ASSERT_TRUE(eventually([&] {
        answer = rerun(
            *daemon,
            "<id>1</id><variableList></variableList><startPointsOnly>false</startPointsOnly>");
        return elementText(answer, "return") != "2016";
    }));
    EXPECT_EQ(elementText(answer, "return"), "2060") << answer;
    EXPECT_FALSE(elementText(answer, "errormessages").empty()) << answer;
    EXPECT_LT(answer.find("<return>"), answer.find("<errormessages>")) << answer;
    EXPECT_TRUE(exists(storageFile(*daemon, "finished")));
    EXPECT_FALSE(exists(storageFile(*daemon, "active")));
    EXPECT_EQ(submissions(), 1u);

    // A job array request without its run-exited-elements flag: 407, no body.
    const RawResponse r = send(*daemon, "WKInstanceManager", "WK_SetJobArrayAsRerunStartingPoint",
                               "<id>1</id><jobname>step</jobname><inallelements>false"
                               "</inallelements><elementsListString>1</elementsListString>"
                               "<FAElementsListString></FAElementsListString>");
    EXPECT_EQ(r.status, 407) << r.raw;
    EXPECT_TRUE(r.body.empty()) << r.raw;
    // Unknown instances.
    EXPECT_EQ(
        elementText(
            rerun(
                *daemon,
                "<id>99</id><variableList></variableList><startPointsOnly>false</startPointsOnly>"),
            "return"),
        "2015");
    EXPECT_EQ(elementText(rerun(*daemon, "<id>99</id>", "WK_ClearStartingPoint"), "return"),
              "2015");
}

class RerunFromPendingJobs : public JobService {
  protected:
    std::map<std::string, std::string> extraConf() const override {
        return {{"QN_FLOW_RERUN_FROM_PENDING_JOBS", "true"}};
    }
};

TEST_F(RerunFromPendingJobs, ADoneInstanceIsRerunAndCompletesAgain) {
    std::string answer;
    ASSERT_TRUE(eventually([&] {
        answer = rerun(
            *daemon,
            "<id>1</id><variableList></variableList><startPointsOnly>false</startPointsOnly>");
        return elementText(answer, "return") != "2016";
    }));
    EXPECT_EQ(elementText(answer, "return"), "0") << answer << daemon->log();
    EXPECT_NE(answer.find("<errormessages"), std::string::npos) << answer;
    EXPECT_EQ(elementText(answer, "errormessages"), "") << answer;
    // Nothing ended in Exit or Killed and nothing is marked: no job runs
    // again, and the instance ends and completes once more.
    EXPECT_TRUE(completed(*daemon, 2)) << daemon->log();
    EXPECT_EQ(submissions(), 1u);
}

}  // namespace
