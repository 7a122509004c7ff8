// The request tool that ships with the daemon, against the real daemon: what
// it prints, how it ends, and the one line it writes when it could not ask.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/Descriptors.h"
#include "support/Poll.h"
#include "support/PortHolder.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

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

// A daemon that checks its callers against the stand-in's table of the
// lines given.
DaemonRunner::Options callersChecked(const TempDir& files, const std::string& table) {
    DaemonRunner::Options options;
    options.env = {{"WK_SIM_EAUTH_USERS", files.write("users", table)}};
    return options;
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
    DaemonRunner daemon(callersChecked(files, "wkuser secret-1\n"));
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
    DaemonRunner daemon(callersChecked(files, account + " secret-1\n"));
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

namespace {

// The tool's command line with WK_RUN_DIR naming a run folder (none when
// empty).
std::vector<std::string> inRunFolder(const std::string& run, std::vector<std::string> args) {
    args.insert(args.begin(), WKREQUEST_BIN);
    if (!run.empty()) {
        args.insert(args.begin(), {"/usr/bin/env", "WK_RUN_DIR=" + run});
    }
    return args;
}

// A run folder's credential for root, as scripts/run.sh makes it.
void giveCredential(const DaemonRunner& daemon, const std::string& credential) {
    const std::string path = daemon.dir().write("etc/credential", credential + "\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
}

}  // namespace

// What the issue saw: with the daemon down, wkuser listened on its port and
// root's wkrequest sent it QN-Credentials with root's credential. Now the
// tool asks the kernel who holds the port before it sends a credential:
// root's daemon there gets the credential and answers; wkuser there gets
// nothing, neither the run folder's credential nor one named with -c, and
// the tool says who holds the port.
TEST(RequestToolPeer, ACredentialGoesOnlyToThePortOfTheDaemonsAccount) {
    if (getuid() != 0) {
        GTEST_SKIP() << "listens as another account: needs root";
    }
    WK_REQUIRE_TEST_ACCOUNTS();
    TempDir files;
    DaemonRunner daemon(callersChecked(files, "root secret-1\n"));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string port = std::to_string(daemon.port());
    const std::string run = daemon.dir().path();
    giveCredential(daemon, "secret-1");
    const std::string named = files.write("named", "secret-1\n");
    const std::vector<std::vector<std::string>> commands = {
        inRunFolder(run, {"-p", port, "-u", "root", "WKServerInfoService", "<WK_GetJID/>"}),
        inRunFolder("",
                    {"-p", port, "-u", "root", "-c", named, "WKServerInfoService", "<WK_GetJID/>"}),
    };
    for (const auto& command : commands) {
        const ToolRun r = runTool(command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(elementText(r.out, "return"), "0") << r.out;
    }

    ASSERT_EQ(daemon.stop(), 0) << daemon.log();
    PortHolder holder("wkuser", daemon.port());
    ASSERT_TRUE(holder.listening());
    for (const auto& command : commands) {
        const ToolRun r = runTool(command);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(oneLineNaming(r.err, "nothing was sent to 127.0.0.1:" + port +
                                             ": its port is held by the account wkuser"));
    }
    const PortHolder::Heard heard = holder.stop();
    EXPECT_EQ(heard.connections, 2);
    EXPECT_EQ(heard.bytes, "");
}

// What the issue saw: every request that sent a credential took a second, on
// a quiet host as on a busy one: the tool waited until the daemon's
// listener, which takes a connection only once its first bytes have come,
// had taken it, for until then the kernel names no owner of its other end.
// Now the tool asks for the owner of the port's listener, known at once: a
// listener that takes connections so, and never takes one that sends
// nothing, gets the credential when it is root's, and nothing at all when
// it is wkuser's, from the run folder as with -c.
TEST(RequestToolPeer, TheHolderOfThePortIsToldBeforeItTakesTheConnection) {
    WK_REQUIRE_ROOT_AND_OTHER_ACCOUNTS();
    TempDir files;
    const std::string port = std::to_string(DaemonRunner::freePort());
    const std::string run = files.file("run");
    std::filesystem::create_directories(run + "/etc");
    std::filesystem::create_directories(run + "/work/system");
    ASSERT_EQ(chmod(files.write("run/etc/credential", "secret-1\n").c_str(), 0600), 0);
    files.write("run/work/system/server.address", "TESTHOST:" + port);
    const std::string named = files.write("named", "secret-1\n");
    const std::vector<std::vector<std::string>> commands = {
        inRunFolder(run, {"-p", port, "-u", "root", "WKServerInfoService", "<WK_GetJID/>"}),
        inRunFolder("",
                    {"-p", port, "-u", "root", "-c", named, "WKServerInfoService", "<WK_GetJID/>"}),
    };
    for (const char* account : {"root", "wkuser"}) {
        SCOPED_TRACE(account);
        const bool roots = std::string(account) == "root";
        PortHolder holder(account, atoi(port.c_str()), PortHolder::Family::IPv4, "",
                          PortHolder::Taking::OnFirstBytes);
        ASSERT_TRUE(holder.listening());
        for (const auto& command : commands) {
            const ToolRun r = runTool(command);
            // The listener answers nothing.
            EXPECT_EQ(r.status, 2) << r.out;
            if (!roots) {
                EXPECT_TRUE(oneLineNaming(r.err, "nothing was sent to 127.0.0.1:" + port +
                                                     ": its port is held by the account wkuser"));
            }
        }
        // A connection that ends without a byte is taken as it ends.
        const PortHolder::Heard heard = holder.stop();
        if (roots) {
            EXPECT_EQ(heard.connections, 2);
            EXPECT_EQ(countOf(heard.bytes, "QN-Credentials: secret-1\n"), 2) << heard.bytes;
        } else {
            EXPECT_EQ(heard.bytes, "");
        }
    }
}

// A daemon that a developer runs as an account of their own, from their own
// run folder: the developer's tool sends its credential there, and root's
// does once WK_RUN_DIR names that run folder, whose daemon's account holds
// the port; without it root's tool names the account and sends nothing.
TEST(RequestToolPeer, ADaemonOfAnotherAccountGetsTheCredentialOfItsRunFolder) {
    if (getuid() != 0) {
        GTEST_SKIP() << "runs the daemon as another account: needs root";
    }
    WK_REQUIRE_TEST_ACCOUNTS();
    const passwd* admin = getpwnam("wkadmin");
    ASSERT_NE(admin, nullptr);
    DaemonRunner::Options options;
    options.conf = {{"QN_ADMINS", "wkadmin"}};
    options.commandPrefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(admin->pw_uid),
                             "--regid=" + std::to_string(admin->pw_gid), "--clear-groups"};
    options.runDirOwner = "wkadmin";
    options.copyProgramsToRunDir = true;
    // The callers' table and the credential are the run folder's, made
    // before it becomes wkadmin's; the tool is copied where wkadmin reaches it.
    options.prepare = [](const std::string& run) {
        writeFile(run + "/etc/eauth.users", "wkadmin secret-1\n");
        writeFile(run + "/etc/credential", "secret-1\n");
        chmod((run + "/etc/credential").c_str(), 0600);
        std::filesystem::create_directories(run + "/bin");
        std::filesystem::copy_file(WKREQUEST_BIN, run + "/bin/wkrequest",
                                   std::filesystem::copy_options::overwrite_existing);
    };
    DaemonRunner daemon(options);
    daemon.setEnv("WK_SIM_EAUTH_USERS", daemon.dir().file("etc/eauth.users"));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string port = std::to_string(daemon.port());
    const std::string run = daemon.dir().path();
    TempDir files;
    const std::string credential = files.write("credential", "secret-1\n");
    const std::vector<std::string> request = {
        "-p", port, "-u", "wkadmin", "-c", credential, "WKServerInfoService", "<WK_GetJID/>"};

    ToolRun r = runTool(inRunFolder(run, request));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(elementText(r.out, "return"), "0") << r.out;
    r = runTool(inRunFolder("", request));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(oneLineNaming(r.err, "its port is held by the account wkadmin"));
    EXPECT_NE(r.err.find("WK_RUN_DIR"), std::string::npos) << r.err;
    // The developer's own tool finds the run folder's credential by itself.
    r = runTool({"/usr/bin/setpriv", "--reuid=" + std::to_string(admin->pw_uid),
                 "--regid=" + std::to_string(admin->pw_gid), "--clear-groups", "/usr/bin/env",
                 "WK_RUN_DIR=" + run, run + "/bin/wkrequest", "-p", port, "-u", "wkadmin",
                 "WKServerInfoService", "<WK_GetJID/>"},
                "", run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(elementText(r.out, "return"), "0") << r.out;
}

namespace {

// A network namespace joined to this one by a pair of virtual links, whose
// end has an address of its own: a host of its own to the tool, whose kernel
// cannot tell who holds a port there. Taken away as the test ends.
class OtherHost {
  public:
    OtherHost() : m_name("wkrq" + std::to_string(getpid())) {
        const std::string subnet = "10.231." + std::to_string(getpid() % 250) + ".";
        m_address = subnet + "2";
        const std::string here = m_name + "h";
        const std::string there = m_name + "n";
        m_up = run("ip netns add " + m_name) &&
               run("ip link add " + here + " type veth peer name " + there) &&
               run("ip link set " + there + " netns " + m_name) &&
               run("ip addr add " + subnet + "1/30 dev " + here) &&
               run("ip link set " + here + " up") &&
               run("ip netns exec " + m_name + " ip addr add " + m_address + "/30 dev " + there) &&
               run("ip netns exec " + m_name + " ip link set " + there + " up") &&
               run("ip netns exec " + m_name + " ip link set lo up");
    }
    ~OtherHost() {
        (void)run("ip link del " + m_name + "h");
        (void)run("ip netns del " + m_name);
    }
    OtherHost(const OtherHost&) = delete;
    OtherHost& operator=(const OtherHost&) = delete;

    bool up() const { return m_up; }
    const std::string& name() const { return m_name; }
    const std::string& address() const { return m_address; }

  private:
    static bool run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::string m_name;
    std::string m_address;
    bool m_up = false;
};

}  // namespace

// A daemon of another host: this host's kernel cannot tell who holds its
// port, so the credential goes there only when the operator says so, and a
// port of this host is checked whatever is said.
TEST(RequestToolPeer, ADaemonOfAnotherHostGetsTheCredentialOnlyWhenTheOperatorSaysSo) {
    if (getuid() != 0) {
        GTEST_SKIP() << "makes a network namespace: needs root";
    }
    WK_REQUIRE_TEST_ACCOUNTS();
    OtherHost other;
    if (!other.up()) {
        GTEST_SKIP() << "no network namespace can be made here (ip netns)";
    }
    const int port = DaemonRunner::freePort();
    TempDir files;
    const std::string named = files.write("named", "secret-1\n");
    const std::vector<std::string> request = {
        "-h",  other.address(),       "-p",          std::to_string(port), "-u", "root", "-c",
        named, "WKServerInfoService", "<WK_GetJID/>"};
    {
        PortHolder holder("wkuser", port, PortHolder::Family::IPv4, other.name());
        ASSERT_TRUE(holder.listening());
        ToolRun r = runTool(tool(request));
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(oneLineNaming(r.err, "who holds that port cannot be told"));
        EXPECT_NE(r.err.find("--to-another-host"), std::string::npos) << r.err;
        std::vector<std::string> told = request;
        told.insert(told.begin(), "--to-another-host");
        r = runTool(tool(told));
        // The listener answers nothing.
        EXPECT_EQ(r.status, 2) << r.out;
        const PortHolder::Heard heard = holder.stop();
        EXPECT_EQ(heard.connections, 2);
        EXPECT_NE(heard.bytes.find("QN-Credentials: secret-1\n"), std::string::npos) << heard.bytes;
    }
    // A port of this host held by another account gets nothing, said or not.
    PortHolder local("wkuser", port);
    ASSERT_TRUE(local.listening());
    std::vector<std::string> here = request;
    here[1] = "127.0.0.1";
    here.insert(here.begin(), "--to-another-host");
    const ToolRun r = runTool(tool(here));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(oneLineNaming(r.err, "its port is held by the account wkuser"));
    EXPECT_EQ(local.stop().bytes, "");
}

namespace {

// The tool started with its output in files, for a test that acts on it
// while it runs.
class RunningTool {
  public:
    RunningTool(const TempDir& files, const std::vector<std::string>& args)
        : m_out(files.file("tool.out")), m_err(files.file("tool.err")) {
        std::vector<std::string> words = tool(args);
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            const int out = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
                _exit(120);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~RunningTool() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    pid_t pid() const { return m_pid; }
    // Whether it waits for the answer: all of the request is sent.
    bool waitsForTheAnswer() const {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/syscall");
        long call = -1;
        return in >> call && call == SYS_recvfrom;
    }
    // The bytes of the answer the kernel holds for it, unread.
    long unread() const;
    ToolRun end() {
        int status = 0;
        ToolRun r;
        if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        m_pid = -1;
        r.out = readFile(m_out);
        r.err = readFile(m_err);
        return r;
    }

  private:
    std::string m_out;
    std::string m_err;
    pid_t m_pid = -1;
};

long RunningTool::unread() const {
    // Its sockets, then their receive queues in the kernel's tables.
    std::vector<std::string> inodes;
    for (const auto& [fd, target] : openDescriptorTargets(m_pid)) {
        if (target.rfind("socket:[", 0) == 0) {
            inodes.push_back(target.substr(8, target.size() - 9));
        }
    }
    long unread = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                    uid >> timeout >> inode &&
                std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
                unread += std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
            }
        }
    }
    return unread;
}

}  // namespace

// What the issue saw: the daemon killed (kill -9) while it sent a large
// WK_GetHistory answer, wkrequest printed the part it got and ended 0; with
// -r it ended 1 saying the answer was no XML document. An answer carries no
// length, so only its document's end tells that all of it came: now the
// tool prints what came and ends 2, saying the answer did not arrive whole.
// The cut is made sure of: the tool is stopped once it has sent its request,
// the daemon killed once it is writing the answer, which the kernel's
// buffers cannot hold whole, and the tool let go on.
TEST(RequestToolCut, AnAnswerCutShortByTheDaemonsKillFails) {
    TempDir files;
    DaemonRunner::Options options;
    options.conf = {{"QN_HISTORY_LIMIT", "1000000"}};
    DaemonRunner daemon(options);
    // About 30 MB of records.
    {
        const std::string data(1500, 'x');
        std::filesystem::create_directories(daemon.dir().file("work/history"));
        std::ofstream history(daemon.dir().file("work/history/history.log.1"));
        for (int i = 0; i < 20000; ++i) {
            history << "\"JOB\" \"u\" \"" << 1700000000 + i << "\" \"1:u:f:j\" \"Done\" \"" << data
                    << "\" \n";
        }
    }
    for (const char* judged : {"", "-r"}) {
        SCOPED_TRACE(*judged == '\0' ? "without -r" : "with -r");
        ASSERT_TRUE(daemon.start()) << daemon.log();
        std::vector<std::string> args = {"-p", std::to_string(daemon.port()), "WKHistory",
                                         "<WK_GetHistory><query>SELECT * FROM JOB</query>"
                                         "</WK_GetHistory>"};
        if (*judged != '\0') {
            args.insert(args.begin(), judged);
        }
        RunningTool running(files, args);
        ASSERT_TRUE(eventually([&] { return running.waitsForTheAnswer(); }));
        ASSERT_EQ(kill(running.pid(), SIGSTOP), 0);
        ASSERT_TRUE(eventually([&] { return running.unread() > 0; })) << daemon.log();
        (void)daemon.stop(SIGKILL);
        ASSERT_EQ(kill(running.pid(), SIGCONT), 0);
        const ToolRun r = running.end();
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out.rfind("<WK_GetHistoryResponse><return>0</return><history><historyRec>", 0),
                  0u)
            << r.out.substr(0, 200);
        EXPECT_EQ(r.out.find("</WK_GetHistoryResponse>"), std::string::npos);
        EXPECT_TRUE(
            oneLineNaming(r.err, "the answer from 127.0.0.1:" + std::to_string(daemon.port()) +
                                     " did not arrive whole"));
    }
    // A whole answer, as a control: the tool ends 0 with its end.
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const ToolRun whole = runTool(tool({"-r", "-p", std::to_string(daemon.port()), "WKHistory",
                                        "<WK_GetHistory><query>SELECT * FROM DAEMON</query>"
                                        "</WK_GetHistory>"}));
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("</history></WK_GetHistoryResponse>"), std::string::npos)
        << whole.out.substr(0, 200);
}
