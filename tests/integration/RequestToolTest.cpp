// The request tool that ships with the daemon, against the real daemon: what
// it prints, how it ends, and the one line it writes when it could not ask.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

struct ToolRun {
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with its arguments (no shell), standard input from a file.
ToolRun run(const std::vector<std::string>& command, const std::string& input = "") {
    TempDir dir;
    const std::string in = dir.write("in", input);
    const std::string out = dir.file("out");
    const std::string err = dir.file("err");
    pid_t pid = fork();
    if (pid == 0) {
        int fdIn = open(in.c_str(), O_RDONLY);
        int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0) {
            _exit(120);
        }
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        std::vector<std::string> args = command;
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

std::vector<std::string> tool(std::vector<std::string> args) {
    args.insert(args.begin(), WKREQUEST_BIN);
    return args;
}

// One line, naming what failed.
::testing::AssertionResult oneLineNaming(const std::string& err, const std::string& what) {
    if (err.empty() || err.back() != '\n' || err.find('\n') != err.size() - 1) {
        return ::testing::AssertionFailure() << "not one line: [" << err << "]";
    }
    if (err.find(what) == std::string::npos) {
        return ::testing::AssertionFailure() << "[" << err << "] does not name " << what;
    }
    return ::testing::AssertionSuccess();
}

class RequestTool : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(daemon.start()) << daemon.log(); }
    std::string port() const { return std::to_string(daemon.port()); }

    DaemonRunner daemon;
    TempDir files;
};

}  // namespace

TEST_F(RequestTool, PrintsTheBodyOfAnAnswerAndTheWholeAnswerWithV) {
    const std::string body = "<WK_GetJID/>";
    const std::string bodyFile = files.write("jid.xml", body + "\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"body on the command line", {"-p", port(), "WKServerInfoService", body}, "", false},
        {"body from a file", {"-p", port(), "-f", bodyFile, "WKServerInfoService"}, "", false},
        {"body from standard input", {"-p", port(), "-f", "-", "WKServerInfoService"}, body, false},
        {"whole answer", {"-v", "-p", port(), "WKServerInfoService", body}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = run(tool(c.args), c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string start = c.whole ? "HTTP/1.0 200 OK\nQN-ServerIntVersion: 10.201\n\n"
                                          : "<WK_GetJIDResponse><version>Taskweave ";
        EXPECT_EQ(r.out.compare(0, start.size(), start), 0) << r.out;
        EXPECT_NE(r.out.find("<return>0</return></WK_GetJIDResponse>"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.back(), '\n');
    }
}

TEST_F(RequestTool, AnUnknownServiceExitsOneAndPrintsTheAnswer) {
    ToolRun r = run(tool({"-p", port(), "WKNoSuchService", "<WK_GetJID/>"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Bad HTTP Request\n");
    EXPECT_EQ(r.err, "");
    r = run(tool({"-v", "-p", port(), "WKNoSuchService", "<WK_GetJID/>"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.compare(0, 13, "HTTP/1.0 400 "), 0) << r.out;
}

TEST_F(RequestTool, WhatKeepsItFromAskingExitsTwoWithOneLineNamingIt) {
    const std::string closed = std::to_string(DaemonRunner::freePort());
    const std::string missing = files.file("no-such-request.xml");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"nothing listens",
         {"-p", closed, "WKServerInfoService", "<WK_GetJID/>"},
         "127.0.0.1:" + closed},
        {"missing body file", {"-p", port(), "-f", missing, "WKServerInfoService"}, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = run(tool(c.args));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(oneLineNaming(r.err, c.named));
    }
    // A wrong command line names the problem and shows the usage.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"WKServerInfoService"},
        {"-p", "x", "WKServerInfoService", "<a/>"},
        {"-f", missing, "WKServerInfoService", "<a/>"},
        {"-z", "WKServerInfoService", "<a/>"},
        {"-p"},
    };
    for (const std::vector<std::string>& args : wrong) {
        ToolRun r = run(tool(args));
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.err.compare(0, 11, "wkrequest: "), 0) << r.err;
        EXPECT_NE(r.err.find("usage: wkrequest"), std::string::npos) << r.err;
    }
}

TEST(RequestToolHelp, TheToolAndTheDaemonListTheirOptions) {
    ToolRun r = run({WKREQUEST_BIN, "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"-h HOST", "-p PORT", "-u USER", "-f FILE", "-e", "-v"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    r = run({DaemonRunner::binary(), "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"-d DIR", "-p PORT", "-3", "-V", "--help"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// The README's first flow, with its own example files, as a newcomer types it.
TEST_F(RequestTool, TheReadmesFirstFlowRunsAsWritten) {
    const std::string examples = std::string(WK_SOURCE_DIR) + "/examples/";
    ToolRun submitted = run(tool(
        {"-p", port(), "-u", "root", "-f", examples + "submit-two-job-chain.xml", "WKScheduler"}));
    ASSERT_EQ(submitted.status, 0) << submitted.err << submitted.out;
    EXPECT_EQ(elementText(submitted.out, "return"), "0") << submitted.out;
    ToolRun triggered = run(tool(
        {"-p", port(), "-u", "root", "-f", examples + "trigger-two-job-chain.xml", "WKScheduler"}));
    EXPECT_EQ(elementText(triggered.out, "return"), "0") << triggered.out;
    ASSERT_EQ(elementText(triggered.out, "instanceId"), "1") << triggered.out;
    ToolRun info = run(tool({"-p", port(), "-u", "root", "WKInstanceManager",
                             "<WK_GetInstanceInfo><id>1</id></WK_GetInstanceInfo>"}));
    EXPECT_EQ(elementText(info.out, "return"), "0") << info.out;
    EXPECT_NE(info.out.find("<name>1:root:two_job_chain</name>"), std::string::npos) << info.out;
    // The links end at once; the flow manager completes the instance within
    // a few seconds.
    EXPECT_TRUE(eventually([&] {
        return std::filesystem::exists(daemon.workDir() +
                                       "/storage/flow_instance_storage/finished/1.dat");
    })) << daemon.log();
}
