// The examples of docs/flows.md, run as a user runs them: the request tool's
// commands of each example's section typed as the page gives them (each
// request file of examples/flows/ sent as it stands, each trigger with the
// page's variables) to the real daemon, whose batch jobs run under the
// stand-in batch system, and every item's end checked, as well as what the
// jobs wrote and, for the triggers, that the trigger fired.
// One daemon serves every example of this program, so the examples also show
// that they get along on one server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/MailBox.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

// Job states of an instance's answer, and the instance's own.
const char* const kJobDone = "7";
const char* const kJobWaiting = "3";
const char* const kJobExit = "9";
const char* const kJobRunning = "5";
const char* const kJobKilled = "8";
const char* const kFlowRunning = "1";
const char* const kFlowKilled = "4";
const char* const kFlowDone = "2";
const char* const kFlowExit = "3";

// Every example file a test below runs: docs/flows.md names these and no others.
const std::set<std::string>& examplesRun() {
    static const std::set<std::string> files = {
        "examples/flows/batch-jobs.xml",         "examples/flows/items.xml",
        "examples/flows/flow-array-index.xml",   "examples/flows/dependencies.xml",
        "examples/flows/add-calendar.xml",       "examples/flows/trigger-calendar.xml",
        "examples/flows/trigger-file.xml",       "examples/flows/trigger-flow-end.xml",
        "examples/flows/exceptions.xml",         "examples/flows/rerun-on-failure.xml",
        "examples/flows/variables.xml",          "examples/flows/hold-flow.xml",
        "examples/flows/release-flow.xml",       "examples/flows/batch-jobs-v2.xml",
        "examples/flows/element-arrays.xml",     "examples/flows/other-batch.xml",
        "examples/flows/script-job.xml",         "examples/flows/dynamic-target.xml",
        "examples/flows/dynamic-sub-flow.xml",   "examples/flows/end-stop-kill.xml",
        "examples/flows/end-continue-delay.xml", "examples/flows/alarm.xml"};
    return files;
}

std::string example(const std::string& file) {
    EXPECT_EQ(examplesRun().count(file), 1U) << file << " is not in the list of examples run";
    const std::string text = readFile(std::string(WK_SOURCE_DIR) + "/" + file);
    EXPECT_FALSE(text.empty()) << file;
    return text;
}

// The request tool's commands of an example's section of docs/flows.md.
using Commands = std::vector<std::vector<std::string>>;

// The one daemon of this program, root administering it in demo mode; the
// file agent looks every second, so that the file trigger fires soon; the
// stand-in mail program keeps the mails it is handed in a folder. The
// stand-in's template set of another batch system is there as "vyrsim", as
// docs/flows.md tells a user to put it.
class ExampleDaemon : public ::testing::Environment {
  public:
    void SetUp() override {
        DaemonRunner::Options options =
            daemonflows::rootDemoOptions({{"QN_FILEAGENT_SENSITIVITY", "1"}});
        options.prepare = [](const std::string& runDir) {
            const fs::path dir = fs::path(runDir) / "etc/other_batch/vyrsim";
            fs::create_directories(dir);
            fs::copy(std::string(WK_SOURCE_DIR) + "/tests/fixtures/otherbatch/vyrsim", dir);
        };
        s_files = std::make_unique<TempDir>();
        s_mailbox = s_files->file("mailbox");
        fs::create_directories(s_mailbox);
        options.env["WK_SIM_MAILBOX"] = s_mailbox;
        s_daemon = std::make_unique<DaemonRunner>(options);
        ASSERT_TRUE(s_daemon->start() && s_daemon->waitForLog(kAccepting)) << s_daemon->log();
    }
    void TearDown() override {
        if (s_daemon != nullptr) {
            const int status = s_daemon->stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s_daemon->log();
        }
        s_daemon.reset();
        s_files.reset();
    }

    static std::unique_ptr<DaemonRunner> s_daemon;
    static std::unique_ptr<TempDir> s_files;
    static std::string s_mailbox;
};
std::unique_ptr<DaemonRunner> ExampleDaemon::s_daemon;
std::unique_ptr<TempDir> ExampleDaemon::s_files;
std::string ExampleDaemon::s_mailbox;

class FlowExamples : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(ExampleDaemon::s_daemon, nullptr); }

    const DaemonRunner& daemon() const { return *ExampleDaemon::s_daemon; }
    // A folder of the test's own for what the jobs write, made for each
    // example (jobs run as root, and the folder is the job's working folder).
    std::string outDir(const std::string& name) const {
        const std::string dir = ExampleDaemon::s_files->file(name);
        fs::create_directories(dir);
        chmod(dir.c_str(), 0777);
        return dir;
    }
    // Sends a request file of the examples as it stands; the answer's body.
    std::string send(const std::string& service, const std::string& file) const {
        const RawResponse r = sendRequest(daemon().port(), service, example(file));
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body;
    }
    std::string ask(const std::string& service, const std::string& body) const {
        const RawResponse r = sendRequest(daemon().port(), service, body);
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body;
    }
    // The commands of the example's section of docs/flows.md.
    static Commands documented(const std::string& file) {
        (void)example(file);
        const Commands commands = pageCommands("docs/flows.md", "### Example: `" + file + "`");
        EXPECT_FALSE(commands.empty()) << file << " shows no command in docs/flows.md";
        return commands;
    }
    // Types the commands [from, to) of a section from the top of the tree,
    // with this daemon's port and the instance's id where the page says ID;
    // the page's folder of the examples, /tmp/wk-examples, in a variable
    // becomes the given folder. Each tells the tool to fail on a return other
    // than 0. The last trigger's instance id, else the id given.
    long perform(const Commands& commands, size_t from, size_t to, const std::string& folder,
                 long id = 0) const {
        EXPECT_LE(to, commands.size());
        for (size_t at = from; at < to && at < commands.size(); ++at) {
            std::vector<std::string> words =
                asRun(commands[at], std::to_string(daemon().port()), std::to_string(id));
            for (std::string& word : words) {
                word = std::regex_replace(word, std::regex("=/tmp/wk-examples"), "=" + folder);
            }
            const ToolRun r = runTool(words, "", WK_SOURCE_DIR);
            std::string typed;
            for (const std::string& word : commands[at]) {
                typed += word + " ";
            }
            EXPECT_EQ(r.status, 0) << typed << "\n" << r.out << r.err << daemon().log();
            if (r.status == 0 && r.out.find("<instanceId>") != std::string::npos) {
                id = std::stol(elementText(r.out, "instanceId"));
            }
        }
        return id;
    }
    long performAll(const std::string& file, const std::string& folder = "") const {
        const Commands commands = documented(file);
        return perform(commands, 0, commands.size(), folder);
    }
    std::string info(long id) const {
        return ask("WKInstanceManager",
                   "<WK_GetInstanceInfo><id>" + std::to_string(id) + "</id></WK_GetInstanceInfo>");
    }
    // Waits (generously) for the instance's end, Done, Exit or Killed, which
    // must be the one given: the last answer.
    std::string waitForEnd(long id, const std::string& state) const {
        std::string answer;
        (void)eventually(
            [&] {
                answer = info(id);
                const std::string now = elementText(answer, "state");
                return now == "2" || now == "3" || now == "4";
            },
            600);
        EXPECT_EQ(elementText(answer, "state"), state) << answer << daemon().log();
        return answer;
    }
    // The instances the daemon made of a flow, by their ids.
    std::vector<long> instancesOf(const std::string& flow) const {
        const std::string answer = ask("WKInstanceManager", "<WK_GetPseudoInstances/>");
        std::vector<long> ids;
        const std::regex id("<id>(\\d+)</id><flowName>" + flow + "</flowName>");
        for (std::sregex_iterator it(answer.begin(), answer.end(), id), end; it != end; ++it) {
            ids.push_back(std::stol((*it)[1]));
        }
        return ids;
    }
};

// The state of every job and job array element of an instance, by the name
// below the instance ("root:items:each(2)").
std::map<std::string, std::string> endsOf(const std::string& answer, long id) {
    std::map<std::string, std::string> ends;
    const std::string prefix = std::to_string(id) + ":";
    for (const auto& entry : jobStates(answer)) {
        const std::string name = entry.first.compare(0, prefix.size(), prefix) == 0
                                     ? entry.first.substr(prefix.size())
                                     : entry.first;
        ends[name] = entry.second;
    }
    return ends;
}

}  // namespace

TEST_F(FlowExamples, BatchJobsKeepTheirOutputAndCountAnExitCodeAsSuccess) {
    const std::string dir = outDir("batch_jobs");
    const long id = performAll("examples/flows/batch-jobs.xml", dir);
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    EXPECT_EQ(endsOf(answer, id),
              (std::map<std::string, std::string>{{"root:batch_jobs:build", kJobDone},
                                                  {"root:batch_jobs:check", kJobDone},
                                                  {"root:batch_jobs:done", kJobDone}}))
        << answer;
    EXPECT_EQ(readFile(dir + "/build.out"),
              "built by " + std::to_string(id) + ":root:batch_jobs:build\n");
    EXPECT_EQ(readFile(dir + "/build.err"), "a warning\n");
}

TEST_F(FlowExamples, EveryKindOfItemRunsAndTheLinkAfterThemLast) {
    const std::string dir = outDir("items");
    const long id = performAll("examples/flows/items.xml", dir);
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    std::map<std::string, std::string> ends = endsOf(answer, id);
    for (const char* job : {"root:items:start", "root:items:finish"}) {
        EXPECT_EQ(ends[job], kJobDone) << job << answer;
    }
    for (int element = 1; element <= 3; ++element) {
        EXPECT_EQ(readFile(dir + "/each." + std::to_string(element) + ".out"),
                  "element " + std::to_string(element) + "\n");
    }
    // The job array, the sub-flow and the flow array ended Done too.
    EXPECT_EQ(elementText(elementText(answer, "jobArrayInstances"), "state"), kJobDone) << answer;
    EXPECT_NE(answer.find("root:items:part"), std::string::npos) << answer;
    EXPECT_NE(answer.find("root:items:copy"), std::string::npos) << answer;
}

TEST_F(FlowExamples, EachFlowArrayElementKnowsItsIndexAndItsNames) {
    const std::string dir = outDir("flow_array_index");
    const long id = performAll("examples/flows/flow-array-index.xml", dir);
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    const std::string flow = std::to_string(id) + ":root:flow_array_index";
    // The instance's working folder, as its variables hold it.
    const std::string vars = ask("WKDaemonReconfig", "<WK_GetVariableValues><scope>" + flow +
                                                         "</scope></WK_GetVariableValues>");
    const std::string workingDir = elementText(vars, "QN_FLOW_WORKING_DIR");
    EXPECT_FALSE(workingDir.empty()) << vars;
    for (int element = 1; element <= 3; ++element) {
        const std::string index = std::to_string(element);
        EXPECT_EQ(readFile(dir + "/element." + index), "index " + index + " of " + flow +
                                                           ":element in " + flow + ", working in " +
                                                           workingDir + "\n")
            << answer;
    }
}

TEST_F(FlowExamples, DependenciesFollowTheExitCodeAndTheEndOfAJob) {
    const long id = performAll("examples/flows/dependencies.xml");
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowExit);
    const std::string prefix = "root:dependencies:";
    std::map<std::string, std::string> expected = {{prefix + "probe", kJobExit},
                                                   {prefix + "on_failure", kJobDone},
                                                   {prefix + "on_success", kJobWaiting},
                                                   {prefix + "cleanup", kJobDone},
                                                   {prefix + "report", kJobDone}};
    std::map<std::string, std::string> ends;
    ASSERT_TRUE(eventually([&] {
        ends = endsOf(info(id), id);
        return ends == expected;
    })) << info(id);
}

TEST_F(FlowExamples, ACalendarTriggerStartsTheFlowEveryMinuteUntilItIsHeld) {
    // The calendar and the flow, held once it has run.
    const Commands commands = documented("examples/flows/trigger-calendar.xml");
    ASSERT_EQ(commands.size(), 3U);
    perform(commands, 0, 2, "");
    std::vector<long> ids;
    // The first whole minute after the submission.
    ASSERT_TRUE(eventually(
        [&] {
            ids = instancesOf("root:every_minute");
            return !ids.empty();
        },
        150))
        << daemon().log();
    const std::string answer = waitForEnd(ids.front(), kFlowDone);
    EXPECT_EQ(endsOf(answer, ids.front())["root:every_minute:tick"], kJobDone) << answer;
    perform(commands, 2, 3, "");
    // Released, and held again, so that it leaves the other examples alone:
    // the hold shows in the flow's summary.
    for (const char* file : {"examples/flows/release-flow.xml", "examples/flows/hold-flow.xml"}) {
        const std::string answer = send("WKScheduler", file);
        EXPECT_EQ(elementText(answer, "return"), "0") << file << answer;
    }
    const std::string summary = ask("WKScheduler", "<WK_GetPseudoFlowDef/>");
    const size_t at = summary.find("<flowDefName>root:every_minute</flowDefName>");
    ASSERT_NE(at, std::string::npos) << summary;
    EXPECT_EQ(elementText(summary.substr(at), "state"), "false") << summary;
}

TEST_F(FlowExamples, AFileTriggerStartsTheFlowForEachNewFile) {
    // The page's DROP_DIR, /tmp/wk-examples/drop, in a folder of the test's.
    const std::string folder = outDir("file_trigger");
    const std::string drop = outDir("file_trigger/drop");
    performAll("examples/flows/trigger-file.xml", folder);
    // A file that appears before the agent's first look at the folder is
    // one it found there: each new file is another chance.
    std::vector<long> ids;
    std::string arrived;
    for (int attempt = 0; attempt < 60 && ids.empty(); ++attempt) {
        arrived = drop + "/file" + std::to_string(attempt) + ".dat";
        std::ofstream(arrived) << "payload\n";
        (void)eventually(
            [&] {
                ids = instancesOf("root:on_arrival");
                return !ids.empty();
            },
            5);
    }
    ASSERT_FALSE(ids.empty()) << daemon().log();
    const std::string answer = waitForEnd(ids.front(), kFlowDone);
    EXPECT_EQ(endsOf(answer, ids.front())["root:on_arrival:load"], kJobDone) << answer;
    // The instance knew its file by the event's variable.
    const std::string vars =
        ask("WKDaemonReconfig", "<WK_GetVariableValues><scope>" + std::to_string(ids.front()) +
                                    ":root:on_arrival</scope></WK_GetVariableValues>");
    // QN_EVENT[1]_FILENAME, its brackets written as the answer's element names need.
    const std::string file = elementText(vars, "QN_EVENT__01011011__1__01011101___FILENAME");
    EXPECT_EQ(file.compare(0, drop.size(), drop), 0) << vars;
    EXPECT_EQ(readFile(file + ".loaded"), "payload\n") << vars;
}

TEST_F(FlowExamples, AFlowEndTriggerStartsTheFlowAfterTheOther) {
    const std::string items = send("WKScheduler", "examples/flows/items.xml");
    // Stored already when the items' example ran first.
    EXPECT_TRUE(elementText(items, "return") == "0" || elementText(items, "return") == "2")
        << items;
    const std::string dir = outDir("items_again");
    const long id = performAll("examples/flows/trigger-flow-end.xml", dir);
    ASSERT_GT(id, 0);
    waitForEnd(id, kFlowDone);
    std::vector<long> ids;
    ASSERT_TRUE(eventually([&] {
        ids = instancesOf("root:after_items");
        return !ids.empty();
    })) << daemon().log();
    const std::string answer = waitForEnd(ids.front(), kFlowDone);
    EXPECT_EQ(endsOf(answer, ids.front())["root:after_items:notice"], kJobDone) << answer;
}

TEST_F(FlowExamples, AnExceptionHandlerRerunsAJobThatEndedTooSoon) {
    const std::string dir = outDir("exceptions");
    const long id = performAll("examples/flows/exceptions.xml", dir);
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    EXPECT_EQ(endsOf(answer, id)["root:exceptions:quick"], kJobDone) << answer;
    // The first run and the one rerun.
    EXPECT_EQ(readFile(dir + "/quick.runs"), "run\nrun\n");
    const std::string text = daemonflows::historyText(daemon());
    EXPECT_NE(text.find("Exception handler triggered"), std::string::npos);
    // Each run has its records of its own batch job, the first one's end
    // among them though the handler took it: its start, its execution, and
    // its end with its times.
    const std::vector<daemonflows::HistoryEntry> history =
        daemonflows::historyOf(daemon(), std::to_string(id) + ":root:exceptions:quick");
    const std::vector<std::string> runs = daemonflows::startedRuns(history);
    ASSERT_EQ(runs.size(), 2U) << text;
    EXPECT_NE(runs[0], runs[1]) << text;
    int finished = 0;
    for (const daemonflows::HistoryEntry& entry : history) {
        finished += entry.action == "Finished job" ? 1 : 0;
    }
    EXPECT_EQ(finished, 2) << text;
    for (const std::string& run : runs) {
        SCOPED_TRACE("batch job " + run);
        const daemonflows::RunRecords records = daemonflows::runRecords(history, run);
        EXPECT_EQ(records.started, 1) << text;
        EXPECT_EQ(records.executed, 1) << text;
        EXPECT_EQ(records.finished, 1) << text;
        EXPECT_EQ(records.end, "State=Done|Status=0") << text;
        EXPECT_GT(records.startTime, 0) << text;
        EXPECT_GE(records.finishTime, records.startTime) << text;
    }
}

TEST_F(FlowExamples, AnAlarmHandlerRaisesItsAlarmWhenAJobEndsTooSoon) {
    // The page's alarm file, in this daemon's work folder.
    fs::create_directories(daemon().workDir() + "/alarms");
    writeFile(daemon().workDir() + "/alarms/ops.alarm", "NOTIFICATION=EMAIL[ops]\n");
    const long id = performAll("examples/flows/alarm.xml");
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    EXPECT_EQ(endsOf(answer, id)["root:alarm:quick"], kJobDone) << answer;
    const std::string raised = "Alarm <" + std::to_string(id) + ":root:alarm:pager> Raised";
    std::vector<MailRun> mails;
    EXPECT_TRUE(eventually([&] {
        mails = readMailbox(ExampleDaemon::s_mailbox);
        for (const MailRun& mail : mails) {
            if (mail.input.find(raised) != std::string::npos) {
                EXPECT_EQ(mail.argv.back(), "ops") << mail.input;
                return true;
            }
        }
        return false;
    })) << daemon().log();
    EXPECT_NE(daemonflows::historyText(daemon()).find(
                  "\"" + std::to_string(id) +
                  ":root:alarm:quick\" \"Exception handler triggered\" \"Raise alarm\""),
              std::string::npos)
        << daemonflows::historyText(daemon());
}

TEST_F(FlowExamples, AJobThatFailedRunsAgainWhenTheInstanceIsRerun) {
    const Commands commands = documented("examples/flows/rerun-on-failure.xml");
    ASSERT_EQ(commands.size(), 3U);
    const std::string dir = outDir("rerun_on_failure");
    const long id = perform(commands, 0, 2, dir);
    ASSERT_GT(id, 0);
    std::string answer = waitForEnd(id, kFlowExit);
    EXPECT_EQ(endsOf(answer, id)["root:rerun_on_failure:flaky"], kJobExit) << answer;
    // The rerun as the page gives it.
    perform(commands, 2, 3, dir, id);
    answer = waitForEnd(id, kFlowDone);
    EXPECT_EQ(endsOf(answer, id),
              (std::map<std::string, std::string>{{"root:rerun_on_failure:flaky", kJobDone},
                                                  {"root:rerun_on_failure:publish", kJobDone}}))
        << answer;
}

TEST_F(FlowExamples, VariablesOfTheFlowTheInstanceAndEverybodyReachTheJobs) {
    const std::string dir = outDir("variables");
    const long id = performAll("examples/flows/variables.xml", dir);
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    const std::string prefix = "root:variables:";
    std::map<std::string, std::string> ends = endsOf(answer, id);
    EXPECT_EQ(ends[prefix + "greet"], kJobDone) << answer;
    EXPECT_EQ(ends[prefix + "many"], kJobDone) << answer;
    EXPECT_EQ(readFile(dir + "/greet.out"), "hello everyone from lab\n");
    EXPECT_EQ(readFile(dir + "/count.out"), "many: 3\n");
}

TEST_F(FlowExamples, ANewVersionRunsWhileTheOldOneCanStillBeTriggered) {
    const std::string first = send("WKScheduler", "examples/flows/batch-jobs.xml");
    EXPECT_TRUE(elementText(first, "return") == "0" || elementText(first, "return") == "2")
        << first;
    const Commands commands = documented("examples/flows/batch-jobs-v2.xml");
    ASSERT_EQ(commands.size(), 3U);
    const RawResponse updated =
        sendRequest(daemon().port(), "WKScheduler", example("examples/flows/batch-jobs-v2.xml"));
    ASSERT_EQ(elementText(updated.body, "return"), "0") << updated.raw;
    EXPECT_EQ(elementText(updated.body, "version"), "2.0") << updated.raw;
    // The page's two triggers, the second of version 1.0.
    const std::string dir = outDir("versions");
    const long id = perform(commands, 1, 2, dir);
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    EXPECT_EQ(readFile(dir + "/build.out"),
              "built by " + std::to_string(id) + ":root:batch_jobs:build, version 2\n");
    const std::string before = outDir("version1");
    const long oldId = perform(commands, 2, 3, before);
    ASSERT_GT(oldId, id);
    waitForEnd(oldId, kFlowDone);
    EXPECT_EQ(readFile(before + "/build.out"),
              "built by " + std::to_string(oldId) + ":root:batch_jobs:build\n");
}

TEST_F(FlowExamples, AJobArrayFollowsAnotherElementByElement) {
    const std::string dir = outDir("element_arrays");
    const long id = performAll("examples/flows/element-arrays.xml", dir);
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    // Each element of the second read what the element of its index wrote.
    for (int element = 1; element <= 3; ++element) {
        const std::string index = std::to_string(element);
        EXPECT_EQ(readFile(dir + "/second." + index), "first " + index + "\n") << answer;
    }
}

TEST_F(FlowExamples, AJobOfAnotherBatchSystemRunsThereAndTheLinkAfterIt) {
    const std::string dir = outDir("other_batch");
    const long id = performAll("examples/flows/other-batch.xml", dir);
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    EXPECT_EQ(endsOf(answer, id),
              (std::map<std::string, std::string>{{"root:other_batch:away", kJobDone},
                                                  {"root:other_batch:back", kJobDone}}))
        << answer;
    EXPECT_EQ(readFile(dir + "/away.out"), "ran on the other system\n");
}

TEST_F(FlowExamples, AScriptJobSubmitsTheBatchJobTheDaemonFollows) {
    const std::string dir = outDir("script_job");
    const long id = performAll("examples/flows/script-job.xml", dir);
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    EXPECT_EQ(endsOf(answer, id),
              (std::map<std::string, std::string>{{"root:script_job:submit", kJobDone},
                                                  {"root:script_job:after", kJobDone}}))
        << answer;
    EXPECT_EQ(readFile(dir + "/script.out"), "submitted by a script job\n");
}

TEST_F(FlowExamples, ADynamicSubFlowRunsItsPublishedTargetAsOneItem) {
    const Commands commands = documented("examples/flows/dynamic-sub-flow.xml");
    ASSERT_EQ(commands.size(), 4U);
    const std::string dir = outDir("dynamic");
    perform(commands, 0, 1, dir);
    // Not published yet: the flow that names it is refused, saying why.
    const std::string refused = send("WKScheduler", "examples/flows/dynamic-sub-flow.xml");
    EXPECT_EQ(elementText(refused, "return"), "4") << refused;
    EXPECT_NE(refused.find("<ErrorCode>2050</ErrorCode>"), std::string::npos) << refused;
    // Published, submitted and triggered.
    const long id = perform(commands, 1, 4, dir);
    ASSERT_GT(id, 0);
    const std::string answer = waitForEnd(id, kFlowDone);
    std::map<std::string, std::string> ends = endsOf(answer, id);
    EXPECT_EQ(ends["root:dynamic:first"], kJobDone) << answer;
    EXPECT_EQ(ends["root:dynamic:last"], kJobDone) << answer;
    // The target's flow ran Done as the item, its job below the item's name.
    const std::string item = std::to_string(id) + ":root:dynamic:checks";
    const size_t at = answer.find("<name>" + item + "</name>");
    ASSERT_NE(at, std::string::npos) << answer;
    EXPECT_EQ(elementText(answer.substr(at), "state"), kFlowDone) << answer;
    EXPECT_EQ(readFile(dir + "/check.out"), "checked in " + item + ":check\n");
}

TEST_F(FlowExamples, WithFlowStopKillTheEndOfTheInstanceKillsWhatStillRuns) {
    const long id = performAll("examples/flows/end-stop-kill.xml");
    ASSERT_GT(id, 0);
    waitForEnd(id, kFlowExit);
    const std::map<std::string, std::string> killed = {{"root:stop_kill:fails", kJobExit},
                                                       {"root:stop_kill:long", kJobKilled}};
    std::map<std::string, std::string> ends;
    EXPECT_TRUE(eventually([&] {
        ends = endsOf(info(id), id);
        return ends == killed;
    })) << info(id);
    // Killed, the job reads 1 until the batch system's word on its end
    // comes: the status of a job ended by signal 9. The instance's end may
    // come before the job reached the batch system (no batch job: it keeps
    // the 1), or while the batch system still held it unstarted (isPending:
    // killed there it never ran, and ends without a signal).
    const std::string job = std::to_string(id) + ":root:stop_kill:long";
    std::string answer;
    auto field = [&](const std::string& name) { return daemonflows::jobField(answer, job, name); };
    const bool told = eventually(
        [&] {
            answer = info(id);
            // The answer leaves out a description the job does not have.
            const std::string description = field("completionDescription");
            return !description.empty() && description != "<missing>";
        },
        20);
    // The batch system's records, and the daemon's lines of the instance.
    const auto records = [&] {
        std::string lines = readFile(daemon().workDir() + "/vyq/wkcluster/logdir/vyq.events");
        std::istringstream log(daemon().log());
        const std::string mark = std::to_string(id) + ":root:stop_kill";
        for (std::string line; std::getline(log, line);) {
            if (line.find(mark) != std::string::npos) {
                lines += line + "\n";
            }
        }
        return lines;
    };
    if (!told) {
        EXPECT_EQ(daemonflows::batchJobId(answer, job), "0") << answer << records();
        EXPECT_EQ(field("statusCode"), "1") << answer << records();
    } else {
        EXPECT_EQ(field("statusCode"), field("isPending") == "false" ? "137" : "0")
            << answer << records();
    }
}

TEST_F(FlowExamples, WithFlowContinueDelayTheInstanceRunsOnWhileAJobRunsAndCanBeKilled) {
    const Commands commands = documented("examples/flows/end-continue-delay.xml");
    ASSERT_EQ(commands.size(), 3U);
    const long id = perform(commands, 0, 2, "");
    ASSERT_GT(id, 0);
    const std::map<std::string, std::string> running = {{"root:continue_delay:fails", kJobExit},
                                                        {"root:continue_delay:long", kJobRunning}};
    std::string answer;
    ASSERT_TRUE(eventually(
        [&] {
            answer = info(id);
            return endsOf(answer, id) == running;
        },
        600))
        << answer;
    // One job has failed; the other runs for ten minutes, and so does the instance.
    EXPECT_EQ(elementText(answer, "state"), kFlowRunning) << answer;
    // Running in the batch system, not only waiting there, before the kill.
    const std::string job = std::to_string(id) + ":root:continue_delay:long";
    ASSERT_TRUE(eventually([&] {
        answer = info(id);
        return daemonflows::jobField(answer, job, "isPending") == "false";
    })) << answer;
    // The page's kill.
    perform(commands, 2, 3, "", id);
    waitForEnd(id, kFlowKilled);
    std::map<std::string, std::string> ends;
    EXPECT_TRUE(eventually([&] {
        ends = endsOf(info(id), id);
        return ends["root:continue_delay:long"] == kJobKilled;
    })) << info(id);
    // Killed with its instance, which still takes in the ends of the jobs
    // its kill stopped: the status of a job ended by signal 9 once the batch
    // system has reported it.
    EXPECT_TRUE(eventually([&] {
        return daemonflows::jobField(info(id), job, "statusCode") == "137";
    })) << info(id);
}

// What docs/flows.md says of definitions that look fine and are not: a
// sub-flow's item that waits for an item of the flow around it is refused;
// items waiting for each other are accepted and wait until a dependency is
// completed by hand; a job without a command line is accepted and cannot run.
TEST_F(FlowExamples, TheRulesThePageStatesOfDependenciesAndCommandLines) {
    auto flow = [](const std::string& name, const std::string& jobs, const std::string& items,
                   const std::string& more) {
        return "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq "
               "MainEntry=\"root:" +
               name + "\">" + jobs + "<TaskweaveDef Name=\"root:" + name + "\">" + items +
               "</TaskweaveDef>" + more + "</TaskweaveReq>]]></xmlFlowDef></WK_SubmitFlow>";
    };
    auto job = [](const std::string& name, const std::string& command) {
        return "<JobDef Name=\"" + name + "\" ExecutionType=\"vyr\"><UserName Value=\"root\"/>" +
               (command.empty() ? "" : "<JobCmdLine Value=\"" + command + "\"/>") + "</JobDef>";
    };
    auto item = [](const std::string& flow, const std::string& name, const std::string& waits) {
        return "<ActivityDef Name=\"" + name +
               "\" ImplementType=\"Job\" ImplementRefer=\"root:" + flow + ":" + name + "\">" +
               (waits.empty() ? ""
                              : "<Events><Event GeneratorType=\"vyr\">Done(root:" + waits +
                                    ")</Event></Events>") +
               "</ActivityDef>";
    };

    const std::string refused = ask(
        "WKScheduler",
        flow("outer", job("root:outer:first", "true") + job("root:outer:part:inner", "true"),
             item("outer", "first", "") + "<ActivityDef Name=\"part\" ImplementType=\"SubFlow\" "
                                          "ImplementRefer=\"root:outer:part\"/>",
             "<TaskweaveDef Name=\"root:outer:part\">" +
                 item("outer:part", "inner", "outer:first") + "</TaskweaveDef>"));
    EXPECT_EQ(elementText(refused, "return"), "4") << refused;
    EXPECT_NE(refused.find("<ErrorCode>2009</ErrorCode>"), std::string::npos) << refused;

    const std::string cycle =
        ask("WKScheduler", flow("cycle", job("root:cycle:a", "true") + job("root:cycle:b", "true"),
                                item("cycle", "a", "cycle:b") + item("cycle", "b", "cycle:a"), ""));
    ASSERT_EQ(elementText(cycle, "return"), "0") << cycle;
    const long id =
        perform({{"build/release/wkrequest", "-p", "1966", "-u", "root", "-r", "WKScheduler",
                  "<WK_TriggerFlow><flowName>root:cycle</flowName><variableList>"
                  "</variableList></WK_TriggerFlow>"}},
                0, 1, "");
    ASSERT_GT(id, 0);
    std::string answer = info(id);
    EXPECT_EQ(elementText(answer, "state"), kFlowRunning) << answer;
    EXPECT_EQ(endsOf(answer, id),
              (std::map<std::string, std::string>{{"root:cycle:a", kJobWaiting},
                                                  {"root:cycle:b", kJobWaiting}}))
        << answer;
    const std::string completed =
        ask("WKInstanceManager", "<WK_CompleteDependency><id>" + std::to_string(id) +
                                     "</id><workItemName>a</workItemName><dependency "
                                     "GeneratorType=\"vyr\">Done(root:cycle:b)</dependency>"
                                     "</WK_CompleteDependency>");
    EXPECT_EQ(elementText(completed, "return"), "0") << completed;
    answer = waitForEnd(id, kFlowDone);

    const std::string bare = ask(
        "WKScheduler", flow("bare", job("root:bare:nothing", ""), item("bare", "nothing", ""), ""));
    ASSERT_EQ(elementText(bare, "return"), "0") << bare;
    const long bareId =
        perform({{"build/release/wkrequest", "-p", "1966", "-u", "root", "-r", "WKScheduler",
                  "<WK_TriggerFlow><flowName>root:bare</flowName><variableList>"
                  "</variableList></WK_TriggerFlow>"}},
                0, 1, "");
    ASSERT_GT(bareId, 0);
    EXPECT_TRUE(eventually([&] {
        return daemonflows::historyText(daemon()).find(
                   "\"" + std::to_string(bareId) +
                   ":root:bare:nothing\" \"Exception\" \"CannotRun - no command line "
                   "specified\"") != std::string::npos;
    })) << daemonflows::historyText(daemon());
    answer = waitForEnd(bareId, kFlowExit);
    const std::string nothing = std::to_string(bareId) + ":root:bare:nothing";
    EXPECT_EQ(daemonflows::jobField(answer, nothing, "state"), kJobExit) << answer;
    EXPECT_EQ(daemonflows::jobField(answer, nothing, "statusCode"), "1") << answer;
}

// What docs/flows.md says the daemon reads leniently, or later than a user
// may think: a ready flag that is no "true" stores the flow on hold; a job
// name with a blank is stored and refused at every trigger; a second JobDef
// of a name replaces the first; an Exit condition holds for a job that ended
// Done with its code; a file dependency's job has no variable of the file,
// which the instance's answer names.
TEST_F(FlowExamples, WhatThePageSaysOfFieldsReadLenientlyAndNamesCheckedLate) {
    const std::string dir = outDir("lenient");
    auto submit = [&](const std::string& ready, const std::string& document) {
        return ask("WKScheduler", "<WK_SubmitFlow><ready>" + ready +
                                      "</ready><xmlFlowDef><![CDATA[" + document +
                                      "]]></xmlFlowDef></WK_SubmitFlow>");
    };
    auto trigger = [&](const std::string& flow) {
        return ask("WKScheduler", "<WK_TriggerFlow><flowName>" + flow +
                                      "</flowName><variableList></variableList></WK_TriggerFlow>");
    };
    auto job = [](const std::string& name, const std::string& command,
                  const std::string& more = "") {
        return "<JobDef Name=\"" + name + "\" ExecutionType=\"vyr\"><UserName Value=\"root\"/>" +
               "<JobCmdLine Value=\"" + command + "\"/>" + more + "</JobDef>";
    };
    auto item = [](const std::string& name, const std::string& refer, const std::string& waits) {
        return "<ActivityDef Name=\"" + name + "\" ImplementType=\"Job\" ImplementRefer=\"" +
               refer + "\">" +
               (waits.empty() ? "" : "<Events CombinationType=\"And\">" + waits + "</Events>") +
               "</ActivityDef>";
    };
    auto flow = [](const std::string& name, const std::string& jobs, const std::string& items) {
        return "<TaskweaveReq MainEntry=\"root:" + name + "\">" + jobs +
               "<TaskweaveDef Name=\"root:" + name + "\">" + items +
               "</TaskweaveDef></TaskweaveReq>";
    };

    // <ready>yes</ready>: stored, on hold.
    {
        const std::string answer = submit("yes", flow("ready_yes", job("root:ready_yes:a", "true"),
                                                      item("a", "root:ready_yes:a", "")));
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
        const std::string summary = ask("WKScheduler", "<WK_GetPseudoFlowDef/>");
        const size_t at = summary.find("<flowDefName>root:ready_yes</flowDefName>");
        ASSERT_NE(at, std::string::npos) << summary;
        EXPECT_EQ(elementText(summary.substr(at), "state"), "false") << summary;
    }
    // A job named "a b": stored; its trigger refused with 9, naming it.
    {
        const std::string answer =
            submit("true", flow("blank_name", job("root:blank_name:a b", "true"),
                                item("a b", "root:blank_name:a b", "")));
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::string refused = trigger("root:blank_name");
            EXPECT_EQ(elementText(refused, "return"), "9") << refused;
            EXPECT_NE(refused.find("a b"), std::string::npos) << refused;
        }
    }
    // Two JobDefs of one name: the second runs.
    {
        const std::string document =
            flow("twice",
                 job("root:twice:a", "echo first &gt; " + dir + "/twice.out") +
                     job("root:twice:a", "echo second &gt; " + dir + "/twice.out"),
                 item("a", "root:twice:a", ""));
        ASSERT_EQ(elementText(submit("true", document), "return"), "0");
        const std::string id = elementText(trigger("root:twice"), "instanceId");
        ASSERT_FALSE(id.empty());
        waitForEnd(std::stol(id), kFlowDone);
        EXPECT_EQ(readFile(dir + "/twice.out"), "second\n");
    }
    // Exit(NAME,==,4) after a job that ended Done with 4.
    {
        const std::string document = flow(
            "exit_on_done",
            job("root:exit_on_done:probe", "exit 4", "<NonZeroSuccessExitCodes Value=\"4\"/>") +
                job("root:exit_on_done:on_failure", "true"),
            item("probe", "root:exit_on_done:probe", "") +
                item("on_failure", "root:exit_on_done:on_failure",
                     "<Event GeneratorType=\"vyr\">Exit(root:exit_on_done:probe,==,4)</Event>"));
        ASSERT_EQ(elementText(submit("true", document), "return"), "0");
        const long id = std::stol(elementText(trigger("root:exit_on_done"), "instanceId"));
        const std::string answer = waitForEnd(id, kFlowDone);
        EXPECT_EQ(endsOf(answer, id),
                  (std::map<std::string, std::string>{{"root:exit_on_done:probe", kJobDone},
                                                      {"root:exit_on_done:on_failure", kJobDone}}))
            << answer;
    }
    // arrival() as an item's dependency.
    {
        const std::string drop = outDir("lenient/drop");
        const std::string document = flow(
            "arrival_item",
            job("root:arrival_item:load",
                "echo '#{QN_EVENT[1]_FILENAME}' &gt; " + dir + "/arrival.out"),
            item("load", "root:arrival_item:load",
                 "<Event GeneratorType=\"FileAgent_v1.0\">arrival(" + drop + "/*.dat)</Event>"));
        ASSERT_EQ(elementText(submit("true", document), "return"), "0");
        const long id = std::stol(elementText(trigger("root:arrival_item"), "instanceId"));
        // A file made before the agent's first look is one it found there.
        std::string answer;
        for (int attempt = 0; attempt < 60; ++attempt) {
            std::ofstream(drop + "/file" + std::to_string(attempt) + ".dat") << "payload\n";
            if (eventually(
                    [&] {
                        answer = info(id);
                        const std::string state = elementText(answer, "state");
                        return state == kFlowDone || state == kFlowExit;
                    },
                    5)) {
                break;
            }
        }
        EXPECT_EQ(elementText(answer, "state"), kFlowDone) << answer;
        EXPECT_EQ(readFile(dir + "/arrival.out"), "#{QN_EVENT[1]_FILENAME}\n");
        const std::string file = elementText(answer, "TriggerFile");
        EXPECT_EQ(file.compare(0, drop.size() + 5, drop + "/file"), 0) << answer;
    }
}

// Every calendar expression of docs/flows.md's table is one the daemon reads,
// and each gives days of 2026.
TEST_F(FlowExamples, TheCalendarExpressionsOfTheDocumentGiveDays) {
    const std::string text = readFile(std::string(WK_SOURCE_DIR) + "/docs/flows.md");
    const size_t table = text.find("| Expression | Days |");
    ASSERT_NE(table, std::string::npos);
    const size_t end = text.find("\n\n", table);
    std::istringstream rows(text.substr(table, end - table));
    std::vector<std::string> expressions;
    for (std::string row; std::getline(rows, row);) {
        const size_t open = row.find("| `");
        const size_t close = row.find("` |", open + 3);
        if (open == 0 && close != std::string::npos) {
            std::string expression = row.substr(3, close - 3);
            for (size_t at = expression.find("\\|"); at != std::string::npos;
                 at = expression.find("\\|", at)) {
                expression.erase(at, 1);
                ++at;
            }
            expressions.push_back(expression);
        }
    }
    ASSERT_GE(expressions.size(), 5U) << text.substr(table, end - table);
    // The calendars the last row names.
    for (const char* calendar : {"weekdays", "holidays"}) {
        const std::string added = ask(
            "WKCalendarService",
            std::string("<WK_AddCalendar><calendar_name>") + calendar + "</calendar_name>" +
                "<calendar_expr>" + (std::string(calendar) == "weekdays" ? "mon-fri" : "*:jan:1") +
                "</calendar_expr><calendar_owner>root</calendar_owner><calendar_desc/>"
                "</WK_AddCalendar>");
        ASSERT_EQ(elementText(added, "return"), "0") << added;
    }
    for (const std::string& expression : expressions) {
        std::string escaped = expression;
        for (size_t at = escaped.find('&'); at != std::string::npos; at = escaped.find('&', at)) {
            escaped.replace(at, 1, "&amp;");
            at += 5;
        }
        const std::string answer =
            ask("WKCalendarUIService", "<WK_GetDaysFromExpr><expression>" + escaped +
                                           "</expression><year>2026</year></WK_GetDaysFromExpr>");
        EXPECT_EQ(elementText(answer, "return"), "0") << expression << ": " << answer;
        EXPECT_NE(answer.find("<item>"), std::string::npos) << expression << ": " << answer;
        // What the table says of the days, where a count shows it.
        static const std::map<std::string, int> kDays = {{"*", 365},
                                                         {"mon-fri", 261},
                                                         {"sat,sun", 104},
                                                         {"*:*:1", 12},
                                                         {"*:*:day(-1)", 12},
                                                         {"*:jan-mar:15", 3},
                                                         {"2026:dec:24-31", 8},
                                                         {"(2026/12/24,2026/12/31)", 2}};
        const auto known = kDays.find(expression);
        if (known != kDays.end()) {
            EXPECT_EQ(countOf(answer, "<item>"), known->second) << expression << ": " << answer;
        }
        if (expression == "*:*:day(-1)") {
            // Months are counted from 0: the 28th of February is "1/28".
            EXPECT_NE(answer.find("<item>1/28</item>"), std::string::npos) << answer;
        }
    }
}

// Every example file docs/flows.md names is one that a test here runs, and
// every one run is named there.
TEST(FlowExamplesDocument, NamesExactlyTheExamplesThatRun) {
    const std::string text = readFile(std::string(WK_SOURCE_DIR) + "/docs/flows.md");
    ASSERT_FALSE(text.empty());
    std::set<std::string> named;
    static const std::regex file(R"(examples/[A-Za-z0-9_./-]+\.xml)");
    for (std::sregex_iterator it(text.begin(), text.end(), file), end; it != end; ++it) {
        named.insert((*it)[0]);
    }
    for (const std::string& name : named) {
        EXPECT_EQ(examplesRun().count(name), 1U) << name << " is named but not run";
        EXPECT_TRUE(fs::exists(std::string(WK_SOURCE_DIR) + "/" + name)) << name;
    }
    for (const std::string& name : examplesRun()) {
        EXPECT_EQ(named.count(name), 1U) << name << " is run but not named in docs/flows.md";
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ExampleDaemon);
    return RUN_ALL_TESTS();
}
