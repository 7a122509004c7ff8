// The real daemon submits its batch jobs through the stand-in batch system:
// the job script runs vqsub as the job's user, the job's records in the
// event log end it, and kill, stop and resume reach the running job through
// vqkill, vqstop and vqresume. Faults of the stand-in's commands show how a
// failed or hanging submission ends.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/SimCluster.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

// A flow of root's with one batch job "step".
std::string flowDocument(const std::string& name,
                         const std::map<std::string, std::string>& attributes) {
    return rootFlowDocument(name, {{"step", "vyr", attributes, ""}});
}

class BatchAgentDaemon : public ::testing::Test {
  protected:
    void start(const std::map<std::string, std::string>& conf = {}) {
        ASSERT_EQ(access((DaemonRunner::simDir() + "/vqsub").c_str(), X_OK), 0)
            << "the stand-in batch system's vqsub is not built";
        // Jobs run in /tmp, which every run has.
        m_daemon = std::make_unique<DaemonRunner>(rootDemoOptions(conf));
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    }
    void TearDown() override {
        if (m_daemon != nullptr) {
            int status = m_daemon->stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_daemon->log();
        }
    }

    // The stand-in's fault switches (one per line; empty clears them).
    void faults(const std::string& lines) const {
        std::ofstream(m_daemon->etcDir() + "/sim.faults", std::ios::trunc) << lines;
    }
    // Publishes and triggers the flow: the instance id, or -1.
    long run(const std::string& flow, const std::map<std::string, std::string>& attributes) {
        return publishAndTrigger(*m_daemon, flow, flowDocument(flow, attributes));
    }
    std::string info(long id) const { return instanceInfo(*m_daemon, id); }
    std::string waitForState(long id, const std::string& state) const {
        return waitForInstanceState(*m_daemon, id, state);
    }
    std::string history() const { return historyText(*m_daemon); }
    bool historyHas(const std::string& text) const {
        return eventually([&] { return history().find(text) != std::string::npos; }, 60);
    }
    // The stand-in's event-log lines of a record type.
    std::vector<std::string> records(const std::string& type) const {
        std::vector<std::string> found;
        for (const std::string& line :
             readLines(m_daemon->workDir() + "/vyq/wkcluster/logdir/vyq.events")) {
            if (line.rfind("\"" + type + "\"", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::unique_ptr<DaemonRunner> m_daemon;
};

}  // namespace

TEST_F(BatchAgentDaemon, AOneJobFlowRunsThroughVqsubAndEndsFromTheEventLog) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        std::string flow;
        std::map<std::string, std::string> attributes;
        std::string instanceState, jobState, statusCode;
    };
    const Case cases[] = {
        {"hello", {{"JobCmdLine", "echo hi"}}, "2", "7", "0"},
        {"three", {{"JobCmdLine", "exit 3"}}, "3", "9", "3"},
        {"fine", {{"JobCmdLine", "exit 3"}, {"NonZeroSuccessExitCodes", "3"}}, "2", "7", "3"},
    };
    for (const Case& c : cases) {
        const long id = run(c.flow, c.attributes);
        ASSERT_GT(id, 0) << m_daemon->log();
        const std::string job = std::to_string(id) + ":root:" + c.flow + ":step";
        const std::string answer = waitForState(id, c.instanceState);
        EXPECT_EQ(elementText(answer, "state"), c.instanceState) << answer << m_daemon->log();
        EXPECT_EQ(jobField(answer, job, "state"), c.jobState) << answer;
        EXPECT_EQ(jobField(answer, job, "statusCode"), c.statusCode) << answer;
        // The submission as the history shows it.
        const std::string command = c.attributes.at("JobCmdLine");
        const std::regex start("\"Start job\" \"Execute command=\"" +
                               std::regex_replace(DaemonRunner::simDir(),
                                                  std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                               "//vqsub\" -J '" + job + "' -cwd \"/tmp\" -o '/dev/null' -fid " +
                               std::to_string(id) + " '" + command + "'\"");
        EXPECT_TRUE(std::regex_search(history(), start)) << history();
    }
    // The stand-in took each job under its scoped name.
    EXPECT_EQ(records("JOB_NEW").size(), 3u);
}

TEST_F(BatchAgentDaemon, AJobIsSubmittedUnderItsScopedNameAndRunsInTheBatchSystem) {
    ASSERT_NO_FATAL_FAILURE(start());
    const long id = run("hello", {{"JobCmdLine", "echo hi"}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:hello:step";
    const std::string start = "\"Start job\" \"Execute command=\"" + DaemonRunner::simDir() +
                              "//vqsub\" -J '" + job + "' -cwd \"/tmp\" -o '/dev/null' -fid " +
                              std::to_string(id) + " 'echo hi'\"";
    EXPECT_TRUE(historyHas(start)) << history();
    // The stand-in took the job and ran it to its end.
    EXPECT_TRUE(eventually([&] { return records("JOB_FINISH").size() == 1; }, 90))
        << m_daemon->log();
    ASSERT_EQ(records("JOB_NEW").size(), 1u);
    EXPECT_NE(records("JOB_NEW")[0].find("\"" + job + "\""), std::string::npos)
        << records("JOB_NEW")[0];
}

TEST_F(BatchAgentDaemon, AFailedSubmissionEndsTheJobWithItsErrorLines) {
    ASSERT_NO_FATAL_FAILURE(start());
    faults("vqsub exit 1 queue night is closed\n");
    const long id = run("closed", {{"JobCmdLine", "echo hi"}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string answer = waitForState(id, "3");
    EXPECT_EQ(elementText(answer, "state"), "3") << answer << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:closed:step";
    EXPECT_TRUE(historyHas("\"" + job + "\" \"Submission failed\" \"queue night is closed|\""))
        << history();
    EXPECT_TRUE(m_daemon->waitForLog("returning returncode: <105>")) << m_daemon->log();
    EXPECT_TRUE(records("JOB_NEW").empty());
}

// The catalogue's text of the message number.
std::string catalogueText(int number) {
    const std::string prefix = std::to_string(number) + " = ";
    for (const std::string& line : readLines(WK_SOURCE_DIR "/resources/wksrvResource.properties")) {
        if (line.rfind(prefix, 0) == 0) {
            return line.substr(prefix.size());
        }
    }
    return "<no text for " + std::to_string(number) + ">";
}

// A daemon that does not run as root cannot start a job as root: its child
// cannot take root's identity (exit value 106) and runs nothing. The job's
// record and the log read the catalogue's texts of why, not an empty message
// or a missing text.
TEST_F(BatchAgentDaemon, AJobAsRootOfADaemonThatIsNotRootReadsWhyItDidNotStart) {
    WK_REQUIRE_TEST_ACCOUNTS();
    const struct passwd* admin = getpwnam("wkadmin");
    ASSERT_NE(admin, nullptr);
    DaemonRunner::Options options =
        rootDemoOptions({{"QN_ADMINS", "wkadmin"}, {"QN_LOG_MASK", "LOG_DEBUG3"}});
    options.commandPrefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(admin->pw_uid),
                             "--regid=" + std::to_string(admin->pw_gid), "--clear-groups"};
    options.runDirOwner = "wkadmin";
    options.copyProgramsToRunDir = true;
    m_daemon = std::make_unique<DaemonRunner>(options);
    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    const long id = run("asroot", {{"JobCmdLine", "echo hi"}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string answer = waitForState(id, "3");
    EXPECT_EQ(elementText(answer, "state"), "3") << answer << m_daemon->log();

    const std::string why = catalogueText(26410);
    const std::string job = std::to_string(id) + ":root:asroot:step";
    EXPECT_TRUE(historyHas("\"" + job + "\" \"Submission failed\" \"" + why + "\"")) << history();
    const std::string failed = catalogueText(26222);
    ASSERT_EQ(failed.rfind("The command {0}", 0), 0u) << failed;
    EXPECT_TRUE(m_daemon->waitForLog("WKJobExecutionAgent::checkReturnStatus: The command "))
        << m_daemon->log();
    EXPECT_NE(m_daemon->log().find(" failed with the exit value 106: " + why), std::string::npos)
        << m_daemon->log();
    EXPECT_EQ(m_daemon->log().find("No text found"), std::string::npos) << m_daemon->log();
}

// A job whose account has a shell that refuses logins never gets its script
// run: su ends with 1 and no output. The job ends Exit all the same, and its
// detail, its "Submission failed" record and the log say as whom it ran and
// how that ended instead of nothing.
TEST_F(BatchAgentDaemon, ASubmissionThatFailsWithoutOutputNamesTheAccountAndTheExitStatus) {
    if (getuid() != 0) {
        GTEST_SKIP() << "runs a job as another user: needs root";
    }
    WK_REQUIRE_TEST_ACCOUNTS();
    const struct passwd* user = getpwnam("wkuser");
    ASSERT_NE(user, nullptr);
    if (std::string(user->pw_shell).find("nologin") == std::string::npos) {
        GTEST_SKIP() << "wkuser has a login shell: " << user->pw_shell;
    }
    ASSERT_NO_FATAL_FAILURE(start());
    std::string document = flowDocument("refused", {{"JobCmdLine", "echo hi"}});
    const std::string root = "<UserName Value=\"root\"/>";
    document.replace(document.find(root), root.size(), "<UserName Value=\"wkuser\"/>");
    const long id = publishAndTrigger(*m_daemon, "refused", document);
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string answer = waitForState(id, "3");
    EXPECT_EQ(elementText(answer, "state"), "3") << answer << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:refused:step";
    EXPECT_EQ(jobField(answer, job, "state"), "9") << answer;

    const std::string why =
        "The submission as the account wkuser ended with the exit status 1 and wrote nothing";
    EXPECT_EQ(jobField(answer, job, "detail").rfind(why, 0), 0u) << answer;
    EXPECT_TRUE(historyHas("\"" + job + "\" \"Submission failed\" \"" + why)) << history();
    EXPECT_TRUE(m_daemon->waitForLog(" failed with the exit value 1: " + why)) << m_daemon->log();
    EXPECT_TRUE(records("JOB_NEW").empty());
}

TEST_F(BatchAgentDaemon, AHangingSubmissionIsKilledAtItsTimeLimit) {
    ASSERT_NO_FATAL_FAILURE(start({{"QN_JOB_SUBMISSION_TIMEOUT", "1"}}));
    faults("vqsub hang\n");
    const long id = run("stuck", {{"JobCmdLine", "echo hi"}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:stuck:step";
    EXPECT_TRUE(historyHas("\"" + job +
                           "\" \"Exception\" \"The job submission script has been running for too "
                           "long. WKSRV will kill this script or job.\""))
        << history();
    const std::string answer = waitForState(id, "3");
    EXPECT_EQ(elementText(answer, "state"), "3") << answer << m_daemon->log();
}

TEST_F(BatchAgentDaemon, KillStopAndResumeReachTheRunningJob) {
    ASSERT_NO_FATAL_FAILURE(start());
    const long id = run("long", {{"JobCmdLine", "sleep 600"}});
    ASSERT_GT(id, 0) << m_daemon->log();
    // Running in the batch system, its id known to the daemon.
    ASSERT_TRUE(eventually([&] { return records("JOB_START").size() == 1; }, 90))
        << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:long:step";
    ASSERT_TRUE(eventually(
        [&] {
            const std::string answer = info(id);
            return jobField(answer, job, "state") == "5" &&
                   std::regex_search(answer, std::regex("<id>[1-9][0-9]*</id><name>" + job));
        },
        90))
        << info(id);
    auto statusRecords = [&](const std::string& status) {
        int n = 0;
        for (const std::string& line : records("JOB_STATUS")) {
            // The status word follows the time and the job id.
            std::smatch m;
            if (std::regex_search(line, m, std::regex(R"(^"JOB_STATUS" "[^"]*" \d+ \d+ (\d+))")) &&
                m[1] == status) {
                ++n;
            }
        }
        return n;
    };
    EXPECT_EQ(elementText(callAsRoot(*m_daemon, "WKInstanceManager", "WK_SuspendInstance",
                                     "<id>" + std::to_string(id) + "</id>"),
                          "return"),
              "0");
    EXPECT_TRUE(eventually([&] { return statusRecords("16") == 1; }, 90)) << m_daemon->log();
    EXPECT_EQ(elementText(callAsRoot(*m_daemon, "WKInstanceManager", "WK_ResumeInstance",
                                     "<id>" + std::to_string(id) + "</id>"),
                          "return"),
              "0");
    EXPECT_TRUE(eventually([&] { return statusRecords("4") == 2; }, 90)) << m_daemon->log();
    EXPECT_EQ(elementText(callAsRoot(*m_daemon, "WKInstanceManager", "WK_KillInstance",
                                     "<id>" + std::to_string(id) + "</id>"),
                          "return"),
              "0");
    EXPECT_TRUE(eventually([&] { return statusRecords("32") == 1; }, 90)) << m_daemon->log();
    // Each request named the job by its batch job id.
    const std::string log = m_daemon->log();
    for (const char* command : {"vqstop", "vqresume", "vqkill"}) {
        EXPECT_TRUE(std::regex_search(log, std::regex("name: <" + job +
                                                      "> id: <[1-9][0-9]*> was not found in the "
                                                      "queue...asking VYR to " +
                                                      command + " the job.")))
            << command;
    }
}

// The job script names the job's variable files in its environment; what
// the job writes to its flow's file is in the flow's scope once its End is
// heard from the event log, and the file is gone.
TEST_F(BatchAgentDaemon, VariablesAJobWritesToItsFlowFileAreInTheFlowScopeAfterItsEnd) {
    ASSERT_NO_FATAL_FAILURE(start());
    const long id =
        run("vars", {{"JobCmdLine",
                      "printf '# results\\nCOUNT=12\\n&quot;STATE=done;SIZE=3&quot;\\n' "
                      "&gt; &quot;$QN_FLOW_VARIABLE_FILE&quot;"}});
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string flow = std::to_string(id) + ":root:vars";
    const std::string answer = waitForState(id, "2");
    ASSERT_EQ(elementText(answer, "state"), "2") << answer << m_daemon->log();
    EXPECT_EQ(jobField(answer, flow + ":step", "state"), "7") << answer;
    const std::string variables = callAsRoot(*m_daemon, "WKDaemonReconfig", "WK_GetVariableValues",
                                             "<scope>" + flow + "</scope>");
    EXPECT_EQ(elementText(variables, "return"), "0") << variables;
    for (const char* part : {"<COUNT>12</COUNT>", "<STATE>done</STATE>", "<SIZE>3</SIZE>"}) {
        EXPECT_NE(variables.find(part), std::string::npos) << part << "\n" << variables;
    }
    EXPECT_FALSE(std::filesystem::exists(m_daemon->workDir() + "/var_comm/flowvar." +
                                         std::to_string(id) + "@root@vars@step"));
}

namespace {

// The command lines of every process (their words joined by blanks) that
// hold the text: any account reads them in the process table.
std::vector<std::string> commandLinesWith(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& name : entryNames("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string line = readFile("/proc/" + name + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos) {
            found.push_back(name + ": " + line);
        }
    }
    return found;
}

// The script files that shells run by their path from the stand-in's folder
// of job scripts.
std::vector<std::string> jobScriptsRunning() {
    std::vector<std::string> scripts;
    for (const std::string& name : entryNames("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string line = readFile("/proc/" + name + "/cmdline");
        const std::string shell("sh\0", 3);
        if (line.rfind(shell, 0) == 0 && line.find("/jobfiles/") != std::string::npos) {
            scripts.push_back(line.substr(shell.size(), line.find('\0', shell.size()) - 3));
        }
    }
    return scripts;
}

}  // namespace

// A job's environment, its secrets with it, reaches the job through the
// script the submission client wrote, which the stand-in's shell reads by its
// path from a file that is the job user's alone: while the job runs, no
// process's command line holds the secret, root's job or another user's.
TEST_F(BatchAgentDaemon, AJobsSecretIsOnNoCommandLineWhileItRuns) {
    struct Case {
        std::string user;
    };
    std::vector<Case> cases = {{"root"}};
    if (getuid() == 0 && haveTestAccounts()) {
        cases.push_back({"wkuser"});
    }
    // su keeps the daemon's environment, and takes a shell that accounts
    // without a login shell still run. The other account runs vqsub, so the
    // programs come from the run folder: the build tree may be one that only
    // root can enter.
    DaemonRunner::Options options = rootDemoOptions({{"QN_SU_COMMAND", "/bin/su -s /bin/sh %u"}});
    options.copyProgramsToRunDir = true;
    m_daemon = std::make_unique<DaemonRunner>(options);
    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    TempDir files;
    const std::string shared = files.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        const std::string secret = "hunter2-" + std::to_string(getpid()) + "-" + c.user;
        const std::string seen = shared + "/seen-" + c.user;
        const std::string go = shared + "/go-" + c.user;
        std::string document = flowDocument(
            "secret_" + c.user, {{"JobEnvVars", "API_TOKEN=" + secret},
                                 {"JobCmdLine", "echo $API_TOKEN &gt; " + seen + "; while [ ! -e " +
                                                    go + " ]; do sleep 0.1; done"}});
        const std::string root = "<UserName Value=\"root\"/>";
        document.replace(document.find(root), root.size(), "<UserName Value=\"" + c.user + "\"/>");
        const long id = publishAndTrigger(*m_daemon, "secret_" + c.user, document);
        ASSERT_GT(id, 0) << m_daemon->log();
        // Running, with the secret in its environment.
        ASSERT_TRUE(eventually([&] { return readFile(seen) == secret + "\n"; }, 120))
            << info(id) << m_daemon->log();
        EXPECT_EQ(commandLinesWith(secret), std::vector<std::string>{});
        const passwd* account = getpwnam(c.user.c_str());
        ASSERT_NE(account, nullptr);
        // The job's shell reads the secret from a file of the job user's alone.
        int holding = 0;
        for (const std::string& script : jobScriptsRunning()) {
            struct stat file {};
            if (stat(script.c_str(), &file) == 0 &&
                readFile(script).find(secret) != std::string::npos) {
                ++holding;
                EXPECT_EQ(file.st_uid, account->pw_uid) << script;
                EXPECT_EQ(file.st_mode & 077, 0u) << script;
            }
        }
        EXPECT_EQ(holding, 1) << "the shells that read the job's script by its path";
        writeFile(go, "");
        const std::string answer = waitForState(id, "2");
        EXPECT_EQ(elementText(answer, "state"), "2") << answer << m_daemon->log();
    }
}
