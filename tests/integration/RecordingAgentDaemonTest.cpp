// The daemon under test hands batch jobs to the recording agent when a test
// asks for it through its environment, and takes the agent apart at shutdown.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "support/DaemonRunner.h"
#include "support/TempDir.h"

namespace {

TEST(RecordingAgentDaemon, TheEnvironmentInstallsTheAgentForBatchJobs) {
    TempDir files;
    for (bool wanted : {false, true}) {
        DaemonRunner::Options options;
        options.binary = DaemonRunner::testBinary();
        options.conf["QN_LOG_MASK"] = "LOG_DEBUG3";
        if (wanted) {
            options.env["WK_TEST_AGENT_LOG"] = files.file("agent.log");
            options.env["WK_TEST_AGENT_AUTORUN"] = "1";
        }
        DaemonRunner daemon(options);
        ASSERT_TRUE(daemon.start() && daemon.waitForLog("The daemon is accepting client requests."))
            << daemon.log();
        EXPECT_EQ(
            daemon.log().find("registerExecutionAgent: Registering <vyr>") != std::string::npos,
            wanted);
        int status = daemon.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
        EXPECT_EQ(daemon.log().find("remove execution agent: vyr") != std::string::npos, wanted);
    }
}

}  // namespace
