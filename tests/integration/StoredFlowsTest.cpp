// The real daemon's flow cache across restarts: stored definitions found in
// the work directory are recovered at start-up, leftovers are moved aside, and
// a restart on the same work directory finds the same definitions again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = WK_SOURCE_DIR "/tests/fixtures/storage/";

bool ready(DaemonRunner& daemon) {
    return daemon.start() && daemon.waitForLog("The daemon is accepting client requests.");
}

bool stoppedCleanly(DaemonRunner& daemon) {
    int status = daemon.stop();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The lines of the flow cache's recovery that say what it holds.
void expectRecovered(const DaemonRunner& daemon, const std::vector<std::string>& tags) {
    const std::string log = daemon.log();
    for (const std::string& tag : tags) {
        EXPECT_NE(log.find("WKFlowPtrCacheManager::recover(): adding flow " + tag + "\n"),
                  std::string::npos)
            << tag << "\n"
            << log;
    }
    EXPECT_NE(log.find("Flow alice:payroll has effective version: 1.1\n"), std::string::npos);
    EXPECT_NE(log.find("Flow alice:report has only one version: 1.0\n"), std::string::npos);
    EXPECT_NE(log.find("Finished Flow Cache Recovery (Step 2 of 10)."), std::string::npos);
}

TEST(StoredFlows, ARestartedDaemonHoldsTheSameDefinitions) {
    DaemonRunner::Options options;
    options.conf["QN_LOG_MASK"] = "LOG_DEBUG1";
    DaemonRunner daemon(options);
    const std::string flowDir = daemon.workDir() + "/storage/flow_storage/";
    fs::create_directories(flowDir);
    for (const auto& fixture : fs::directory_iterator(kFixtures)) {
        fs::copy_file(fixture.path(), flowDir + fixture.path().filename().string());
    }
    // A write the last run did not finish.
    fs::copy_file(kFixtures + "alice:payroll%%%%%0.dat",
                  flowDir + "alice:payroll%%%%%1.dat.update");

    ASSERT_TRUE(ready(daemon)) << daemon.log();
    // Tagged definitions keep their tags; the one stored under its bare name
    // takes the next tag.
    expectRecovered(daemon, {"alice:payroll%%%%%0", "alice:payroll%%%%%1", "alice:report"});
    // The scheduler's recovery starts the version history of each name that
    // had none.
    const std::vector<std::string> stored = {"alice:payroll%%%%%0.dat", "alice:payroll%%%%%1.dat",
                                             "alice:payroll.ver", "alice:report%%%%%2.dat",
                                             "alice:report.ver"};
    EXPECT_EQ(entryNames(flowDir), stored);
    EXPECT_EQ(entryNames(daemon.workDir() + "/storage/error/"),
              std::vector<std::string>{"alice:payroll%%%%%1.dat.update"});
    ASSERT_TRUE(stoppedCleanly(daemon)) << daemon.log();
    // Shutting down removes nothing.
    EXPECT_EQ(entryNames(flowDir), stored);

    ASSERT_TRUE(ready(daemon)) << daemon.log();
    expectRecovered(daemon, {"alice:payroll%%%%%0", "alice:payroll%%%%%1", "alice:report%%%%%2"});
    EXPECT_EQ(entryNames(flowDir), stored);
    ASSERT_TRUE(stoppedCleanly(daemon)) << daemon.log();
}

}  // namespace
