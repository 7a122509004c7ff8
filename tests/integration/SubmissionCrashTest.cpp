// The daemon killed with SIGKILL right after the batch system took a
// submission and before anything of the daemon's recorded it, then restarted
// on the same work folder while the batch system's event log still lacks the
// job's JOB_NEW (the stand-in master holds it back): the restarted daemon
// finds the job by its name and adopts it. Or killed while the submit command
// still runs, which the restarted daemon waits for. Either way the job and
// every element of the job array run exactly once in the batch system, the
// item ends with the batch job id of the submission made before the kill, no
// submission is left marked as under way, and the records of the
// submission's steps, which the restart makes again, stand once per run. The same for the rerun of
// an item (its earlier run's job, of the same name, is not taken for it), and for a job of another
// batch system, which the restarted daemon's monitor finds by its name through the system's
// query.sh. And the same where the mark is the file an earlier release left, which the restarted
// daemon takes in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/WKHistoryRecord.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/SubmissionMarks.h"
#include "support/TempDir.h"

namespace {

using daemonflows::instanceInfo;
using daemonflows::jobField;

const char* const kAccepting = "The daemon is accepting client requests.";

// Root's flow "root:sc": its one item "item", a job or a job array of the
// execution type, whose command appends the batch job's id and element to
// the marks file. With failFirst the item's first run exits, the later ones
// end Done.
std::string flowDocument(const TempDir& files, const std::string& type,
                         const std::string& indexList, bool failFirst) {
    std::string command = "echo $VYQ_JOBID $VYQ_JOBINDEX &gt;&gt; " + files.file("marks");
    if (failFirst) {
        const std::string again = files.file("again");
        command += "; test -e " + again + " || { touch " + again + "; exit 3; }";
    }
    std::string activity =
        "<ActivityDef Name=\"item\" ImplementType=\"Job\" "
        "ImplementRefer=\"root:sc:item\"";
    if (!indexList.empty()) {
        activity += " IndexList=\"" + indexList + "\"";
    }
    // The other batch system is the stand-in VYR batch system behind the
    // templates of tests/fixtures/otherbatch/vyrsim.
    const std::string batchName =
        type == "otherbatch" ? "<BatchName Value=\"vyrsim\"/>" : std::string();
    return "<TaskweaveReq MainEntry=\"root:sc\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"" +
           type + "\" Name=\"root:sc:item\"><UserName Value=\"root\"/>" + batchName +
           "<JobCmdLine Value=\"" + command + "\"/></JobDef><TaskweaveDef Name=\"root:sc\">" +
           activity + "/></TaskweaveDef></TaskweaveReq>";
}

// The batch job ids of the batch event log's JOB_NEW records, in order.
std::vector<std::string> submittedIds(const DaemonRunner& daemon) {
    std::vector<std::string> ids;
    static const std::regex id(R"(^"JOB_NEW" "[^"]*" \d+ (\d+) )");
    for (const std::string& line :
         readLines(daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events")) {
        std::smatch m;
        if (std::regex_search(line, m, id)) {
            ids.push_back(m[1]);
        }
    }
    return ids;
}

// The actions of the history records a submission's steps write.
const std::set<std::string>& submissionSteps() {
    static const std::set<std::string> steps = {"Start job", "Variable substitution",
                                                "Directory creation for"};
    return steps;
}

// Every line of the history files.
std::vector<std::string> historyLines(const DaemonRunner& daemon) {
    std::vector<std::string> lines;
    for (const std::string& name : entryNames(daemon.workDir() + "/history")) {
        for (const std::string& line : readLines(daemon.workDir() + "/history/" + name)) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The batch job id of a job in an instance's information (its "id" comes
// before its name), or "<missing>".
std::string jobIdOf(const std::string& info, const std::string& job) {
    const size_t named = info.find("<name>" + job + "</name>");
    const size_t id = named == std::string::npos ? named : info.rfind("<id>", named);
    return id == std::string::npos ? "<missing>" : elementText(info.substr(id), "id");
}

struct Case {
    const char* name;
    // The item's execution type: "vyr", or "otherbatch" for a job of the
    // other batch system.
    std::string type;
    // The item's index list; empty for a plain job.
    std::string indexList;
    int elements;
    // Killed while the submit command runs, which takes its time: the batch
    // system takes the job about when the daemon comes back. Otherwise killed
    // once the job is taken, its JOB_NEW held back until the restarted daemon
    // has found it (a job of the other batch system has its New from the
    // monitor's answer, which the kill comes before).
    bool inFlight;
    // The item's first run exits and the kill comes at the submission of the
    // instance's rerun.
    bool rerun;
    // The mark the kill left is turned into the file an earlier release
    // wrote, as if that release had crashed and this one were started.
    bool olderMark = false;
};

// The case by its name, in the test's listing too.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class SubmissionCrash : public ::testing::TestWithParam<Case> {
  protected:
    // The history files are read with the daemon's own reader.
    static void SetUpTestSuite() { WKHistoryRecord::initCategoryNames(); }
};

}  // namespace

TEST_P(SubmissionCrash, TheSubmissionTakenBeforeTheKillIsAdoptedNotRepeated) {
    const Case c = GetParam();
    const bool other = c.type == "otherbatch";
    TempDir files;
    DaemonRunner::Options options =
        daemonflows::rootDemoOptions({{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()},
                                      {"QN_LOG_MASK", "LOG_DEBUG3"},
                                      {"QN_VYR_EVENT_POLL", "1"}});
    if (other) {
        options.prepare = [](const std::string& runDir) {
            const std::filesystem::path dir = std::filesystem::path(runDir) / "etc/other_batch";
            std::filesystem::create_directories(dir / "vyrsim");
            // Again at the restart.
            std::filesystem::copy(std::string(WK_SOURCE_DIR) + "/tests/fixtures/otherbatch/vyrsim",
                                  dir / "vyrsim",
                                  std::filesystem::copy_options::overwrite_existing |
                                      std::filesystem::copy_options::recursive);
        };
    }
    DaemonRunner daemon(options);
    const int killedSubmission = c.rerun ? 2 : 1;
    daemon.setEnv("WK_FAULT_KILL_AFTER_SUBMIT",
                  std::to_string(killedSubmission) + (c.inFlight ? " running" : ""));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const std::string faults = daemon.etcDir() + "/sim.faults";
    // A slow submit command, which the kill leaves running; or a master that
    // takes the job but writes its JOB_NEW only when told to.
    const std::string fault = c.inFlight ? "vqsub sleep 2\n" : "vqmaster holdnew\n";
    if (!c.rerun) {
        writeFile(faults, fault);
    }
    const long id = daemonflows::publishAndTrigger(
        daemon, "sc", flowDocument(files, c.type, c.indexList, c.rerun));
    ASSERT_GT(id, 0) << daemon.log();
    if (c.rerun) {
        // The first run exits; the rerun is the submission killed.
        ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 120))
            << instanceInfo(daemon, id) << daemon.log();
        writeFile(faults, fault);
        const std::string answer =
            daemonflows::callAsRoot(daemon, "WKInstanceManager", "WK_RerunInstance",
                                    "<id>" + std::to_string(id) +
                                        "</id><variableList></variableList>"
                                        "<startPointsOnly>false</startPointsOnly>");
        ASSERT_EQ(answer.find("<errorCode>"), std::string::npos) << answer;
    }

    const int status = daemon.waitForExit(120);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << daemon.log();
    const int64_t killedAt = static_cast<int64_t>(time(nullptr));
    const std::string before = daemon.log();
    ASSERT_NE(before.find(c.inFlight ? "killed while submitting" : "killed after submitting"),
              std::string::npos)
        << before;
    // The batch jobs of the item's earlier runs.
    const std::vector<std::string> earlier = submittedIds(daemon);
    ASSERT_EQ(earlier.size(), c.rerun ? 1U : 0U) << "the JOB_NEW was not held back";
    if (c.inFlight) {
        // The killed daemon's vqsub has read its switch: later ones go at once.
        std::filesystem::remove(faults);
    }
    daemon.setEnv("WK_FAULT_KILL_AFTER_SUBMIT", "");
    const std::string item = std::to_string(id) + ":root:sc:item";
    if (c.olderMark) {
        const auto marks = submissionmarks::entriesIn(daemon.workDir());
        ASSERT_EQ(marks.size(), 1u);
        ASSERT_EQ(marks[0].name, item);
        std::filesystem::create_directories(daemon.workDir() + "/system/submitting");
        writeFile(daemon.workDir() + "/system/submitting/" + item, marks[0].text);
        std::filesystem::remove(WKVYRSubmissionMarks::slotFileOf(daemon.workDir()));
    }
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    if (!c.inFlight) {
        // The restarted daemon has nothing of the job but its mark: it asks
        // the batch system, which has the job, or submits again. (The
        // monitor of the other batch system asks, and its answer is the
        // New.)
        const std::string adopted = other ? "is looked up by its name before it is submitted"
                                          : "was taken by the batch system as job";
        EXPECT_TRUE(eventually(
            [&] {
                const std::string log = daemon.log();
                return log.find(adopted) != std::string::npos ||
                       log.find("_executeCommand: started pid") != std::string::npos;
            },
            60))
            << daemon.log();
        EXPECT_EQ(submittedIds(daemon), earlier) << "the JOB_NEW was not held back";
        EXPECT_NE(daemon.log().find(adopted), std::string::npos) << daemon.log();
        std::filesystem::remove(faults);
    }
    // The submission of the killed daemon reaches the event log now.
    ASSERT_TRUE(eventually([&] { return submittedIds(daemon).size() > earlier.size(); }, 60))
        << before << daemon.log();
    const std::string first = submittedIds(daemon)[earlier.size()];
    EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 120))
        << instanceInfo(daemon, id) << "---- before the kill\n"
        << before << "---- after\n"
        << daemon.log();

    // The batch system took the item once, and ran each element once.
    std::vector<std::string> once = earlier;
    once.push_back(first);
    EXPECT_EQ(submittedIds(daemon), once) << "---- before the kill\n"
                                          << before << "---- after\n"
                                          << daemon.log();
    std::map<std::string, int> marked;
    for (const std::string& line : readLines(files.file("marks"))) {
        ++marked[line];
    }
    std::map<std::string, int> expected;
    for (const std::string& run : earlier) {
        expected[run + " 0"] = 1;
    }
    if (c.elements == 0) {
        expected[first + " 0"] = 1;
    }
    for (int element = 1; element <= c.elements; ++element) {
        expected[first + " " + std::to_string(element)] = 1;
    }
    EXPECT_EQ(marked, expected);

    // The item ended Done with the id of the submission before the kill.
    const std::string info = instanceInfo(daemon, id);
    EXPECT_EQ(jobField(info, item, "state"), "7") << info;
    EXPECT_EQ(jobIdOf(info, item), first) << info;
    // No submission is left marked as under way, and the earlier release's
    // folder went once its mark was taken in.
    EXPECT_TRUE(submissionmarks::entriesIn(daemon.workDir()).empty());
    EXPECT_FALSE(std::filesystem::exists(daemon.workDir() + "/system/submitting"));
    // The restart made the steps of the submission again, but their records
    // are those the killed daemon made (a record made again is of a later
    // time), and each run of the item has its own.
    int starts = 0;
    for (const std::string& line : historyLines(daemon)) {
        const WKHistoryRecord record(line);
        if (record.getKey().rfind(item, 0) == 0 && submissionSteps().count(record.getAction())) {
            // The agent's, after the controller's of the same action.
            starts += record.getActionData().rfind("Execute command=", 0) == 0 ? 1 : 0;
            EXPECT_LE(record.getTime(), killedAt) << line;
        }
    }
    EXPECT_EQ(starts, other ? 0 : c.rerun ? 2 : 1);
    const int stopped = daemon.stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
}

// A job array's elements share the job's name: the query finds the array by
// its name without the index list. Killed while the submit command runs, the
// restarted daemon waits for it and takes the job from its JOB_NEW; an array
// goes the same way there, so a plain job covers it.
INSTANTIATE_TEST_SUITE_P(
    Items, SubmissionCrash,
    ::testing::Values(
        Case{"Job", "vyr", "", 0, false, false}, Case{"JobArray", "vyr", "[1-4]", 4, false, false},
        Case{"JobInFlight", "vyr", "", 0, true, false}, Case{"Rerun", "vyr", "", 0, false, true},
        Case{"OtherBatchJob", "otherbatch", "", 0, false, false},
        Case{"JobMarkedByAnEarlierRelease", "vyr", "", 0, false, false, true},
        Case{"OtherBatchJobMarkedByAnEarlierRelease", "otherbatch", "", 0, false, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

namespace {

// The daemon, whose instance has ended with the first run of its item "item"
// and whose submission's mark that run left, is killed with SIGKILL, started
// again and the instance rerun: the rerun is submitted, not taken for the
// earlier run's batch job (no line of the restarted daemon's log says
// adopted), and runs once; the item ends Done with the rerun's job, and no
// mark is left.
void rerunAfterAKillRunsOnce(DaemonRunner& daemon, const TempDir& files, long id,
                             const std::string& adopted) {
    const std::vector<std::string> earlier = submittedIds(daemon);
    const std::string item = std::to_string(id) + ":root:sc:item";
    daemon.stop(SIGKILL);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const std::string answer = daemonflows::callAsRoot(
        daemon, "WKInstanceManager", "WK_RerunInstance",
        "<id>" + std::to_string(id) +
            "</id><variableList></variableList><startPointsOnly>false</startPointsOnly>");
    ASSERT_EQ(answer.find("<errorCode>"), std::string::npos) << answer;
    ASSERT_TRUE(eventually(
        [&] {
            return submittedIds(daemon).size() > earlier.size() ||
                   daemon.log().find(adopted) != std::string::npos;
        },
        120))
        << daemon.log();
    EXPECT_EQ(daemon.log().find(adopted), std::string::npos) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 120))
        << instanceInfo(daemon, id) << daemon.log();

    // The rerun's batch job is the second the batch system took, and each
    // ran once; the item ended Done with the rerun's.
    const std::vector<std::string> ids = submittedIds(daemon);
    ASSERT_EQ(ids.size(), 2U) << daemon.log();
    std::map<std::string, int> marked;
    for (const std::string& line : readLines(files.file("marks"))) {
        ++marked[line];
    }
    EXPECT_EQ(marked, (std::map<std::string, int>{{ids[0] + " 0", 1}, {ids[1] + " 0", 1}}));
    const std::string info = instanceInfo(daemon, id);
    EXPECT_EQ(jobField(info, item, "state"), "7") << info;
    EXPECT_EQ(jobIdOf(info, item), ids[1]) << info;
    EXPECT_TRUE(submissionmarks::entriesIn(daemon.workDir()).empty());
    const int stopped = daemon.stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
}

}  // namespace

// A submission that outlasts its time limit after the batch system took the
// job keeps its mark, and the item ends Exit; the batch job runs all the
// same. The daemon is killed, restarted, and the instance rerun: the mark
// names the item's first run, so the rerun is submitted, not taken for the
// earlier run's batch job, and runs once.
TEST(SubmissionMarkOfAnEarlierRun, ARerunAfterACrashIsSubmittedAndRunsOnce) {
    TempDir files;
    DaemonRunner daemon(daemonflows::rootDemoOptions(
        {{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()}, {"QN_JOB_SUBMISSION_TIMEOUT", "10"}}));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    // The master takes the job and holds its JOB_NEW back; the submit
    // command ends long after the daemon's time limit.
    const std::string faults = daemon.etcDir() + "/sim.faults";
    writeFile(faults, "vqmaster holdnew\nvqsub linger 60\n");
    const long id =
        daemonflows::publishAndTrigger(daemon, "sc", flowDocument(files, "vyr", "", false));
    ASSERT_GT(id, 0) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 120))
        << instanceInfo(daemon, id) << daemon.log();
    const std::string item = std::to_string(id) + ":root:sc:item";
    EXPECT_EQ(jobField(instanceInfo(daemon, id), item, "state"), "9");
    // The batch job of that run is let go, and runs.
    std::filesystem::remove(faults);
    ASSERT_TRUE(eventually([&] { return !readLines(files.file("marks")).empty(); }, 120))
        << daemon.log();
    const std::vector<std::string> earlier = submittedIds(daemon);
    ASSERT_EQ(earlier.size(), 1U);
    // Its mark stays: the item had ended before the job's New came.
    ASSERT_EQ(submissionmarks::namesIn(daemon.workDir()), std::vector<std::string>{item})
        << daemon.log();

    rerunAfterAKillRunsOnce(daemon, files, id, "was taken by the batch system as job");
}

// The same for a job of another batch system: its submission's answer is lost
// once the system has taken the job (the submit script ends the monitor that
// waits for it), so its mark stays and the item cannot run; the system's job
// runs all the same. The daemon is killed, restarted, and the instance rerun:
// the mark names the item's first run, so the rerun is submitted, not looked
// up by its name and taken for the earlier run's job, and runs once.
TEST(SubmissionMarkOfAnEarlierRun, ARerunOfAnotherBatchSystemsJobIsSubmittedAndRunsOnce) {
    TempDir files;
    DaemonRunner::Options options =
        daemonflows::rootDemoOptions({{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()}});
    const std::string lost = files.file("answer.lost");
    options.prepare = [lost](const std::string& runDir) {
        const std::filesystem::path dir = std::filesystem::path(runDir) / "etc/other_batch/vyrsim";
        std::filesystem::create_directories(dir);
        // Again at the restart.
        std::filesystem::copy(std::string(WK_SOURCE_DIR) + "/tests/fixtures/otherbatch/vyrsim", dir,
                              std::filesystem::copy_options::overwrite_existing |
                                  std::filesystem::copy_options::recursive);
        const std::string submit = (dir / "submit.sh").string();
        writeFile(submit, readFile(submit) + "test -e " + lost + " || { touch " + lost +
                              "; kill -9 $PPID; }\n");
    };
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const long id =
        daemonflows::publishAndTrigger(daemon, "sc", flowDocument(files, "otherbatch", "", false));
    ASSERT_GT(id, 0) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 120))
        << instanceInfo(daemon, id) << daemon.log();
    const std::string item = std::to_string(id) + ":root:sc:item";
    EXPECT_EQ(jobField(instanceInfo(daemon, id), item, "state"), "9");
    ASSERT_TRUE(eventually([&] { return !readLines(files.file("marks")).empty(); }, 120))
        << daemon.log();
    const std::vector<std::string> earlier = submittedIds(daemon);
    ASSERT_EQ(earlier.size(), 1U) << daemon.log();
    ASSERT_EQ(submissionmarks::namesIn(daemon.workDir()), std::vector<std::string>{item})
        << daemon.log();

    rerunAfterAKillRunsOnce(daemon, files, id, "is looked up by its name before it is submitted");
}
