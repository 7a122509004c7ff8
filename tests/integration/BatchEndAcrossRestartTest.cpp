// A batch job whose end lands in the batch event log around a kill -9 of the
// daemon: while it is down, while it recovers, or just after it accepts
// requests again. Every such end lies after the position the follower saved
// and must reach its job: the job ends, its rerun handler reruns it, its
// dependant runs, and the instance ends and leaves the active ones. And a
// kill at any moment around a rerun handler's firings lets the job run
// neither more nor less often than the handler allows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/WKHistoryRecord.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/records/JobLines.h"

namespace {

using daemonflows::instanceInfo;
using daemonflows::jobField;

const char* const kAccepting = "The daemon is accepting client requests.";

enum class EndAt { WithoutRestart, WhileDown, AsItRecovers, AfterItAccepts };

struct Moment {
    const char* name;
    EndAt when;
};

// A daemon of root's whose flows work in the files' folder.
DaemonRunner::Options optionsFor(const TempDir& files) {
    return daemonflows::rootDemoOptions(
        {{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()}, {"QN_LOG_MASK", "LOG_DEBUG3"}});
}

// Root's flow "f": job "j" runs its command, and an Underrun (a run under
// five minutes) reruns it once; "d" waits for j's Done and runs its own.
std::string flowDocument(const std::string& jCommand, const std::string& dCommand) {
    return "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:f:j\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"" +
           jCommand +
           "\"/></JobDef>"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:f:d\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"" +
           dCommand +
           "\"/></JobDef>"
           "<TaskweaveDef Name=\"root:f\">"
           "<ActivityDef Name=\"j\" ImplementType=\"Job\" ImplementRefer=\"root:f:j\">"
           "<Exceptions><Exception Type=\"rerun\" Delay=\"0\" NumberRerun=\"1\">"
           "<Event GeneratorType=\"job_except\">Underrun,root:f:j,5</Event></Exception>"
           "</Exceptions></ActivityDef>"
           "<ActivityDef Name=\"d\" ImplementType=\"Job\" ImplementRefer=\"root:f:d\">"
           "<Events CombinationType=\"And\"><Event GeneratorType=\"vyr\">Done(root:f:j)</Event>"
           "</Events></ActivityDef>"
           "</TaskweaveDef></TaskweaveReq>";
}

// Job "j" counts its runs in a file; its first run waits for the go file and
// exits 3 well under its five minutes, so that its Underrun reruns it once;
// the second run ends Done at once. "d" marks its run.
std::string waitingFirstRun(const TempDir& files) {
    const std::string runs = files.file("runs");
    const std::string go = files.file("go");
    return flowDocument("n=$(cat " + runs + " 2&gt;/dev/null || echo 0); echo $((n+1)) &gt; " +
                            runs + "; if [ $n -ge 1 ]; then exit 0; fi; while [ ! -e " + go +
                            " ]; do sleep 0.2; done; exit 3",
                        "echo d &gt;&gt; " + files.file("dependant"));
}

// Job "j" marks each run and ends at once: each run raises an Underrun.
// "d" waits for the go file and marks its run.
std::string quickRuns(const TempDir& files) {
    return flowDocument("echo j &gt;&gt; " + files.file("runs"),
                        "while [ ! -e " + files.file("go") + " ]; do sleep 0.2; done; echo d " +
                            "&gt;&gt; " + files.file("dependant"));
}

// After the restart the instance ends and leaves the active ones, j and d
// ended Done, neither before it started, j's runs left the marks given, d
// ran once, and the daemon stops cleanly. Failures show the log before the
// kill.
void expectEndedAfterTheKill(DaemonRunner& daemon, long id, const TempDir& files,
                             const std::string& runs, const std::string& before) {
    const std::string j = std::to_string(id) + ":root:f:j";
    const std::string d = std::to_string(id) + ":root:f:d";
    EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 600))
        << instanceInfo(daemon, id) << "---- before the kill\n"
        << before << "---- after\n"
        << daemon.log();
    const std::string info = instanceInfo(daemon, id);
    for (const std::string& name : {j, d}) {
        EXPECT_EQ(jobField(info, name, "state"), "7") << info;
        const long started = daemonflows::jobTime(info, name, "startTime");
        EXPECT_GT(started, 0) << info;
        EXPECT_GE(daemonflows::jobTime(info, name, "finishTime"), started) << info;
    }
    EXPECT_EQ(readFile(files.file("runs")), runs) << "---- before the kill\n"
                                                  << before << "---- after\n"
                                                  << daemon.log();
    EXPECT_EQ(readFile(files.file("dependant")), "d\n");
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

class BatchEndAcrossRestart : public ::testing::TestWithParam<Moment> {};

}  // namespace

TEST_P(BatchEndAcrossRestart, TheEndReachesItsJobAndTheInstanceEnds) {
    const Moment moment = GetParam();
    TempDir files;
    DaemonRunner daemon(optionsFor(files));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const long id = daemonflows::publishAndTrigger(daemon, "f", waitingFirstRun(files));
    ASSERT_GT(id, 0) << daemon.log();
    const std::string j = std::to_string(id) + ":root:f:j";
    const std::string d = std::to_string(id) + ":root:f:d";

    // The first run of j runs, and the daemon knows it does.
    ASSERT_TRUE(
        eventually([&] { return jobField(instanceInfo(daemon, id), j, "state") == "5"; }, 600))
        << instanceInfo(daemon, id) << daemon.log();
    const std::string before = daemon.log();
    if (moment.when == EndAt::WithoutRestart) {
        files.write("go", "");
    } else {
        const int killed = daemon.stop(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
    }
    const std::string batchLog = daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events";
    auto lineCount = [&] { return std::to_string(readLines(batchLog).size()); };
    const std::string linesAtKill = lineCount();

    switch (moment.when) {
        case EndAt::WithoutRestart:
            break;
        case EndAt::WhileDown:
            files.write("go", "");
            ASSERT_TRUE(eventually([&] { return lineCount() != linesAtKill; }, 120));
            ASSERT_TRUE(daemon.start()) << daemon.log();
            break;
        case EndAt::AsItRecovers:
            files.write("go", "");
            ASSERT_TRUE(daemon.start()) << daemon.log();
            break;
        case EndAt::AfterItAccepts:
            ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
            files.write("go", "");
            break;
    }
    ASSERT_TRUE(daemon.waitForLog(kAccepting, 120)) << daemon.log();

    // The end reached j: its rerun ran, d ran once, and the instance ended
    // and left the active ones.
    expectEndedAfterTheKill(daemon, id, files, "2\n", moment.name + ("\n" + before));
}

INSTANTIATE_TEST_SUITE_P(Moments, BatchEndAcrossRestart,
                         ::testing::Values(Moment{"WithoutRestart", EndAt::WithoutRestart},
                                           Moment{"WhileDown", EndAt::WhileDown},
                                           Moment{"AsItRecovers", EndAt::AsItRecovers},
                                           Moment{"AfterItAccepts", EndAt::AfterItAccepts}),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             return std::string(info.param.name);
                         });

// A job whose Rerun handler allows one rerun, and a kill -9 of the daemon at
// a moment around the handler's firings: once the rerun's exception is in
// the daemon's event log but the instance is not yet stored with the
// handler's count, once it is, or after the rerun ended and spent the limit
// while the instance still runs. Whatever the moment, after the restart the
// job has run exactly as often as its handler allows, and the instance ends.
namespace {

struct KillMoment {
    const char* name;
    // WK_FAULT_KILL_AT_RERUN for the first start; empty: the test kills the
    // daemon itself once the limit is spent.
    const char* fault;
};

class HandlerLimitAcrossKill : public ::testing::TestWithParam<KillMoment> {};

}  // namespace

TEST_P(HandlerLimitAcrossKill, TheJobRunsAsOftenAsItsHandlerAllows) {
    const KillMoment moment = GetParam();
    TempDir files;
    DaemonRunner daemon(optionsFor(files));
    const bool faultHook = moment.fault[0] != '\0';
    daemon.setEnv("WK_FAULT_KILL_AT_RERUN", moment.fault);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const long id = daemonflows::publishAndTrigger(daemon, "f", quickRuns(files));
    ASSERT_GT(id, 0) << daemon.log();
    const std::string j = std::to_string(id) + ":root:f:j";
    const std::string d = std::to_string(id) + ":root:f:d";

    if (faultHook) {
        // The first run's Underrun fires the handler, which kills the daemon
        // at the moment chosen.
        const int killed = daemon.waitForExit(600);
        ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed << daemon.log();
        daemon.setEnv("WK_FAULT_KILL_AT_RERUN", "");
    } else {
        // The rerun ended and spent the limit: j is Done and d runs.
        ASSERT_TRUE(eventually(
            [&] {
                const std::string info = instanceInfo(daemon, id);
                return jobField(info, j, "state") == "7" && jobField(info, d, "state") == "5";
            },
            600))
            << instanceInfo(daemon, id) << daemon.log();
        const int killed = daemon.stop(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
    }
    const std::string before = daemon.log();
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    files.write("go", "");

    expectEndedAfterTheKill(daemon, id, files, "j\nj\n", before);
}

INSTANTIATE_TEST_SUITE_P(KillMoments, HandlerLimitAcrossKill,
                         ::testing::Values(KillMoment{"AfterTheExceptionIsLogged", "logged"},
                                           KillMoment{"AfterTheCountIsStored", "stored"},
                                           KillMoment{"AfterTheLimitIsSpent", ""}),
                         [](const ::testing::TestParamInfo<KillMoment>& info) {
                             return std::string(info.param.name);
                         });

// A batch job that starts while the daemon runs and ends while it is down
// (killed): after the restart its start and finish, in the instance and in
// its "Finished job" record, are the times of its batch records, not of the
// restart that read them.
TEST(BatchTimesAcrossRestart, AJobEndedWhileTheDaemonWasDownKeepsItsRecordsTimes) {
    WKHistoryRecord::initCategoryNames();
    TempDir files;
    DaemonRunner daemon(optionsFor(files));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const std::string go = files.file("go");
    const long id = daemonflows::publishAndTrigger(
        daemon, "t",
        daemonflows::rootFlowDocument(
            "t",
            {{"j", "vyr", {{"JobCmdLine", "while [ ! -e " + go + " ]; do sleep 0.2; done"}}, ""}}));
    ASSERT_GT(id, 0) << daemon.log();
    const std::string j = std::to_string(id) + ":root:t:j";
    ASSERT_TRUE(
        eventually([&] { return jobField(instanceInfo(daemon, id), j, "state") == "5"; }, 600))
        << instanceInfo(daemon, id) << daemon.log();

    const int killed = daemon.stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
    files.write("go", "");
    const std::string batchLog = daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events";
    wktest::BatchTimes times;
    ASSERT_TRUE(eventually(
        [&] {
            times = wktest::batchTimes(readLines(batchLog), j);
            return times.done != 0;
        },
        120))
        << readFile(batchLog);
    ASSERT_GT(times.submitted, 0) << readFile(batchLog);
    // The restart's clock has moved on from the end.
    ASSERT_TRUE(eventually([&] { return static_cast<int64_t>(time(nullptr)) > times.done + 1; }));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 600))
        << instanceInfo(daemon, id) << daemon.log();

    const std::string info = instanceInfo(daemon, id);
    EXPECT_EQ(jobField(info, j, "state"), "7") << info;
    EXPECT_EQ(daemonflows::jobTime(info, j, "startTime"), times.submitted) << info;
    EXPECT_EQ(daemonflows::jobTime(info, j, "finishTime"), times.done) << info;
    std::vector<std::string> finished;
    const std::string historyDir = daemon.workDir() + "/history";
    for (const std::string& name : entryNames(historyDir)) {
        for (const std::string& line : readLines(historyDir + "/" + name)) {
            WKHistoryRecord::LineFields fields;
            if (WKHistoryRecord::scanLine(line, fields) == 0 && fields.key == j &&
                fields.action == "Finished job") {
                finished.push_back(WKHistoryRecord(fields).getActionData());
            }
        }
    }
    ASSERT_EQ(finished.size(), 1u) << ::testing::PrintToString(finished);
    EXPECT_NE(finished[0].find("|StartTime=" + std::to_string(times.submitted) +
                               "|FinishTime=" + std::to_string(times.done) + "|"),
              std::string::npos)
        << finished[0];
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
