// Local jobs through the real daemon and the stand-in execution monitor
// "eem.local": each job runs detached on this host, its status file lies
// under the work folder's storage/job_storage/localjobs while it runs, and
// its states come back over the sensing port. The limit of local jobs, kill,
// suspend and resume, and a daemon restart while a job runs are shown here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "execution/WKEemCommon.h"
#include "execution/WKEemJobInfo.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

namespace fs = std::filesystem;

const char* const kAccepting = "The daemon is accepting client requests.";

using namespace daemonflows;

// A flow of root's with local jobs, each a name and its attributes; the jobs
// run side by side.
std::string flowDocument(const std::string& name,
                         const std::map<std::string, std::map<std::string, std::string>>& jobs) {
    std::vector<FlowJob> local;
    for (const auto& job : jobs) {
        local.push_back({job.first, "local", job.second, ""});
    }
    return rootFlowDocument(name, local);
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

class LocalJobsDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(access((DaemonRunner::simDir() + "/eem.local").c_str(), X_OK), 0)
            << "the stand-in execution monitor eem.local is not built";
    }

    // Starts the daemon; a later start restarts it on the same folders and
    // port, so that monitors of the one before reach the one after.
    void start(const std::map<std::string, std::string>& conf) {
        if (m_daemon == nullptr) {
            DaemonRunner::Options options = rootDemoOptions();
            options.port = DaemonRunner::freePort();
            // qn.conf is written anew at each start: the limit of this start.
            options.prepare = [this](const std::string& runDir) {
                std::ofstream(runDir + "/etc/qn.conf", std::ios::app) << m_extraConf;
            };
            m_daemon = std::make_unique<DaemonRunner>(options);
        }
        m_extraConf.clear();
        for (const auto& entry : conf) {
            m_extraConf += entry.first + "=" + entry.second + "\n";
        }
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    }
    void stopDaemon() {
        int status = m_daemon->stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_daemon->log();
    }
    void TearDown() override {
        if (m_daemon == nullptr) {
            return;
        }
        if (m_daemon->running()) {
            stopDaemon();
        }
        // Jobs outlive the daemon by design; a test's own jobs do not outlive it.
        for (const WKEemJobInfo& info : statusFiles()) {
            if (info.jobPid > 0) {
                kill(-info.jobPid, SIGKILL);
            }
        }
    }

    std::string call(const std::string& service, const std::string& request,
                     const std::string& inner) const {
        return callAsRoot(*m_daemon, service, request, inner);
    }
    // Publishes the flow: false (a failure added) when it was refused.
    bool publish(const std::string& flow,
                 const std::map<std::string, std::map<std::string, std::string>>& jobs) const {
        const std::string submitted = call("WKScheduler", "WK_SubmitFlow",
                                           "<ready>true</ready><xmlFlowDef><![CDATA[" +
                                               flowDocument(flow, jobs) + "]]></xmlFlowDef>");
        EXPECT_EQ(elementText(submitted, "return"), "0") << submitted;
        return elementText(submitted, "return") == "0";
    }
    // Triggers the published flow: the instance id, or -1.
    long trigger(const std::string& flow) const {
        const std::string answer =
            call("WKScheduler", "WK_TriggerFlow",
                 "<flowName>root:" + flow + "</flowName><variableList></variableList>");
        return elementText(answer, "return") == "0" ? std::stol(elementText(answer, "instanceId"))
                                                    : -1;
    }
    long run(const std::string& flow,
             const std::map<std::string, std::map<std::string, std::string>>& jobs) const {
        return publish(flow, jobs) ? trigger(flow) : -1;
    }
    std::string info(long id) const { return instanceInfo(*m_daemon, id); }
    std::string waitForState(long id, const std::string& state) const {
        return waitForInstanceState(*m_daemon, id, state);
    }
    bool waitForJobState(long id, const std::string& job, const std::string& state) const {
        return eventually([&] { return jobField(info(id), job, "state") == state; }, 90);
    }
    std::string control(const char* request, long id) const {
        return elementText(
            call("WKInstanceManager", request, "<id>" + std::to_string(id) + "</id>"), "return");
    }
    std::string history() const {
        std::string text;
        const std::string dir = m_daemon->workDir() + "/history";
        if (fs::is_directory(dir)) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                text += readFile(entry.path().string());
            }
        }
        return text;
    }
    std::string statusDir() const { return m_daemon->workDir() + "/storage/job_storage/localjobs"; }
    std::vector<WKEemJobInfo> statusFiles() const {
        std::vector<WKEemJobInfo> found;
        if (!fs::is_directory(statusDir())) {
            return found;
        }
        for (const auto& entry : fs::directory_iterator(statusDir())) {
            WKEemJobInfo info;
            if (entry.path().filename().string().rfind("localjobs.", 0) == 0 &&
                WKEemCommon::readJobfile(info, entry.path().string())) {
                found.push_back(info);
            }
        }
        return found;
    }
    // The status file of the named job, once it is there.
    WKEemJobInfo statusOf(const std::string& job) const {
        WKEemJobInfo found;
        (void)eventually([&] {
            for (const WKEemJobInfo& info : statusFiles()) {
                if (info.jobName == job) {
                    found = info;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // The job events the daemon's switchboard delivered for the job, by type.
    std::vector<std::string> jobEvents(const std::string& job) const {
        std::vector<std::string> types;
        const std::regex line("WKLocalJobEventGenerator::publishEvents: published (\\w+) of " +
                              job + "\n");
        const std::string log = m_daemon->log();
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
            types.push_back((*it)[1]);
        }
        return types;
    }
    std::string marker(const std::string& name) const { return m_markers.file(name); }

    std::unique_ptr<DaemonRunner> m_daemon;
    std::string m_extraConf;
    TempDir m_markers;
};

// Waits (as the job) for the marker file; then ends with the code.
std::string waitFor(const std::string& path, int code = 0) {
    return "while [ ! -e " + path + " ]; do sleep 0.2; done; exit " + std::to_string(code);
}

bool groupGone(int pgid) {
    return eventually([&] { return kill(-pgid, 0) != 0 && errno == ESRCH; }, 60);
}

// The states of the processes of a group as /proc shows them, a letter each.
std::string groupStates(int pgid) {
    std::string states;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = readFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        char state = '?';
        long parent = 0;
        long group = 0;
        if (fields >> state >> parent >> group && group == pgid) {
            states += state;
        }
    }
    return states;
}

// A stopped group: a shell that stopped while it started a command with
// vfork waits, uninterruptibly (D), for its stopped child.
bool groupStopped(int pgid) {
    const std::string states = groupStates(pgid);
    return states.find('T') != std::string::npos &&
           states.find_first_not_of("TD") == std::string::npos;
}

}  // namespace

TEST_F(LocalJobsDaemon, AnExitCodeListedAsSuccessIsDoneAndTheStatusFileGoes) {
    ASSERT_NO_FATAL_FAILURE(start({{"QN_LOCAL_JOBS_LIMIT", "4"}}));
    struct Case {
        std::string flow;
        std::map<std::string, std::string> attributes;
        std::string instanceState, jobState, statusCode;
    };
    const Case cases[] = {
        {"fine", {{"JobCmdLine", "exit 3"}, {"NonZeroSuccessExitCodes", "3"}}, "2", "7", "3"},
        {"three", {{"JobCmdLine", "exit 3"}}, "3", "9", "3"},
        {"hello", {{"JobCmdLine", "echo 'it'\\''s' &gt; " + marker("hello")}}, "2", "7", "0"},
    };
    for (const Case& c : cases) {
        const long id = run(c.flow, {{"step", c.attributes}});
        ASSERT_GT(id, 0) << m_daemon->log();
        const std::string job = std::to_string(id) + ":root:" + c.flow + ":step";
        const std::string answer = waitForState(id, c.instanceState);
        EXPECT_EQ(elementText(answer, "state"), c.instanceState) << answer << m_daemon->log();
        EXPECT_EQ(jobField(answer, job, "state"), c.jobState) << answer;
        EXPECT_EQ(jobField(answer, job, "statusCode"), c.statusCode) << answer;
        EXPECT_EQ(jobEvents(job), (std::vector<std::string>{
                                      "New", "Start", c.jobState == "7" ? "Done" : "Exit", "End"}))
            << m_daemon->log();
    }
    // The command ran as written.
    EXPECT_EQ(readFile(marker("hello")), "it's\n");
    // Every end was handled: no status file is left.
    EXPECT_TRUE(eventually([&] { return statusFiles().empty(); })) << statusFiles().size();
}

TEST_F(LocalJobsDaemon, DisabledLocalJobsEndAtOnceWithOneWarning) {
    // Flows with local jobs are refused while they are disabled: the flow is
    // published before, and its run comes after a restart with the limit 0.
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_TRUE(publish("off", {{"step", {{"JobCmdLine", "touch " + marker("ran")}}}}));
    stopDaemon();
    ASSERT_NO_FATAL_FAILURE(start({{"QN_LOCAL_JOBS_LIMIT", "0"}}));
    const long id = trigger("off");
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:off:step";
    const std::string answer = waitForState(id, "3");
    EXPECT_EQ(elementText(answer, "state"), "3") << answer << m_daemon->log();
    EXPECT_EQ(jobField(answer, job, "state"), "9") << answer;
    EXPECT_EQ(jobEvents(job), (std::vector<std::string>{"New", "Exit", "End"})) << m_daemon->log();
    EXPECT_EQ(count(history(), "\"Warning\""), 1) << history();
    EXPECT_EQ(
        count(history(), "\"" + job +
                             "\" \"Warning\" \"Local job exited because local jobs are disabled on "
                             "the server\""),
        1)
        << history();
    EXPECT_FALSE(fs::exists(marker("ran")));
}

TEST_F(LocalJobsDaemon, AtTheLimitASecondJobIsRequeuedWithOneException) {
    ASSERT_NO_FATAL_FAILURE(start({{"QN_LOCAL_JOBS_LIMIT", "1"}}));
    const long first = run("first", {{"step", {{"JobCmdLine", waitFor(marker("go"))}}}});
    ASSERT_GT(first, 0) << m_daemon->log();
    const std::string firstJob = std::to_string(first) + ":root:first:step";
    ASSERT_TRUE(waitForJobState(first, firstJob, "5")) << info(first) << m_daemon->log();
    const long second = run("second", {{"step", {{"JobCmdLine", "true"}}}});
    ASSERT_GT(second, 0) << m_daemon->log();
    const std::string secondJob = std::to_string(second) + ":root:second:step";
    // Requeued more than once while the first job holds the one place.
    ASSERT_TRUE(
        eventually([&] { return count(m_daemon->log(), "requeing " + secondJob) >= 2; }, 60))
        << m_daemon->log();
    EXPECT_NE(jobField(info(second), secondJob, "state"), "5");
    writeFile(marker("go"), "");
    EXPECT_EQ(elementText(waitForState(first, "2"), "state"), "2") << m_daemon->log();
    EXPECT_EQ(elementText(waitForState(second, "2"), "state"), "2") << m_daemon->log();
    const std::string records = history();
    EXPECT_EQ(count(records, "\"Exception\" \"Local job limit reached, requeue the job\""), 1)
        << records;
    EXPECT_EQ(count(records, "\"" + secondJob + "\" \"Exception\""), 1) << records;
}

TEST_F(LocalJobsDaemon, KillEndsTheJobsWholeGroup) {
    ASSERT_NO_FATAL_FAILURE(start({{"QN_LOCAL_JOBS_LIMIT", "2"}}));
    // A shell with a child of its own in the background.
    const long id = run("long", {{"step", {{"JobCmdLine", "sleep 300 &amp; sleep 300; wait"}}}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:long:step";
    ASSERT_TRUE(waitForJobState(id, job, "5")) << info(id) << m_daemon->log();
    const WKEemJobInfo status = statusOf(job);
    ASSERT_GT(status.jobPid, 0);
    EXPECT_EQ(status.state, WKEemJobInfo::RUNNING);
    ASSERT_EQ(control("WK_KillInstance", id), "0");
    EXPECT_TRUE(groupGone(status.jobPid));
    // The flow instance was killed; its job ended through the monitor's report.
    const std::string answer = waitForState(id, "4");
    EXPECT_EQ(elementText(answer, "state"), "4") << answer << m_daemon->log();
    EXPECT_TRUE(eventually([&] {
        const std::vector<std::string> events = jobEvents(job);
        return events.size() >= 2 && events[events.size() - 2] == "Exit" && events.back() == "End";
    })) << m_daemon->log();
    EXPECT_TRUE(eventually([&] { return statusFiles().empty(); }));
}

TEST_F(LocalJobsDaemon, SuspendStopsTheJobAndResumeLetsItFinish) {
    ASSERT_NO_FATAL_FAILURE(start({{"QN_LOCAL_JOBS_LIMIT", "2"}}));
    const long id = run("pause", {{"step", {{"JobCmdLine", waitFor(marker("go"))}}}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:pause:step";
    ASSERT_TRUE(waitForJobState(id, job, "5")) << info(id) << m_daemon->log();
    const int pid = statusOf(job).jobPid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(control("WK_SuspendInstance", id), "0");
    EXPECT_TRUE(waitForJobState(id, job, "6")) << info(id) << m_daemon->log();
    EXPECT_TRUE(eventually([&] { return groupStopped(pid); })) << groupStates(pid);
    ASSERT_EQ(control("WK_ResumeInstance", id), "0");
    EXPECT_TRUE(waitForJobState(id, job, "5")) << info(id) << m_daemon->log();
    EXPECT_TRUE(eventually([&] {
        const std::string states = groupStates(pid);
        return !states.empty() && states.find('T') == std::string::npos;
    })) << groupStates(pid);
    writeFile(marker("go"), "");
    EXPECT_EQ(elementText(waitForState(id, "2"), "state"), "2") << m_daemon->log();
    const std::string records = history();
    EXPECT_EQ(count(records, "\"" + job + "\" \"Suspend job\""), 1) << records;
    EXPECT_EQ(count(records, "\"" + job + "\" \"Resume job\""), 1) << records;
}

TEST_F(LocalJobsDaemon, AfterARestartRunningJobsCountAndTheirEndsArePublished) {
    ASSERT_NO_FATAL_FAILURE(start({{"QN_LOCAL_JOBS_LIMIT", "1"}}));
    // One job ends while the daemon is down, the other after its restart.
    const long early = run("early", {{"step", {{"JobCmdLine", waitFor(marker("early"), 0)}}}});
    ASSERT_GT(early, 0) << m_daemon->log();
    const std::string earlyJob = std::to_string(early) + ":root:early:step";
    ASSERT_TRUE(waitForJobState(early, earlyJob, "5")) << info(early) << m_daemon->log();
    stopDaemon();
    ASSERT_NO_FATAL_FAILURE(start({{"QN_LOCAL_JOBS_LIMIT", "2"}}));
    const long late = run("late", {{"step", {{"JobCmdLine", waitFor(marker("late"), 0)}}}});
    ASSERT_GT(late, 0) << m_daemon->log();
    const std::string lateJob = std::to_string(late) + ":root:late:step";
    ASSERT_TRUE(waitForJobState(late, lateJob, "5")) << info(late) << m_daemon->log();
    stopDaemon();

    // Down: the early job ends and its end stays in its status file.
    writeFile(marker("early"), "");
    ASSERT_TRUE(eventually([&] { return statusOf(earlyJob).state == WKEemJobInfo::ENDS; }));
    // Up with the limit 1: the late job, still running, takes the one place.
    ASSERT_NO_FATAL_FAILURE(start({{"QN_LOCAL_JOBS_LIMIT", "1"}}));
    EXPECT_EQ(elementText(waitForState(early, "2"), "state"), "2") << m_daemon->log();
    const long third = run("third", {{"step", {{"JobCmdLine", "true"}}}});
    ASSERT_GT(third, 0) << m_daemon->log();
    const std::string thirdJob = std::to_string(third) + ":root:third:step";
    ASSERT_TRUE(eventually([&] { return count(m_daemon->log(), "requeing " + thirdJob) >= 1; }))
        << m_daemon->log();
    // The late job's monitor reports its end to the daemon of today.
    writeFile(marker("late"), "");
    EXPECT_EQ(elementText(waitForState(late, "2"), "state"), "2") << m_daemon->log();
    EXPECT_EQ(elementText(waitForState(third, "2"), "state"), "2") << m_daemon->log();
    EXPECT_EQ(count(history(), "\"" + thirdJob + "\" \"Exception\""), 1) << history();
    EXPECT_TRUE(eventually([&] { return statusFiles().empty(); }));
}

// A daemon that root starts with another account as its first administrator
// acts as that account, and so does the listener of its monitors' port,
// while its local jobs' monitor runs as root. The monitor reports to the
// port of the daemon that started it, whose account that is: the job ends
// Done.
TEST_F(LocalJobsDaemon, TheMonitorReportsToTheDaemonOfAnAdministratorsAccount) {
    if (getuid() != 0) {
        GTEST_SKIP() << "starts the daemon as root for another account";
    }
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner::Options options = rootDemoOptions({{"QN_ADMINS", "wkadmin root"}});
    options.port = DaemonRunner::freePort();
    options.runDirOwner = "wkadmin";
    m_daemon = std::make_unique<DaemonRunner>(options);
    ASSERT_NO_FATAL_FAILURE(start({}));
    const long id = run("administered", {{"step", {{"JobCmdLine", "echo hi"}}}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string answer = waitForState(id, "2");
    EXPECT_EQ(elementText(answer, "state"), "2") << answer << m_daemon->log();
    EXPECT_EQ(m_daemon->log().find("reports go only to the daemon's"), std::string::npos)
        << m_daemon->log();
}
