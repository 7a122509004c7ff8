// Flows on a real cluster: the daemon hands the jobs of its flows to a
// one-node Slurm cluster through the template set of the tree
// (resources/other_batch/slurm) and the execution monitor eem.otherbatch,
// and ends them from the states the cluster reports. Every job's output file
// is the one Slurm wrote, its exit code is the one the cluster recorded, and
// the cluster itself is asked what it saw. The cluster starts once for the
// whole executable; without Slurm, or without root, every test says why and
// skips.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/SlurmCluster.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

std::string g_skipReason;

class ClusterEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { g_skipReason = slurmCluster().start(); }
    void TearDown() override { slurmCluster().stop(); }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

// One job of the system "slurm": its command line, its output file and the
// jobs whose Done it waits for.
struct ClusterJob {
    std::string name;
    std::string command;
    std::string output;
    std::vector<std::string> after;
};

std::string flowDocument(const std::string& name, const std::vector<ClusterJob>& jobs) {
    const std::string full = "root:" + name;
    std::string definitions;
    std::string items;
    for (const ClusterJob& job : jobs) {
        definitions += "<JobDef ExecutionType=\"otherbatch\" Name=\"" + full + ":" + job.name +
                       "\"><UserName Value=\"root\"/><BatchName Value=\"slurm\"/>"
                       "<JobCmdLine Value=\"" +
                       job.command + "\"/><Stdout Value=\"" + job.output + "\"/></JobDef>";
        items += "<ActivityDef Name=\"" + job.name + "\" ImplementType=\"Job\" ImplementRefer=\"" +
                 full + ":" + job.name + "\">";
        if (!job.after.empty()) {
            items += "<Events CombinationType=\"And\">";
            for (const std::string& before : job.after) {
                items +=
                    "<Event GeneratorType=\"otherbatch\">Done(" + full + ":" + before + ")</Event>";
            }
            items += "</Events>";
        }
        items += "</ActivityDef>";
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           definitions + "<TaskweaveDef Name=\"" + full + "\">" + items +
           "</TaskweaveDef></TaskweaveReq>";
}

// The state letter of a process (R, S, T, ...), or '?' when it is gone.
char processState(int pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Ended: no such process, or one that waits only to be collected.
bool processGone(int pid) {
    return eventually([&] { return processState(pid) == '?' || processState(pid) == 'Z'; }, 60);
}

class SlurmFlows : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!g_skipReason.empty()) {
            GTEST_SKIP() << g_skipReason;
        }
        ASSERT_EQ(access((DaemonRunner::simDir() + "/eem.otherbatch").c_str(), X_OK), 0)
            << "the execution monitor eem.otherbatch is not built";
        DaemonRunner::Options options = rootDemoOptions();
        options.env["SLURM_CONF"] = slurmCluster().conf();
        options.prepare = [](const std::string& runDir) {
            SlurmCluster::installTemplateSet(runDir, 1);
        };
        m_daemon = std::make_unique<DaemonRunner>(options);
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    }
    void TearDown() override {
        if (m_daemon != nullptr) {
            const int status = m_daemon->stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_daemon->log();
        }
        // What a test left in the queue does not reach the next one.
        if (slurmCluster().running()) {
            slurmCluster().cancelAll();
        }
    }

    long run(const std::string& flow, const std::vector<ClusterJob>& jobs) const {
        return publishAndTrigger(*m_daemon, flow, flowDocument(flow, jobs));
    }
    std::string info(long id) const { return instanceInfo(*m_daemon, id); }
    std::string waitForState(long id, const std::string& state) const {
        return waitForInstanceState(*m_daemon, id, state);
    }
    bool waitForJobState(long id, const std::string& job, const std::string& state) const {
        return eventually([&] { return jobField(info(id), job, "state") == state; }, 600);
    }
    std::string call(const std::string& service, const std::string& request,
                     const std::string& inner) const {
        return elementText(callAsRoot(*m_daemon, service, request, inner), "return");
    }
    // What the cluster says of a job instance of the answer, by the batch job
    // id the daemon keeps: "NAME|STATE|EXITSTATUS".
    std::string clusterView(const std::string& answer, const std::string& job) const {
        return slurmCluster().job(batchJobId(answer, job));
    }
    std::string output(const std::string& name) const { return m_output.file(name); }

    std::unique_ptr<DaemonRunner> m_daemon;
    TempDir m_output;
};

}  // namespace

TEST_F(SlurmFlows, AFanOutOfTwentyAndAChainOfFiveEndDoneWithTheirOutput) {
    std::vector<ClusterJob> jobs;
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        jobs.push_back({"fan" + n, "echo fan " + n, output("fan" + n + ".out"), {}});
    }
    // Each link of the chain starts with what the one before wrote: it shows
    // the whole of it only when it starts after the one before ended.
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        const std::string before = "chain" + std::to_string(i - 1);
        jobs.push_back({"chain" + n,
                        (i == 0 ? "" : "cat " + output(before + ".out") + "; ") + "echo chain " + n,
                        output("chain" + n + ".out"),
                        i == 0 ? std::vector<std::string>{} : std::vector<std::string>{before}});
    }
    const long id = run("wide", jobs);
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string answer = waitForState(id, "2");
    ASSERT_EQ(elementText(answer, "state"), "2") << answer << m_daemon->log();
    std::string chain;
    for (const ClusterJob& job : jobs) {
        const std::string name = std::to_string(id) + ":root:wide:" + job.name;
        EXPECT_EQ(jobField(answer, name, "state"), "7") << name << answer;
        EXPECT_EQ(jobField(answer, name, "statusCode"), "0") << name << answer;
        EXPECT_EQ(clusterView(answer, name), name + "|COMPLETED|0");
        if (job.name.rfind("fan", 0) == 0) {
            EXPECT_EQ(readFile(job.output), "fan " + job.name.substr(3) + "\n") << job.output;
        } else {
            chain += "chain " + job.name.substr(5) + "\n";
            EXPECT_EQ(readFile(job.output), chain) << job.output;
        }
    }
}

TEST_F(SlurmFlows, AJobExitingThreeEndsExitAndItsDependantsNeverRun) {
    const std::vector<ClusterJob> jobs = {
        {"three", "echo failing; exit 3", output("three.out"), {}},
        {"next", "echo next", output("next.out"), {"three"}},
        {"last", "echo last", output("last.out"), {"next"}},
        {"beside", "echo beside", output("beside.out"), {}},
    };
    const long id = run("three", jobs);
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string answer = waitForState(id, "3");
    ASSERT_EQ(elementText(answer, "state"), "3") << answer << m_daemon->log();
    const std::string prefix = std::to_string(id) + ":root:three:";
    EXPECT_EQ(jobField(answer, prefix + "three", "state"), "9") << answer;
    EXPECT_EQ(jobField(answer, prefix + "three", "statusCode"), "3") << answer;
    EXPECT_EQ(clusterView(answer, prefix + "three"), prefix + "three|FAILED|768");
    EXPECT_EQ(readFile(output("three.out")), "failing\n");
    EXPECT_EQ(jobField(answer, prefix + "beside", "state"), "7") << answer;
    EXPECT_EQ(readFile(output("beside.out")), "beside\n");
    // The cluster never saw the dependants, and they wrote nothing.
    for (const char* job : {"next", "last"}) {
        EXPECT_NE(jobField(answer, prefix + job, "state"), "7") << answer;
        EXPECT_TRUE(slurmCluster().jobsNamed(prefix + job).empty()) << job;
        EXPECT_NE(access(output(std::string(job) + ".out").c_str(), F_OK), 0) << job;
    }
}

TEST_F(SlurmFlows, AKilledJobsProcessesAreGoneAndItEndsExit) {
    const std::string pids = output("long.pids");
    // A shell with a child of its own; both pids once both run.
    const long id = run(
        "kill",
        {{"long", "sleep 300 &amp; echo $$ $! &gt; " + pids + "; wait", output("long.out"), {}}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:kill:long";
    ASSERT_TRUE(waitForJobState(id, job, "5")) << info(id) << m_daemon->log();
    ASSERT_TRUE(eventually([&] { return readFile(pids).find('\n') != std::string::npos; }));
    int shell = 0;
    int child = 0;
    std::istringstream(readFile(pids)) >> shell >> child;
    ASSERT_GT(shell, 0);
    ASSERT_GT(child, 0);
    EXPECT_EQ(clusterView(info(id), job), job + "|RUNNING|0");

    EXPECT_EQ(call("WKJobService", "WK_KillJobInstance", "<JobName>" + job + "</JobName>"), "0");
    EXPECT_TRUE(processGone(shell)) << shell;
    EXPECT_TRUE(processGone(child)) << child;
    EXPECT_TRUE(waitForJobState(id, job, "9")) << info(id) << m_daemon->log();
    const std::string answer = waitForState(id, "3");
    EXPECT_EQ(elementText(answer, "state"), "3") << answer << m_daemon->log();
    // Cancelled on the cluster. Whether the cluster's record carries the
    // SIGTERM of scancel depends on whether the step's end reached it before
    // the cancel was recorded (a busy machine records 0); the daemon reads
    // either as ended by that SIGTERM.
    const std::string view = clusterView(answer, job);
    EXPECT_TRUE(view == job + "|CANCELLED|15" || view == job + "|CANCELLED|0") << view;
    EXPECT_EQ(jobField(answer, job, "statusCode"), "15") << answer;
}

TEST_F(SlurmFlows, ASuspendedJobIsSuspendedOnTheClusterAndEndsDoneOnceResumed) {
    const std::string go = output("go");
    const std::string pid = output("pause.pid");
    const long id = run("pause", {{"pause",
                                   "echo $$ &gt; " + pid + "; while [ ! -e " + go +
                                       " ]; do sleep 0.2; done; echo resumed",
                                   output("pause.out"),
                                   {}}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:pause:pause";
    ASSERT_TRUE(waitForJobState(id, job, "5")) << info(id) << m_daemon->log();
    ASSERT_TRUE(eventually([&] { return readFile(pid).find('\n') != std::string::npos; }));
    const int shell = std::stoi(readFile(pid));

    ASSERT_EQ(
        call("WKInstanceManager", "WK_SuspendInstance", "<id>" + std::to_string(id) + "</id>"),
        "0");
    EXPECT_TRUE(waitForJobState(id, job, "6")) << info(id) << m_daemon->log();
    // The cluster's own view follows at its next report.
    EXPECT_TRUE(eventually([&] { return clusterView(info(id), job) == job + "|SUSPENDED|0"; }))
        << clusterView(info(id), job);
    EXPECT_TRUE(eventually([&] { return processState(shell) == 'T'; })) << processState(shell);

    ASSERT_EQ(call("WKInstanceManager", "WK_ResumeInstance", "<id>" + std::to_string(id) + "</id>"),
              "0");
    EXPECT_TRUE(waitForJobState(id, job, "5")) << info(id) << m_daemon->log();
    EXPECT_TRUE(eventually([&] { return clusterView(info(id), job) == job + "|RUNNING|0"; }))
        << clusterView(info(id), job);
    EXPECT_TRUE(eventually([&] { return processState(shell) != 'T'; })) << processState(shell);

    writeFile(go, "");
    const std::string answer = waitForState(id, "2");
    EXPECT_EQ(elementText(answer, "state"), "2") << answer << m_daemon->log();
    EXPECT_EQ(jobField(answer, job, "state"), "7") << answer;
    EXPECT_EQ(clusterView(answer, job), job + "|COMPLETED|0");
    EXPECT_EQ(readFile(output("pause.out")), "resumed\n");
    const std::string records = historyText(*m_daemon);
    for (const char* action : {"Suspend job", "Resume job"}) {
        EXPECT_NE(records.find("\"" + job + "\" \"" + action + "\""), std::string::npos)
            << action << "\n"
            << records;
    }
}

// The daemon killed while its job runs on the cluster, and the job ending
// while it is down: the daemon started again has its monitor look the job up
// by its name (query.sh -n), and the job and its instance end with the exit
// code the cluster recorded.
TEST_F(SlurmFlows, AJobThatEndsWhileTheDaemonIsDownEndsWithItsExitCode) {
    const std::string gate = output("gate");
    const long id =
        run("down", {{"wait",
                      "while [ ! -e " + gate + " ]; do sleep 0.2; done; echo ended; exit 3",
                      output("wait.out"),
                      {}}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:down:wait";
    ASSERT_TRUE(waitForJobState(id, job, "5")) << info(id) << m_daemon->log();
    EXPECT_TRUE(eventually([&] { return clusterView(info(id), job) == job + "|RUNNING|0"; }))
        << clusterView(info(id), job);
    const std::string batchId = batchJobId(info(id), job);
    const int killed = m_daemon->stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed)) << killed;

    writeFile(gate, "");
    ASSERT_TRUE(eventually([&] { return slurmCluster().job(batchId) == job + "|FAILED|768"; }))
        << slurmCluster().job(batchId);
    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    const std::string answer = waitForState(id, "3");
    EXPECT_EQ(elementText(answer, "state"), "3") << answer << m_daemon->log();
    EXPECT_EQ(jobField(answer, job, "state"), "9") << answer;
    EXPECT_EQ(jobField(answer, job, "statusCode"), "3") << answer;
    EXPECT_EQ(batchJobId(answer, job), batchId) << answer;
    EXPECT_EQ(readFile(output("wait.out")), "ended\n");
}

// The README's try, typed as written against a daemon with the template set
// where the README puts it: the example flow's two jobs end Done, each
// leaving Slurm's output file under its cluster job id.
TEST_F(SlurmFlows, TheReadmesTryRunsTheExampleFlowOnTheCluster) {
    const std::vector<std::vector<std::string>> commands =
        readmeCommands("A try on a local cluster");
    ASSERT_EQ(commands.size(), 3u);
    const std::string port = std::to_string(m_daemon->port());
    ToolRun r = runTool(asRun(commands[0], port, ""), "", WK_SOURCE_DIR);
    ASSERT_EQ(elementText(r.out, "return"), "0") << r.out << r.err;
    r = runTool(asRun(commands[1], port, ""), "", WK_SOURCE_DIR);
    const std::string id = elementText(r.out, "instanceId");
    ASSERT_FALSE(id.empty()) << r.out << r.err;
    std::string answer;
    ASSERT_TRUE(eventually(
        [&] {
            answer = runTool(asRun(commands[2], port, id), "", WK_SOURCE_DIR).out;
            return elementText(answer, "state") == "2";
        },
        90))
        << answer << m_daemon->log();
    for (const std::string& job : {std::string("hello"), std::string("after")}) {
        const std::string name = id + ":root:slurm_flow:" + job;
        EXPECT_EQ(jobField(answer, name, "state"), "7") << answer;
        const std::string batchId = batchJobId(answer, name);
        EXPECT_EQ(slurmCluster().job(batchId), name + "|COMPLETED|0");
        const std::string file = "/tmp/slurm-" + batchId + ".out";
        EXPECT_EQ(readFile(file), job == "hello" ? "hello from Slurm job " + batchId + "\n"
                                                 : "after it, Slurm job " + batchId + "\n")
            << file;
        (void)unlink(file.c_str());
    }
}

// A second cluster beside the first (each on ports of its own): a munge key
// of its own that only root reads, job ids of its own (the jobs of clusters
// side by side write slurm-<id>.out into one folder), nothing in its folder
// that another user could change but the sockets it serves, and at its stop no
// key and none of its processes left.
TEST(SlurmLocalCluster, AClustersKeyIsItsOwnItsFilesRootsAndItsStopLeavesNothing) {
    if (!g_skipReason.empty()) {
        GTEST_SKIP() << g_skipReason;
    }
    SlurmCluster second;
    const std::string reason = second.start();
    ASSERT_EQ(reason, "");
    EXPECT_EQ(second.command("sinfo", {"--noheader", "--format=%t"}).out, "idle\n");
    const std::string key = second.folder() + "/munge/munge.key";
    struct stat info;
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0400u);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_NE(readFile(key), readFile(slurmCluster().folder() + "/munge/munge.key"));
    const std::vector<std::string> job = {"--parsable", "--output=/dev/null", "--wrap=true"};
    const std::string firstsId = slurmCluster().command("sbatch", job).out;
    const std::string secondsId = second.command("sbatch", job).out;
    EXPECT_FALSE(firstsId.empty());
    EXPECT_FALSE(secondsId.empty());
    EXPECT_NE(firstsId, secondsId);
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(second.folder())) {
        ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
        if (S_ISSOCK(info.st_mode)) {
            continue;
        }
        EXPECT_EQ(info.st_uid, 0u) << entry.path();
        EXPECT_EQ(info.st_mode & 022, 0u) << entry.path();
    }
    std::vector<int> pids;
    for (const char* name : {"munged", "slurmctld", "slurmd"}) {
        pids.push_back(std::stoi(readFile(second.folder() + "/run/" + name + ".pid")));
        EXPECT_EQ(readFile("/proc/" + std::to_string(pids.back()) + "/comm"),
                  name + std::string("\n"));
    }
    second.stop();
    EXPECT_FALSE(fs::exists(key));
    for (int pid : pids) {
        EXPECT_TRUE(processGone(pid)) << pid;
    }
}

// A start that fails once munged and slurmctld run (a host name that does not
// resolve) ends in the stop: a controller that does not answer its queue's
// question must not leave the processes of the cluster running. Programs of
// the test's stand in for the cluster's, under their names, and squeue fails.
TEST(SlurmLocalCluster, ItsStopEndsEveryProcessWhenTheControllerDoesNotAnswer) {
    TempDir dir;
    const std::string squeue = dir.write("bin/squeue", "#!/bin/sh\nexit 1\n");
    ASSERT_EQ(chmod(squeue.c_str(), 0755), 0);
    const std::string cluster = dir.file("cluster");
    dir.write("cluster/.slurm-local", "");
    dir.write("cluster/munge/munge.key", "key");
    std::map<std::string, pid_t> pids;
    for (const char* name : {"slurmctld", "munged"}) {
        const std::string program = dir.file(std::string("bin/") + name);
        std::filesystem::copy_file("/bin/sleep", program);
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), name, "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        pids[name] = pid;
        dir.write(std::string("cluster/run/") + name + ".pid", std::to_string(pid));
    }
    // Named as the cluster's once they run.
    for (const auto& [name, pid] : pids) {
        const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
        const std::string expected = name + "\n";
        ASSERT_TRUE(eventually([&] { return readFile(comm) == expected; })) << name;
    }
    const ToolRun run =
        runTool({"/usr/bin/env", "PATH=" + dir.file("bin") + ":/usr/bin:/bin", "/bin/bash",
                 std::string(WK_SOURCE_DIR) + "/scripts/slurm-local.sh", "stop", cluster});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const auto& [name, pid] : pids) {
        int status = 0;
        // Ended by the stop; killed here when it was left running.
        if (waitpid(pid, &status, WNOHANG) != pid) {
            ADD_FAILURE() << name << " was left running";
            (void)kill(pid, SIGKILL);
            (void)waitpid(pid, &status, 0);
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(cluster + "/munge/munge.key"));
}

// What the template's query.sh makes of the cluster's answers, with a squeue
// of the test's that answers fixed lines: no cluster needed. A cancel the
// cluster recorded without its signal (a busy machine records 0) still reads
// as ended by scancel's SIGTERM, and no end without a code reads as success.
TEST(SlurmQuery, EachStateOfTheClusterReadsAsTheDaemonsState) {
    TempDir dir;
    const std::string squeue =
        dir.write("bin/squeue", "#!/bin/sh\ncat " + dir.file("answer") + "\n");
    ASSERT_EQ(chmod(squeue.c_str(), 0755), 0);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"11|RUNNING|0|n1|Unknown|", "11 RUNNING 0 n1"},
        {"12|PENDING|0||Unknown|", "12 PEND 0 -"},
        {"13|SUSPENDED|0|n1|Unknown|", "13 SUSPENDED 0 n1"},
        {"14|COMPLETED|0|n1|2026-12-18T10:00:05|", "14 DONE 0 n1 "},
        {"15|CANCELLED|15|n1|Unknown|", "15 EXIT 15 n1 -"},
        {"16|CANCELLED|0|n1|Unknown|", "16 EXIT 15 n1 -"},
        {"17|FAILED|0|n1|Unknown|", "17 EXIT 256 n1 -"},
        {"18|FAILED|768|n1|Unknown|", "18 EXIT 768 n1 -"},
    };
    std::string answer;
    std::vector<std::string> command = {
        "/usr/bin/env", "-u",
        "SLURM_CONF",   "PATH=" + dir.file("bin") + ":/usr/bin:/bin",
        "sh",           std::string(WK_SOURCE_DIR) + "/resources/other_batch/slurm/query.sh"};
    for (const auto& row : rows) {
        answer += row.first + "\n";
        command.push_back(row.first.substr(0, 2));
    }
    // One the cluster no longer knows.
    command.push_back("19");
    dir.write("answer", answer);
    const ToolRun run = runTool(command);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    for (const auto& row : rows) {
        ASSERT_TRUE(std::getline(lines, line)) << run.out;
        // A recorded end is the cluster's local time in seconds.
        EXPECT_EQ(line.substr(0, row.second.size()), row.second) << row.first;
    }
    ASSERT_TRUE(std::getline(lines, line)) << run.out;
    EXPECT_EQ(line, "19 EXIT 256 -");
    EXPECT_FALSE(std::getline(lines, line)) << run.out;
}
