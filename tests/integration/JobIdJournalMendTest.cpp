// The follower's journal of batch job ids lacks the line of a job the daemon
// had taken the New of: the journal could not be written (here it is a
// folder where its file should be) when the daemon was killed with SIGKILL,
// and the restart finds no line for the job, or no journal at all. The
// follower kept its saved position before the job's New until the line was
// written (and without a journal it reads the batch event log from its
// start), so the restart reads the New again and the map knows the job's
// batch job id once more:
// the job's end reaches it, it runs once in the batch system, and it ends
// Done with the batch job id of its one submission, which the journal now
// holds. Without that, the restarted daemon would pass over every record of
// the job and it would stay Running for good.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using daemonflows::instanceInfo;
using daemonflows::jobField;

const char* const kAccepting = "The daemon is accepting client requests.";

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
    // The job has ended, and its end was taken in, before the kill: the
    // restart reads its records again, end and all.
    bool endedBeforeKill;
    // The restart finds an empty journal, which the map is read from as it
    // stands; without one the follower reads the batch event log again from
    // its start, which holds the New as well.
    bool emptyJournal;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class JobIdJournalMend : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(JobIdJournalMend, AJobWhoseLineTheJournalLacksEndsOnceWithItsBatchJobId) {
    const Case c = GetParam();
    TempDir files;
    DaemonRunner daemon(daemonflows::rootDemoOptions(
        {{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()}, {"QN_VYR_EVENT_POLL", "1"}}));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();

    // The journal cannot be written from now on.
    const std::string journal = daemon.workDir() + "/system/jobidmap.dat.1";
    std::filesystem::remove(journal);
    std::filesystem::create_directory(journal);

    // The follower's saved position in the batch event log.
    const std::string position = daemon.workDir() + "/system/vyr.events";
    const std::string positionBefore = readFile(position);

    const std::string go = files.file("go");
    const std::string runs = files.file("runs");
    if (c.endedBeforeKill) {
        writeFile(go, "");
    }
    const long id = daemonflows::publishAndTrigger(
        daemon, "jm",
        daemonflows::rootFlowDocument(
            "jm", {{"j",
                    "vyr",
                    {{"JobCmdLine", "echo $VYQ_JOBID &gt;&gt; " + runs + "; while [ ! -e " + go +
                                        " ]; do sleep 0.2; done"}},
                    ""}}));
    ASSERT_GT(id, 0) << daemon.log();
    const std::string job = std::to_string(id) + ":root:jm:j";
    // The daemon has taken the job's New (the job holds its batch job id)
    // and its start, or its end.
    const std::string shown = c.endedBeforeKill ? "7" : "5";
    ASSERT_TRUE(eventually(
        [&] {
            const std::string info = instanceInfo(daemon, id);
            return jobField(info, job, "state") == shown && jobIdOf(info, job) != "0";
        },
        600))
        << instanceInfo(daemon, id) << daemon.log();
    // The follower has come to save its position past the job's records:
    // it could not, as their line was not written, or it did.
    ASSERT_TRUE(eventually(
        [&] {
            return daemon.log().find("Unable to save the follower's position") !=
                       std::string::npos ||
                   readFile(position) != positionBefore;
        },
        120))
        << daemon.log();
    const std::vector<std::string> submitted = submittedIds(daemon);
    ASSERT_EQ(submitted.size(), 1U) << daemon.log();
    ASSERT_EQ(jobIdOf(instanceInfo(daemon, id), job), submitted[0]);

    const int killed = daemon.stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    const std::string before = daemon.log();
    // The restart finds a journal without the job's line.
    std::filesystem::remove(journal);
    if (c.emptyJournal) {
        writeFile(journal, "");
    }
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    writeFile(go, "");
    EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 600))
        << instanceInfo(daemon, id) << "---- before the kill\n"
        << before << "---- after\n"
        << daemon.log();

    // One submission, one run, and the job ended Done with its batch job id.
    EXPECT_EQ(submittedIds(daemon), submitted);
    EXPECT_EQ(readLines(runs), submitted);
    const std::string info = instanceInfo(daemon, id);
    EXPECT_EQ(jobField(info, job, "state"), "7") << info;
    EXPECT_EQ(jobIdOf(info, job), submitted[0]) << info;
    if (!c.endedBeforeKill) {
        // The job's line is back, written from the New read again.
        EXPECT_EQ(readFile(journal), submitted[0] + " " + job + "\n");
    }
    const int stopped = daemon.stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
}

INSTANTIATE_TEST_SUITE_P(Kills, JobIdJournalMend,
                         ::testing::Values(Case{"WhileTheJobRuns", false, true},
                                           Case{"WhileTheJobRunsNoJournal", false, false},
                                           Case{"AfterTheJobEnded", true, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });
