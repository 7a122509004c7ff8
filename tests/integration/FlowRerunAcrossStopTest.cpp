// What the exception handlers of a sub-flow and of a flow array's elements
// recorded before the daemon stopped is carried out after its next start,
// as it would have been without the stop. A sub-flow of one batch job (run by
// the stand-in batch system) ends at once, under its Underrun limit: its
// rerun waits a minute after its end, and the daemon is stopped meanwhile, by
// SIGTERM or by SIGKILL, before or after the instance's file holds the
// waiting rerun. After the start the test's clock passes the delay: each
// sub-flow runs exactly twice (the rerun counted once against NumberRerun 1,
// so the second end passes), one "Rerun flow" record each, and the instance
// ends Done among the finished ones. A sub-flow's kill that its Overrun
// handler recorded is carried out at the first pass after the start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

// The flow manager's pass has written the instances whose counts changed
// before it looks at what waits.
const char* const kPassLooked =
    "WKFlowExceptionHandlerManager<>::processRerunFlows: processing entry...";

enum class Item { kSubFlow, kFlowArray };
enum class Stop { kTerm, kKillAtOnce, kKillOnceStored };

struct Row {
    const char* name;
    Item item;
    Stop stop;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// Root's flow "root:f" whose item "part" is a sub-flow (or a flow array of
// two elements) of the batch job "step", which appends its scoped name to
// the marker file and then runs as the command says; the handler is
// "part"'s.
std::string flowDocument(Item item, const std::string& markers, const std::string& command,
                         const std::string& handler) {
    const bool array = item == Item::kFlowArray;
    return "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:f:part:step\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"echo &quot;$VYQ_JOBNAME&quot; &gt;&gt; " +
           markers + command +
           "\"/></JobDef><TaskweaveDef Name=\"root:f\">"
           "<ActivityDef Name=\"part\" ImplementType=\"SubFlow\" ImplementRefer=\"root:f:part\"" +
           (array ? " FirstElement=\"1\" LastElement=\"2\"" : "") + "><Exceptions>" + handler +
           "</Exceptions></ActivityDef></TaskweaveDef>"
           "<TaskweaveDef Name=\"root:f:part\">"
           "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"root:f:part:step\"/>"
           "</TaskweaveDef></TaskweaveReq>";
}

// The daemon on the test's clock, which starts at the real time, restarted
// on the same folders; the log of each earlier run is kept beside it.
class FlowRerunAcrossStop : public ::testing::Test {
  protected:
    FlowRerunAcrossStop() {
        m_clock = m_files.write("clock", std::to_string(time(nullptr)) + "\n");
        m_start = time(nullptr);
        DaemonRunner::Options options = rootDemoOptions({{"QN_LOG_MASK", "LOG_DEBUG3"}});
        options.binary = DaemonRunner::testBinary();
        options.env = {{"WK_TEST_CLOCK_FILE", m_clock}, {"TZ", "UTC"}};
        m_daemon = std::make_unique<DaemonRunner>(options);
        const std::string out = m_files.file("out");
        mkdir(out.c_str(), 0777);
        chmod(out.c_str(), 0777);
        m_markers = out + "/markers";
    }

    bool start() { return startKeepingLogs(*m_daemon, m_runs); }
    std::string logs() const { return logsOfEveryRun(*m_daemon, m_runs); }
    void setClock(long seconds) {
        const std::string next = m_files.write("clock.new", std::to_string(seconds) + "\n");
        ASSERT_EQ(rename(next.c_str(), m_clock.c_str()), 0);
    }
    // History records of the key with the action and action data.
    size_t records(const std::string& key, const std::string& action,
                   const std::string& data) const {
        return static_cast<size_t>(
            countOf(historyText(*m_daemon), "\"" + key + "\" \"" + action + "\" \"" + data + "\""));
    }
    // The times of those records, in the order written.
    std::vector<long> recordTimes(const std::string& key, const std::string& action,
                                  const std::string& data) const {
        std::vector<long> times;
        const std::regex line("^\"[A-Z]+\" \"[^\"]*\" \"(\\d+)\" ");
        const std::string tail = "\"" + key + "\" \"" + action + "\" \"" + data;
        std::istringstream history(historyText(*m_daemon));
        std::string text;
        while (std::getline(history, text)) {
            std::smatch m;
            if (text.find(tail) != std::string::npos && std::regex_search(text, m, line)) {
                times.push_back(std::stol(m[1]));
            }
        }
        return times;
    }
    size_t delayedRecords(const std::string& key) const {
        return records(key, "Delayed flow rerun",
                       "Exception Handler will be triggered|The flow will be run again, 1 "
                       "minute(s) after the current flow completes");
    }
    // How often the job ran: its marker lines, and the batch system's
    // records of its submissions.
    int runs(const std::string& job) const {
        int count = 0;
        for (const std::string& line : readLines(m_markers)) {
            count += line == job ? 1 : 0;
        }
        return count;
    }
    int batchRecords(const std::string& type) const {
        int count = 0;
        for (const std::string& line : batchLog()) {
            count += line.rfind("\"" + type + "\"", 0) == 0 ? 1 : 0;
        }
        return count;
    }
    std::vector<std::string> batchLog() const {
        return readLines(m_daemon->workDir() + "/vyq/wkcluster/logdir/vyq.events");
    }
    int submissions(const std::string& job) const {
        int count = 0;
        const std::regex named("^\"JOB_NEW\" .*\"" +
                               std::regex_replace(job, std::regex(R"([()])"), R"(\$&)") + "\"");
        for (const std::string& line : batchLog()) {
            count += std::regex_search(line, named) ? 1 : 0;
        }
        return count;
    }

    TempDir m_files;
    std::string m_clock;
    time_t m_start = 0;
    std::string m_markers;
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
};

class FlowRerunTable : public FlowRerunAcrossStop, public ::testing::WithParamInterface<Row> {};

}  // namespace

TEST_P(FlowRerunTable, AWaitingUnderrunRerunRunsOnceAfterTheStart) {
    const Row row = GetParam();
    ASSERT_TRUE(start()) << logs();
    const char* const generator = row.item == Item::kFlowArray ? "flowarray_except" : "flow_except";
    const std::string handler =
        std::string(
            "<Exception Type=\"rerun\" Delay=\"1\" NumberRerun=\"1\"><Event "
            "GeneratorType=\"") +
        generator + "\">Underrun,root:f:part,10</Event></Exception>";
    const long id =
        publishAndTrigger(*m_daemon, "f", flowDocument(row.item, m_markers, "", handler));
    ASSERT_GT(id, 0) << logs();
    const std::string prefix = std::to_string(id) + ":root:f:part";
    const std::vector<std::string> parts =
        row.item == Item::kFlowArray ? std::vector<std::string>{prefix + "(1)", prefix + "(2)"}
                                     : std::vector<std::string>{prefix};

    // Each sub-flow has run once and waits for its rerun.
    ASSERT_TRUE(eventually([&] {
        for (const std::string& part : parts) {
            if (delayedRecords(part) != 1) {
                return false;
            }
        }
        return true;
    })) << historyText(*m_daemon)
        << logs();
    if (row.stop == Stop::kKillOnceStored) {
        const size_t seen = m_daemon->log().size();
        ASSERT_TRUE(eventually([&] {
            return m_daemon->log().find(kPassLooked, seen) != std::string::npos;
        })) << logs();
    }
    const int status = m_daemon->stop(row.stop == Stop::kTerm ? SIGTERM : SIGKILL);
    if (row.stop == Stop::kTerm) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << logs();
    }
    for (const std::string& part : parts) {
        ASSERT_EQ(runs(part + ":step"), 1) << part;
    }

    // Past the delay, each sub-flow runs again; its second end passes the
    // handler's limit, and the instance ends.
    ASSERT_TRUE(start()) << logs();
    setClock(m_start + 150);
    EXPECT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }, 180))
        << instanceInfo(*m_daemon, id) << historyText(*m_daemon) << logs();
    const std::string info = instanceInfo(*m_daemon, id);
    EXPECT_EQ(elementText(info, "state"), "2") << info;
    for (const std::string& part : parts) {
        SCOPED_TRACE(part);
        // Both runs ended Done.
        EXPECT_EQ(
            countOf(historyText(*m_daemon), "\"" + part + "\" \"Finished flow\" \"State=Done|"), 2)
            << historyText(*m_daemon);
        EXPECT_EQ(runs(part + ":step"), 2);
        EXPECT_EQ(submissions(part + ":step"), 2);
        EXPECT_EQ(records(part, "Exception handler triggered", "Rerun flow"), 1u)
            << historyText(*m_daemon);
        EXPECT_EQ(delayedRecords(part), 1u) << historyText(*m_daemon);
        // The rerun waited for its minute after the first run's end, on the
        // test's clock.
        const std::vector<long> ends = recordTimes(part, "Finished flow", "State=Done|");
        const std::vector<long> reruns =
            recordTimes(part, "Exception handler triggered", "Rerun flow");
        ASSERT_FALSE(ends.empty());
        ASSERT_EQ(reruns.size(), 1u);
        EXPECT_GE(reruns.front(), ends.front() + 60);
    }
    EXPECT_NE(historyText(*m_daemon).find("\"" + std::to_string(id) +
                                          ":root:f\" \"Finished flow\" \"State=Done|"),
              std::string::npos)
        << historyText(*m_daemon);
    const int last = m_daemon->stop();
    EXPECT_TRUE(WIFEXITED(last) && WEXITSTATUS(last) == 0) << last;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, FlowRerunTable,
    ::testing::Values(Row{"SubFlowTerm", Item::kSubFlow, Stop::kTerm},
                      Row{"SubFlowKillAtOnce", Item::kSubFlow, Stop::kKillAtOnce},
                      Row{"SubFlowKillOnceStored", Item::kSubFlow, Stop::kKillOnceStored},
                      Row{"FlowArrayTerm", Item::kFlowArray, Stop::kTerm},
                      Row{"FlowArrayKillAtOnce", Item::kFlowArray, Stop::kKillAtOnce},
                      Row{"FlowArrayKillOnceStored", Item::kFlowArray, Stop::kKillOnceStored}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The sub-flow's job runs on past the sub-flow's Overrun limit, and its Kill
// handler records the kill; the first run's passes are held, so that the
// stop finds the kill waiting. The first pass after the start kills the
// sub-flow and its batch job, and the instance ends Exit.
TEST_F(FlowRerunAcrossStop, AWaitingKillIsCarriedOutAtTheFirstPassAfterTheStart) {
    m_daemon->setEnv("WK_FAULT_HOLD_FLOW_RERUNS", "yes");
    ASSERT_TRUE(start()) << logs();
    const std::string handler =
        "<Exception Type=\"kill\"><Event GeneratorType=\"flow_except\">Overrun,root:f:part,1"
        "</Event></Exception>";
    const long id = publishAndTrigger(
        *m_daemon, "f", flowDocument(Item::kSubFlow, m_markers, "; sleep 600", handler));
    ASSERT_GT(id, 0) << logs();
    const std::string part = std::to_string(id) + ":root:f:part";
    ASSERT_TRUE(eventually([&] { return runs(part + ":step") == 1; })) << logs();
    ASSERT_TRUE(m_daemon->waitForLog("WKFlowExceptionEventGenerator::applyEvent: timer")) << logs();
    setClock(m_start + 240);
    ASSERT_TRUE(eventually([&] {
        return records(part, "Exception handler triggered", "Kill flow") == 1;
    })) << historyText(*m_daemon)
        << logs();
    const int status = m_daemon->stop();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << logs();
    // The kill waits: the job still runs in the batch system.
    EXPECT_EQ(batchRecords("JOB_FINISH"), 0);

    m_daemon->setEnv("WK_FAULT_HOLD_FLOW_RERUNS", "");
    ASSERT_TRUE(start()) << logs();
    EXPECT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }, 180))
        << instanceInfo(*m_daemon, id) << historyText(*m_daemon) << logs();
    const std::string info = instanceInfo(*m_daemon, id);
    EXPECT_EQ(elementText(info, "state"), "3") << info;
    EXPECT_EQ(jobField(info, part + ":step", "state"), "8") << info;
    const std::string history = historyText(*m_daemon);
    EXPECT_NE(history.find("\"" + part + "\" \"Finished flow\" \"State=Killed|"), std::string::npos)
        << history;
    // Recorded once, before the stop: the Overrun that the restart's timer
    // raises again is the same one.
    EXPECT_EQ(records(part, "Exception handler triggered", "Kill flow"), 1u) << history;
    EXPECT_EQ(runs(part + ":step"), 1);
    EXPECT_EQ(submissions(part + ":step"), 1);
    const int last = m_daemon->stop();
    EXPECT_TRUE(WIFEXITED(last) && WEXITSTATUS(last) == 0) << last;
}
