// Rerun handlers against the daemon whose batch jobs run through the
// stand-in batch system and whose clock the test moves (from the real time
// the batch system's records carry). An overrun: the overrunning batch job is
// killed and ends there, the end of that first run is recorded, the job waits
// without a batch job, and the rerun comes at the first minute its delay
// allows. An underrun (the docs' exceptions example): the first run has
// ended by itself, so nothing is killed; the job waits for its rerun, which
// runs and ends the instance. Each run keeps its records, also across a kill
// of the daemon while the rerun waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "batchlib/events/eventRec.h"
#include "support/DaemonClock.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/records/JobLines.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

struct Record {
    std::string type;
    long time = 0;
    std::string jobId;
    std::string rest;
};

std::vector<Record> records(const std::string& file) {
    std::vector<Record> found;
    static const std::regex line(R"re(^"([A-Z_]+)" "[^"]*" (\d+) (\d+) (.*)$)re");
    for (const std::string& text : readLines(file)) {
        std::smatch m;
        if (std::regex_match(text, m, line)) {
            found.push_back({m[1], std::stol(m[2]), m[3], m[4]});
        }
    }
    return found;
}

// Waits for the first record of the type whose job id is (or, with other
// set, is not) the given one; an empty id matches any.
bool awaitRecord(const std::string& file, const std::string& type, const std::string& jobId,
                 bool other, Record& found) {
    return eventually(
        [&] {
            for (const Record& r : records(file)) {
                if (r.type == type && (jobId.empty() || (r.jobId == jobId) != other)) {
                    found = r;
                    return true;
                }
            }
            return false;
        },
        60);
}

// The batch job id of the job in the instance's information, or empty.
std::string batchIdOf(const std::string& info, const std::string& job) {
    std::smatch m;
    return std::regex_search(info, m, std::regex("<id>([0-9]+)</id><name>" + job + "</name>"))
               ? std::string(m[1])
               : std::string();
}

// The job's history records whose action is the text, counted.
size_t jobRecords(const DaemonRunner& daemon, const std::string& job, const std::string& action) {
    const std::string text = historyText(daemon);
    const std::string key = "\"" + job + "\" \"" + action + "\"";
    size_t count = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        ++count;
    }
    return count;
}

// The daemon on the test's clock, which starts at the real time.
struct ClockedDaemon {
    ClockedDaemon() {
        DaemonRunner::Options options = rootDemoOptions({{"QN_LOG_MASK", "LOG_DEBUG3"}});
        options.binary = DaemonRunner::testBinary();
        options.env = {{"WK_TEST_CLOCK_FILE", clock.path()}, {"TZ", "UTC"}};
        daemon = std::make_unique<DaemonRunner>(options);
    }
    TempDir files;
    DaemonClock clock{files, static_cast<long>(time(nullptr))};
    std::unique_ptr<DaemonRunner> daemon;
};

// When the batch system took a batch job (the run's start, to the daemon)
// and when the job ended there (its first Done or Exit status); 0 for those
// not in the batch event log.
struct BatchTimes {
    long submitted = 0;
    long ended = 0;
};

BatchTimes batchTimes(const std::string& batchLog, const std::string& jobId) {
    BatchTimes times;
    const int id = std::atoi(jobId.c_str());
    for (const std::string& line : readLines(batchLog)) {
        const eventRec* rec = wktest::parsed(line);
        if (rec == nullptr) {
            continue;
        }
        if (rec->type == EVENT_JOB_NEW && rec->eventLog.jobNewRec.jobId == id) {
            times.submitted = rec->eventTime;
        } else if (rec->type == EVENT_JOB_STATUS && rec->eventLog.jobStatusRec.jobId == id &&
                   (rec->eventLog.jobStatusRec.jStatus & 0x60) != 0 && times.ended == 0) {
            times.ended = rec->eventTime;
        }
    }
    return times;
}

// Each run of the job has its "Started job", "Execute job" and "Finished
// job", once each, and ended Done; its end has the run's start and end as
// the batch system gave them.
void expectEachRunsRecords(const DaemonRunner& daemon, const std::string& job,
                           const std::vector<std::string>& runs) {
    const std::string batchLog = daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events";
    const std::vector<HistoryEntry> history = historyOf(daemon, job);
    EXPECT_EQ(startedRuns(history), runs) << historyText(daemon);
    for (const std::string& run : runs) {
        SCOPED_TRACE("batch job " + run);
        const RunRecords records = runRecords(history, run);
        EXPECT_EQ(records.started, 1) << historyText(daemon);
        EXPECT_EQ(records.executed, 1) << historyText(daemon);
        EXPECT_EQ(records.finished, 1) << historyText(daemon);
        EXPECT_EQ(records.end, "State=Done|Status=0");
        const BatchTimes times = batchTimes(batchLog, run);
        EXPECT_GT(times.submitted, 0) << readFile(batchLog);
        EXPECT_EQ(records.startTime, times.submitted) << historyText(daemon);
        EXPECT_EQ(records.finishTime, times.ended) << historyText(daemon);
    }
}

// The docs' exceptions example, submitted as it stands and triggered on the
// clocked daemon, its job writing into the folder "out".
class UnderrunRerun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
        const std::string submitted =
            sendRequest(daemon.port(), "WKScheduler",
                        readFile(std::string(WK_SOURCE_DIR) + "/examples/flows/exceptions.xml"), {},
                        "root")
                .body;
        ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
        ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
        ASSERT_EQ(chmod(out.c_str(), 0777), 0);
        const std::string answer = callAsRoot(
            daemon, "WKScheduler", "WK_TriggerFlow",
            "<flowName>root:exceptions</flowName><variableList>OUT_DIR=" + out + "</variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        id = std::stol(elementText(answer, "instanceId"));
        job = std::to_string(id) + ":root:exceptions:quick";
    }

    ClockedDaemon clocked;
    DaemonRunner& daemon = *clocked.daemon;
    const std::string out = clocked.files.file("out");
    const std::string events = daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events";
    long id = 0;
    std::string job;
};

}  // namespace

TEST(OverrunRerun, TheOverrunningRunEndsIsRecordedAndTheRerunComesOnTime) {
    ClockedDaemon clocked;
    DaemonRunner& daemon = *clocked.daemon;
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"root:f:long\"><UserName Value=\"root\"/>"
        "<JobCmdLine Value=\"sleep 600\"/></JobDef>"
        "<TaskweaveDef Name=\"root:f\">"
        "<ActivityDef Name=\"long\" ImplementType=\"Job\" ImplementRefer=\"root:f:long\">"
        "<Exceptions><Exception Type=\"rerun\" Delay=\"1\" NumberRerun=\"1\">"
        "<Event GeneratorType=\"job_except\">Overrun,root:f:long,1</Event></Exception>"
        "</Exceptions></ActivityDef></TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(daemon, "f", flow);
    ASSERT_GT(id, 0) << daemon.log();
    const std::string job = std::to_string(id) + ":root:f:long";
    const std::string events = daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events";

    // The first run starts in the batch system and the daemon knows it runs.
    Record started;
    ASSERT_TRUE(awaitRecord(events, "JOB_START", "", false, started)) << daemon.log();
    ASSERT_TRUE(eventually([&] {
        return batchIdOf(instanceInfo(daemon, id), job) == started.jobId;
    })) << instanceInfo(daemon, id);
    ASSERT_TRUE(daemon.waitForLog("WKTimer::setTimer: timer WKTimer")) << daemon.log();

    // The overrun timer's minute: the start's minute and two more.
    const long overrun = (started.time / 60 + 2) * 60;
    ASSERT_TRUE(clocked.clock.move(overrun)) << daemon.log();
    const std::string history = daemon.workDir() + "/history/history.log.1";
    ASSERT_TRUE(eventually([&] {
        return readFile(history).find("\"Delayed job rerun with delay of 1 minutes\"") !=
               std::string::npos;
    })) << daemon.log();
    // The overrunning batch job ends, and its end is recorded as the first
    // run's, from the run's start; the job waits without a batch job.
    Record firstEnd;
    ASSERT_TRUE(awaitRecord(events, "JOB_FINISH", started.jobId, false, firstEnd)) << daemon.log();
    EXPECT_TRUE(eventually([&] {
        return readFile(history).find("\"" + job + "\" \"Finished job\" \"JobId=" + started.jobId +
                                      "|State=Exit|Status=137|StartTime=" +
                                      std::to_string(batchTimes(events, started.jobId).submitted) +
                                      "|") != std::string::npos;
    })) << readFile(history);
    // The handler killed it, in the job's own name.
    EXPECT_EQ(jobRecords(daemon, job, "Kill job"), 1u) << historyText(daemon);
    std::string info = instanceInfo(daemon, id);
    EXPECT_EQ(jobField(info, job, "state"), "3") << info;
    EXPECT_EQ(batchIdOf(info, job), "0") << info;

    // The rerun comes in the minute after the overrun, one delay later.
    ASSERT_TRUE(clocked.clock.move(overrun + 65)) << daemon.log();
    Record second;
    ASSERT_TRUE(awaitRecord(events, "JOB_START", started.jobId, true, second)) << daemon.log();
    EXPECT_NE(readFile(history).find("\"Rerun Job\" \"Exception Handler Delay Timeout\""),
              std::string::npos)
        << readFile(history);
    EXPECT_TRUE(eventually([&] {
        info = instanceInfo(daemon, id);
        return jobField(info, job, "state") == "5" && batchIdOf(info, job) == second.jobId;
    })) << info;

    // Done with it: the instance is killed, and so is its second run.
    EXPECT_EQ(elementText(callAsRoot(daemon, "WKInstanceManager", "WK_KillInstance",
                                     "<id>" + std::to_string(id) + "</id>"),
                          "return"),
              "0");
    Record secondEnd;
    EXPECT_TRUE(awaitRecord(events, "JOB_FINISH", second.jobId, false, secondEnd)) << daemon.log();
}

TEST_F(UnderrunRerun, TheDocsExampleRerunsARunThatEndedWithoutKillingIt) {
    // The first run ends by itself, well within its five minutes.
    Record firstEnd;
    ASSERT_TRUE(awaitRecord(events, "JOB_FINISH", "", false, firstEnd)) << daemon.log();
    ASSERT_TRUE(eventually([&] {
        return jobRecords(daemon, job, "Exception handler triggered") == 1;
    })) << historyText(daemon);
    EXPECT_NE(historyText(daemon).find("\"Delayed job rerun with delay of "), std::string::npos)
        << historyText(daemon);
    // Between the runs the job waits for its rerun without a batch job: it
    // was not killed, and the end of its first run is the handler's.
    std::string info;
    ASSERT_TRUE(eventually([&] {
        info = instanceInfo(daemon, id);
        return jobField(info, job, "state") == "3";
    })) << info;
    EXPECT_EQ(batchIdOf(info, job), "0") << info;
    EXPECT_NE(jobField(info, job, "statusCode"), "1") << info;
    EXPECT_EQ(elementText(info, "state"), "1") << info;
    EXPECT_EQ(readFile(out + "/quick.runs"), "run\n");

    // The rerun comes a minute after the exception; it ends Done, and so
    // does the instance.
    ASSERT_TRUE(clocked.clock.move((firstEnd.time / 60 + 3) * 60)) << daemon.log();
    Record second;
    ASSERT_TRUE(awaitRecord(events, "JOB_START", firstEnd.jobId, true, second)) << daemon.log();
    info = waitForInstanceState(daemon, id, "2");
    EXPECT_EQ(jobField(info, job, "state"), "7") << info;
    EXPECT_EQ(readFile(out + "/quick.runs"), "run\nrun\n");
    // Both runs have their records, the first one's end among them though
    // the handler took it.
    expectEachRunsRecords(daemon, job, {firstEnd.jobId, second.jobId});
    const std::string history = historyText(daemon);
    EXPECT_EQ(jobRecords(daemon, job, "Kill job"), 0u) << history;
    EXPECT_EQ(jobRecords(daemon, job, "Exception handler triggered"), 1u) << history;
}

// The same example, and the daemon is killed while the rerun waits. After
// the restart, its clock past the rerun's time, the job runs again; the
// first run's records are there once each, all written before the kill,
// none again with the restart's time.
TEST_F(UnderrunRerun, TheDocsExampleKeepsEachRunsRecordsAcrossAKillWhileTheRerunWaits) {
    // The first run ended, and the job waits for its rerun with the run's
    // records written.
    Record firstEnd;
    ASSERT_TRUE(awaitRecord(events, "JOB_FINISH", "", false, firstEnd)) << daemon.log();
    ASSERT_TRUE(eventually([&] {
        const RunRecords run = runRecords(historyOf(daemon, job), firstEnd.jobId);
        return run.started == 1 && run.executed == 1 && run.finished == 1;
    })) << historyText(daemon);
    ASSERT_TRUE(eventually([&] { return jobField(instanceInfo(daemon, id), job, "state") == "3"; }))
        << instanceInfo(daemon, id);
    ASSERT_EQ(jobRecords(daemon, job, "Exception handler triggered"), 1u) << historyText(daemon);

    const int killed = daemon.stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
    const long restart = (std::max(firstEnd.time, clocked.clock.now()) / 60 + 3) * 60;
    clocked.clock.set(restart);
    const std::string before = daemon.log();
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    // The first run's end may be read again from the batch log, and its wait
    // begun again: a few minutes more see the rerun in any case.
    ASSERT_TRUE(clocked.clock.move(restart + 180)) << daemon.log();

    Record second;
    ASSERT_TRUE(awaitRecord(events, "JOB_START", firstEnd.jobId, true, second))
        << before << "---- after the restart\n"
        << daemon.log();
    const std::string info = waitForInstanceState(daemon, id, "2");
    EXPECT_EQ(jobField(info, job, "state"), "7") << info;
    EXPECT_EQ(readFile(out + "/quick.runs"), "run\nrun\n");
    const std::vector<HistoryEntry> history = historyOf(daemon, job);
    EXPECT_LT(runRecords(history, firstEnd.jobId).lastWritten, restart) << historyText(daemon);
    expectEachRunsRecords(daemon, job, {firstEnd.jobId, second.jobId});
    EXPECT_EQ(jobRecords(daemon, job, "Exception handler triggered"), 1u) << historyText(daemon);
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
