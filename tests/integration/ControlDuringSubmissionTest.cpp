// A kill or suspend of an instance answered while its job is being handed to
// the batch system, before the batch system knows the job: the control
// reaches the job once it is there, so the job never runs to its end inside
// a Killed or Suspended instance. The batch system's submit command is slowed
// down by a second so that each control lands inside the submission.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using namespace daemonflows;

// A folder of the batch commands whose submit command waits a second before
// it submits.
std::string slowSubmitCommands(const TempDir& files) {
    const std::string bin = files.file("bin");
    fs::create_directories(bin);
    for (const auto& entry : fs::directory_iterator(DaemonRunner::simDir())) {
        if (entry.path().filename() != "vqsub") {
            fs::create_symlink(entry.path(), bin + "/" + entry.path().filename().string());
        }
    }
    const std::string vqsub = files.write(
        "bin/vqsub", "#!/bin/sh\nsleep 1\nexec '" + DaemonRunner::simDir() + "/vqsub' \"$@\"\n");
    chmod(vqsub.c_str(), 0755);
    return bin;
}

std::string flowOf(const std::string& name, int seconds, const std::string& ended) {
    return rootFlowDocument(name, {{"work",
                                    "vyr",
                                    {{"JobCmdLine", "sleep " + std::to_string(seconds) +
                                                        "; echo $VYQ_JOBNAME &gt;&gt; " + ended}},
                                    ""}});
}

// The submission marks the daemon keeps of the instance's jobs.
std::vector<std::string> marksOf(const DaemonRunner& daemon, long id) {
    std::vector<std::string> found;
    const std::string folder = daemon.workDir() + "/system/submitting";
    if (!fs::is_directory(folder)) {
        return found;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (readFile(entry.path().string()).find(std::to_string(id) + ":root:") !=
            std::string::npos) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

bool holds(const std::vector<std::string>& lines, long id) {
    const std::string prefix = std::to_string(id) + ":";
    return std::any_of(lines.begin(), lines.end(),
                       [&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

}  // namespace

TEST(ControlDuringSubmission, AKillOrSuspendAnsweredDuringTheSubmissionReachesTheJob) {
    TempDir files;
    const std::string ended = files.file("ended");
    DaemonRunner daemon(rootDemoOptions(
        {{"VYR_BINDIR", slowSubmitCommands(files)}, {"QN_EXECUTION_AGENT_THREADS", "5"}}));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog("The daemon is accepting client requests."))
        << daemon.log();
    ASSERT_GT(publishAndTrigger(daemon, "controlled", flowOf("controlled", 2, ended)), 0);
    ASSERT_TRUE(eventually([&] { return readLines(ended).size() == 1; })) << daemon.log();
    // The sentinel runs its job to the end, longer than the others would.
    const std::string sentinelFlow = flowOf("sentinel", 4, ended);

    std::vector<long> killed;
    std::vector<long> suspended;
    for (int n = 0; n < 4; ++n) {
        const std::string answer =
            callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>root:controlled</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        const long id = std::stol(elementText(answer, "instanceId"));
        const char* request = n % 2 == 0 ? "WK_KillInstance" : "WK_SuspendInstance";
        const std::string controlled =
            callAsRoot(daemon, "WKInstanceManager", request, "<id>" + std::to_string(id) + "</id>");
        ASSERT_EQ(elementText(controlled, "return"), "0") << request << controlled;
        (n % 2 == 0 ? killed : suspended).push_back(id);
    }
    const long sentinel = publishAndTrigger(daemon, "sentinel", sentinelFlow);
    ASSERT_GT(sentinel, 0);
    ASSERT_TRUE(eventually([&] { return holds(readLines(ended), sentinel); })) << daemon.log();
    for (long id : killed) {
        ASSERT_TRUE(eventually([&] { return instanceFinished(daemon, id); }))
            << instanceInfo(daemon, id) << daemon.log();
        EXPECT_EQ(elementText(instanceInfo(daemon, id), "state"), "4") << instanceInfo(daemon, id);
    }
    for (long id : suspended) {
        // Suspended, or suspended before it was running.
        const std::string state = elementText(instanceInfo(daemon, id), "state");
        EXPECT_TRUE(state == "5" || state == "6") << instanceInfo(daemon, id);
    }
    const std::vector<std::string> lines = readLines(ended);
    for (long id : killed) {
        EXPECT_FALSE(holds(lines, id)) << "the job of killed instance " << id << " ran to its end";
        EXPECT_TRUE(eventually([&] { return marksOf(daemon, id).empty(); }))
            << "submission mark of killed instance " << id << " left";
    }
    for (long id : suspended) {
        EXPECT_FALSE(holds(lines, id))
            << "the job of suspended instance " << id << " ran to its end";
    }

    // Resumed, the suspended ones run their jobs to the end.
    for (long id : suspended) {
        const std::string resumed = callAsRoot(daemon, "WKInstanceManager", "WK_ResumeInstance",
                                               "<id>" + std::to_string(id) + "</id>");
        EXPECT_EQ(elementText(resumed, "return"), "0") << resumed;
    }
    for (long id : suspended) {
        EXPECT_TRUE(eventually([&] { return instanceFinished(daemon, id); }))
            << instanceInfo(daemon, id) << daemon.log();
        EXPECT_EQ(elementText(instanceInfo(daemon, id), "state"), "2") << instanceInfo(daemon, id);
        EXPECT_TRUE(holds(readLines(ended), id)) << readFile(ended);
        EXPECT_TRUE(eventually([&] { return marksOf(daemon, id).empty(); }))
            << "submission mark of resumed instance " << id << " left";
    }
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}
