// The Overrun or Underrun of a job array, a sub-flow, a flow itself or a
// flow array acts once per occurrence, also when the daemon stops between
// the occurrence and the start. The items' batch jobs run in the stand-in
// batch system; the daemon's clock is the test's. The alarm handler's
// command appends the instance's tag to a file, so that its runs are
// counted.
//
// Each row triggers root's flow "root:f" (tag "before"), lets the item's
// exception come and its alarm run, and stops the daemon by SIGTERM or
// SIGKILL once the occurrence is over, that is once the event log holds the
// exception's record: its handlers act before the record is written, so a
// stop between the alarm's command and the record leaves an occurrence that
// the start takes up again, alarm and all. Then the daemon starts again. A
// second instance (tag "after") raises the same exception: its alarm runs
// after anything the start set off, so once its command has run the first
// instance's count is final.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonClock.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

enum class Item { kJobArray, kSubFlow, kFlow, kFlowArray };

struct Row {
    const char* name;
    Item item;
    // An Overrun of a minute (the item runs on), or an Underrun of five
    // minutes (the item ends at once while another job keeps the instance
    // running).
    bool overrun;
    int signal;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// The generator of the item's exception definitions, and the class that
// names its timers in the daemon's log: the flow generator watches the
// element of a flow array.
const char* generatorOf(Item item) {
    switch (item) {
        case Item::kJobArray:
            return "jobarray_except";
        case Item::kFlowArray:
            return "flowarray_except";
        default:
            return "flow_except";
    }
}
const char* timerSourceOf(Item item) {
    return item == Item::kJobArray ? "WKJobArrayExceptionEventGenerator"
                                   : "WKFlowExceptionEventGenerator";
}
// The watched item's name in its instance, after "<id>:".
std::string watchedOf(Item item) {
    return item == Item::kFlow ? "root:f" : "root:f:part";
}

std::string flowDocument(const Row& row) {
    const std::string command = row.overrun ? "sleep 600" : "true";
    const std::string exception = std::string(row.overrun ? "Overrun," : "Underrun,") +
                                  watchedOf(row.item) + (row.overrun ? ",1" : ",5");
    const std::string handlers = "<Exceptions><Exception Type=\"alarm\"><Event GeneratorType=\"" +
                                 std::string(generatorOf(row.item)) + "\">" + exception +
                                 "</Event><JobDef ExecutionType=\"alarm\" Name=\"root:f:notify\">"
                                 "<AlarmDef Value=\"probe\"/></JobDef></Exception></Exceptions>";
    auto job = [](const std::string& name, const std::string& line) {
        return "<JobDef ExecutionType=\"vyr\" Name=\"" + name +
               "\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + line + "\"/></JobDef>";
    };
    const bool flowKind = row.item == Item::kSubFlow || row.item == Item::kFlowArray;
    std::string document =
        "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">";
    document += job(flowKind                  ? "root:f:part:step"
                    : row.item == Item::kFlow ? "root:f:step"
                                              : "root:f:part",
                    command);
    if (!row.overrun) {
        document += job("root:f:keep", "sleep 600");
    }
    document += "<TaskweaveDef Name=\"root:f\">";
    switch (row.item) {
        case Item::kJobArray:
            document +=
                "<ActivityDef Name=\"part\" ImplementType=\"Job\" ImplementRefer=\"root:f:part\" "
                "IndexList=\"[1-2]\">" +
                handlers + "</ActivityDef>";
            break;
        case Item::kSubFlow:
        case Item::kFlowArray:
            document +=
                "<ActivityDef Name=\"part\" ImplementType=\"SubFlow\" "
                "ImplementRefer=\"root:f:part\"" +
                std::string(row.item == Item::kFlowArray ? " FirstElement=\"1\" LastElement=\"1\""
                                                         : "") +
                ">" + handlers + "</ActivityDef>";
            break;
        case Item::kFlow:
            document +=
                "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"root:f:step\"/>";
            break;
    }
    if (!row.overrun) {
        document +=
            "<ActivityDef Name=\"keep\" ImplementType=\"Job\" ImplementRefer=\"root:f:keep\"/>";
    }
    if (row.item == Item::kFlow) {
        document += handlers;
    }
    document += "</TaskweaveDef>";
    if (flowKind) {
        document +=
            "<TaskweaveDef Name=\"root:f:part\"><ActivityDef Name=\"step\" "
            "ImplementType=\"Job\" ImplementRefer=\"root:f:part:step\"/></TaskweaveDef>";
    }
    return document + "</TaskweaveReq>";
}

class ItemExceptionAcrossStop : public ::testing::TestWithParam<Row> {
  protected:
    ItemExceptionAcrossStop() {
        DaemonRunner::Options options = rootDemoOptions({{"QN_LOG_MASK", "LOG_DEBUG3"}});
        options.binary = DaemonRunner::testBinary();
        options.env = {{"WK_TEST_CLOCK_FILE", m_clock.path()}, {"TZ", "UTC"}};
        m_daemon = std::make_unique<DaemonRunner>(options);
        mkdir(m_out.c_str(), 0777);
        chmod(m_out.c_str(), 0777);
    }

    bool start() { return startKeepingLogs(*m_daemon, m_runs); }
    std::string logs() const { return logsOfEveryRun(*m_daemon, m_runs); }

    // The alarm "probe" appends the tag of the alarm's instance.
    void defineAlarm() {
        mkdir((m_daemon->workDir() + "/alarms").c_str(), 0755);
        writeFile(m_daemon->workDir() + "/alarms/probe.alarm",
                  "NOTIFICATION=cmd[" + std::string(WK_SIM_BIN_DIR) +
                      "/alarm-probe line=#{TAG} append=" + m_alarms + "]\n");
        ASSERT_EQ(elementText(sendRequest(m_daemon->port(), "WKDaemonReconfig",
                                          "<WK_AlarmReconfig/>", {}, "root")
                                  .body,
                              "return"),
                  "0");
    }
    long trigger(const std::string& tag) {
        const std::string answer =
            callAsRoot(*m_daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>root:f</flowName><variableList>TAG=" + tag + "</variableList>");
        EXPECT_EQ(elementText(answer, "return"), "0") << answer << logs();
        return std::atol(elementText(answer, "instanceId").c_str());
    }
    // Whether the event log, which the start reads, holds the record of an
    // exception published for its run: only the first instance's exists
    // before the stop.
    bool publishedRecorded() const {
        const std::vector<std::string> lines = readLines(m_daemon->workDir() + "/events/qn.events");
        return std::count(lines.begin(), lines.end(), "PublishedRun") >= 1;
    }
    int alarmRuns(const std::string& tag) const {
        const std::vector<std::string> lines = readLines(m_alarms);
        return static_cast<int>(std::count(lines.begin(), lines.end(), tag));
    }
    // Once the instance's item has its Overrun timer, the clock passes it:
    // the timer counts from the item's start, which the clock has not passed.
    void passTheOverrun(const Row& row, long id) {
        const std::string timer = std::string(timerSourceOf(row.item)) + "::setTimer: timer of <" +
                                  std::to_string(id) + ":" + watchedOf(row.item) +
                                  (row.item == Item::kFlowArray ? "(1)>" : ">");
        ASSERT_TRUE(m_daemon->waitForLog(timer, 60)) << logs();
        ASSERT_TRUE(m_clock.move((m_clock.now() / 60 + 4) * 60)) << logs();
    }
    // The instance's exception comes and its alarm runs.
    void raise(const Row& row, long id, const std::string& tag) {
        if (row.overrun) {
            ASSERT_NO_FATAL_FAILURE(passTheOverrun(row, id));
        }
        ASSERT_TRUE(eventually([&] { return alarmRuns(tag) >= 1; }, 60))
            << readFile(m_alarms) << historyText(*m_daemon) << logs();
    }

    TempDir m_files;
    DaemonClock m_clock{m_files, static_cast<long>(time(nullptr))};
    const std::string m_out = m_files.file("out");
    const std::string m_alarms = m_out + "/alarms";
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
};

}  // namespace

TEST_P(ItemExceptionAcrossStop, AlarmRunsOncePerOccurrence) {
    const Row row = GetParam();
    ASSERT_TRUE(start()) << logs();
    ASSERT_NO_FATAL_FAILURE(defineAlarm());
    const std::string submitted = callAsRoot(
        *m_daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument(row) + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << logs();
    const long id = trigger("before");
    ASSERT_GT(id, 0);
    ASSERT_NO_FATAL_FAILURE(raise(row, id, "before"));
    ASSERT_TRUE(eventually([&] { return publishedRecorded(); }, 60)) << logs();
    ASSERT_EQ(alarmRuns("before"), 1) << readFile(m_alarms);

    const int status = m_daemon->stop(row.signal);
    if (row.signal == SIGTERM) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << logs();
    }
    // The start comes some seconds after the stop: what the start reads
    // again is no longer of the second it first came in.
    m_clock.set(m_clock.now() + 5);
    ASSERT_TRUE(start()) << logs();

    // The second instance's alarm comes after whatever the start raised.
    const long after = trigger("after");
    ASSERT_GT(after, 0);
    ASSERT_NO_FATAL_FAILURE(raise(row, after, "after"));
    EXPECT_EQ(alarmRuns("before"), 1) << readFile(m_alarms) << logs();
    EXPECT_EQ(alarmRuns("after"), 1) << readFile(m_alarms);

    for (long instance : {id, after}) {
        (void)callAsRoot(*m_daemon, "WKInstanceManager", "WK_KillInstance",
                         "<id>" + std::to_string(instance) + "</id>");
    }
    const int last = m_daemon->stop();
    EXPECT_TRUE(WIFEXITED(last) && WEXITSTATUS(last) == 0) << last;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ItemExceptionAcrossStop,
    ::testing::Values(Row{"JobArrayOverrunTerm", Item::kJobArray, true, SIGTERM},
                      Row{"SubFlowOverrunTerm", Item::kSubFlow, true, SIGTERM},
                      Row{"FlowOverrunTerm", Item::kFlow, true, SIGTERM},
                      Row{"FlowArrayOverrunTerm", Item::kFlowArray, true, SIGTERM},
                      Row{"JobArrayOverrunKill", Item::kJobArray, true, SIGKILL},
                      Row{"SubFlowOverrunKill", Item::kSubFlow, true, SIGKILL},
                      Row{"FlowOverrunKill", Item::kFlow, true, SIGKILL},
                      Row{"FlowArrayOverrunKill", Item::kFlowArray, true, SIGKILL},
                      Row{"JobArrayUnderrunKill", Item::kJobArray, false, SIGKILL},
                      Row{"SubFlowUnderrunKill", Item::kSubFlow, false, SIGKILL}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
