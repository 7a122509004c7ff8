// Another local account against root's running flows, on the daemon of the
// embedded default configuration with the stand-in batch system: it speaks on
// the monitors' port, names batch jobs of its own after root's jobs, makes
// root's job's variable file before the job does, and plants a link and a
// file under the names of root's jobs' output. Root's jobs run and end as
// without it, and nothing of theirs reaches the other account.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/WKHistoryRecord.h"
#include "execution/WKEemMessage.h"
#include "execution/WKEemPacketLocal.h"
#include "execution/WKEemSensingClient.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

using daemonflows::HistoryEntry;
using daemonflows::historyOf;
using daemonflows::instanceInfo;
using daemonflows::jobField;

namespace {

// A kernel switch of the host turned off while a test runs, as many hosts
// have it, so that what root's jobs open in a shared folder shows what the
// daemon does about it rather than what the host guards.
class SwitchOff {
  public:
    explicit SwitchOff(const std::string& path) : m_path(path) {
        m_before = readFile(path);
        std::ofstream(path) << "0\n";
    }
    ~SwitchOff() {
        if (!m_before.empty()) {
            std::ofstream(m_path) << m_before;
        }
    }
    SwitchOff(const SwitchOff&) = delete;
    SwitchOff& operator=(const SwitchOff&) = delete;

  private:
    std::string m_path;
    std::string m_before;
};

// Runs the shell command as the account; its exit status and output.
ToolRun runAs(const std::string& account, const std::string& command) {
    const passwd* entry = getpwnam(account.c_str());
    if (entry == nullptr) {
        return ToolRun{};
    }
    return runTool(
        {"/usr/bin/setpriv", "--reuid=" + std::to_string(entry->pw_uid),
         "--regid=" + std::to_string(entry->pw_gid), "--init-groups", "/bin/sh", "-c", command},
        "", "/");
}

// One job of root's flow "root:NAME": its execution type, its command, the
// jobs it waits for the end of (their short names), its output file, and the
// account it runs as.
struct Job {
    std::string name;
    std::string type;
    std::string command;
    std::vector<std::string> after;
    std::string stdoutName;
    std::string user = "root";
    // The job's own variables (JobEnvVars), as the flow's author writes them.
    std::string envVars{};
};

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"') {
            out += "&quot;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

// The other batch system of the run folder: the stand-in batch system,
// driven by the templates of tests/fixtures/otherbatch/vyrsim.
const char* const kOtherBatch = "vyrsim";

std::string flowDocument(const std::string& name, const std::vector<Job>& jobs) {
    const std::string full = "root:" + name;
    std::string definitions;
    std::string items;
    for (const Job& job : jobs) {
        definitions += "<JobDef ExecutionType=\"" + job.type + "\" Name=\"" + full + ":" +
                       job.name + "\"><UserName Value=\"" + job.user + "\"/><JobCmdLine Value=\"" +
                       escaped(job.command) + "\"/>";
        if (!job.stdoutName.empty()) {
            definitions += "<Stdout Value=\"" + job.stdoutName + "\"/>";
        }
        if (!job.envVars.empty()) {
            definitions += "<JobEnvVars Value=\"" + escaped(job.envVars) + "\"/>";
        }
        if (job.type == "otherbatch") {
            // Such a job runs as the flow's owner unless it names another.
            definitions += "<BatchName Value=\"" + std::string(kOtherBatch) + "\"/>";
            if (job.user != "root") {
                definitions += "<RunOnOtherBatchAs Value=\"" + job.user + "\"/>";
            }
        }
        definitions += "</JobDef>";
        items += "<ActivityDef Name=\"" + job.name + "\" ImplementType=\"Job\" ImplementRefer=\"" +
                 full + ":" + job.name + "\">";
        if (!job.after.empty()) {
            items += "<Events CombinationType=\"And\">";
            for (const std::string& before : job.after) {
                items += "<Event GeneratorType=\"" + job.type + "\">Done(" + full + ":" + before +
                         ")</Event>";
            }
            items += "</Events>";
        }
        items += "</ActivityDef>";
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           definitions + "<TaskweaveDef Name=\"" + full + "\">" + items +
           "</TaskweaveDef></TaskweaveReq>";
}

const char* const kDaemonSecret = "only-the-daemons-own";
// The other batch system's own setting in the daemon's environment, which
// its settings.conf names for its commands.
const char* const kSystemSetting = "VYRSIM_SITE";

size_t countStarting(const std::vector<std::string>& records, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& record : records) {
        count += record.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

class AnotherAccount : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { WKHistoryRecord::initCategoryNames(); }

    void SetUp() override {
        if (getuid() != 0) {
            GTEST_SKIP() << "runs root's jobs beside another account's: needs root";
        }
        WK_REQUIRE_TEST_ACCOUNTS();
        DaemonRunner::Options options;
        // The embedded default but for the callers' check and the log: jobs
        // run in the run folder's output/.
        options.conf = {{"QN_ADMINS", "root"},
                        {"QN_DEMO", "Y"},
                        {"QN_LOG_MASK", "LOG_DEBUG"},
                        {"QN_SU_COMMAND", "/bin/su -s /bin/sh %u"}};
        // The other account runs the stand-in's vqsub, wherever the tree is.
        options.copyProgramsToRunDir = true;
        // What the service's own environment holds, for no job of another
        // account to see.
        options.env = {{"SECRET", kDaemonSecret}, {kSystemSetting, "site-of-the-system"}};
        options.prepare = [](const std::string& runDir) {
            namespace fs = std::filesystem;
            const fs::path dir = fs::path(runDir) / "etc/other_batch" / kOtherBatch;
            fs::create_directories(dir);
            fs::copy(std::string(WK_SOURCE_DIR) + "/tests/fixtures/otherbatch/vyrsim", dir,
                     fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        };
        m_daemon = std::make_unique<DaemonRunner>(options);
        ASSERT_TRUE(m_daemon->start() &&
                    m_daemon->waitForLog("The daemon is accepting client requests.", 120))
            << m_daemon->log();
    }
    void TearDown() override {
        if (m_daemon != nullptr) {
            (void)m_daemon->stop();
        }
    }

    long trigger(const std::string& name, const std::vector<Job>& jobs) {
        return daemonflows::publishAndTrigger(*m_daemon, name, flowDocument(name, jobs));
    }
    std::string waitForJobState(long id, const std::string& job, const std::string& state) {
        std::string info;
        (void)eventually(
            [&] {
                info = instanceInfo(*m_daemon, id);
                return jobField(info, job, "state") == state;
            },
            120);
        return info;
    }
    // The instance's answer once it has ended, Done or not.
    std::string waitForEnd(long id) {
        std::string info;
        (void)eventually(
            [&] {
                info = instanceInfo(*m_daemon, id);
                const std::string state = elementText(info, "state");
                return state == "2" || state == "3" || state == "4";
            },
            120);
        return info;
    }
    // The actions of the job's history records, in their order.
    std::vector<std::string> actions(const std::string& job) const {
        std::vector<std::string> found;
        for (const HistoryEntry& entry : historyOf(*m_daemon, job)) {
            found.push_back(entry.action + (entry.data.empty() ? "" : " " + entry.data));
        }
        return found;
    }
    // The job has ended Done, and its instance with it, on its own: it wrote
    // its one line to the marker once, and its history holds one end and no
    // exception.
    void expectDoneOnce(long id, const std::string& job, const std::string& marker) {
        const std::string info = waitForEnd(id);
        EXPECT_EQ(elementText(info, "state"), "2") << info;
        EXPECT_EQ(jobField(info, job, "state"), "7") << info << m_daemon->log();
        EXPECT_EQ(jobField(info, job, "statusCode"), "0") << info;
        EXPECT_EQ(readFile(marker), "ran\n");
        const std::vector<std::string> after = actions(job);
        EXPECT_EQ(countStarting(after, "Finished job"), 1u) << testing::PrintToString(after);
        EXPECT_EQ(countStarting(after, "Exception"), 0u) << testing::PrintToString(after);
    }
    std::string output(const std::string& name) const {
        return m_daemon->dir().file("output/" + name);
    }

    std::unique_ptr<DaemonRunner> m_daemon;
};

// A message in the monitors' own layout, sent from a process of the account.
bool sendAsMonitor(const std::string& account, int port, const std::vector<WKEemMessage>& sent) {
    const passwd* entry = getpwnam(account.c_str());
    if (entry == nullptr) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(entry->pw_gid) != 0 ||
            setuid(entry->pw_uid) != 0) {
            _exit(2);
        }
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            _exit(3);
        }
        // A daemon that closes the connection at once may leave the later
        // messages unsent: what the test shows is what it made of them.
        signal(SIGPIPE, SIG_IGN);
        for (const WKEemMessage& message : sent) {
            (void)WKEemPacketLocal::getInstance()->writeEemMsg(fd, message);
        }
        (void)close(fd);
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Senders side by side as the account, each sending the packets in turn, one
// a connection, each connection closed at once after its packet, as a
// client that does not wait for the daemon to take it.
class ClosingSenders {
  public:
    ClosingSenders(const std::string& account, int port,
                   const std::vector<std::vector<char>>& packets, int senders,
                   int connectionsEach) {
        const passwd* entry = getpwnam(account.c_str());
        for (int n = 0; entry != nullptr && n < senders; ++n) {
            const pid_t child = fork();
            if (child == 0) {
                // System calls only from here on: the test's other threads
                // may have held the allocator's lock at the fork.
                if (setgroups(0, nullptr) != 0 || setgid(entry->pw_gid) != 0 ||
                    setuid(entry->pw_uid) != 0) {
                    _exit(2);
                }
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<uint16_t>(port));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                for (int i = 0; i < connectionsEach; ++i) {
                    const std::vector<char>& packet =
                        packets[static_cast<size_t>(i) % packets.size()];
                    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    if (fd < 0 ||
                        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                        send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) !=
                            static_cast<ssize_t>(packet.size())) {
                        _exit(3);
                    }
                    close(fd);
                }
                _exit(0);
            }
            m_children.push_back(child);
        }
    }
    ~ClosingSenders() { (void)finish(); }
    ClosingSenders(const ClosingSenders&) = delete;
    ClosingSenders& operator=(const ClosingSenders&) = delete;

    // Waits for every sender: whether each sent all it had.
    bool finish() {
        bool all = !m_children.empty();
        for (const pid_t child : m_children) {
            int status = 0;
            all = waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0 && all;
        }
        m_children.clear();
        return all;
    }

  private:
    std::vector<pid_t> m_children;
};

}  // namespace

// What the issue saw: nobody's status update in the monitors' layout ended
// root's running local job Exit 128 while its process ran on, and its history
// request wrote a "Finished job" record. Now the connection is closed unread:
// the job runs on and ends Done, its history only its own.
TEST_F(AnotherAccount, NobodyOnTheMonitorsPortChangesNothingOfRootsJob) {
    // The job runs until the test lets it end: on a loaded machine a job of
    // a few seconds could end before the refusal is looked at.
    const std::string go = m_daemon->dir().file("go");
    const std::string marker = m_daemon->dir().file("ran");
    const long id = trigger("watched", {{"step",
                                         "local",
                                         "while [ ! -e '" + go + "' ]; do sleep 0.1; done; " +
                                             "echo ran > '" + marker + "'",
                                         {},
                                         ""}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:watched:step";
    std::string info = waitForJobState(id, job, "5");
    ASSERT_EQ(jobField(info, job, "state"), "5") << info << m_daemon->log();
    const std::vector<std::string> before = actions(job);

    WKEemMessage lost;
    lost.type = WKEemMessage::MESSAGE_STATUS_UPDATE;
    lost.response = WKEemMessage::RESPONSE_OK;
    lost.jobInfo.jobName = job;
    lost.jobInfo.user = "root";
    lost.jobInfo.state = WKEemJobInfo::UNKNOWN;
    WKEemMessage history;
    history.type = WKEemMessage::MESSAGE_LOG_HISTORY;
    history.response = WKEemMessage::RESPONSE_OK;
    history.jobInfo.jobName = job;
    history.jobInfo.user = "root";
    history.jobInfo.properties["HISTORY_ACTION"] = "Finished job";
    history.jobInfo.properties["HISTORY_ACTION_DATA"] = "State=Done";
    ASSERT_TRUE(sendAsMonitor("nobody", m_daemon->port() + 1, {history, lost}));
    EXPECT_TRUE(m_daemon->waitForLog("only the execution monitors may report here", 30));
    info = instanceInfo(*m_daemon, id);
    EXPECT_EQ(jobField(info, job, "state"), "5") << info;
    EXPECT_EQ(actions(job), before);

    writeFile(go, "");
    expectDoneOnce(id, job, marker);
}

// What the issue saw: fourteen senders of nobody's side by side, each
// connection closed at once after its message, and of 2,100 such connections
// the daemon took 8 as root's, for the kernel names root as the owner of a
// socket its sender has closed: root's instance ended Exit (3) while its job
// still ran, a forged "Finished job" record stood in its history, and the
// job's own run was never counted. Now such a connection is no one's and
// refused: the job runs on, its history holds only what the monitors said,
// and it ends Done once, on its own. A monitor of root's that reports while
// the daemon is busy refusing them, and ends its connection at once, is
// heard.
TEST_F(AnotherAccount, NobodysMessagesOnConnectionsClosedAtOnceChangeNothingOfRootsJob) {
    const std::string go = m_daemon->dir().file("go");
    const std::string marker = m_daemon->dir().file("ran");
    const long id = trigger("flooded", {{"step",
                                         "local",
                                         "while [ ! -e '" + go + "' ]; do sleep 0.1; done; " +
                                             "echo ran >> '" + marker + "'",
                                         {},
                                         ""}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:flooded:step";
    std::string info = waitForJobState(id, job, "5");
    ASSERT_EQ(jobField(info, job, "state"), "5") << info << m_daemon->log();
    const std::vector<std::string> before = actions(job);

    auto packetOf = [&](int type, WKEemJobInfo::State state,
                        const std::map<std::string, std::string>& properties) {
        WKEemMessage message;
        message.type = type;
        message.response = WKEemMessage::RESPONSE_OK;
        message.jobInfo.jobName = job;
        message.jobInfo.user = "root";
        message.jobInfo.state = state;
        message.jobInfo.exitStatus = 3 << 8;
        message.jobInfo.properties = properties;
        return WKEemPacketLocal::getInstance()->encodeEemJobInfo(message);
    };
    const std::vector<std::vector<char>> forged = {
        packetOf(WKEemMessage::MESSAGE_LOG_HISTORY, WKEemJobInfo::UNKNOWN,
                 {{"HISTORY_ACTION", "Finished job"}, {"HISTORY_ACTION_DATA", "State=Done"}}),
        packetOf(WKEemMessage::MESSAGE_STATUS_UPDATE, WKEemJobInfo::ENDS, {}),
    };
    const char* const refused = "only the execution monitors may report here";
    const int refusedBefore = countOf(m_daemon->log(), refused);
    const int monitors = m_daemon->port() + 1;
    constexpr int kSenders = 14;
    constexpr int kEach = 150;
    ClosingSenders senders("nobody", monitors, forged, kSenders, kEach);
    ASSERT_TRUE(eventually([&] { return countOf(m_daemon->log(), refused) > refusedBefore; }))
        << m_daemon->log();
    // Root's monitor, while the daemon is busy: its report, its connection
    // ended at once as every monitor ends it.
    WKEemSensingClient monitor(monitors);
    ASSERT_TRUE(monitor.send(packetOf(
        WKEemMessage::MESSAGE_LOG_HISTORY, WKEemJobInfo::UNKNOWN,
        {{"HISTORY_ACTION", "Checked job"}, {"HISTORY_ACTION_DATA", "by a monitor of root's"}})))
        << monitor.refusal();
    EXPECT_TRUE(monitor.end());
    ASSERT_TRUE(senders.finish());
    EXPECT_TRUE(eventually([&] {
        return countOf(m_daemon->log(), refused) - refusedBefore == kSenders * kEach;
    })) << countOf(m_daemon->log(), refused) - refusedBefore;

    info = instanceInfo(*m_daemon, id);
    EXPECT_EQ(elementText(info, "state"), "1") << info;
    EXPECT_EQ(jobField(info, job, "state"), "5") << info;
    std::vector<std::string> expected = before;
    expected.push_back("Checked job by a monitor of root's");
    EXPECT_EQ(actions(job), expected);

    writeFile(go, "");
    expectDoneOnce(id, job, marker);
}

// What the issue saw: wkuser's vqsub -J with the name of root's running job
// made the daemon record that job ended at once with wkuser's job's end, and
// with the name of root's waiting job ended it without its ever being
// submitted. Now neither batch job is root's, nor a second one of root's own
// while the first runs: both of root's jobs run, one after the other, and end
// Done.
TEST_F(AnotherAccount, BatchJobsOfWkuserNamedAfterRootsJobsAreNotRootsJobs) {
    const long id = trigger("named", {{"first", "vyr", "sleep 4; echo first", {}, "first.out"},
                                      {"second", "vyr", "echo second", {"first"}, "second.out"}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string first = std::to_string(id) + ":root:named:first";
    const std::string second = std::to_string(id) + ":root:named:second";
    std::string info = waitForJobState(id, first, "5");
    ASSERT_EQ(jobField(info, first, "state"), "5") << info << m_daemon->log();
    const std::string vqsub = "VYR_ENVDIR='" + m_daemon->etcDir() + "' '" +
                              m_daemon->dir().file("sim/vqsub") + "' -o /dev/null -J ";
    for (const std::string& name : {first, second}) {
        const ToolRun r = runAs("wkuser", vqsub + "'" + name + "' 'exit 3'");
        ASSERT_EQ(r.status, 0) << name << r.out << r.err;
    }
    // Nor is a second batch job of the job's own account, while the job runs
    // as its first, the job's.
    const ToolRun again = runTool({"/bin/sh", "-c", vqsub + "'" + first + "' 'exit 3'"}, "", "/");
    ASSERT_EQ(again.status, 0) << again.out << again.err;

    info = waitForEnd(id);
    EXPECT_EQ(elementText(info, "state"), "2") << info << m_daemon->log();
    for (const std::string& job : {first, second}) {
        EXPECT_EQ(jobField(info, job, "state"), "7") << job << info;
        EXPECT_EQ(jobField(info, job, "statusCode"), "0") << job << info;
        EXPECT_EQ(countStarting(actions(job), "Started job"), 1u)
            << testing::PrintToString(actions(job));
    }
    EXPECT_EQ(readFile(output("first.out")), "first\n");
    EXPECT_EQ(readFile(output("second.out")), "second\n");
    EXPECT_TRUE(m_daemon->waitForLog("a job of root: not that job, dropped", 5));
    EXPECT_TRUE(m_daemon->waitForLog("which already runs as batch job", 5));
}

// What the issue saw: a file that wkuser made first at the name of root's
// job's variable file (in the shared work/var_comm) received root's
// variables for wkuser to read, and root's next job saw none of them; a
// folder wkuser made there under the name could not be removed, and the
// job's variable was lost. Now only the daemon writes var_comm: wkuser
// makes nothing there, and what another account made under the name while
// an older version let it (a file, or a folder with a file in it) is
// removed or moved aside, also when the daemon was stopped or killed after
// it was made: the next job sees root's value and nothing of wkuser's holds
// it.
TEST_F(AnotherAccount, WhatWkuserMadeUnderRootsVariableFileNameTakesAndDeniesNothing) {
    SwitchOff regular("/proc/sys/fs/protected_regular");
    const passwd* wkuser = getpwnam("wkuser");
    ASSERT_NE(wkuser, nullptr);
    // Made while the daemon runs on, or before it is stopped or killed and
    // started again, ahead of the job's submission.
    const struct {
        const char* flow;
        int signal;
        bool folder;
    } cases[] = {{"vars", 0, false},
                 {"varsterm", SIGTERM, false},
                 {"varskill", SIGKILL, false},
                 {"dirs", 0, true},
                 {"dirskill", SIGKILL, true}};
    int runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flow);
        const std::string marker = m_daemon->dir().file(std::string(c.flow) + ".go");
        const std::string out = std::string(c.flow) + ".out";
        const long id = trigger(
            c.flow,
            {{"wait", "vyr", "while [ ! -e '" + marker + "' ]; do sleep 0.2; done", {}, ""},
             {"write", "vyr", "echo W=fromroot >> \"$QN_FLOW_VARIABLE_FILE\"", {"wait"}, ""},
             {"read", "vyr", "echo \"W=#{W}\"", {"write"}, out}});
        ASSERT_GT(id, 0) << m_daemon->log();
        const std::string planted = m_daemon->workDir() + "/var_comm/flowvar." +
                                    std::to_string(id) + "@root@" + c.flow + "@write";
        const ToolRun made = runAs(
            "wkuser", c.folder ? "mkdir '" + planted + "'"
                               : "umask 0; : > '" + planted + "' && chmod 666 '" + planted + "'");
        EXPECT_NE(made.status, 0) << "wkuser made " << planted;
        // As a version that let every account write var_comm left it.
        if (made.status != 0) {
            if (c.folder) {
                ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
                std::ofstream(planted + "/kept") << "wkuser's\n";
                ASSERT_EQ(chown((planted + "/kept").c_str(), wkuser->pw_uid, wkuser->pw_gid), 0);
            } else {
                std::ofstream(planted) << "";
            }
            ASSERT_EQ(chmod(planted.c_str(), c.folder ? 0777 : 0666), 0);
            ASSERT_EQ(chown(planted.c_str(), wkuser->pw_uid, wkuser->pw_gid), 0);
        }
        if (c.signal != 0) {
            (void)m_daemon->stop(c.signal);
            ASSERT_TRUE(daemonflows::startKeepingLogs(*m_daemon, runs)) << m_daemon->log();
        }
        std::ofstream(marker) << "go\n";

        const std::string info = waitForEnd(id);
        EXPECT_EQ(elementText(info, "state"), "2") << info;
        EXPECT_EQ(readFile(output(out)), "W=fromroot\n") << m_daemon->log();
    }
    // Nothing of wkuser's there holds root's value: not a file, not one in a
    // folder of wkuser's.
    const ToolRun every =
        runTool({"/bin/sh", "-c",
                 "find '" + m_daemon->workDir() + "/var_comm' -user wkuser -type f -exec cat {} +"},
                "", "/");
    EXPECT_EQ(every.out.find("fromroot"), std::string::npos) << every.out;
    struct stat st {};
    ASSERT_EQ(stat((m_daemon->workDir() + "/var_comm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, 0u);
}

// A job of another account than the daemon's writes its variable files in
// that account's folder in var_comm, which the daemon makes for it: wkuser
// cannot make that folder first for wkctl now, and one that wkuser made
// while an older version let it (with a file in it) goes aside. wkctl's job
// hands its variable to root's dependant, which the daemon took from no
// other account's job before.
TEST_F(AnotherAccount, WkusersFolderUnderAnotherAccountsNameDeniesNothingOfItsVariables) {
    const passwd* wkuser = getpwnam("wkuser");
    ASSERT_NE(wkuser, nullptr);
    const std::string folder = m_daemon->workDir() + "/var_comm/wkctl";
    const ToolRun made = runAs("wkuser", "mkdir -m 777 '" + folder + "'");
    EXPECT_NE(made.status, 0) << "wkuser made " << folder;
    if (made.status != 0) {
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        std::ofstream(folder + "/kept") << "wkuser's\n";
        ASSERT_EQ(chown((folder + "/kept").c_str(), wkuser->pw_uid, wkuser->pw_gid), 0);
        ASSERT_EQ(chown(folder.c_str(), wkuser->pw_uid, wkuser->pw_gid), 0);
    }
    const long id = trigger(
        "others",
        {{"write", "vyr", "echo W=fromwkctl >> \"$QN_FLOW_VARIABLE_FILE\"", {}, "", "wkctl"},
         {"read", "vyr", "echo \"W=#{W}\"", {"write"}, "others.out"}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string info = waitForEnd(id);
    EXPECT_EQ(elementText(info, "state"), "2") << info << m_daemon->log();
    EXPECT_EQ(readFile(output("others.out")), "W=fromwkctl\n") << m_daemon->log();
    // The folder is wkctl's alone now.
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getpwnam("wkctl")->pw_uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// What a job of another account wrote into its variable files before the
// daemon was killed is taken when it ends after the next start: in its
// account's folder, and in var_comm itself, where a job started by a
// version without the accounts' folders writes (the daemon made the file
// there, the account's, 0600).
TEST_F(AnotherAccount, AnotherAccountsVariablesWrittenBeforeAKillAreTakenAfterIt) {
    const passwd* wkuser = getpwnam("wkuser");
    ASSERT_NE(wkuser, nullptr);
    const std::string comm = m_daemon->workDir() + "/var_comm";
    const std::string oldFile = comm + "/flowvar.#{QN_FLOW_ID}@root@kept@old";
    const long id = trigger(
        "kept",
        {{"hold",
          "vyr",
          "echo W=beforekill >> \"$QN_FLOW_VARIABLE_FILE\"; while [ ! -e go ]; do sleep 0.2; done",
          {},
          "",
          "wkuser"},
         {"old", "vyr", "echo W2=fromold >> '" + oldFile + "'", {"hold"}, "", "wkuser"},
         {"read", "vyr", "echo \"W=#{W} W2=#{W2}\"", {"old"}, "kept.out"}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string prefix = "flowvar." + std::to_string(id) + "@root@kept@";
    {
        const std::string made = comm + "/" + prefix + "old";
        std::ofstream(made) << "";
        ASSERT_EQ(chmod(made.c_str(), 0600), 0);
        ASSERT_EQ(chown(made.c_str(), wkuser->pw_uid, wkuser->pw_gid), 0);
    }
    const std::string written = comm + "/wkuser/" + prefix + "hold";
    ASSERT_TRUE(eventually([&] { return readFile(written) == "W=beforekill\n"; }, 120))
        << m_daemon->log();
    (void)m_daemon->stop(SIGKILL);
    int runs = 0;
    ASSERT_TRUE(daemonflows::startKeepingLogs(*m_daemon, runs)) << m_daemon->log();
    // The job waits in its folder, wkuser's in output/.
    std::ofstream(output("wkuser/go")) << "go\n";
    const std::string info = waitForEnd(id);
    EXPECT_EQ(elementText(info, "state"), "2") << info;
    EXPECT_EQ(readFile(output("kept.out")), "W=beforekill W2=fromold\n")
        << daemonflows::logsOfEveryRun(*m_daemon, runs);
}

// What the issue saw: output/ was open to every account's writes, and the
// default folder of every job: a link wkuser planted under the name of root's
// job's output made root's job append to a root-only file elsewhere, and a
// file wkuser made there first received root's output for wkuser to read.
// Now output/ is the daemon's: nothing wkuser plants lies there, root's jobs
// write where the README says, and a job of wkuser's writes in wkuser's own
// folder there.
TEST_F(AnotherAccount, WkusersLinkAndFileInOutputTakeNothingOfRootsOutput) {
    SwitchOff links("/proc/sys/fs/protected_symlinks");
    SwitchOff regular("/proc/sys/fs/protected_regular");
    const std::string secret = m_daemon->dir().file("secret");
    { std::ofstream(secret) << "root's own\n"; }
    chmod(secret.c_str(), 0600);
    // Planted before the flow runs, as far as wkuser can.
    (void)runAs("wkuser", "ln -s '" + secret + "' '" + output("linked.out") + "'");
    (void)runAs("wkuser", "umask 0; : > '" + output("taken.out") + "'");

    const long id = trigger("outs", {{"linked", "vyr", "echo linked-from-root", {}, "linked.out"},
                                     {"taken", "vyr", "echo taken-from-root", {}, "taken.out"},
                                     {"theirs", "vyr", "id -un", {}, "theirs.out", "wkuser"}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string info = waitForEnd(id);
    EXPECT_EQ(elementText(info, "state"), "2") << info << m_daemon->log();

    EXPECT_EQ(readFile(secret), "root's own\n");
    struct stat st {};
    for (const char* name : {"linked.out", "taken.out"}) {
        ASSERT_EQ(lstat(output(name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_uid, 0u) << name;
    }
    EXPECT_EQ(readFile(output("linked.out")), "linked-from-root\n");
    EXPECT_EQ(readFile(output("taken.out")), "taken-from-root\n");
    // Whatever wkuser's own files hold, none of it is root's output.
    const ToolRun mine = runAs(
        "wkuser", "find '" + output("") + "' -user wkuser -type f -exec cat {} + 2>/dev/null");
    EXPECT_EQ(mine.out.find("from-root"), std::string::npos) << mine.out;
    // wkuser's job wrote in wkuser's own folder.
    const std::string theirs = output("wkuser/theirs.out");
    EXPECT_EQ(readFile(theirs), "wkuser\n") << m_daemon->log();
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getpwnam("wkuser")->pw_uid);
    ASSERT_EQ(stat(output("").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

namespace {

// The NAME=value lines of an environment as env prints it (a value's
// further lines are no entries of their own), or of /proc's NUL-separated
// form.
std::map<std::string, std::string> entriesOf(const std::string& text, char separator) {
    std::map<std::string, std::string> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line, separator);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0) {
            entries.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return entries;
}

}  // namespace

// What the issue saw: wkuser's batch job ran with the root daemon's own
// environment, HOME=/root and whatever the service was started with (a SECRET
// too); a local job of wkuser's got it through its monitor, which the daemon
// starts; and a job of another batch system got it from its submission, which
// that system's monitor ran in the daemon's environment and the system hands
// on to the job. Now a job of another account starts from that account's
// login: HOME, USER and LOGNAME of its account entry (wkuser has no home
// folder; the entry names one all the same), its flow's and its own
// variables, the batch layer's folder and, on the other batch system, that
// system's own setting that its settings.conf names, and nothing else of the
// daemon's. Root's jobs, the daemon's own, run in the daemon's environment.
TEST_F(AnotherAccount, AJobRunsInItsAccountsEnvironmentRootsInTheDaemons) {
    const std::map<std::string, std::string> daemon =
        entriesOf(readFile("/proc/" + std::to_string(m_daemon->pid()) + "/environ"), '\0');
    ASSERT_EQ(daemon.count("SECRET"), 1u);
    ASSERT_EQ(daemon.count(kSystemSetting), 1u);
    // A batch job, which the submit command hands the batch system, a local
    // one, which the execution monitor runs, and one of another batch system,
    // which its monitor hands that system (whose submit.sh here hands on the
    // command alone, not the job's variables).
    const struct {
        const char* type;
        const char* account;
        bool jobsVariables;
    } cases[] = {{"vyr", "wkuser", true},         {"local", "wkuser", true},
                 {"otherbatch", "wkuser", false}, {"vyr", "root", true},
                 {"local", "root", true},         {"otherbatch", "root", false}};
    for (const auto& c : cases) {
        const std::string type = c.type;
        const std::string account = c.account;
        SCOPED_TRACE(type + " of " + account);
        const passwd* entry = getpwnam(c.account);
        ASSERT_NE(entry, nullptr);
        // What the job saw goes to a folder of its account's (the other batch
        // system sends a job's output nowhere).
        const std::string folder = m_daemon->dir().file("seen-" + account);
        ASSERT_TRUE(mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
        ASSERT_EQ(chown(folder.c_str(), entry->pw_uid, entry->pw_gid), 0);
        const std::string flow = "envs" + type + account;
        const std::string seenFile = folder + "/" + flow + ".out";
        Job job{"theirs", type, "env > '" + seenFile + "'", {}, "", account};
        job.envVars = "OWN_SETTING=given";
        const long id = trigger(flow, {job});
        ASSERT_GT(id, 0) << m_daemon->log();
        const std::string info = waitForEnd(id);
        EXPECT_EQ(elementText(info, "state"), "2") << info << m_daemon->log();
        const std::string full = std::to_string(id) + ":root:" + flow + ":theirs";
        EXPECT_EQ(jobField(info, full, "state"), "7") << info;
        const std::string seen = readFile(seenFile);
        const std::map<std::string, std::string> seenEntries = entriesOf(seen, '\n');
        ASSERT_FALSE(seenEntries.empty()) << m_daemon->log();
        auto value = [&seenEntries](const std::string& name) {
            auto found = seenEntries.find(name);
            return found != seenEntries.end() ? found->second : std::string("(unset)");
        };
        if (c.jobsVariables) {
            EXPECT_EQ(value("OWN_SETTING"), "given") << seen;
            EXPECT_NE(value("QN_FLOW_VARIABLE_FILE"), "(unset)") << seen;
        }
        if (type != "local") {
            EXPECT_EQ(value("VYR_ENVDIR"), m_daemon->etcDir()) << seen;
        }
        if (type == "otherbatch") {
            EXPECT_EQ(value(kSystemSetting), daemon.at(kSystemSetting)) << seen;
        }
        if (account == "root") {
            EXPECT_EQ(value("SECRET"), kDaemonSecret) << seen;
            continue;
        }
        EXPECT_EQ(seenEntries.count("SECRET"), 0u) << seen;
        EXPECT_EQ(seen.find(kDaemonSecret), std::string::npos) << seen;
        EXPECT_EQ(value("HOME"), entry->pw_dir) << seen;
        EXPECT_EQ(value("USER"), account) << seen;
        EXPECT_EQ(value("LOGNAME"), account) << seen;
        // Nothing of the daemon's own environment, name and value alike, but
        // the batch layer's folder, which the job's submission needs, the
        // other batch system's setting, which its commands read, and what su,
        // the host's login settings and the shell set of their own, which may
        // match the daemon's by chance.
        std::set<std::string> setOnTheirOwn = {"VYR_ENVDIR", "SHELL", "SHLVL", "PWD",  "OLDPWD",
                                               "_",          "TERM",  "MAIL",  "LANG", "LANGUAGE"};
        if (type == "otherbatch") {
            setOnTheirOwn.insert(kSystemSetting);
        }
        for (const auto& [name, text] : daemon) {
            if (setOnTheirOwn.count(name) != 0 || name.rfind("LC_", 0) == 0) {
                continue;
            }
            EXPECT_NE(value(name), text) << name << " of the daemon's environment reached the job";
        }
    }
}
