// The README's sample flow as a newcomer runs it: scripts/run.sh started in a
// fresh copy of the tree (no build, no run folder), the README's commands
// typed from the top of that tree, and what the README says to look at.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/Descriptors.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace fs = std::filesystem;

namespace {

const char* const kSection = "The sample flow, step by step";

// The records of the stand-in's event log by job id, their types in order,
// and the scoped name each JOB_NEW gave.
struct EventLog {
    std::map<std::string, std::vector<std::string>> typesOfJob;
    std::map<std::string, std::string> idOfName;
};

EventLog readEventLog(const std::string& path) {
    EventLog log;
    static const std::regex record(R"re(^"([A-Z_]+)" "[^"]*" \d+ (\d+) )re");
    static const std::regex name(R"re("(\d+:root:[a-z_]+:[a-z]+)")re");
    for (const std::string& line : readLines(path)) {
        std::smatch m;
        if (!std::regex_search(line, m, record)) {
            continue;
        }
        log.typesOfJob[m[2]].push_back(m[1]);
        std::smatch n;
        if (m[1] == "JOB_NEW" && std::regex_search(line, n, name)) {
            log.idOfName[n[1]] = m[2];
        }
    }
    return log;
}

// Whether something accepts connections on the loopback port.
bool listening(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

class ReadmeSteps : public ::testing::Test {
  protected:
    void SetUp() override { startRunScript(); }

    // scripts/run.sh in the copy, as typed from its top, its output kept; the
    // daemon it starts replaces it (same process).
    void startRunScript() { ASSERT_TRUE(m_run.start()) << m_run.output(); }
    std::string output_() const { return m_run.output(); }
    std::string runDir() const { return m_run.runDir(); }
    std::string port() const { return std::to_string(m_run.port()); }
    // A README command as typed from the top of the copy.
    ToolRun step(const std::vector<std::string>& words, const std::string& id = "") const {
        return m_run.step(words, id);
    }
    ToolRun untilState(const std::vector<std::string>& query, const std::string& id,
                       const std::string& state) const {
        ToolRun info;
        EXPECT_TRUE(eventually(
            [&] {
                info = step(query, id);
                return elementText(info.out, "state") == state;
            },
            120))
            << info.out << output_();
        return info;
    }
    // Ctrl-C: the daemon stops in order.
    void interrupt() {
        const int status = m_run.interrupt();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output_();
        EXPECT_NE(output_().find("The daemon has shut down."), std::string::npos) << output_();
    }

    ReadmeRun m_run;
};

// The process ids whose process group is the one given, with their states
// (the third field of /proc/PID/stat).
std::map<int, char> groupStates(int pgid) {
    std::map<int, char> states;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = readFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        int group = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &group) == 3 &&
            group == pgid) {
            states[std::stoi(name)] = state;
        }
    }
    return states;
}

bool allIn(const std::map<int, char>& states, const std::string& wanted) {
    if (states.empty()) {
        return false;
    }
    for (const auto& entry : states) {
        if (wanted.find(entry.second) == std::string::npos) {
            return false;
        }
    }
    return true;
}

// The ids of the running processes, by their folder under /proc.
std::vector<pid_t> processIds() {
    std::vector<pid_t> ids;
    for (const std::string& name : entryNames("/proc")) {
        if (name.find_first_not_of("0123456789") == std::string::npos) {
            ids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return ids;
}

// The NUL-separated words of a process's cmdline or environ file.
std::vector<std::string> procWords(pid_t pid, const char* file) {
    std::vector<std::string> words;
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/" + file);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\0', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The shells of run.sh started in the tree that still run: each run's
// watcher of its stand-ins, once run.sh itself has become the daemon.
std::set<pid_t> runScriptShells(const std::string& tree) {
    std::set<pid_t> shells;
    const fs::path folder = fs::weakly_canonical(tree);
    for (pid_t pid : processIds()) {
        std::error_code error;
        const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
        if (!error && cwd == folder &&
            procWords(pid, "cmdline") == std::vector<std::string>{"/bin/bash", "scripts/run.sh"}) {
            shells.insert(pid);
        }
    }
    return shells;
}

bool noneRuns(const std::set<pid_t>& pids) {
    return std::none_of(pids.begin(), pids.end(), [](pid_t pid) { return kill(pid, 0) == 0; });
}

// The processes holding a socket bound to the port: listening on TCP, or on
// UDP, over IPv4 or IPv6.
std::set<pid_t> portHolders(int port) {
    std::set<std::string> sockets;
    for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
        const std::vector<std::string> lines = readLines(std::string("/proc/net/") + table);
        for (size_t i = 1; i < lines.size(); ++i) {
            std::istringstream fields(lines[i]);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid >> timeout >> inode)) {
                continue;
            }
            const size_t colon = local.rfind(':');
            const bool listens = table[0] == 'u' || state == "0A";
            if (listens && colon != std::string::npos &&
                std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
                sockets.insert("socket:[" + inode + "]");
            }
        }
    }
    std::set<pid_t> holders;
    for (pid_t pid : processIds()) {
        for (const auto& [fd, target] : openDescriptorTargets(pid)) {
            if (sockets.count(target) != 0) {
                holders.insert(pid);
            }
        }
    }
    return holders;
}

// The processes of the run folder: their environment names its
// configuration as the batch system's, by whichever path.
std::set<pid_t> processesOf(const std::string& runDir) {
    const fs::path etc = fs::weakly_canonical(runDir + "/etc");
    const std::string key = "VYR_ENVDIR=";
    std::set<pid_t> found;
    for (pid_t pid : processIds()) {
        for (const std::string& entry : procWords(pid, "environ")) {
            std::error_code error;
            if (entry.rfind(key, 0) == 0 &&
                fs::weakly_canonical(entry.substr(key.size()), error) == etc && !error) {
                found.insert(pid);
            }
        }
    }
    return found;
}

}  // namespace

TEST_F(ReadmeSteps, TheSampleFlowRunsAsWrittenAndEachJobLeavesItsLineAndItsRecords) {
    // run.sh says how to run the sample flow and where to look.
    const std::string printed = output_();
    for (const std::string& part :
         {std::string("-f ") + m_run.tree() + "/examples/submit-sample-flow.xml WKScheduler",
          runDir() + "/output/", runDir() + "/work/vyq/wkcluster/logdir/vyq.events",
          runDir() + "/work/storage/flow_instance_storage/"}) {
        EXPECT_NE(printed.find(part), std::string::npos) << part << "\n" << printed;
    }
    // The stand-in load and master daemons serve the run on the ports
    // vyr.conf names.
    EXPECT_NE(printed.find("sim/lim on port " + std::to_string(m_run.limPort()) +
                           ", sim/vqmaster on port " + std::to_string(m_run.vqmPort())),
              std::string::npos)
        << printed;
    const std::string vyrConf = readFile(runDir() + "/etc/vyr.conf");
    EXPECT_NE(vyrConf.find("VYR_LIM_PORT=" + std::to_string(m_run.limPort()) + "\n"),
              std::string::npos)
        << vyrConf;
    EXPECT_NE(vyrConf.find("VYQ_VQM_PORT=" + std::to_string(m_run.vqmPort()) + "\n"),
              std::string::npos)
        << vyrConf;
    EXPECT_TRUE(listening(m_run.limPort()));
    EXPECT_TRUE(listening(m_run.vqmPort()));

    const auto commands = readmeCommands(kSection);
    ASSERT_GE(commands.size(), 3u);
    ToolRun submitted = step(commands[0]);
    ASSERT_EQ(submitted.status, 0) << submitted.err << submitted.out;
    ToolRun triggered = step(commands[1]);
    ASSERT_EQ(triggered.status, 0) << triggered.err << triggered.out;
    const std::string id = elementText(triggered.out, "instanceId");
    ASSERT_EQ(id, "1") << triggered.out;

    ToolRun info = untilState(commands[2], id, "2");
    const std::string flow = "1:root:sample_flow:";
    std::map<std::string, std::string> done;
    for (const char* job : {"left", "right", "join", "report"}) {
        done[flow + job] = "7";
    }
    EXPECT_EQ(jobStates(info.out), done) << info.out;

    // Each job's output file holds its line.
    const std::map<std::string, std::string> lines = {
        {"left", flow + "left: left side done\n"},
        {"right", flow + "right: right side done\n"},
        {"join", flow + "join: joined after left and right\n"},
        {"report", flow + "report: GREETING=hello LEFT=3 RIGHT=4\n"},
    };
    for (const auto& line : lines) {
        EXPECT_EQ(readFile(runDir() + "/output/" + line.first + ".out"), line.second) << line.first;
    }
    // The event log holds each job's five records.
    const EventLog log = readEventLog(runDir() + "/work/vyq/wkcluster/logdir/vyq.events");
    const std::vector<std::string> five = {"JOB_NEW", "JOB_START", "JOB_STATUS", "JOB_STATUS",
                                           "JOB_FINISH"};
    EXPECT_EQ(log.idOfName.size(), 4u);
    for (const auto& line : lines) {
        auto id = log.idOfName.find(flow + line.first);
        ASSERT_NE(id, log.idOfName.end()) << line.first;
        EXPECT_EQ(log.typesOfJob.at(id->second), five) << line.first;
    }
    // The instance's file moves to the finished ones.
    EXPECT_TRUE(eventually([&] {
        return fs::exists(runDir() + "/work/storage/flow_instance_storage/finished/1.dat");
    })) << output_();
    interrupt();
    // The stand-ins stop with the daemon.
    EXPECT_TRUE(
        eventually([&] { return !listening(m_run.limPort()) && !listening(m_run.vqmPort()); }, 60));
}

// The README's suspend, resume and kill, against a running `sleep 600` job: long
// enough that a loaded machine never sees it end by itself while it is stopped
// (its sleep goes on counting then); the kill ends it.
TEST_F(ReadmeSteps, SuspendResumeAndKillReachTheRunningJobsProcesses) {
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:nap\"><JobDef Name=\"root:nap:sleep\" "
        "ExecutionType=\"vyr\"><UserName Value=\"root\"/><JobCmdLine Value=\"sleep 600\"/>"
        "</JobDef><TaskweaveDef Name=\"root:nap\"><ActivityDef Name=\"sleep\" "
        "ImplementType=\"Job\" ImplementRefer=\"root:nap:sleep\"/></TaskweaveDef></TaskweaveReq>";
    // Typed from the top of the tree, as the README's commands: the tool
    // sends the run folder's credential.
    ToolRun r = runTool({WKREQUEST_BIN, "-p", port(), "-u", "root", "-r", "WKScheduler",
                         "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" + flow +
                             "]]></xmlFlowDef></WK_SubmitFlow>"},
                        "", m_run.tree());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    r = runTool({WKREQUEST_BIN, "-p", port(), "-u", "root", "-r", "WKScheduler",
                 "<WK_TriggerFlow><flowName>root:nap</flowName><variableList></variableList>"
                 "</WK_TriggerFlow>"},
                "", m_run.tree());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string id = elementText(r.out, "instanceId");
    const std::vector<std::string> query = readmeCommands(kSection).at(2);
    const std::string job = id + ":root:nap:sleep";

    // Running in the batch system: its process group, from the stand-in's table.
    const std::string events = runDir() + "/work/vyq/wkcluster/logdir/vyq.events";
    std::string batchId;
    ASSERT_TRUE(eventually(
        [&] {
            const EventLog log = readEventLog(events);
            auto found = log.idOfName.find(job);
            if (found == log.idOfName.end()) {
                return false;
            }
            batchId = found->second;
            const auto& types = log.typesOfJob.at(batchId);
            return std::find(types.begin(), types.end(), "JOB_START") != types.end();
        },
        120))
        << output_();
    int pgid = 0;
    ASSERT_TRUE(eventually([&] {
        for (const std::string& line :
             readLines(runDir() + "/work/vyq/wkcluster/sim/jobs/" + batchId)) {
            if (line.rfind("pgid=", 0) == 0) {
                pgid = atoi(line.c_str() + 5);
            }
        }
        return pgid > 1 && allIn(groupStates(pgid), "RSD");
    }));
    // The daemon knows it runs before it is asked to stop it.
    ASSERT_TRUE(eventually([&] { return jobStates(step(query, id).out)[job] == "5"; }, 120));

    const auto commands = readmeCommands(kSection);
    ASSERT_EQ(commands.size(), 6u);
    struct Step {
        const char* name;
        std::string instanceState;
        std::string processStates;  // empty: the group is gone
    };
    const Step steps[] = {
        {"suspend", "5", "T"},
        {"resume", "1", "RSD"},
        {"kill", "4", ""},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(steps[i].name);
        ToolRun answer = step(commands[3 + i], id);
        EXPECT_EQ(answer.status, 0) << answer.err << answer.out;
        untilState(query, id, steps[i].instanceState);
        EXPECT_TRUE(eventually([&] {
            const std::map<int, char> states = groupStates(pgid);
            return steps[i].processStates.empty() ? states.empty()
                                                  : allIn(states, steps[i].processStates);
        })) << steps[i].name;
    }
    // The job was marked Killed at once, and stays Killed once the batch
    // system's report of its end is read.
    EXPECT_EQ(jobStates(step(query, id).out)[job], "8");
    interrupt();
}

// The lines of the first shell block of a README section, as typed.
std::vector<std::string> shellLines(const std::string& heading) {
    std::vector<std::string> lines;
    bool inSection = false;
    bool inBlock = false;
    for (const std::string& line : readLines(std::string(WK_SOURCE_DIR) + "/README.md")) {
        if (inBlock) {
            if (line == "```") {
                break;
            }
            lines.push_back(line);
        } else if (line.rfind("#", 0) == 0) {
            inSection = line == heading;
        } else if (inSection && line == "```sh") {
            inBlock = true;
        }
    }
    return lines;
}

// A README line for this run: its port instead of 1966.
std::string onPort(std::string line, int port) {
    return std::regex_replace(line, std::regex(" -p 1966 "), " -p " + std::to_string(port) + " ");
}

// The README's way to run the daemon by hand, typed in the copy run.sh has
// built and set up: the bare command line stops at once saying why, the
// README's commands serve requests as run.sh's daemon does (its callers
// checked), and Ctrl-C and the stand-ins' stop end it all.
TEST_F(ReadmeSteps, TheDaemonRunsByHandAsTheReadmeTypesIt) {
    interrupt();
    const std::vector<std::string> lines = shellLines("### Running wksrv by hand");
    ASSERT_EQ(lines.size(), 3u);
    // The copy's programs are this build's, where the README has them.
    fs::create_directories(m_run.tree() + "/build");
    fs::create_directory_symlink(m_run.programs(), m_run.tree() + "/build/release");
    const int port = m_run.port();

    // With -d and -p alone: the stand-ins are not in PATH, no VYR_ENVDIR.
    const ToolRun bare =
        runTool({"/usr/bin/env", "-u", "VYR_ENVDIR", "PATH=/usr/bin:/bin", "build/release/wksrv",
                 "-d", "build/run/etc", "-p", std::to_string(port), "-3"},
                "", m_run.tree());
    EXPECT_NE(bare.status, 0) << bare.out << bare.err;
    EXPECT_NE(
        (bare.out + bare.err).find("Unable to read the batch system version from the command vyid"),
        std::string::npos)
        << bare.out << bare.err;
    EXPECT_FALSE(listening(port));

    const ToolRun started = runTool({"/bin/bash", "-c", lines[0]}, "", m_run.tree());
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    EXPECT_TRUE(listening(m_run.limPort()));
    EXPECT_TRUE(listening(m_run.vqmPort()));

    const auto talking = pageCommands("README.md", "## Talking to the daemon");
    ASSERT_FALSE(talking.empty());
    // The daemon's line, in the foreground of a shell of its own.
    TempDir files;
    const std::string output = files.write("daemon.out", "");
    const std::string command = onPort(lines[1], port);
    const pid_t daemon = fork();
    if (daemon == 0) {
        setpgid(0, 0);
        if (freopen(output.c_str(), "w", stdout) == nullptr || chdir(m_run.tree().c_str()) != 0) {
            _exit(120);
        }
        dup2(fileno(stdout), STDERR_FILENO);
        execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(daemon, 0);
    setpgid(daemon, daemon);
    const bool accepting = eventually(
        [&] {
            return readFile(output).find("The daemon is accepting client requests.") !=
                   std::string::npos;
        },
        120);
    if (accepting) {
        // The README's first request, the run folder's credential sent by
        // the tool; without it the daemon refuses the caller.
        const ToolRun asked = step(talking.at(0));
        EXPECT_EQ(asked.status, 0) << asked.out << asked.err << readFile(output);
        EXPECT_EQ(elementText(asked.out, "return"), "0") << asked.out;
        EXPECT_NE(asked.out.find("<WK_GetJIDResponse>"), std::string::npos) << asked.out;
        const RawResponse anonymous = sendRequest(port, "WKServerInfoService", "<WK_GetJID/>");
        EXPECT_EQ(anonymous.status, 401) << anonymous.raw;
    }
    // Ctrl-C.
    kill(-daemon, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(daemon, &status, 0), daemon);
    ASSERT_TRUE(accepting) << readFile(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readFile(output);
    EXPECT_NE(readFile(output).find("The daemon has shut down."), std::string::npos)
        << readFile(output);

    const ToolRun stopped = runTool({"/bin/bash", "-c", lines[2]}, "", m_run.tree());
    EXPECT_EQ(stopped.status, 0) << stopped.out << stopped.err;
    EXPECT_TRUE(
        eventually([&] { return !listening(m_run.limPort()) && !listening(m_run.vqmPort()); }, 60));
}

// As root, the second run.sh on a run folder accepts what the first daemon
// made there on purpose for every user's files (sticky folders of root's,
// and the folder of the jobs' variable files, with a folder of each other
// account's in it), and starts the daemon again.
TEST_F(ReadmeSteps, AsRootASecondRunStartsOnTheFoldersTheFirstMade) {
    if (getuid() != 0) {
        GTEST_SKIP() << "only root's run is guarded";
    }
    interrupt();
    int made = 0;
    const std::pair<const char*, mode_t> folders[] = {
        {"work/tmp", 01777}, {"work/var_comm", 0755}, {"work/user_tgt", 01777}};
    for (const auto& [folder, mode] : folders) {
        struct stat info {};
        if (stat((runDir() + "/" + folder).c_str(), &info) != 0) {
            continue;
        }
        EXPECT_EQ(info.st_uid, 0u) << folder;
        EXPECT_EQ(info.st_mode & 07777, mode) << folder;
        ++made;
    }
    ASSERT_GE(made, 2) << "the first run made no shared folders to accept";
    // Another user's file in one of them is that user's business, as is the
    // folder of its jobs' variable files.
    writeFile(runDir() + "/work/tmp/left-by-a-job", "x");
    const passwd* other = getpwnam("wkuser");
    if (other != nullptr) {
        ASSERT_EQ(chown((runDir() + "/work/tmp/left-by-a-job").c_str(), other->pw_uid, 0), 0);
        const std::string own = runDir() + "/work/var_comm/wkuser";
        if (mkdir(own.c_str(), 0700) == 0) {
            ASSERT_EQ(chown(own.c_str(), other->pw_uid, other->pw_gid), 0);
        }
    }
    // The second run's output alone counts: it starts a file of its own.
    startRunScript();
    EXPECT_EQ(output_().find("run.sh: running as root"), std::string::npos) << output_();
    interrupt();
}

// As root, run.sh builds and starts nothing from a run folder another user
// could change, and writes nothing into it.
TEST(RunScriptAsRoot, RefusesARunFolderAnotherUserCouldChange) {
    if (getuid() != 0) {
        GTEST_SKIP() << "only root's run is guarded";
    }
    WK_REQUIRE_TEST_ACCOUNTS();
    TempDir tree;
    copyReadmeTree(tree.path());
    const passwd* other = getpwnam("wkuser");
    ASSERT_NE(other, nullptr);
    struct Case {
        const char* name;
        const char* path;  // below the run folder; empty: the run folder
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {"another user's folder", "", other->pw_uid, 0755},
        {"a folder others may write", "", 0, 0775},
        {"a folder of the daemon's others may write, not sticky", "work/tmp", 0, 0777},
        {"a sticky folder of the daemon's that is another user's", "work/var_comm", other->pw_uid,
         01777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir run;
        const std::string folder = run.file("run");
        const std::string bad = *c.path != 0 ? folder + "/" + c.path : folder;
        if (bad != folder) {
            fs::create_directories(fs::path(bad).parent_path());
        }
        ASSERT_EQ(mkdir(bad.c_str(), c.mode), 0);
        ASSERT_EQ(chmod(bad.c_str(), c.mode), 0);
        ASSERT_EQ(chown(bad.c_str(), c.owner, 0), 0);
        const std::vector<std::string> before = entryNames(folder);
        const ToolRun r = runTool({"/usr/bin/env", "WK_RUN_DIR=" + folder,
                                   std::string("WK_PROGRAMS=") + WK_BINARY_DIR, "/bin/bash",
                                   tree.path() + "/scripts/run.sh", "-V"});
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("run.sh: running as root, but " + bad + " is not root's alone"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(entryNames(folder), before);
    }
}

// run.sh started again within a second of its daemon's SIGTERM, twenty times
// on one run folder, while the stopped run's watcher may still be stopping
// its stand-ins: each run comes up with stand-ins that serve once every
// stopped run's watcher is done, each port is held by the one daemon its pid
// file names (no stand-in is left without one), and after the last stop
// nothing of the run folder runs.
TEST(RunScriptRestart, AStartRightAfterAStopServesAndLeavesNoStandInBehind) {
    ReadmeRun run;
    ASSERT_TRUE(run.start()) << run.output();
    const std::map<std::string, int> ports = {{"lim", run.limPort()}, {"vqmaster", run.vqmPort()}};
    for (int start = 2; start <= 21; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const std::set<pid_t> watchers = runScriptShells(run.tree());
        ASSERT_FALSE(watchers.empty()) << "no watcher of the stand-ins runs";
        int ended = -1;
        ASSERT_TRUE(run.restart(ended)) << run.output() << "\nthe stopped run's status: " << ended;
        EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
        ASSERT_TRUE(eventually([&] { return noneRuns(watchers); }, 120));
        for (const auto& [name, port] : ports) {
            const pid_t named =
                static_cast<pid_t>(atol(readFile(run.runDir() + "/log/" + name + ".pid").c_str()));
            EXPECT_GT(named, 0) << name << " has no pid file";
            EXPECT_TRUE(listening(port)) << name;
            EXPECT_EQ(portHolders(port), std::set<pid_t>{named}) << name;
        }
    }
    const std::set<pid_t> watchers = runScriptShells(run.tree());
    const int status = run.interrupt();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
    EXPECT_TRUE(eventually([&] { return noneRuns(watchers); }, 120));
    for (const auto& [name, port] : ports) {
        EXPECT_FALSE(fs::exists(run.runDir() + "/log/" + name + ".pid")) << name;
        EXPECT_EQ(portHolders(port), std::set<pid_t>{}) << name;
    }
    EXPECT_EQ(processesOf(run.runDir()), std::set<pid_t>{});
}
