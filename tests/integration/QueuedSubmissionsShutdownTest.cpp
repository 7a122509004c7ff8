// A stop signal while hundreds of jobs wait in the batch agent's queue behind
// a batch system that takes each submission slowly: the daemon stops within
// seconds, neither submitting the queue first nor waiting for the submissions
// under way, and the restarted daemon submits the jobs left queued and takes
// over those left running: each job runs once, and every item ends Done.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";
// Jobs enough that 400 wait in the queue while the first are submitted.
const int kJobsPerFlow = 105;
const int kInstances = 4;

// Root's flow "root:queued": independent jobs, each of which appends its
// scoped name (the stand-in gives it in VYQ_JOBNAME) to the markers file.
std::string flowDocument(const std::string& markers) {
    std::vector<daemonflows::FlowJob> jobs;
    for (int i = 1; i <= kJobsPerFlow; ++i) {
        jobs.push_back({"j" + std::to_string(i),
                        "vyr",
                        {{"JobCmdLine", "echo &quot;$VYQ_JOBNAME&quot; &gt;&gt; " + markers}},
                        ""});
    }
    return daemonflows::rootFlowDocument("queued", jobs);
}

// The scoped job names of the batch event log's JOB_NEW records.
std::multiset<std::string> submittedNames(const DaemonRunner& daemon) {
    std::multiset<std::string> names;
    static const std::regex named("\"(\\d+:root:queued:j\\d+)\"");
    for (const std::string& line :
         readLines(daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events")) {
        std::smatch m;
        if (line.rfind("\"JOB_NEW\"", 0) == 0 && std::regex_search(line, m, named)) {
            names.insert(m[1]);
        }
    }
    return names;
}

}  // namespace

TEST(QueuedSubmissionsShutdown, AStopLeavesTheQueuedJobsToTheRestartWhichRunsEachOnce) {
    TempDir files;
    const std::string markers = files.file("markers");
    DaemonRunner daemon(
        daemonflows::rootDemoOptions({{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()},
                                      // Submissions side by side, as an operator would run it.
                                      {"QN_EXECUTION_AGENT_THREADS", "5"}}));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    // A batch system that takes its time over each submission: longer than
    // the stop may take.
    const std::string faults = daemon.etcDir() + "/sim.faults";
    writeFile(faults, "vqsub sleep 12\n");

    const long first = daemonflows::publishAndTrigger(daemon, "queued", flowDocument(markers));
    ASSERT_GT(first, 0) << daemon.log();
    std::vector<long> ids = {first};
    for (int i = 1; i < kInstances; ++i) {
        const std::string answer = daemonflows::callAsRoot(
            daemon, "WKScheduler", "WK_TriggerFlow",
            "<flowName>root:queued</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        ids.push_back(std::stol(elementText(answer, "instanceId")));
    }
    // The agent says so at every hundred submissions waiting.
    ASSERT_TRUE(daemon.waitForLog("400 job submissions are waiting", 120)) << daemon.log();

    // The daemon ends within 10 s of the signal: it neither submits the queue
    // nor waits for the submissions under way.
    const auto signalled = std::chrono::steady_clock::now();
    kill(daemon.pid(), SIGTERM);
    const int status = daemon.waitForExit(120);
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << daemon.log();
    const double seconds = std::chrono::duration<double>(took).count();
    EXPECT_LT(seconds, 10.0) << daemon.log();
    printf("figures: ended %.2f s after SIGTERM with 400 submissions queued\n", seconds);

    // The restart submits what was left queued, at the batch system's full
    // speed, and takes over the submissions the stopped daemon left running.
    std::filesystem::remove(faults);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    for (long id : ids) {
        const std::string info = daemonflows::waitForInstanceState(daemon, id, "2");
        ASSERT_EQ(elementText(info, "state"), "2") << info << daemon.log();
        for (int i = 1; i <= kJobsPerFlow; ++i) {
            const std::string name = std::to_string(id) + ":root:queued:j" + std::to_string(i);
            EXPECT_EQ(daemonflows::jobField(info, name, "state"), "7") << name;
        }
    }
    // Each job was taken by the batch system once and ran once.
    std::map<std::string, int> marked;
    for (const std::string& line : readLines(markers)) {
        ++marked[line];
    }
    const std::multiset<std::string> taken = submittedNames(daemon);
    for (long id : ids) {
        for (int i = 1; i <= kJobsPerFlow; ++i) {
            const std::string name = std::to_string(id) + ":root:queued:j" + std::to_string(i);
            EXPECT_EQ(marked[name], 1) << name;
            EXPECT_EQ(taken.count(name), 1u) << name;
        }
    }
    EXPECT_EQ(marked.size(), static_cast<size_t>(kInstances * kJobsPerFlow));
    const int stopped = daemon.stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
}
