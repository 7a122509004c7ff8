// The daemon under test hands batch jobs to the recording agent, in place of
// its own batch agent, when a test asks for it through its environment, and
// takes the agent apart at shutdown.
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
        // The daemon's own batch agent stands under "vyr" first; the
        // recording agent takes its place.
        const std::string registered = "registerExecutionAgent: Registering <vyr>";
        const std::string log = daemon.log();
        const size_t first = log.find(registered);
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(log.find(registered, first + 1) != std::string::npos, wanted);
        int status = daemon.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
        EXPECT_NE(daemon.log().find("remove execution agent: vyr"), std::string::npos);
    }
}

}  // namespace
