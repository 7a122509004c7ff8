// The real daemon follows the batch system's event log: a batch job that the
// recording agent received ends its instance when its records reach the log,
// Done or Exit with the job's exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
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

const char* const kAccepting = "The daemon is accepting client requests.";

// A flow of root's with one batch job.
std::string flowDocument(const std::string& name) {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"vyr\" Name=\"" + full +
           ":step\"><UserName Value=\"root\"/><Command Value=\"/bin/true\"/></JobDef>" +
           "<TaskweaveDef Name=\"" + full + "\"><ActivityDef Name=\"step\" " +
           "ImplementType=\"Job\" ImplementRefer=\"" + full + ":step\"/></TaskweaveDef>" +
           "</TaskweaveReq>";
}

using daemonflows::callAsRoot;

// Publishes and triggers the flow; the instance id, or -1.
long run(const DaemonRunner& daemon, const std::string& flow) {
    std::string submitted = callAsRoot(
        daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument(flow) + "]]></xmlFlowDef>");
    if (elementText(submitted, "return") != "0") {
        return -1;
    }
    std::string answer =
        callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                   "<flowName>root:" + flow + "</flowName><variableList></variableList>");
    return elementText(answer, "return") == "0" ? std::stol(elementText(answer, "instanceId")) : -1;
}

using daemonflows::jobField;

class BatchEventLog : public ::testing::Test {
  protected:
    // The history files are read with the daemon's own reader.
    static void SetUpTestSuite() { WKHistoryRecord::initCategoryNames(); }

    void SetUp() override {
        DaemonRunner::Options options;
        options.binary = DaemonRunner::testBinary();
        options.conf = {{"QN_ADMINS", "root"}, {"QN_DEMO", "Y"}};
        m_daemon = std::make_unique<DaemonRunner>(options);
        m_agentLog = m_daemon->dir().file("agent.log");
        // Batch jobs go to the recording agent, which leaves them to the
        // batch system: here, the test writing its event log.
        m_daemon->setEnv("WK_TEST_AGENT_LOG", m_agentLog);
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
        std::filesystem::create_directories(logDir());
    }
    void TearDown() override {
        int status = m_daemon->stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_daemon->log();
    }

    // The event-log folder of the configuration's cluster "wkcluster".
    std::string logDir() const { return m_daemon->workDir() + "/vyq/wkcluster/logdir/"; }
    void append(const std::string& line) const {
        std::ofstream(logDir() + "vyq.events", std::ios::app) << line;
    }
    bool submitted(const std::string& job) const {
        return eventually(
            [&] { return readFile(m_agentLog).find("submit " + job) != std::string::npos; }, 60);
    }
    std::string info(long id) const {
        return callAsRoot(*m_daemon, "WKInstanceManager", "WK_GetInstanceInfo",
                          "<id>" + std::to_string(id) + "</id>");
    }

    // The history records of the item, "action data" each ("action" alone
    // when it has none), in the order written.
    std::vector<std::string> records(const std::string& key) const {
        std::vector<std::string> found;
        const std::string dir = m_daemon->workDir() + "/history";
        std::vector<std::string> names = entryNames(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            for (const std::string& line : readLines(dir + "/" + name)) {
                WKHistoryRecord::LineFields fields;
                if (WKHistoryRecord::scanLine(line, fields) == 0 && fields.key == key) {
                    const WKHistoryRecord record(fields);
                    const std::string& data = record.getActionData();
                    // No data reads back as a blank.
                    found.push_back(record.getAction() +
                                    (data.find_first_not_of(' ') == std::string::npos
                                         ? std::string()
                                         : " " + data));
                }
            }
        }
        return found;
    }

    std::unique_ptr<DaemonRunner> m_daemon;
    std::string m_agentLog;
};

size_t countOf(const std::vector<std::string>& records, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(
        records.begin(), records.end(), [&](const auto& r) { return r.rfind(prefix, 0) == 0; }));
}

}  // namespace

TEST_F(BatchEventLog, AJobsRecordsEndItsInstanceWithTheJobsExitCode) {
    struct Case {
        std::string flow;
        int jobId;
        int status;
        int rawExit;
        std::string instanceState, jobState, statusCode;
    };
    const Case cases[] = {
        {"ok", 101, 0x40, 0, "2", "7", "0"},
        {"three", 102, 0x20, 3 << 8, "3", "9", "3"},
    };
    for (const Case& c : cases) {
        long id = run(*m_daemon, c.flow);
        ASSERT_GT(id, 0) << m_daemon->log();
        const std::string job = std::to_string(id) + ":root:" + c.flow + ":step";
        ASSERT_TRUE(submitted(job)) << m_daemon->log();
        append(wktest::newLine(c.jobId, job));
        append(wktest::startLine(c.jobId, {"localhost"}));
        append(wktest::statusLine(c.jobId, 0x4, 0));
        append(wktest::statusLine(c.jobId, c.status, c.rawExit));
        append(wktest::finishLine(c.jobId));
        std::string answer;
        ASSERT_TRUE(eventually(
            [&] {
                answer = info(id);
                return elementText(answer, "state") == c.instanceState;
            },
            60))
            << answer << m_daemon->log();
        EXPECT_EQ(elementText(answer, "state"), c.instanceState) << answer;
        EXPECT_EQ(jobField(answer, job, "state"), c.jobState) << answer;
        EXPECT_EQ(jobField(answer, job, "statusCode"), c.statusCode) << answer;
        // The job carries its batch job id.
        EXPECT_NE(answer.find("<id>" + std::to_string(c.jobId) + "</id><name>" + job + "</name>"),
                  std::string::npos)
            << answer;
    }
    // The position in the log is saved (once the batch of records it ends
    // is a second old): seven numbers and an empty line.
    std::string position;
    EXPECT_TRUE(eventually(
        [&] {
            position = readFile(m_daemon->workDir() + "/system/vyr.events");
            return std::count(position.begin(), position.end(), '\n') == 8;
        },
        60))
        << position;
    ASSERT_GE(position.size(), 2u);
    EXPECT_EQ(position.substr(position.size() - 2), "\n\n");
}

// The stand-in batch system runs the job the recording agent received, under
// the job's scoped name; its event log ends the instance.
TEST_F(BatchEventLog, AJobSubmittedWithVqsubEndsItsInstanceFromTheLog) {
    struct Case {
        std::string flow;
        std::string command;
        std::string instanceState, jobState, statusCode;
    };
    const Case cases[] = {
        {"ran", "echo ran; exit 0", "2", "7", "0"},
        {"ran3", "echo ran; exit 3", "3", "9", "3"},
    };
    for (const Case& c : cases) {
        long id = run(*m_daemon, c.flow);
        ASSERT_GT(id, 0) << m_daemon->log();
        const std::string job = std::to_string(id) + ":root:" + c.flow + ":step";
        ASSERT_TRUE(submitted(job)) << m_daemon->log();
        const std::string out = m_daemon->dir().file(c.flow + ".out");
        const std::string command = "VYR_ENVDIR='" + m_daemon->etcDir() + "' '" +
                                    DaemonRunner::simDir() + "/vqsub' -J '" + job + "' -o '" + out +
                                    "' '" + c.command + "' >/dev/null 2>&1";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        std::string answer;
        ASSERT_TRUE(eventually(
            [&] {
                answer = info(id);
                return elementText(answer, "state") == c.instanceState;
            },
            60))
            << answer << m_daemon->log();
        EXPECT_EQ(jobField(answer, job, "state"), c.jobState) << answer;
        EXPECT_EQ(jobField(answer, job, "statusCode"), c.statusCode) << answer;
        // The job really ran.
        EXPECT_TRUE(eventually([&] { return readFile(out) == "ran\n"; }, 30)) << readFile(out);
    }
}

// The batch system requeues a running job under its batch job id and starts
// it again: each start is its own step in the history. A restart whose
// follower reads every record again (its saved position lost after a kill)
// and which replays its own event log writes none of them again; the job's
// times are those of its records.
TEST_F(BatchEventLog, ARequeuedRunKeepsBothStartsAndARestartReadingThemAgainAddsNone) {
    const long id = run(*m_daemon, "requeued");
    ASSERT_GT(id, 0) << m_daemon->log();
    const std::string job = std::to_string(id) + ":root:requeued:step";
    ASSERT_TRUE(submitted(job)) << m_daemon->log();
    const int jobId = 301;
    const int64_t submittedAt = static_cast<int64_t>(time(nullptr)) - 4;
    append(wktest::timed(wktest::newLine(jobId, job), submittedAt));
    append(wktest::timed(wktest::startLine(jobId, {"hosta"}), submittedAt + 1));
    append(wktest::timed(wktest::requeueLine(jobId), submittedAt + 2));
    append(wktest::timed(wktest::startLine(jobId, {"hostb"}), submittedAt + 3));
    const std::string id301 = "JobId=" + std::to_string(jobId);
    const std::vector<std::string> steps = {"Started job " + id301,
                                            "Execute job " + id301 + "|Host=hosta", "Requeue job",
                                            "Execute job " + id301 + "|Host=hostb"};
    auto stepsOf = [&](const std::vector<std::string>& all) {
        std::vector<std::string> kept;
        for (const std::string& record : all) {
            if (std::find(steps.begin(), steps.end(), record) != steps.end()) {
                kept.push_back(record);
            }
        }
        return kept;
    };
    ASSERT_TRUE(eventually([&] { return stepsOf(records(job)).size() >= steps.size(); }, 60))
        << ::testing::PrintToString(records(job)) << m_daemon->log();
    EXPECT_EQ(stepsOf(records(job)), steps);
    const std::vector<std::string> before = records(job);

    // The follower saved its position past them; a kill, and the position is
    // lost: the restart reads the log from its start.
    const std::string position = m_daemon->workDir() + "/system/vyr.events";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(position); }, 60));
    const int killed = m_daemon->stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
    ASSERT_TRUE(std::filesystem::remove(position));
    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting, 120)) << m_daemon->log();
    // The end comes after the records read again: once the instance has
    // ended, they all have been handled.
    const int64_t endedAt = static_cast<int64_t>(time(nullptr)) - 1;
    append(wktest::timed(wktest::statusLine(jobId, 0x40, 0), endedAt));
    EXPECT_TRUE(eventually([&] { return elementText(info(id), "state") == "2"; }, 60))
        << info(id) << m_daemon->log();

    // The steps stand once each, and the run's end once, with the records'
    // times.
    const std::vector<std::string> after = records(job);
    ASSERT_EQ(after.size(), before.size() + 1) << ::testing::PrintToString(after);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()))
        << ::testing::PrintToString(after);
    const std::string finished = after.back();
    EXPECT_EQ(countOf(after, "Finished job"), 1u) << finished;
    EXPECT_NE(
        finished.find(id301 + "|State=Done|Status=0|StartTime=" + std::to_string(submittedAt) +
                      "|FinishTime=" + std::to_string(endedAt) + "|"),
        std::string::npos)
        << finished;
    const std::string answer = info(id);
    EXPECT_EQ(daemonflows::jobTime(answer, job, "startTime"), submittedAt) << answer;
    EXPECT_EQ(daemonflows::jobTime(answer, job, "finishTime"), endedAt) << answer;
}
