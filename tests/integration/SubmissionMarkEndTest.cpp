// A batch job's record of its submission (its mark once its New is in) lasts
// only as long as the job's run: a job killed by its user after the batch
// system took it leaves no mark once its end is known, and a restart drops
// such a record that outlived its job. And the first job's run logs no error
// for the job-id journal that does not exist yet.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/SubmissionMarks.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

// The job's mark ("mark") and record of its submission ("record").
std::vector<std::string> marksOf(const DaemonRunner& daemon, const std::string& job) {
    std::vector<std::string> marks;
    for (const auto& entry : submissionmarks::entriesIn(daemon.workDir())) {
        if (entry.name == job) {
            marks.push_back(entry.kind == WKSubmissionSlotFile::Kind::kMark ? "mark" : "record");
        }
    }
    return marks;
}

}  // namespace

TEST(SubmissionMarkEnd, AKilledJobsMarkIsGoneOnceItsEndIsKnownAndAfterARestart) {
    TempDir files;
    DaemonRunner daemon(
        daemonflows::rootDemoOptions({{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()}}));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const std::string go = files.file("go");
    const long id = daemonflows::publishAndTrigger(
        daemon, "k",
        daemonflows::rootFlowDocument(
            "k",
            {{"j", "vyr", {{"JobCmdLine", "while [ ! -e " + go + " ]; do sleep 0.2; done"}}, ""}}));
    ASSERT_GT(id, 0) << daemon.log();
    const std::string job = std::to_string(id) + ":root:k:j";
    // The batch system took the job and its New is in: the mark is the
    // record of the submission now.
    ASSERT_TRUE(
        eventually([&] { return marksOf(daemon, job) == std::vector<std::string>{"record"}; }, 600))
        << ::testing::PrintToString(marksOf(daemon, job)) << daemon.log();

    const std::string slots = WKVYRSubmissionMarks::slotFileOf(daemon.workDir());
    const std::string withRecord = readFile(slots);
    const auto entries = submissionmarks::entriesIn(daemon.workDir());
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_NE(entries[0].text.find("name " + job + "\n"), std::string::npos) << entries[0].text;

    const std::string killed = daemonflows::callAsRoot(daemon, "WKJobService", "WK_KillJobInstance",
                                                       "<JobName>" + job + "</JobName>");
    ASSERT_EQ(elementText(killed, "return"), "0") << killed;
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 600))
        << daemonflows::instanceInfo(daemon, id) << daemon.log();
    const std::string info = daemonflows::instanceInfo(daemon, id);
    ASSERT_EQ(daemonflows::jobField(info, job, "state"), "8") << info;
    EXPECT_TRUE(eventually([&] { return marksOf(daemon, job).empty(); }, 120))
        << ::testing::PrintToString(marksOf(daemon, job));

    const std::string firstLog = daemon.log();
    ASSERT_EQ(daemon.stop(), 0) << daemon.log();
    // As a daemon left it whose kill path forgot the run: the record of the
    // submission of a job that has ended.
    writeFile(slots, withRecord);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    EXPECT_TRUE(eventually([&] { return marksOf(daemon, job).empty(); }, 120))
        << ::testing::PrintToString(marksOf(daemon, job));
    EXPECT_EQ(firstLog.find("Unable to read the status of the file"), std::string::npos)
        << firstLog;
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
