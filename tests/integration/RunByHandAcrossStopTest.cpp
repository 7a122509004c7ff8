// A job array or a job of a finished instance run by hand while the daemon
// stops: the start follows the run on and ends it as it would have ended
// without the stop. The item ends, the instance leaves the active ones
// again, and the history tells of the run by hand on its own batch job. The
// items that wait for a job run by hand in an instance that ended Done do
// not run; those that wait for the array an instance ended Exit with run
// once it is Done, as the instance goes on from it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using namespace daemonflows;

// What runs by hand and how the daemon is stopped while it runs; with
// positionLost the follower's saved place in the batch event log is lost in
// the crash, so that the start reads the first run's records again too.
struct Row {
    const char* name;
    bool array;
    int signal;
    bool positionLost = false;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// A daemon of root's, started for the test; the logs of every run kept.
// With commands, the batch commands named run the shell lines given (made
// from the test's files) before their work.
template <class Param>
class ByHandDaemon : public ::testing::TestWithParam<Param> {
  protected:
    using Commands = std::map<std::string, std::string> (*)(const TempDir&);
    explicit ByHandDaemon(Commands commands = nullptr) : m_daemon(optionsOf(m_files, commands)) {}
    static DaemonRunner::Options optionsOf(const TempDir& files, Commands commands) {
        std::map<std::string, std::string> conf = {{"QN_LOG_MASK", "LOG_DEBUG"}};
        if (commands != nullptr) {
            conf["VYR_BINDIR"] = commandsWith(files, commands(files));
        }
        return rootDemoOptions(conf);
    }
    void SetUp() override { ASSERT_TRUE(startKeepingLogs(m_daemon, m_runs)) << logs(); }
    void TearDown() override {
        if (m_daemon.running()) {
            const int status = m_daemon.stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << logs();
        }
    }
    std::string logs() const { return logsOfEveryRun(m_daemon, m_runs); }

    TempDir m_files;
    DaemonRunner m_daemon;
    int m_runs = 0;
};

class RunByHandAcrossStop : public ByHandDaemon<Row> {};

}  // namespace

// The array: element 2 of "arr" fails at the instance's run, and "next",
// which waits for the array's Done, does not run. Run by hand, element 2
// waits for a go file that comes only while the daemon is down; then "next"
// runs once. The job: "once" ends Done and "next", which waits for its Done,
// runs after it; run by hand, "once" waits for the go file, and "next" does
// not run again.
TEST_P(RunByHandAcrossStop, TheRunEndsAsWithoutTheStop) {
    const Row& row = GetParam();
    const std::string first = m_files.file("first");
    const std::string running = m_files.file("running");
    const std::string go = m_files.file("go");
    const std::string nextRan = m_files.file("next.ran");
    const std::string f = std::string("root:byhand_") + row.name;
    const std::string item = row.array ? "arr" : "once";
    // The first run fails (array) or ends Done (job); the run by hand waits.
    const std::string command =
        std::string(row.array ? "test $VYQ_JOBINDEX != 2 &amp;&amp; exit 0; " : "") + "if [ -f " +
        first + " ]; then touch " + running + "; while [ ! -f " + go +
        " ]; do sleep 0.1; done; exit 0; fi; touch " + first + (row.array ? "; exit 1" : "");
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f +
        "\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"" +
        f + ":" + item + "\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + command +
        "\"/></JobDef><JobDef ExecutionType=\"vyr\" Name=\"" + f +
        ":next\"><UserName Value=\"root\"/><JobCmdLine Value=\"echo ran &gt;&gt; " + nextRan +
        "\"/></JobDef><TaskweaveDef Name=\"" + f + "\"><ActivityDef Name=\"" + item +
        "\" ImplementType=\"Job\" ImplementRefer=\"" + f + ":" + item + "\"" +
        (row.array ? " IndexList=\"[1-2]\"" : "") +
        "/><ActivityDef Name=\"next\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":next\"><Events><Event GeneratorType=\"" + (row.array ? "jobarray" : "vyr") + "\">Done(" +
        f + ":" + item + ")</Event></Events></ActivityDef></TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(m_daemon, f.substr(5), document);
    ASSERT_GT(id, 0);
    const std::string name = std::to_string(id) + ":" + f + ":" + item;
    const std::string next = std::to_string(id) + ":" + f + ":next";
    ASSERT_TRUE(eventually([&] { return instanceFinished(m_daemon, id); }))
        << instanceInfo(m_daemon, id) << logs();
    const std::string ended = instanceInfo(m_daemon, id);
    ASSERT_EQ(jobField(ended, name, "state"), row.array ? "9" : "7") << ended;
    const size_t nextRuns = readLines(nextRan).size();
    ASSERT_EQ(nextRuns, row.array ? 0U : 1U);

    const long asked = static_cast<long>(time(nullptr));
    const std::string answer =
        row.array
            ? callAsRoot(m_daemon, "WKJobService", "WK_RunJobArrayInstance",
                         "<Name>" + name + "</Name><RunExitedElements>true</RunExitedElements>")
            : callAsRoot(m_daemon, "WKJobService", "WK_RunJobInstance",
                         "<JobName>" + name + "</JobName>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << logs();
    ASSERT_TRUE(eventually([&] { return fs::exists(running); })) << logs();
    m_daemon.stop(row.signal);
    if (row.positionLost) {
        const std::string position = m_daemon.workDir() + "/system/vyr.events";
        ASSERT_TRUE(fs::remove(position)) << position;
    }
    m_files.write("go", "");
    ASSERT_TRUE(startKeepingLogs(m_daemon, m_runs)) << logs();

    ASSERT_TRUE(eventually([&] {
        return instanceFinished(m_daemon, id) &&
               jobField(instanceInfo(m_daemon, id), name, "state") == "7";
    })) << instanceInfo(m_daemon, id)
        << logs();
    const std::string info = instanceInfo(m_daemon, id);
    EXPECT_EQ(jobField(info, next, "state"), "7") << info << logs();
    EXPECT_EQ(readLines(nextRan).size(), 1U);

    // Two batch jobs started, the run by hand's the second; the item's last
    // end is recorded on it, with the start it had. (A job array's batch
    // jobs start under the names of its submissions.)
    const std::vector<std::string> runs =
        startedRuns(historyOf(m_daemon, row.array ? name + "%1" : name));
    const std::vector<HistoryEntry> records = historyOf(m_daemon, name);
    ASSERT_EQ(runs.size(), 2U) << historyText(m_daemon);
    EXPECT_NE(runs[0], runs[1]);
    const RunRecords byHand = runRecords(records, runs[1]);
    EXPECT_EQ(byHand.finished, 1) << historyText(m_daemon) << logs();
    EXPECT_GE(byHand.startTime, asked - 1) << historyText(m_daemon);
    EXPECT_EQ(byHand.end.find("State=Done"), 0U) << byHand.end;
}

INSTANTIATE_TEST_SUITE_P(Runs, RunByHandAcrossStop,
                         ::testing::Values(Row{"array_sigterm", true, SIGTERM},
                                           Row{"array_sigkill", true, SIGKILL},
                                           Row{"array_sigkill_position_lost", true, SIGKILL, true},
                                           Row{"job_sigkill", false, SIGKILL},
                                           Row{"job_sigkill_position_lost", false, SIGKILL, true}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// How the daemon goes on after a run by hand in a flow array's element.
struct ElementRow {
    const char* name;
    bool restart;
};

void PrintTo(const ElementRow& row, std::ostream* out) {
    *out << row.name;
}

class RunByHandInElement : public ByHandDaemon<ElementRow> {};

}  // namespace

// A flow array "arr" of two elements, each one batch job "j" that appends
// its element's index to a file; element 2's fails until a file "pass"
// exists, so the instance ends Exit. The job of element 1 is run by hand and
// ends Done; the instance leaves the active ones again. Then (across a stop
// or not) the instance is run again from its failed item: element 2 runs
// its job once more and the instance ends Done, element 1 no longer
// followed as a run by hand.
TEST_P(RunByHandInElement, TheRunIsLetGoWhenItEnds) {
    const ElementRow& row = GetParam();
    const std::string ran = m_files.file("ran");
    const std::string f = std::string("root:inelement_") + row.name;
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
        "<JobDef ExecutionType=\"vyr\" Name=\"" + f +
        ":arr:j\"><UserName Value=\"root\"/><JobCmdLine Value=\"echo #{QN_FLOW_INDEX} &gt;&gt; " +
        ran + "; test #{QN_FLOW_INDEX} -eq 1 -o -e " + m_files.file("pass") +
        "\"/></JobDef><TaskweaveDef Name=\"" + f +
        "\"><ActivityDef Name=\"arr\" ImplementType=\"SubFlow\" ImplementRefer=\"" + f +
        ":arr\" FirstElement=\"1\" LastElement=\"2\"/></TaskweaveDef><TaskweaveDef Name=\"" + f +
        ":arr\"><ActivityDef Name=\"j\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":arr:j\"/></TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(m_daemon, f.substr(5), document);
    ASSERT_GT(id, 0);
    const auto runsOf = [&](const std::string& index) { return countLines(readLines(ran), index); };
    ASSERT_TRUE(eventually([&] { return instanceFinished(m_daemon, id); }))
        << instanceInfo(m_daemon, id) << logs();
    ASSERT_EQ(elementText(instanceInfo(m_daemon, id), "state"), "3") << instanceInfo(m_daemon, id);
    ASSERT_EQ(runsOf("1"), 1U);
    ASSERT_EQ(runsOf("2"), 1U);

    const std::string job = std::to_string(id) + ":" + f + ":arr(1):j";
    const std::string answer =
        callAsRoot(m_daemon, "WKJobService", "WK_RunJobInstance", "<JobName>" + job + "</JobName>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << logs();
    ASSERT_TRUE(eventually([&] { return runsOf("1") == 2U && instanceFinished(m_daemon, id); }))
        << instanceInfo(m_daemon, id) << logs();
    if (row.restart) {
        const int status = m_daemon.stop();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << logs();
        ASSERT_TRUE(startKeepingLogs(m_daemon, m_runs)) << logs();
    }

    m_files.write("pass", "");
    const std::string inner = "<id>" + std::to_string(id) +
                              "</id><variableList></variableList><startPointsOnly>false"
                              "</startPointsOnly>";
    std::string rerun;
    ASSERT_TRUE(eventually([&] {
        rerun = callAsRoot(m_daemon, "WKInstanceManager", "WK_RerunInstance", inner);
        return elementText(rerun, "return") == "0";
    })) << rerun;
    ASSERT_TRUE(eventually([&] { return runsOf("2") == 2U; }))
        << instanceInfo(m_daemon, id) << readFile(ran) << logs();
    ASSERT_TRUE(eventually([&] { return instanceFinished(m_daemon, id); }))
        << instanceInfo(m_daemon, id) << logs();
    const std::string info = instanceInfo(m_daemon, id);
    EXPECT_EQ(elementText(info, "state"), "2") << info;
    EXPECT_EQ(runsOf("1"), 2U);
    EXPECT_EQ(runsOf("2"), 2U);
}

INSTANTIATE_TEST_SUITE_P(Runs, RunByHandInElement,
                         ::testing::Values(ElementRow{"running_on", false},
                                           ElementRow{"across_stop", true}),
                         [](const ::testing::TestParamInfo<ElementRow>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// What is run by hand and where it stands in its flow: a job, a job array
// of two elements run whole, or one whose element 2 failed run for its
// exited elements.
enum class Held { kJob, kArray, kExitedElements };

struct HeldRow {
    const char* name;
    bool inSubFlow;
    Held item = Held::kJob;
    // The instance still runs (a job "hold" waits for the file "go"), so the
    // run by hand is one of an active instance.
    bool running = false;
};

void PrintTo(const HeldRow& row, std::ostream* out) {
    *out << row.name;
}

// The first submit command after the file "armed" is taken waits, its
// process id in "held", until "release" exists, and then leaves without
// submitting anything ("left"): the daemon killed meanwhile never submitted
// the job.
std::map<std::string, std::string> heldSubmission(const TempDir& files) {
    const std::string armed = files.file("armed");
    return {{"vqsub", "if mv " + armed + " " + armed + ".taken 2>/dev/null; then echo $$ > " +
                          files.file("held") + "; while [ ! -f " + files.file("release") +
                          " ]; do sleep 0.1; done; touch " + files.file("left") + "; exit 1; fi"}};
}

class RunByHandHeldInSubmission : public ByHandDaemon<HeldRow> {
  protected:
    RunByHandHeldInSubmission() : ByHandDaemon<HeldRow>(heldSubmission) {}
};

bool processGone(const std::string& pidFile) {
    const int pid = std::atoi(readFile(pidFile).c_str());
    return pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH);
}

// The state of each element of the instance's job arrays, by index.
std::map<std::string, std::string> elementStates(const std::string& info) {
    std::map<std::string, std::string> states;
    const size_t from = info.find("<states>");
    const size_t to = info.find("</states>", from);
    if (from == std::string::npos || to == std::string::npos) {
        return states;
    }
    const std::string items = info.substr(from, to - from);
    for (size_t at = items.find("<item>"); at != std::string::npos;
         at = items.find("<item>", at + 1)) {
        states[elementText(items.substr(at), "id")] = elementText(items.substr(at), "state");
    }
    return states;
}

}  // namespace

// A job or job array of an ended instance, run by hand and answered, whose
// submission is still held when the daemon is killed with SIGKILL: nothing
// of the batch system has it, and the agent's queue went with the daemon.
// The start submits it: it runs once more (an array's exited element only,
// when only those were asked for), ends Done with each of its elements, the
// instance ends again and leaves the active ones, and the run by hand has
// its own batch job, started and finished once. An instance that still runs
// another job at the run by hand ends once that job does.
TEST_P(RunByHandHeldInSubmission, TheStartAfterAKillSubmitsIt) {
    const HeldRow& row = GetParam();
    const bool array = row.item != Held::kJob;
    const std::string ran = m_files.file("ran");
    const std::string pass = m_files.file("pass");
    const std::string f = std::string("root:held_") + row.name;
    const std::string jobFlow = row.inSubFlow ? f + ":sub" : f;
    // Each run appends "ran", or an array's element its index; element 2 of
    // the array run for its exited elements fails until "pass" exists.
    const std::string command =
        row.item == Held::kJob ? "echo ran &gt;&gt; " + ran
        : row.item == Held::kArray
            ? "echo $VYQ_JOBINDEX &gt;&gt; " + ran
            : "echo $VYQ_JOBINDEX &gt;&gt; " + ran + "; test $VYQ_JOBINDEX != 2 -o -f " + pass;
    const std::string jobDef = "<JobDef ExecutionType=\"vyr\" Name=\"" + jobFlow +
                               ":once\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + command +
                               "\"/></JobDef>";
    const std::string activity =
        array ? "<ActivityDef Name=\"once\" ImplementType=\"Job\" ImplementRefer=\"" + jobFlow +
                    ":once\" IndexList=\"[1-2]\"/>"
              : jobActivity(jobFlow, "once");
    const std::string go = m_files.file("go");
    const std::string hold =
        row.running ? rootVyrJob(f + ":hold", "while [ ! -f " + go + " ]; do sleep 0.1; done")
                    : std::string();
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" + jobDef +
        hold + "<TaskweaveDef Name=\"" + f + "\">" +
        (row.running ? jobActivity(f, "hold") : std::string()) +
        (row.inSubFlow ? "<ActivityDef Name=\"sub\" ImplementType=\"SubFlow\" ImplementRefer=\"" +
                             jobFlow + "\"/></TaskweaveDef><TaskweaveDef Name=\"" + jobFlow + "\">"
                       : std::string()) +
        activity + "</TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(m_daemon, f.substr(5), document);
    ASSERT_GT(id, 0);
    const std::string name = std::to_string(id) + ":" + jobFlow + ":once";
    const std::string firstEnd = row.item == Held::kExitedElements ? "9" : "7";
    const size_t firstRuns = array ? 2U : 1U;
    ASSERT_TRUE(eventually([&] {
        return (row.running || instanceFinished(m_daemon, id)) &&
               jobField(instanceInfo(m_daemon, id), name, "state") == firstEnd &&
               readLines(ran).size() == firstRuns;
    })) << instanceInfo(m_daemon, id)
        << logs();
    ASSERT_FALSE(row.running && instanceFinished(m_daemon, id)) << instanceInfo(m_daemon, id);
    // The lines the run by hand adds: the job's, or its elements'.
    const std::vector<std::string> again = row.item == Held::kJob ? std::vector<std::string>{"ran"}
                                           : row.item == Held::kArray
                                               ? std::vector<std::string>{"1", "2"}
                                               : std::vector<std::string>{"2"};

    m_files.write("pass", "");
    m_files.write("armed", "");
    const std::string answer =
        array ? callAsRoot(m_daemon, "WKJobService", "WK_RunJobArrayInstance",
                           "<Name>" + name + "</Name><RunExitedElements>" +
                               (row.item == Held::kExitedElements ? "true" : "false") +
                               "</RunExitedElements>")
              : callAsRoot(m_daemon, "WKJobService", "WK_RunJobInstance",
                           "<JobName>" + name + "</JobName>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << logs();
    const std::string held = m_files.file("held");
    ASSERT_TRUE(eventually([&] { return !readFile(held).empty(); })) << logs();
    m_daemon.stop(SIGKILL);
    m_files.write("release", "");
    // The held command leaves by itself, or went with the daemon.
    ASSERT_TRUE(eventually([&] { return fs::exists(m_files.file("left")) || processGone(held); }));
    ASSERT_TRUE(startKeepingLogs(m_daemon, m_runs)) << logs();

    ASSERT_TRUE(eventually([&] {
        return readLines(ran).size() == firstRuns + again.size() &&
               jobField(instanceInfo(m_daemon, id), name, "state") == "7";
    })) << instanceInfo(m_daemon, id)
        << historyText(m_daemon) << logs();
    m_files.write("go", "");
    ASSERT_TRUE(eventually([&] {
        return instanceFinished(m_daemon, id) &&
               readLines(ran).size() == firstRuns + again.size() &&
               jobField(instanceInfo(m_daemon, id), name, "state") == "7";
    })) << instanceInfo(m_daemon, id)
        << historyText(m_daemon) << logs();
    EXPECT_TRUE(eventually([&] { return !fs::exists(activeInstanceFile(m_daemon, id)); }))
        << logs();
    const std::string info = instanceInfo(m_daemon, id);
    if (array) {
        const std::map<std::string, std::string> done = {{"1", "7"}, {"2", "7"}};
        EXPECT_EQ(elementStates(info), done) << info;
    }
    std::vector<std::string> lines = readLines(ran);
    ASSERT_EQ(lines.size(), firstRuns + again.size()) << readFile(ran);
    std::vector<std::string> added(lines.begin() + static_cast<long>(firstRuns), lines.end());
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, again) << readFile(ran);
    // A job array's batch jobs start under the names of its submissions;
    // the user's action and the end are the array's.
    const std::vector<HistoryEntry> records = historyOf(m_daemon, name);
    const std::vector<HistoryEntry> submitted = array ? historyOf(m_daemon, name + "%1") : records;
    const std::vector<std::string> runs = startedRuns(submitted);
    ASSERT_EQ(runs.size(), 2U) << historyText(m_daemon);
    EXPECT_NE(runs[0], runs[1]);
    const RunRecords byHand = runRecords(records, runs[1]);
    EXPECT_EQ(byHand.started, array ? 0 : 1) << historyText(m_daemon);
    EXPECT_EQ(byHand.finished, 1) << historyText(m_daemon);
    EXPECT_EQ(byHand.end.find("State=Done"), 0U) << byHand.end;
    // Each run's start and its submission's command stand once, the user's
    // action once.
    const auto told = [](const std::vector<HistoryEntry>& of, const std::string& action,
                         const std::string& data) {
        return std::count_if(of.begin(), of.end(), [&](const HistoryEntry& e) {
            return e.action == action && e.data.rfind(data, 0) == 0;
        });
    };
    EXPECT_EQ(told(submitted, "Start job", ""), 4) << historyText(m_daemon);
    EXPECT_EQ(told(submitted, "Start job", "Execute command="), 2) << historyText(m_daemon);
    EXPECT_EQ(told(records, "User action: Run job", ""), 1) << historyText(m_daemon);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunByHandHeldInSubmission,
    ::testing::Values(HeldRow{"job", false}, HeldRow{"sub_flow_job", true},
                      HeldRow{"array", false, Held::kArray},
                      HeldRow{"sub_flow_array", true, Held::kArray},
                      HeldRow{"exited_elements", false, Held::kExitedElements},
                      HeldRow{"array_of_a_running_instance", false, Held::kArray, true}),
    [](const ::testing::TestParamInfo<HeldRow>& info) { return std::string(info.param.name); });
