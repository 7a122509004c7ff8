// The daemon killed with SIGKILL at each step of writing a job's submission
// mark into the slots the mark of the job before it held: before the write,
// with the first sector of the slots written or all but the first (the rest
// the earlier mark's), written but not forced, forced but the job not yet
// submitted. Started again on the same work folder, the daemon submits the
// job once: each of the two jobs runs once in the batch system and ends Done,
// neither is lost, and no mark is left. A mark that was written is found and
// the batch system asked for the job first; a torn one reads as no mark.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/SubmissionMarks.h"
#include "support/TempDir.h"

namespace {

using daemonflows::instanceInfo;
using daemonflows::jobField;

const char* const kAccepting = "The daemon is accepting client requests.";
const char* const kAskedFirst =
    "was being submitted when the daemon stopped; the batch system has no such job, so it is "
    "submitted";

struct Step {
    const char* name;
    // WK_FAULT_KILL_IN_MARK's step.
    const char* fault;
    // The kill left the mark written whole.
    bool written;
};

void PrintTo(const Step& s, std::ostream* out) {
    *out << s.name;
}

class SubmissionMarkCrash : public ::testing::TestWithParam<Step> {};

// The batch event log's JOB_NEW records.
size_t jobNews(const DaemonRunner& daemon) {
    size_t count = 0;
    for (const std::string& line :
         readLines(daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events")) {
        count += line.rfind("\"JOB_NEW\"", 0) == 0 ? 1 : 0;
    }
    return count;
}

}  // namespace

TEST_P(SubmissionMarkCrash, TheJobIsSubmittedOnceAfterTheStart) {
    const Step step = GetParam();
    TempDir files;
    const std::string ran = files.file("ran");
    DaemonRunner daemon(daemonflows::rootDemoOptions(
        {{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()}, {"QN_VYR_EVENT_POLL", "1"}}));
    // The second mark the daemon writes, the first job's run over.
    daemon.setEnv("WK_FAULT_KILL_IN_MARK", std::string("2 ") + step.fault);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const auto flow = [&ran](const std::string& name) {
        return daemonflows::rootFlowDocument(
            name, {{"j", "vyr", {{"JobCmdLine", "echo $VYQ_JOBNAME &gt;&gt; " + ran}}, ""}});
    };
    const long first = daemonflows::publishAndTrigger(daemon, "first", flow("first"));
    ASSERT_GT(first, 0) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, first); }, 120))
        << instanceInfo(daemon, first) << daemon.log();
    // The first job's record is gone with its run: its slots are free, the
    // lowest, and the next mark is written over them.
    ASSERT_TRUE(eventually([&] { return submissionmarks::entriesIn(daemon.workDir()).empty(); }))
        << daemon.log();
    const long second = daemonflows::publishAndTrigger(daemon, "second", flow("second"));
    ASSERT_GT(second, 0) << daemon.log();
    const std::string job = std::to_string(second) + ":root:second:j";
    const int status = daemon.waitForExit(120);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << daemon.log();
    const std::string before = daemon.log();
    ASSERT_NE(before.find("the mark of <" + job + ">"), std::string::npos) << before;
    // The slots hold the second job's mark where it was written whole, and
    // no other mark: a torn one is none, and the first job's is not back.
    EXPECT_EQ(submissionmarks::namesIn(daemon.workDir()),
              step.written ? std::vector<std::string>{job} : std::vector<std::string>())
        << before;
    EXPECT_EQ(jobNews(daemon), 1u);

    daemon.setEnv("WK_FAULT_KILL_IN_MARK", "");
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, second); }, 120))
        << instanceInfo(daemon, second) << "---- before the kill\n"
        << before << "---- after\n"
        << daemon.log();
    const std::string info = instanceInfo(daemon, second);
    EXPECT_EQ(jobField(info, job, "state"), "7") << info;
    // Each job ran once, and the batch system took each once.
    const std::string firstJob = std::to_string(first) + ":root:first:j";
    EXPECT_EQ(readLines(ran), (std::vector<std::string>{firstJob, job}));
    EXPECT_EQ(jobNews(daemon), 2u);
    EXPECT_EQ(daemon.log().find(kAskedFirst) != std::string::npos, step.written) << daemon.log();
    EXPECT_TRUE(eventually([&] { return submissionmarks::entriesIn(daemon.workDir()).empty(); }))
        << daemon.log();
    const int stopped = daemon.stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
}

INSTANTIATE_TEST_SUITE_P(Steps, SubmissionMarkCrash,
                         ::testing::Values(Step{"BeforeTheWrite", "before", false},
                                           Step{"FirstSectorWritten", "torn", false},
                                           Step{"AllButTheFirstSectorWritten", "tail", false},
                                           Step{"WrittenNotForced", "written", true},
                                           Step{"ForcedNotSubmitted", "forced", true}),
                         [](const ::testing::TestParamInfo<Step>& info) {
                             return std::string(info.param.name);
                         });
