// Controls of an instance answered while its job is being handed to the
// batch system, before the batch system knows the job. A kill or suspend
// reaches the job once it is there, so the job never runs to its end inside
// a Killed or Suspended instance; and the controls answered around one
// submission act in the order they were answered, so a resume after a
// suspend leaves no batch job stopped under an instance that runs. The
// batch system's submit command is slowed down, or its submit and stop
// commands wait at gates the test opens, so that each control lands where
// it is meant to; the last test has many clients at once instead.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/SubmissionMarks.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

// A folder of the batch commands whose submit command waits a second before
// it submits.
std::string slowSubmitCommands(const TempDir& files) {
    return commandsWith(files, {{"vqsub", "sleep 1"}});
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
    for (const auto& entry : submissionmarks::entriesIn(daemon.workDir())) {
        if (entry.text.find(std::to_string(id) + ":root:") != std::string::npos) {
            found.push_back(entry.name);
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

namespace {

enum Control { kSuspend, kResume, kKill };

const char* requestOf(Control control) {
    switch (control) {
        case kSuspend:
            return "WK_SuspendInstance";
        case kResume:
            return "WK_ResumeInstance";
        case kKill:
            return "WK_KillInstance";
    }
    return "";
}

// The stand-in batch system's states of a job stopped while pending or
// while running, and of one that has ended.
constexpr int kBatchPendingStopped = 0x2;
constexpr int kBatchRunningStopped = 0x10;
constexpr int kBatchExited = 0x20;
constexpr int kBatchDone = 0x40;

bool stopped(int state) {
    return state == kBatchPendingStopped || state == kBatchRunningStopped;
}

// The stand-in batch system's jobs as its job table keeps them: name and
// state, in no particular order.
std::vector<std::pair<std::string, int>> batchJobs(const DaemonRunner& daemon) {
    std::vector<std::pair<std::string, int>> found;
    const std::string jobs = daemon.workDir() + "/vyq/wkcluster/sim/jobs";
    for (const std::string& key : entryNames(jobs)) {
        std::pair<std::string, int> job{"", -1};
        for (const std::string& line : readLines(jobs + "/" + key)) {
            if (line.rfind("name=", 0) == 0) {
                job.first = line.substr(5);
            } else if (line.rfind("state=", 0) == 0) {
                job.second = std::atoi(line.c_str() + 6);
            }
        }
        found.push_back(job);
    }
    return found;
}

// The states of the batch jobs that bear the name.
std::vector<int> batchStates(const DaemonRunner& daemon, const std::string& name) {
    std::vector<int> states;
    for (const auto& job : batchJobs(daemon)) {
        if (job.first == name) {
            states.push_back(job.second);
        }
    }
    return states;
}

// The names of the batch jobs that are stopped.
std::vector<std::string> stoppedBatchJobs(const DaemonRunner& daemon) {
    std::vector<std::string> found;
    for (const auto& job : batchJobs(daemon)) {
        if (stopped(job.second)) {
            found.push_back(job.first);
        }
    }
    return found;
}

std::string answerTo(const DaemonRunner& daemon, Control control, long id) {
    return elementText(callAsRoot(daemon, "WKInstanceManager", requestOf(control),
                                  "<id>" + std::to_string(id) + "</id>"),
                       "return");
}

// The instance's job ran to its end in the batch system, inside an instance
// that ended Done, and was never left stopped; or, killed, the instance
// ended Killed and the batch system has no job of it that is still there.
void expectEnded(const DaemonRunner& daemon, long id, bool killed) {
    const std::string job = std::to_string(id) + ":root:ordered:work";
    const std::string info = instanceInfo(daemon, id);
    EXPECT_EQ(elementText(info, "state"), killed ? "4" : "2") << info;
    const std::vector<int> states = batchStates(daemon, job);
    if (killed) {
        for (int state : states) {
            EXPECT_TRUE(state == kBatchExited || state == kBatchDone)
                << job << " left in the batch system in state " << state;
        }
    } else {
        EXPECT_EQ(states, std::vector<int>{kBatchDone}) << job;
    }
}

std::string orderedFlow(const std::string& command = "sleep 1") {
    return rootFlowDocument("ordered", {{"work", "vyr", {{"JobCmdLine", command}}, ""}});
}

// When the second control is answered: while the job's submit command
// runs; while the suspend kept for the submission's end is carried out (the
// stop command runs); or once it has stopped the batch job.
enum class When { kDuringSubmission, kWhileTheStopRuns, kAfterTheStop };

struct Interleaving {
    const char* name;
    Control second;
    When when;
};

void PrintTo(const Interleaving& row, std::ostream* out) {
    *out << row.name;
}

// A daemon whose batch system's submit and stop commands wait at gates the
// test opens, so that each control lands where the test puts it. Each
// command notes every start, then waits while its gate is closed; so does
// the job itself ("job"), which runs until the test lets it end.
class GatedBatch {
  public:
    GatedBatch() {
        DaemonRunner::Options options = rootDemoOptions({{"VYR_BINDIR", m_bin}});
        // Control commands run by their bare names, through the batch
        // profile's path.
        const std::string bin = m_bin;
        options.prepare = [bin](const std::string& runDir) {
            const std::string profile = runDir + "/etc/profile.vyr";
            writeFile(profile, readFile(profile) + "PATH='" + bin + "':$PATH\nexport PATH\n");
        };
        m_daemon = std::make_unique<DaemonRunner>(options);
    }

    DaemonRunner& daemon() { return *m_daemon; }
    void close(const std::string& command) const { (void)m_files.write(command + ".gate", ""); }
    void open(const std::string& command) const {
        (void)unlink(m_files.file(command + ".gate").c_str());
    }
    size_t starts(const std::string& command) const {
        return readLines(m_files.file(command + ".started")).size();
    }
    // Publishes and triggers the flow while the submit command's gate is
    // closed: the instance's id once its submission has begun.
    long triggerHeldInItsSubmission() {
        close("vqsub");
        close("job");
        const std::string script = m_files.write("job.sh", gated("job") + "\n");
        const long id = publishAndTrigger(*m_daemon, "ordered", orderedFlow("sh " + script));
        const bool begun = id > 0 && eventually([&] { return starts("vqsub") == 1; });
        return begun ? id : -1;
    }

  private:
    std::string gated(const std::string& command) const {
        return "echo \"$*\" >> '" + m_files.file(command + ".started") + "'\nn=0\nwhile [ -e '" +
               m_files.file(command + ".gate") +
               "' ] && [ $n -lt 2400 ]; do sleep 0.05; n=$((n+1)); done";
    }

    TempDir m_files;
    const std::string m_bin =
        commandsWith(m_files, {{"vqsub", gated("vqsub")}, {"vqstop", gated("vqstop")}});
    std::unique_ptr<DaemonRunner> m_daemon;
};

// A test of rows, each on a gated daemon of its own.
template <class Row>
class GatedTest : public ::testing::TestWithParam<Row> {
  protected:
    GatedBatch m_batch;
};

// A suspend answered while the job's submit command runs, then a resume or a
// kill where the row puts it.
using ControlsInTheirOrder = GatedTest<Interleaving>;

}  // namespace

TEST_P(ControlsInTheirOrder, ActOnTheBatchJobAsAnswered) {
    const Interleaving row = GetParam();
    DaemonRunner& daemon = m_batch.daemon();
    ASSERT_TRUE(daemon.start() && daemon.waitForLog("The daemon is accepting client requests."))
        << daemon.log();
    const long id = m_batch.triggerHeldInItsSubmission();
    ASSERT_GT(id, 0) << daemon.log();
    ASSERT_EQ(answerTo(daemon, kSuspend, id), "0");
    if (row.when == When::kDuringSubmission) {
        ASSERT_EQ(answerTo(daemon, row.second, id), "0");
        m_batch.open("vqsub");
        m_batch.open("job");
    } else {
        // The suspend went to the batch system as it was answered, which
        // did not know the job yet; the one kept for the submission's end
        // is the second stop.
        m_batch.close("vqstop");
        m_batch.open("vqsub");
        ASSERT_TRUE(eventually([&] { return m_batch.starts("vqstop") == 2; })) << daemon.log();
        if (row.when == When::kAfterTheStop) {
            m_batch.open("vqstop");
            const std::string job = std::to_string(id) + ":root:ordered:work";
            ASSERT_TRUE(eventually([&] {
                const std::vector<int> states = batchStates(daemon, job);
                return states.size() == 1 && stopped(states.front());
            })) << daemon.log();
        }
        ASSERT_EQ(answerTo(daemon, row.second, id), "0");
        m_batch.open("vqstop");
        m_batch.open("job");
    }
    ASSERT_TRUE(eventually([&] { return instanceFinished(daemon, id); }, 120))
        << instanceInfo(daemon, id)
        << "stopped batch jobs: " << ::testing::PrintToString(stoppedBatchJobs(daemon)) << "\n"
        << daemon.log();
    expectEnded(daemon, id, row.second == kKill);
    EXPECT_TRUE(eventually([&] { return marksOf(daemon, id).empty(); }))
        << "submission mark of instance " << id << " left";
    EXPECT_EQ(stoppedBatchJobs(daemon), std::vector<std::string>{});
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}

INSTANTIATE_TEST_SUITE_P(
    ControlDuringSubmission, ControlsInTheirOrder,
    ::testing::Values(Interleaving{"ResumeDuringTheSubmission", kResume, When::kDuringSubmission},
                      Interleaving{"KillDuringTheSubmission", kKill, When::kDuringSubmission},
                      Interleaving{"ResumeWhileTheKeptStopRuns", kResume, When::kWhileTheStopRuns},
                      Interleaving{"KillWhileTheKeptStopRuns", kKill, When::kWhileTheStopRuns},
                      Interleaving{"ResumeAfterTheKeptStop", kResume, When::kAfterTheStop},
                      Interleaving{"KillAfterTheKeptStop", kKill, When::kAfterTheStop}),
    [](const ::testing::TestParamInfo<Interleaving>& info) {
        return std::string(info.param.name);
    });

// Many clients at once, each suspending the instances it triggers and then
// resuming or killing them, with nothing slowed down: the controls fall
// before, during and after the submissions as the load has them.
TEST(ControlDuringSubmission, SuspendThenResumeOrKillFromManyClientsActAsAnswered) {
    DaemonRunner daemon(rootDemoOptions({{"QN_EXECUTION_AGENT_THREADS", "5"}}));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog("The daemon is accepting client requests."))
        << daemon.log();
    const std::string submitted =
        callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" + orderedFlow() + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    constexpr int kClients = 10;
    constexpr int kEach = 20;
    std::vector<std::vector<long>> resumed(kClients);
    std::vector<std::vector<long>> killed(kClients);
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            for (int n = 0; n < kEach; ++n) {
                const std::string answer =
                    callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                               "<flowName>root:ordered</flowName><variableList></variableList>");
                const long id = std::atol(elementText(answer, "instanceId").c_str());
                if (elementText(answer, "return") != "0" || id <= 0) {
                    failures[client] += "trigger: " + answer + "\n";
                    continue;
                }
                // Half of each client's instances are resumed, half killed.
                const Control second = n % 2 == 0 ? kResume : kKill;
                const std::string first = answerTo(daemon, kSuspend, id);
                const std::string then = answerTo(daemon, second, id);
                if (first != "0" || then != "0") {
                    failures[client] += std::to_string(id) + ": " + first + " " + then + "\n";
                }
                (second == kResume ? resumed : killed)[client].push_back(id);
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    std::vector<long> all;
    for (int client = 0; client < kClients; ++client) {
        EXPECT_EQ(failures[client], "");
        all.insert(all.end(), resumed[client].begin(), resumed[client].end());
        all.insert(all.end(), killed[client].begin(), killed[client].end());
    }
    ASSERT_EQ(all.size(), static_cast<size_t>(kClients * kEach));
    ASSERT_TRUE(eventually([&] { return allFinished(daemon, all); }, 600)) << daemon.log();
    for (int client = 0; client < kClients; ++client) {
        for (long id : resumed[client]) {
            expectEnded(daemon, id, false);
        }
        for (long id : killed[client]) {
            expectEnded(daemon, id, true);
        }
    }
    EXPECT_EQ(stoppedBatchJobs(daemon), std::vector<std::string>{});
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}

namespace {

// Controls answered while the job's submit command runs, a stop of the
// daemon before that command ends (the command goes on and the batch system
// takes the job), a start, and the controls answered after it.
struct AcrossAStop {
    const char* name;
    std::vector<Control> before;
    int signal;
    std::vector<Control> after;
};

void PrintTo(const AcrossAStop& row, std::ostream* out) {
    *out << row.name;
}

using ControlsAcrossAStop = GatedTest<AcrossAStop>;

}  // namespace

TEST_P(ControlsAcrossAStop, ActOnTheBatchJobAsAnswered) {
    const AcrossAStop row = GetParam();
    DaemonRunner& daemon = m_batch.daemon();
    int runs = 0;
    ASSERT_TRUE(startKeepingLogs(daemon, runs)) << logsOfEveryRun(daemon, runs);
    const long id = m_batch.triggerHeldInItsSubmission();
    ASSERT_GT(id, 0) << daemon.log();
    for (Control control : row.before) {
        ASSERT_EQ(answerTo(daemon, control, id), "0") << requestOf(control);
    }
    (void)daemon.stop(row.signal);
    m_batch.open("vqsub");
    const std::string job = std::to_string(id) + ":root:ordered:work";
    ASSERT_TRUE(eventually([&] { return !batchStates(daemon, job).empty(); }))
        << logsOfEveryRun(daemon, runs);
    ASSERT_TRUE(startKeepingLogs(daemon, runs)) << logsOfEveryRun(daemon, runs);
    const bool killed =
        std::find(row.before.begin(), row.before.end(), kKill) != row.before.end() ||
        std::find(row.after.begin(), row.after.end(), kKill) != row.after.end();
    if (!row.after.empty()) {
        // The instance reads Suspended: so does its batch job, whose
        // submission the suspend came during.
        ASSERT_EQ(elementText(instanceInfo(daemon, id), "state"), "5") << instanceInfo(daemon, id);
        ASSERT_TRUE(eventually([&] {
            const std::vector<int> states = batchStates(daemon, job);
            return states.size() == 1 && stopped(states.front());
        })) << ::testing::PrintToString(batchStates(daemon, job))
            << logsOfEveryRun(daemon, runs);
    }
    for (Control control : row.after) {
        ASSERT_EQ(answerTo(daemon, control, id), "0") << requestOf(control);
    }
    m_batch.open("job");
    ASSERT_TRUE(eventually([&] { return instanceFinished(daemon, id); }, 120))
        << instanceInfo(daemon, id)
        << "stopped batch jobs: " << ::testing::PrintToString(stoppedBatchJobs(daemon)) << "\n"
        << logsOfEveryRun(daemon, runs);
    expectEnded(daemon, id, killed);
    if (killed) {
        // Nothing of it runs on in the batch system either.
        EXPECT_TRUE(eventually([&] {
            for (int state : batchStates(daemon, job)) {
                if (state != kBatchExited && state != kBatchDone) {
                    return false;
                }
            }
            return true;
        })) << ::testing::PrintToString(batchStates(daemon, job));
    }
    EXPECT_TRUE(eventually([&] { return marksOf(daemon, id).empty(); }))
        << "submission mark of instance " << id << " left";
    EXPECT_EQ(stoppedBatchJobs(daemon), std::vector<std::string>{});
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << logsOfEveryRun(daemon, runs);
}

INSTANTIATE_TEST_SUITE_P(
    ControlDuringSubmission, ControlsAcrossAStop,
    ::testing::Values(AcrossAStop{"SuspendTermThenResume", {kSuspend}, SIGTERM, {kResume}},
                      AcrossAStop{"SuspendKillThenResume", {kSuspend}, SIGKILL, {kResume}},
                      AcrossAStop{"SuspendThenResumeTerm", {kSuspend, kResume}, SIGTERM, {}},
                      AcrossAStop{"SuspendThenResumeKill", {kSuspend, kResume}, SIGKILL, {}},
                      AcrossAStop{"SuspendThenKillTerm", {kSuspend, kKill}, SIGTERM, {}},
                      AcrossAStop{"SuspendThenKillKill", {kSuspend, kKill}, SIGKILL, {}},
                      AcrossAStop{"KillTerm", {kKill}, SIGTERM, {}},
                      AcrossAStop{"SuspendTermThenKill", {kSuspend}, SIGTERM, {kKill}}),
    [](const ::testing::TestParamInfo<AcrossAStop>& info) { return std::string(info.param.name); });
