// The local job agent's own decisions (its limit, its time-out, the control
// requests it queues, also for a job array killed in its queue) and the execution monitor's common
// routines: killing a process group, splitting request texts, status files and the user switch. The
// whole road of local jobs through the daemon and the stand-in monitor is in the integration tests.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/WKCfgMgr.h"
#include "execution/WKEemCommon.h"
#include "execution/WKEemJobInfo.h"
#include "execution/WKExternalExecutionBase.h"
#include "execution/WKLocalArrayElement.h"
#include "execution/WKLocalJobExecutionAgent.h"
#include "execution/WKLocalRunningJobs.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "support/LogCapture.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "support/instance/ControllerTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// A runner that only records the requests queued on it.
class RecordingRunner final : public WKExternalExecutionBase {
  public:
    RecordingRunner() : WKExternalExecutionBase("recorder") {}
    ~RecordingRunner() override { stopQueueThread(); }
    int runCommandAsync(const std::string& command, std::string&, int, int,
                        const std::string& jobName, const std::string& user,
                        int operation) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(command + " " + jobName + " user=" + user +
                             " op=" + std::to_string(operation));
        return 124;
    }
    Strings requests() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

  private:
    std::mutex m_lock;
    Strings m_requests;
};

// The local agent with a recording runner in place of the monitor's.
class ControlledAgent final : public WKLocalJobExecutionAgent {
  public:
    explicit ControlledAgent(const Ref<WKExternalExecutionBase>& runner)
        : WKLocalJobExecutionAgent(0), m_runner(runner) {}
    Ref<WKExternalExecutionBase> getExternalExecution() override { return m_runner; }

  private:
    Ref<WKExternalExecutionBase> m_runner;
};

class LocalJobAgent : public ctltest::ControllerTest {
  protected:
    LocalJobAgent() : ControllerTest(1) { WKLocalRunningJobs::clear(); }
    ~LocalJobAgent() override {
        WKLocalRunningJobs::clear();
        WKCfgMgr::setLocalCpuCountSource(nullptr);
    }
};

}  // namespace

TEST_F(LocalJobAgent, ControlRequestsGoOnPastAMissingInstanceOrAnEmptyName) {
    Ref<WKFlowInstance> flow = instance("12:u:f");
    Ref<WKJobInstance> first = addJob(flow, "u:f:a", "local");
    Ref<WKJobInstance> second = addJob(flow, "u:f:b", "local");
    Ref<RecordingRunner> runner(new RecordingRunner());
    ControlledAgent agent(runner.get());
    // A list that holds an instance no longer there between two jobs.
    agent.controlJobList({first, Ref<WKJobInstance>(), second}, WKJobExecutionAgent::KILL);
    agent.controlJobList({second}, WKJobExecutionAgent::SUSPEND);
    agent.controlJobList({}, WKJobExecutionAgent::RESUME);
    EXPECT_EQ(runner->requests(),
              (Strings{"operation 12:u:f:a user= op=1", "operation 12:u:f:b user= op=1",
                       "operation 12:u:f:b user= op=2"}));
}

// A kill that takes a job array's submission out of the queue (it waited
// there for places, some of its elements running) kills its elements by
// name, those it handed on run under the monitor; a plain job taken out of
// the queue never ran, and nothing of it is sent.
TEST_F(LocalJobAgent, AKillOfAQueuedArraySubmissionKillsItsElements) {
    Ref<WKFlowInstance> flow = instance("12:u:f");
    Ref<WKJobInstance> plain = addJob(flow, "u:f:a", "local");
    Ref<WKJobInstance> submission = new WKJobInstance(plain->getJob(), "12:u:f:arr%1");
    submission->setIndexList("[1-3:1]");
    Ref<RecordingRunner> runner(new RecordingRunner());
    ControlledAgent agent(runner.get());
    ASSERT_EQ(agent.submitJob(plain), 0);
    ASSERT_EQ(agent.submitJob(submission), 0);
    EXPECT_EQ(agent.killJobs({plain, submission}), 0);
    EXPECT_EQ(agent.getQueueSize(), 0);
    EXPECT_EQ(runner->requests(), (Strings{"operation 12:u:f:arr%1[1] user= op=1",
                                           "operation 12:u:f:arr%1[2] user= op=1",
                                           "operation 12:u:f:arr%1[3] user= op=1"}));
}

TEST_F(LocalJobAgent, TheLimitComesFromTheConfigurationOrTheHostsProcessors) {
    struct Case {
        const char* configured;
        int cpus;
        int limit;
    };
    const Case cases[] = {
        {"3", 8, 3},
        {"0", 8, 0},
        // No count of jobs: the host's processors decide, two kept free.
        {"-1", 2, 1},
        {"-1", 4, 2},
        {"-1", 8, 6},
        // The host query failed.
        {"-1", -1, 1},
    };
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    for (const Case& c : cases) {
        cfg->setParam("QN_LOCAL_JOBS_LIMIT", c.configured);
        const int cpus = c.cpus;
        WKCfgMgr::setLocalCpuCountSource([cpus]() -> int {
            if (cpus < 0) {
                throw std::runtime_error("no host information");
            }
            return cpus;
        });
        WKLocalJobExecutionAgent agent(0);
        EXPECT_EQ(agent.getLocalJobsLimit(), c.limit) << c.configured << " " << c.cpus;
        EXPECT_EQ(agent.getName(), "local");
    }
}

TEST_F(LocalJobAgent, TheExecutionTimeOutIsKeptOnlyWhenPositive) {
    LogCapture log;
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_LOCAL_EXECUTION_TIMEOUT", "90");
    WKLocalJobExecutionAgent::readTimeoutValueFromConfig();
    EXPECT_EQ(WKLocalJobExecutionAgent::getLocalExecutionTimeout(), 90);
    // A value of 0 or less is refused; the time-out kept is named.
    cfg->setParam("QN_LOCAL_EXECUTION_TIMEOUT", "-5");
    WKLocalJobExecutionAgent::readTimeoutValueFromConfig();
    EXPECT_EQ(WKLocalJobExecutionAgent::getLocalExecutionTimeout(), 90);
    EXPECT_EQ(log.count("QN_LOCAL_EXECUTION_TIMEOUT"), 1) << log.text();
}

TEST_F(LocalJobAgent, TheRunnersAnswerIsJudgedAsAResultCode) {
    WKLocalJobExecutionAgent agent(0);
    LogCapture log;
    EXPECT_EQ(agent.checkReturnStatus("u", "cmd", Ref<WKJobInstance>(), "", 0), 124);
    // The runner's own success, which as a wait status would read as a signal.
    EXPECT_EQ(agent.checkWaitStatus("u", "cmd", Ref<WKJobInstance>(), "", 124), 124);
    EXPECT_EQ(agent.checkWaitStatus("u", "cmd", Ref<WKJobInstance>(), "", 104), 105);
    EXPECT_EQ(log.count("cmd"), 1) << log.text();
    std::string message = "left over";
    EXPECT_EQ(agent.readMessage("/nonexistent", message), 124);
    EXPECT_EQ(message, "");
}

// The table of running local jobs is changed by the agent's worker, the
// sensing listener and recovery at once: no change may be lost.
// The monitor's name of a local array's element tells its submission and its
// index; a name of a plain job, or one whose brackets hold no index of at
// least 1, names no element.
TEST(LocalArrayElement, ANameTellsItsSubmissionAndIndexOrNoElement) {
    EXPECT_EQ(WKLocalArrayElement::nameOf("5:root:f:a%1", 2), "5:root:f:a%1[2]");
    struct Case {
        const char* name;
        bool element;
        const char* submission;
        int index;
    };
    const Case cases[] = {
        {"5:root:f:a%1[2]", true, "5:root:f:a%1", 2},
        {"5:root:f:a%12[2147483647]", true, "5:root:f:a%12", 2147483647},
        {"5:root:f:a%1", false, "", 0},
        {"5:root:f:a[2]", false, "", 0},
        {"5:root:f:a%1[]", false, "", 0},
        {"5:root:f:a%1[0]", false, "", 0},
        {"5:root:f:a%1[x]", false, "", 0},
        {"5:root:f:a%1[ 2]", false, "", 0},
        {"5:root:f:a%1[2147483648]", false, "", 0},
        {"5:root:f:a%1[2", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string submission;
        int index = 0;
        EXPECT_EQ(WKLocalArrayElement::split(c.name, submission, index), c.element) << c.name;
        if (c.element) {
            EXPECT_EQ(submission, c.submission) << c.name;
            EXPECT_EQ(index, c.index) << c.name;
        }
    }
    EXPECT_EQ(WKLocalArrayElement::indexesOf("[1-5:2,7]"), (std::vector<int>{1, 3, 5, 7}));
}

TEST(LocalRunningJobs, ConcurrentChangesAreNotLost) {
    WKLocalRunningJobs::clear();
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &go] {
            while (!go) {
                std::this_thread::yield();
            }
            const std::string name = "12:u:f:job" + std::to_string(t);
            for (int i = 0; i < 2000; ++i) {
                WKLocalRunningJobs::add(name);
                (void)WKLocalRunningJobs::count();
                WKLocalRunningJobs::remove(name);
            }
            WKLocalRunningJobs::add(name);
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(WKLocalRunningJobs::count(), 8);
    // A name that is not there changes nothing.
    WKLocalRunningJobs::remove("12:u:f:none");
    EXPECT_EQ(WKLocalRunningJobs::count(), 8);
    WKLocalRunningJobs::clear();
}

TEST(EemCommon, SplitStringDropsOrKeepsEmptyPieces) {
    struct Case {
        const char* text;
        const char* separator;
        bool keepEmpty;
        Strings pieces;
    };
    const Case cases[] = {
        {"a,,b", ",", false, {"a", "b"}},
        {"a,,b", ",", true, {"a", "", "b"}},
        {"/tmp/s:/tmp/o", ":", false, {"/tmp/s", "/tmp/o"}},
        {"a::b::", "::", true, {"a", "b", ""}},
        {"a,b", "", false, {"a,b"}},
        {"", ",", false, {}},
        {"", ",", true, {""}},
    };
    for (const Case& c : cases) {
        char** pieces = nullptr;
        const int count = WKEemCommon::splitString(c.text, &pieces, c.separator, c.keepEmpty);
        ASSERT_NE(pieces, nullptr);
        Strings got;
        for (char** piece = pieces; *piece != nullptr; ++piece) {
            got.push_back(*piece);
        }
        WKEemCommon::freeSplit(pieces);
        EXPECT_EQ(got, c.pieces) << c.text;
        EXPECT_EQ(count, static_cast<int>(c.pieces.size()) + 1) << c.text;
    }
}

TEST(EemCommon, KillJobEndsTheWholeProcessGroup) {
    // Refused before anything reaches a shell.
    EXPECT_EQ(WKEemCommon::killJob(0, {"TERM"}, 0), -1);
    EXPECT_EQ(WKEemCommon::killJob(4711, {}, 0), -1);
    EXPECT_EQ(WKEemCommon::killJob(4711, {"TERM"}, -1), -1);
    EXPECT_EQ(WKEemCommon::killJob(4711, {"TERM; touch /tmp/x"}, 0), -1);

    // A group of a shell and its background child.
    pid_t leader = fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", "sleep 300 & sleep 300; wait", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(leader, leader);
    ASSERT_TRUE(eventually([&] { return kill(-leader, 0) == 0; }));
    LogCapture log;
    ASSERT_EQ(WKEemCommon::killJob(leader, {"TERM", "KILL"}, 1), 0);
    EXPECT_TRUE(log.has(7, "WKEemCommon::killJob: killJob command string kill -TERM -" +
                               std::to_string(leader) + ";sleep 1;kill -KILL -" +
                               std::to_string(leader) + ";"))
        << log.text();
    int status = 0;
    ASSERT_EQ(waitpid(leader, &status, 0), leader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // The background child went with the group.
    EXPECT_TRUE(eventually([&] { return kill(-leader, 0) != 0 && errno == ESRCH; }));
    // The kill shell itself.
    EXPECT_TRUE(eventually([] { return waitpid(-1, nullptr, WNOHANG) <= 0; }));
}

TEST(EemCommon, StatusFilesNeedTheirFolder) {
    TempDir work;
    EXPECT_EQ(WKEemCommon::makeDir(work.file("made"), 0755), 0);
    EXPECT_TRUE(std::filesystem::is_directory(work.file("made")));
    work.write("plain", "x");
    errno = 0;
    EXPECT_EQ(WKEemCommon::makeDir(work.file("plain"), 0755), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(WKEemCommon::makeDirs(work.file("a/b/c"), 0755), 0);
    EXPECT_TRUE(std::filesystem::is_directory(work.file("a/b/c")));

    WKEemJobInfo info;
    info.jobName = "12:u:f:a";
    info.containerPid = 3;
    info.jobPid = 4;
    info.state = WKEemJobInfo::RUNNING;
    WKEemCommon::createJobfile(info, work.file("made"), "localjobs.3.4.dat");
    WKEemJobInfo back;
    ASSERT_TRUE(WKEemCommon::readJobfile(back, work.file("made/localjobs.3.4.dat")));
    EXPECT_EQ(back.toString(), info.toString());
    // Without its folder the monitor cannot keep its promise: it ends.
    EXPECT_EXIT(WKEemCommon::createJobfile(info, work.file("missing"), "localjobs.3.4.dat"),
                ::testing::ExitedWithCode(255), "");
}

// Nothing of a job may run with the monitor's identity when the monitor is
// root: the switch takes the user's ids and groups and drops root's.
TEST(EemCommon, SetEemUidTakesTheUsersIdentity) {
    if (getuid() != 0) {
        // Not root: the identity stays the process's own, and that is success.
        const uid_t before = getuid();
        EXPECT_TRUE(WKEemCommon::setEemUid("nobody", 0));
        EXPECT_EQ(getuid(), before);
        return;
    }
    struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = nobody->pw_uid;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!WKEemCommon::setEemUid("nobody", 0)) {
            _exit(1);
        }
        if (getuid() != uid || geteuid() != uid || setuid(0) == 0) {
            _exit(2);
        }
        gid_t groups[256];
        const int n = getgroups(256, groups);
        for (int i = 0; i < n; ++i) {
            if (groups[i] == 0) {
                _exit(3);
            }
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // An account that does not exist leaves the switch undone.
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(WKEemCommon::setEemUid("no-such-user-here", 0) || getuid() != 0 ? 1 : 0);
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
