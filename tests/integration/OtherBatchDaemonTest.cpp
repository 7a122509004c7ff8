// The real daemon hands jobs to another batch system: a folder under
// QN_ENVDIR "/other_batch" whose templates drive the stand-in VYR batch
// system, the stand-in monitor "eem.otherbatch" that runs them and reports
// the jobs' states on the sensing port, and the flows whose jobs end there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

// A flow of root's with one job "step" of the other batch system "vyrsim".
std::string flowDocument(const std::string& name, const std::string& command) {
    return rootFlowDocument(
        name, {{"step", "otherbatch", {{"BatchName", "vyrsim"}, {"JobCmdLine", command}}, ""}});
}

class OtherBatchDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(access((DaemonRunner::simDir() + "/eem.otherbatch").c_str(), X_OK), 0)
            << "the stand-in monitor eem.otherbatch is not built";
        DaemonRunner::Options options = rootDemoOptions();
        options.prepare = [](const std::string& runDir) {
            namespace fs = std::filesystem;
            const fs::path dir = fs::path(runDir) / "etc/other_batch/vyrsim";
            fs::create_directories(dir);
            fs::copy(std::string(WK_SOURCE_DIR) + "/tests/fixtures/otherbatch/vyrsim", dir);
        };
        m_daemon = std::make_unique<DaemonRunner>(options);
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    }
    void TearDown() override {
        if (m_daemon != nullptr) {
            int status = m_daemon->stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_daemon->log();
        }
    }

    long run(const std::string& flow, const std::string& command) {
        return publishAndTrigger(*m_daemon, flow, flowDocument(flow, command));
    }
    std::string waitForState(long id, const std::string& state) const {
        return waitForInstanceState(*m_daemon, id, state);
    }

    std::unique_ptr<DaemonRunner> m_daemon;
};

}  // namespace

TEST_F(OtherBatchDaemon, TheSystemsFolderIsListedWithItsSubmitOptions) {
    const std::string body =
        callAsRoot(*m_daemon, "WKOtherBatchCfgService", "WK_GetAllOtherBatchCfg", "");
    EXPECT_EQ(elementText(body, "return"), "0") << body;
    // The document escapes the quotes; a client reads "-q" QUEUE 1;.
    for (const char* attribute :
         {"Name=\"vyrsim\"", "Host=\"localhost\"", "User=\"root\"", "TmpDir=\"/tmp\"",
          "QueryInterval=\"1\"", "TimeOut=\"300\"", "SubOpt=\"&quot;-q&quot; QUEUE 1;\""}) {
        EXPECT_NE(body.find(attribute), std::string::npos) << attribute << "\n" << body;
    }
    EXPECT_EQ(body.find("<item", body.find("<item") + 1), std::string::npos) << body;
}

TEST_F(OtherBatchDaemon, AFlowsJobRunsOnTheOtherSystemAndEndsFromItsReportedStates) {
    const std::string output = m_daemon->dir().file("output/other.txt");
    struct Case {
        std::string flow;
        std::string command;
        std::string instanceState, jobState, statusCode;
    };
    const Case cases[] = {
        {"hello", "echo from the other system > " + output, "2", "7", "0"},
        {"three", "exit 3", "3", "9", "3"},
    };
    for (const Case& c : cases) {
        const long id = run(c.flow, c.command);
        ASSERT_GT(id, 0) << m_daemon->log();
        const std::string job = std::to_string(id) + ":root:" + c.flow + ":step";
        const std::string answer = waitForState(id, c.instanceState);
        EXPECT_EQ(elementText(answer, "state"), c.instanceState) << answer << m_daemon->log();
        EXPECT_EQ(jobField(answer, job, "state"), c.jobState) << answer;
        EXPECT_EQ(jobField(answer, job, "statusCode"), c.statusCode) << answer;
    }
    // The job ran in the stand-in batch system, as root.
    EXPECT_EQ(readFile(output), "from the other system\n");
}

// The batch name belongs in BatchName: the type "otherbatch.NAME" is refused
// at submission with a text that names the form that works, and nothing is
// stored.
TEST_F(OtherBatchDaemon, TheBatchNameInTheExecutionTypeIsRefusedNamingTheRightForm) {
    const std::string document =
        rootFlowDocument("dotted", {{"step", "otherbatch.vyrsim", {{"JobCmdLine", "true"}}, ""}});
    const std::string answer =
        callAsRoot(*m_daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
    EXPECT_EQ(elementText(answer, "return"), "4") << answer;
    EXPECT_NE(answer.find("<ErrorCode>10016</ErrorCode>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("The job definition root:dotted:step has the execution type "
                          "otherbatch.vyrsim; a job of another batch system has the execution "
                          "type \"otherbatch\" and names the system in BatchName: "
                          "ExecutionType=\"otherbatch\" with &lt;BatchName "
                          "Value=\"vyrsim\"/&gt;."),
              std::string::npos)
        << answer;
    const std::string stored =
        callAsRoot(*m_daemon, "WKScheduler", "WK_QueryFlow", "<flowName>root:dotted</flowName>");
    EXPECT_EQ(elementText(stored, "return"), "1") << stored;
}
