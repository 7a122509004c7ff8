// The request tool that ships with the daemon, against the real daemon: what
// it prints, how it ends, and the one line it writes when it could not ask.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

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
    // Runs a command of the README from the top of the tree, as typed there;
    // asRun says what it changes.
    ToolRun readme(const std::vector<std::string>& words, const std::string& id = "") const;
    // Runs the README's instance query until the instance has ended Done.
    ToolRun untilDone(const std::vector<std::string>& query, const std::string& id) const;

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
        ToolRun r = runTool(tool(c.args), c.input);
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
    ToolRun r = runTool(tool({"-p", port(), "WKNoSuchService", "<WK_GetJID/>"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Bad HTTP Request\n");
    EXPECT_EQ(r.err,
              "wkrequest: the daemon refused the request (status 400): The daemon has no service "
              "WKNoSuchService.\n");
    r = runTool(tool({"-v", "-p", port(), "WKNoSuchService", "<WK_GetJID/>"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.compare(0, 13, "HTTP/1.0 400 "), 0) << r.out;
}

TEST_F(RequestTool, AnEncipheredRequestToADaemonWithoutEncryptionSaysWhyItWasRefused) {
    // The daemon does not encipher its channel: it cannot read the header.
    ToolRun r = runTool(tool({"-e", "-p", port(), "WKServerInfoService", "<WK_GetJID/>"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneLineNaming(r.err, "the daemon refused the request (status 400)"));
    EXPECT_NE(r.err.find("the daemon may not use encryption"), std::string::npos) << r.err;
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
        ToolRun r = runTool(tool(c.args));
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
        ToolRun r = runTool(tool(args));
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.err.compare(0, 11, "wkrequest: "), 0) << r.err;
        EXPECT_NE(r.err.find("usage: wkrequest"), std::string::npos) << r.err;
    }
}

TEST(RequestToolHelp, TheToolAndTheDaemonListTheirOptions) {
    ToolRun r = runTool({WKREQUEST_BIN, "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"-h HOST", "-p PORT", "-u USER", "-f FILE", "-c FILE", "-e", "-v", "-r"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    r = runTool({DaemonRunner::binary(), "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"-d DIR", "-p PORT", "-3", "-V", "--help"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// With the daemon's callers checked, the tool sends the credential of the
// file -c names: the right one is served, none or a wrong one refused (401).
TEST(RequestToolCredential, TheCredentialOfItsFileIsSentAndChecked) {
    TempDir files;
    DaemonRunner::Options options;
    options.env = {{"WK_SIM_EAUTH_USERS", files.write("users", "wkuser secret-1\n")}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string port = std::to_string(daemon.port());
    struct Case {
        const char* name;
        std::vector<std::string> credential;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"none", {}, 1, "Authentication failed for user [wkuser]"},
        {"wrong",
         {"-c", files.write("wrong", "secret-2\n")},
         1,
         "Authentication failed for user [wkuser]"},
        {"right", {"-c", files.write("right", "secret-1\n")}, 0, "<return>0</return>"},
        {"right without a line end",
         {"-c", files.write("bare", "secret-1")},
         0,
         "<return>0</return>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {WKREQUEST_BIN, "-p", port, "-u", "wkuser"};
        args.insert(args.end(), c.credential.begin(), c.credential.end());
        args.insert(args.end(), {"WKServerInfoService", "<WK_GetJID/>"});
        const ToolRun r = runTool(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    // A credential that could not stand in one header line is not sent.
    const ToolRun r =
        runTool({WKREQUEST_BIN, "-p", port, "-u", "wkuser", "-c",
                 files.write("two", "secret\r-1\n"), "WKServerInfoService", "<WK_GetJID/>"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(oneLineNaming(r.err, "control character")) << r.err;
    EXPECT_EQ(daemon.log().find("secret-"), std::string::npos);
}

// Without -c the tool sends the credential that scripts/run.sh keeps in its run
// folder (here the one WK_RUN_DIR names), but only to that folder's daemon,
// the port of its address file, and only for the account the credential file
// is of; -c names another credential instead.
TEST(RequestToolCredential, TheRunFoldersCredentialGoesOnlyToItsDaemonForItsAccount) {
    const passwd* self = getpwuid(getuid());
    ASSERT_NE(self, nullptr);
    const std::string account = self->pw_name;
    TempDir files;
    DaemonRunner::Options options;
    options.env = {{"WK_SIM_EAUTH_USERS", files.write("users", account + " secret-1\n")}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string port = std::to_string(daemon.port());
    const std::string run = files.file("run");
    std::filesystem::create_directories(run + "/etc");
    std::filesystem::create_directories(run + "/work/system");
    ASSERT_EQ(chmod(files.write("run/etc/credential", "secret-1\n").c_str(), 0600), 0);
    const std::string wrong = files.write("wrong", "secret-2\n");
    struct Case {
        const char* name;
        std::string port;  // in the run folder's address file
        std::string user;
        std::vector<std::string> options;
        int status;
        std::string says;  // on standard error
    };
    const std::string otherPort = std::to_string(daemon.port() + 1);
    const Case cases[] = {
        {"its daemon, its account", port, account, {}, 0, ""},
        {"another daemon's run folder",
         otherPort,
         account,
         {},
         1,
         "it checks its callers, and no credential was sent for " + account},
        {"another user",
         port,
         "wkuser",
         {},
         1,
         "it checks its callers, and no credential was sent for wkuser"},
        {"a credential named with -c",
         port,
         account,
         {"-c", wrong},
         1,
         "it did not accept " + account + " with the credential of " + wrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(run + "/work/system/server.address", "TESTHOST:" + c.port);
        std::vector<std::string> args = {
            "/usr/bin/env", "WK_RUN_DIR=" + run, WKREQUEST_BIN, "-p", port, "-u", c.user};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"WKServerInfoService", "<WK_GetJID/>"});
        const ToolRun r = runTool(args, "", files.path());
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.status == 0) {
            EXPECT_NE(r.out.find("<return>0</return>"), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "Authentication failed for user [" + c.user + "]\n");
            EXPECT_TRUE(oneLineNaming(r.err, "(status 401): " + c.says));
        }
    }
}

namespace {

// Where the daemon's log says it handed the job to its execution agent; npos
// when it never did.
size_t submittedAt(const std::string& log, const std::string& job) {
    return log.find("WKNullExecutionAgent::submitJob: " + job + "\n");
}

}  // namespace

ToolRun RequestTool::readme(const std::vector<std::string>& words, const std::string& id) const {
    return runTool(asRun(words, port(), id), "", WK_SOURCE_DIR);
}

ToolRun RequestTool::untilDone(const std::vector<std::string>& query, const std::string& id) const {
    ToolRun info;
    // Links end at once; the instance follows as soon as its last item has.
    EXPECT_TRUE(eventually([&] {
        info = readme(query, id);
        return elementText(info.out, "state") == "2";
    })) << info.out;
    return info;
}

// The README's flow of links, with its own commands and example files, as a
// newcomer types them from the top of the tree.
TEST_F(RequestTool, TheReadmesFirstFlowRunsAsWrittenAndEveryItemEndsDone) {
    const auto commands = readmeCommands("A flow of links");
    ASSERT_EQ(commands.size(), 3u);
    ToolRun submitted = readme(commands[0]);
    ASSERT_EQ(submitted.status, 0) << submitted.err << submitted.out;
    EXPECT_EQ(elementText(submitted.out, "return"), "0") << submitted.out;
    ToolRun triggered = readme(commands[1]);
    EXPECT_EQ(elementText(triggered.out, "return"), "0") << triggered.out;
    const std::string id = elementText(triggered.out, "instanceId");
    ASSERT_EQ(id, "1") << triggered.out;
    const std::string build = "1:root:two_job_chain:build";
    const std::string check = "1:root:two_job_chain:check";
    ToolRun info = untilDone(commands[2], id);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("<name>1:root:two_job_chain</name>"), std::string::npos) << info.out;
    const std::map<std::string, std::string> done = {{build, "7"}, {check, "7"}};
    EXPECT_EQ(jobStates(info.out), done) << info.out;
    const std::string log = daemon.log();
    ASSERT_NE(submittedAt(log, build), std::string::npos) << log;
    ASSERT_NE(submittedAt(log, check), std::string::npos) << log;
    EXPECT_LT(submittedAt(log, build), submittedAt(log, check)) << log;
    // The flow manager moves the ended instance to the finished ones within a
    // few seconds.
    EXPECT_TRUE(eventually([&] {
        return std::filesystem::exists(daemon.workDir() +
                                       "/storage/flow_instance_storage/finished/1.dat");
    })) << daemon.log();
}

// The README's second flow: the fan-out and join run in order, and the kill
// and the rerun say, through -r, why they find nothing to do.
TEST_F(RequestTool, TheReadmesSecondFlowFansOutJoinsAndExplainsItsKillAndRerun) {
    const auto commands = readmeCommands("A second flow: fan-out and join, kill and rerun");
    ASSERT_EQ(commands.size(), 5u);
    for (size_t step = 0; step < 2; ++step) {
        ToolRun r = readme(commands[step]);
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(r.err, "");
    }
    const std::string id = "1";
    ToolRun info = untilDone(commands[2], id);
    const std::string flow = "1:root:fan_out_join:";
    std::map<std::string, std::string> done;
    for (const char* item : {"prepare", "left", "right", "join"}) {
        done[flow + item] = "7";
    }
    EXPECT_EQ(jobStates(info.out), done) << info.out;
    const std::string log = daemon.log();
    for (const char* side : {"left", "right"}) {
        ASSERT_NE(submittedAt(log, flow + side), std::string::npos) << side << log;
        EXPECT_LT(submittedAt(log, flow + "prepare"), submittedAt(log, flow + side)) << side;
        EXPECT_LT(submittedAt(log, flow + side), submittedAt(log, flow + "join")) << side;
    }
    // Once the flow manager has moved the ended instance to the finished ones
    // the kill's answer no longer changes.
    ASSERT_TRUE(eventually([&] {
        return std::filesystem::exists(daemon.workDir() +
                                       "/storage/flow_instance_storage/finished/1.dat");
    })) << daemon.log();
    struct Expected {
        const char* code;
        const char* message;
    };
    const Expected expected[] = {
        {"8005", "8005: The flow instance has finished; it cannot be controlled any more."},
        {"2060", "The flow instance has no exited or killed item to rerun."},
    };
    for (size_t i = 0; i < 2; ++i) {
        ToolRun r = readme(commands[3 + i], id);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(elementText(r.out, "return"), expected[i].code) << r.out;
        EXPECT_EQ(r.err, std::string("wkrequest: the answer's return is ") + expected[i].code +
                             ", not 0:\n  " + expected[i].message + "\n");
    }
}

// Refusals without an answer body say why in one line.
TEST_F(RequestTool, ARefusedRequestGetsOneLineThatSaysWhy) {
    struct Case {
        const char* name;
        std::string service;
        std::string body;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"malformed body", "WKServerInfoService", "<WK_GetJID>",
         "The request body is not a well-formed XML document."},
        {"unknown request", "WKServerInfoService", "<WK_NoSuchRequest/>",
         "The service has no request method WK_NoSuchRequest."},
        {"missing parameter", "WKInstanceManager", "<WK_GetInstanceInfo/>",
         "The request has no parameter id."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line =
            "wkrequest: the daemon refused the request (status 407): " + c.reason + "\n";
        ToolRun r = runTool(tool({"-p", port(), c.service, c.body}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, line);
        r = runTool(tool({"-v", "-p", port(), c.service, c.body}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.compare(0, 13, "HTTP/1.0 407 "), 0) << r.out;
        EXPECT_EQ(r.err, line);
    }
}

// With -r the answer's own verdict decides the exit status, and its error
// messages reach the terminal in either of their two forms.
TEST_F(RequestTool, WithRAReturnOtherThanZeroFailsAndShowsTheErrorMessages) {
    const std::string broken =
        files.write("broken.xml",
                    "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA["
                    "<TaskweaveReq MainEntry=\"root:broken\">\n"
                    "  <JobDef Name=\"root:broken:a\" ExecutionType=\"link\">\n"
                    "  </TaskweaveDef>\n"
                    "</TaskweaveReq>]]></xmlFlowDef></WK_SubmitFlow>");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"list of items",
         {"-p", port(), "-u", "root", "-f", broken, "WKScheduler"},
         1,
         "wkrequest: the answer's return is 4, not 0:\n"
         "  10001: The flow definition document cannot be parsed. Line 3, column 5: expected "
         "end of "
         "tag 'JobDef'\n"},
        {"plain text",
         {"-p", port(), "-u", "root", "WKInstanceManager",
          "<WK_RerunInstance><id>7</id><variableList/><startPointsOnly>false</startPointsOnly>"
          "</WK_RerunInstance>"},
         1,
         "wkrequest: the answer's return is 2015, not 0:\n"
         "  The flow instance 7 is neither active nor stored.\n"},
        {"no messages",
         {"-p", port(), "WKServerInfoService", "<WK_IsRealtime/>"},
         1,
         "wkrequest: the answer's return is 100, not 0\n"},
        {"success", {"-p", port(), "WKServerInfoService", "<WK_GetJID/>"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-r");
        ToolRun judged = runTool(tool(args));
        EXPECT_EQ(judged.status, c.status) << judged.out;
        EXPECT_EQ(judged.err, c.err);
        EXPECT_FALSE(judged.out.empty());
        // Without -r the status alone decides, as before.
        ToolRun plain = runTool(tool(c.args));
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(plain.out, judged.out);
    }
}
