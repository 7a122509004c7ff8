// The daemon killed with SIGKILL right after the batch system took a
// submission and before anything of the daemon's recorded it, or while the
// submit command still runs (the batch system takes the job about when the
// daemon comes back), then restarted on the same work folder: the job and
// every element of the job array run exactly once in the batch system, the
// item ends with the batch job id of the submission made before the kill, and
// no submission is left marked as under way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using daemonflows::instanceInfo;
using daemonflows::jobField;

const char* const kAccepting = "The daemon is accepting client requests.";

// Root's flow "root:sc": its one item "item", a job or a job array, whose
// command appends the batch job's id and element to the marks file.
std::string flowDocument(const TempDir& files, const std::string& indexList) {
    const std::string command = "echo $VYQ_JOBID $VYQ_JOBINDEX &gt;&gt; " + files.file("marks");
    std::string activity =
        "<ActivityDef Name=\"item\" ImplementType=\"Job\" "
        "ImplementRefer=\"root:sc:item\"";
    if (!indexList.empty()) {
        activity += " IndexList=\"" + indexList + "\"";
    }
    return "<TaskweaveReq MainEntry=\"root:sc\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:sc:item\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"" +
           command + "\"/></JobDef><TaskweaveDef Name=\"root:sc\">" + activity +
           "/></TaskweaveDef></TaskweaveReq>";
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

// The batch job id of a job in an instance's information (its "id" comes
// before its name), or "<missing>".
std::string jobIdOf(const std::string& info, const std::string& job) {
    const size_t named = info.find("<name>" + job + "</name>");
    const size_t id = named == std::string::npos ? named : info.rfind("<id>", named);
    return id == std::string::npos ? "<missing>" : elementText(info.substr(id), "id");
}

struct Case {
    const char* name;
    // The item's index list; empty for a plain job.
    std::string indexList;
    int elements;
    // Killed while the submit command runs, which takes its time: the batch
    // system takes the job about when the daemon comes back.
    bool inFlight;
};

// The case by its name, in the test's listing too.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class SubmissionCrash : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(SubmissionCrash, TheSubmissionTakenBeforeTheKillIsAdoptedNotRepeated) {
    const Case c = GetParam();
    TempDir files;
    DaemonRunner daemon(daemonflows::rootDemoOptions(
        {{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()}, {"QN_LOG_MASK", "LOG_DEBUG3"}}));
    daemon.setEnv("WK_FAULT_KILL_AFTER_SUBMIT", c.inFlight ? "1 running" : "1");
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    if (c.inFlight) {
        // A slow submit command, which the kill leaves running.
        writeFile(daemon.etcDir() + "/sim.faults", "vqsub sleep 5\n");
    }
    const long id = daemonflows::publishAndTrigger(daemon, "sc", flowDocument(files, c.indexList));
    ASSERT_GT(id, 0) << daemon.log();

    const int status = daemon.waitForExit(300);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << daemon.log();
    const std::string before = daemon.log();
    ASSERT_NE(before.find(c.inFlight ? "killed while submitting" : "killed after submitting"),
              std::string::npos)
        << before;
    // The killed daemon's vqsub has read its switch: later ones go at once.
    std::filesystem::remove(daemon.etcDir() + "/sim.faults");
    daemon.setEnv("WK_FAULT_KILL_AFTER_SUBMIT", "");
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    // The submission of the killed daemon reaches the batch system now.
    ASSERT_TRUE(eventually([&] { return !submittedIds(daemon).empty(); }, 120))
        << before << daemon.log();
    const std::string first = submittedIds(daemon).front();
    EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 300))
        << instanceInfo(daemon, id) << "---- before the kill\n"
        << before << "---- after\n"
        << daemon.log();

    // The batch system took the item once, and ran each element once.
    EXPECT_EQ(submittedIds(daemon), std::vector<std::string>{first}) << "---- before the kill\n"
                                                                     << before << "---- after\n"
                                                                     << daemon.log();
    std::map<std::string, int> marked;
    for (const std::string& line : readLines(files.file("marks"))) {
        ++marked[line];
    }
    std::map<std::string, int> expected;
    if (c.elements == 0) {
        expected[first + " 0"] = 1;
    }
    for (int element = 1; element <= c.elements; ++element) {
        expected[first + " " + std::to_string(element)] = 1;
    }
    EXPECT_EQ(marked, expected);

    // The item ended Done with the id of the submission before the kill.
    const std::string info = instanceInfo(daemon, id);
    const std::string item = std::to_string(id) + ":root:sc:item";
    EXPECT_EQ(jobField(info, item, "state"), "7") << info;
    EXPECT_EQ(jobIdOf(info, item), first) << info;
    // No submission is left marked as under way.
    EXPECT_TRUE(std::filesystem::is_empty(daemon.workDir() + "/system/submitting"));
    const int stopped = daemon.stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
}

INSTANTIATE_TEST_SUITE_P(
    Items, SubmissionCrash,
    ::testing::Values(Case{"Job", "", 0, false}, Case{"JobArray", "[1-6]", 6, false},
                      Case{"JobInFlight", "", 0, true}, Case{"JobArrayInFlight", "[1-6]", 6, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
