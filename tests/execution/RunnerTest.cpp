// The runners of the external execution program, against its stand-in
// (sim/wqeexec): the pipe protocol, the two ways of reporting a command's end,
// restarting a program that died, the request queue, and what a runner
// leaves behind when it goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKCfgMgr.h"
#include "execution/WKExternalExecution.h"
#include "execution/WKVYRExternalExecution.h"
#include "support/LogCapture.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace {

// The process state letter of /proc/<pid>/stat: 'Z' for a child that ended
// and was not reaped; empty once it is gone.
std::string processState(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

bool reaped(pid_t pid) {
    errno = 0;
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// The pipe descriptors of this process that a child would inherit, beyond
// the standard ones.
int inheritablePipes() {
    int count = 0;
    for (const std::string& fd : entryNames("/proc/self/fd")) {
        // The standard descriptors are the test runner's own.
        if (atoi(fd.c_str()) <= 2) {
            continue;
        }
        char target[256] = {};
        std::string link = "/proc/self/fd/" + fd;
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0 ||
            std::string(target).rfind("pipe:", 0) != 0) {
            continue;
        }
        std::string info = readFile("/proc/self/fdinfo/" + fd);
        size_t flags = info.find("flags:");
        if (flags != std::string::npos &&
            (strtoul(info.c_str() + flags + 6, nullptr, 8) & 02000000) == 0) {
            ++count;
        }
    }
    return count;
}

class Runner : public ::testing::Test {
  protected:
    Runner() {
        symlink((std::string(WK_SIM_BIN_DIR) + "/wqeexec").c_str(),
                m_programs.file("wqeexec").c_str());
        setenv("QN_SERVERDIR", m_programs.path().c_str(), 1);
        setenv("WK_SIM_WQEEXEC_RECORD", m_work.file("record").c_str(), 1);
    }
    ~Runner() override {
        // The local runner lives as long as the process: the next test starts
        // its program again, from its own program folder.
        Ref<WKExternalExecutionBase> local = WKExternalExecution::getExternalExecution();
        local->collectExternalExecutionProcess(false);
        local->checkConnection();
        unsetenv("QN_SERVERDIR");
        unsetenv("WK_SIM_WQEEXEC_RECORD");
    }

    std::vector<std::string> recorded() const { return readLines(m_work.file("record")); }

    LogCapture m_log;
    TempDir m_programs;
    TempDir m_work;
};

}  // namespace

TEST_F(Runner, TheLocalRunnerGivesTheExitCodeTheBatchHostRunnerTheWaitStatus) {
    Ref<WKExternalExecutionBase> local = WKExternalExecution::getExternalExecution();
    Ref<WKExternalExecutionBase> host = WKVYRExternalExecution::createExternalExecution();
    struct Case {
        const char* command;
        int local;
        int host;
    };
    const Case cases[] = {
        {"exit 3", 3, 0x0300},
        {"kill -9 $$", 9, 9},
        {"exit 0", 0, 0},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(local->runCommand(c.command, output, 0, 0, ""), c.local) << c.command;
        EXPECT_EQ(host->runCommand(c.command, output, 0, 0, "12:u:f:j", "", 0), c.host)
            << c.command;
    }
    EXPECT_TRUE(m_log.has(7, "WKExternalExecution::runCommand: Exit value of the command is 3"));
    EXPECT_TRUE(
        m_log.has(7, "WKVYRExternalExecution::runCommand: Exit value of the command is 768"));
}

TEST_F(Runner, TheOutputIsATextAndStaysAsItWasWhenThereIsNone) {
    Ref<WKExternalExecutionBase> local = WKExternalExecution::getExternalExecution();
    std::string output = "kept";
    EXPECT_EQ(local->runCommand("true", output, 0, 0, ""), 0);
    EXPECT_EQ(output, "kept");
    // A command that ends with a line feed is sent as it is: the program
    // reads the same request framing afterwards.
    EXPECT_EQ(local->runCommand("echo hi\n", output, 0, 0, ""), 0);
    EXPECT_EQ(output, "hi\n");
    EXPECT_EQ(local->runCommand("printf 'a\\000b'", output, 0, 0, ""), 0);
    EXPECT_EQ(output, "a");
    EXPECT_EQ(local->runCommand("echo 123456789", output, 0, 4, ""), 0);
    EXPECT_EQ(output, "1234");
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"wqeexec start pid=" + std::to_string(local->getPid()),
                                        "run user= command=true", "run user= command=echo hi",
                                        "run user= command=printf 'a\\000b'",
                                        "run user= command=echo 123456789"}));
}

TEST_F(Runner, TheBatchHostRunnerSendsTheScriptPathAlone) {
    std::string script = m_work.write("run.sh", "#!/bin/sh\necho ran \"$#\"\n");
    chmod(script.c_str(), 0755);
    Ref<WKExternalExecutionBase> host = WKVYRExternalExecution::createExternalExecution();
    std::string output;
    EXPECT_EQ(host->runCommand(script + ":" + m_work.file("out"), output, 0, 0, "12:u:f:j", "", 0),
              0);
    EXPECT_EQ(output, "ran 0\n");
    EXPECT_EQ(host->runCommand("echo whole", output, 0, 0, "12:u:f:j", "", 1), 0);
    EXPECT_EQ(output, "whole\n");
    std::vector<std::string> lines = recorded();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "run user= command=" + script);
    EXPECT_EQ(lines[2], "run user= command=echo whole");
}

TEST_F(Runner, AnInvalidReplyKeepsTheConnectionUntilTheNextCheck) {
    // A program that answers every request with '7' and a stray byte.
    unlink(m_programs.file("wqeexec").c_str());
    std::string program = m_programs.write(
        "wqeexec", "#!/bin/sh\nread -r command\nread -r user\nprintf 7X\nexec cat >/dev/null\n");
    chmod(program.c_str(), 0755);
    Ref<WKExternalExecutionBase> local = WKExternalExecution::getExternalExecution();
    std::string output;
    EXPECT_EQ(local->runCommand("true", output, 0, 0, ""), 120);
    EXPECT_TRUE(local->isConnected());
    EXPECT_TRUE(m_log.has(7, "WKExternalExecution::runCommand: Invalid output from wqeexec"));
    const pid_t first = local->getPid();
    // The stray byte is found before the next request, which starts the
    // program again and is then sent.
    EXPECT_EQ(local->runCommand("true", output, 0, 0, ""), 120);
    EXPECT_EQ(m_log.count("the system call select() failed"), 1);
    EXPECT_NE(local->getPid(), first);
    EXPECT_TRUE(reaped(first));
}

TEST_F(Runner, AProgramThatDiedIsRestartedBeforeTheRequestRuns) {
    Ref<WKExternalExecutionBase> local = WKExternalExecution::getExternalExecution();
    std::string output;
    ASSERT_EQ(local->runCommand("true", output, 0, 0, ""), 0);
    const pid_t first = local->getPid();
    ASSERT_EQ(kill(first, SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return processState(first) == "Z"; }));

    EXPECT_EQ(local->runCommand("echo again", output, 0, 0, ""), 0);
    EXPECT_EQ(output, "again\n");
    EXPECT_NE(local->getPid(), first);
    EXPECT_TRUE(reaped(first));
    EXPECT_EQ(m_log.count("the system call select() failed"), 1);
    EXPECT_TRUE(m_log.has(7, "WKExternalExecutionBase::collectExternalExecutionProcess: wqeexec " +
                                 std::to_string(first) + " stopped"));
    EXPECT_EQ(recorded().back(), "run user= command=echo again");
}

TEST_F(Runner, QueuedRequestsRunInOrderOnTheirOneThread) {
    Ref<WKExternalExecutionBase> host = WKVYRExternalExecution::createExternalExecution();
    const std::string file = m_work.file("order");
    const int before = threadCount();
    std::string output;
    EXPECT_EQ(host->runCommandAsync("echo 1 >> " + file, output, 0, 0, "12:u:f:j", "", 1), 124);
    EXPECT_EQ(threadCount(), before + 1);
    EXPECT_EQ(host->runCommandAsync("echo 2 >> " + file, output, 0, 0, "12:u:f:j", "", 1), 124);
    EXPECT_EQ(threadCount(), before + 1);
    ASSERT_TRUE(eventually([&] { return readFile(file) == "1\n2\n"; })) << readFile(file);
    host = Ref<WKExternalExecutionBase>();
    // A joined thread may show a moment longer.
    EXPECT_TRUE(eventually([&] { return threadCount() == before; }));
}

// The last owner lets the runner go while its queue thread is still in the
// exchange of the one request, having started the program for it: the
// runner waits for that request's end before it takes anything away, so the
// command runs whole and nothing of the runner is left behind.
TEST_F(Runner, ARunnerLetGoWhileItsThreadRunsARequestEndsTheRequestFirst) {
    const std::string started = m_work.file("started");
    const std::string file = m_work.file("out");
    const int before = threadCount();
    {
        Ref<WKExternalExecutionBase> host = WKVYRExternalExecution::createExternalExecution();
        std::string output;
        ASSERT_EQ(host->runCommandAsync("touch " + started + "; sleep 1; echo whole >> " + file,
                                        output, 0, 0, "12:u:f:j", "", 1),
                  124);
        ASSERT_TRUE(eventually([&] { return access(started.c_str(), F_OK) == 0; }));
    }
    EXPECT_EQ(readFile(file), "whole\n");
    // The program's pid as it recorded its start: the runner's own field is
    // its queue thread's while the request runs.
    const std::string start = "wqeexec start pid=";
    const std::vector<std::string> lines = recorded();
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
    EXPECT_TRUE(reaped(atoi(lines[0].c_str() + start.size())));
    EXPECT_TRUE(eventually([&] { return threadCount() == before; }));
}

TEST_F(Runner, GoingAwayReapsTheProgramAndClosesItsPipes) {
    const int descriptors = countEntries("/proc/self/fd");
    const int pipes = inheritablePipes();
    pid_t pid = -1;
    {
        Ref<WKExternalExecutionBase> host = WKVYRExternalExecution::createExternalExecution();
        std::string output;
        ASSERT_EQ(host->runCommand("true", output, 0, 0, "12:u:f:j", "", 0), 0);
        pid = host->getPid();
        // No child of the daemon inherits the runner's pipes.
        EXPECT_EQ(inheritablePipes(), pipes);
        // A runner of "wqeexec" has no packet codec for debug settings.
        EXPECT_EQ(host->debugCtrlToEem({{"DEBUG_LEVEL", "7"}}), -1);
        EXPECT_TRUE(host->isConnected());
    }
    EXPECT_TRUE(reaped(pid));
    EXPECT_EQ(processState(pid), "");
    EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
}

TEST_F(Runner, WithoutAProgramFolderNothingStarts) {
    unsetenv("QN_SERVERDIR");
    Ref<WKExternalExecutionBase> host = WKVYRExternalExecution::createExternalExecution();
    std::string output;
    EXPECT_EQ(host->runCommand("true", output, 0, 0, "12:u:f:j", "", 0), 120);
    EXPECT_FALSE(host->isConnected());
    EXPECT_EQ(
        m_log.count("QN_SERVERDIR is set neither in the environment nor in the configuration"), 1);
    host->startup();
    EXPECT_EQ(m_log.count("the companion program is not connected after its start"), 1);
}
