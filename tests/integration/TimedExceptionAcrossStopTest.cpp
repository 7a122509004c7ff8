// A job's Underrun or Overrun acts once per occurrence, also when the daemon
// stops between the occurrence and what follows. The batch jobs run in the
// stand-in batch system; the daemon's clock is the test's, from the real
// time the batch system's records carry. The alarm handler's command
// appends the instance's tag to a file, so that its runs are counted.
//
// Each row triggers root's flow "root:f" (tag "before"), lets its exception
// come (or, for an Overrun due while the daemon is down, not yet), stops the
// daemon by SIGTERM or SIGKILL and starts it again. A second instance
// (tag "after") then raises the same exception: its alarm runs after
// anything the start set off, so once its command has run the first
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

#include "support/DaemonClock.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

enum class Kind {
    // "watched" ends at once, under its five minutes; "keep" keeps the
    // instance running.
    kUnderrunAlarm,
    // "watched" runs on past its minute; its timer raises the Overrun.
    kOverrunAlarm,
    // The same, the daemon stopped before the timer and its clock moved past
    // it meanwhile: the start raises the Overrun.
    kOverrunDueWhileDown,
    // "watched" ends at once; the Underrun reruns it a minute later, once,
    // and raises the alarm at each of its two ends.
    kUnderrunRerun,
};

struct Row {
    const char* name;
    Kind kind;
    int signal;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

bool overruns(Kind kind) {
    return kind == Kind::kOverrunAlarm || kind == Kind::kOverrunDueWhileDown;
}

std::string flowDocument(Kind kind) {
    const std::string exception =
        overruns(kind) ? "Overrun,root:f:watched,1" : "Underrun,root:f:watched,5";
    const std::string event = "<Event GeneratorType=\"job_except\">" + exception + "</Event>";
    std::string handlers;
    if (kind == Kind::kUnderrunRerun) {
        handlers +=
            "<Exception Type=\"rerun\" Delay=\"1\" NumberRerun=\"1\">" + event + "</Exception>";
    }
    handlers += "<Exception Type=\"alarm\">" + event +
                "<JobDef ExecutionType=\"alarm\" Name=\"root:f:notify\">"
                "<AlarmDef Value=\"probe\"/></JobDef></Exception>";
    const std::string keep = kind == Kind::kUnderrunAlarm ? "keep" : "";
    std::string document =
        "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"root:f:watched\"><UserName Value=\"root\"/>"
        "<JobCmdLine Value=\"" +
        std::string(overruns(kind) ? "sleep 600" : "true") + "\"/></JobDef>";
    if (!keep.empty()) {
        document +=
            "<JobDef ExecutionType=\"vyr\" Name=\"root:f:keep\"><UserName Value=\"root\"/>"
            "<JobCmdLine Value=\"sleep 600\"/></JobDef>";
    }
    document +=
        "<TaskweaveDef Name=\"root:f\">"
        "<ActivityDef Name=\"watched\" ImplementType=\"Job\" ImplementRefer=\"root:f:watched\">"
        "<Exceptions>" +
        handlers + "</Exceptions></ActivityDef>";
    if (!keep.empty()) {
        document +=
            "<ActivityDef Name=\"keep\" ImplementType=\"Job\" ImplementRefer=\"root:f:keep\"/>";
    }
    return document + "</TaskweaveDef></TaskweaveReq>";
}

class TimedExceptionAcrossStop : public ::testing::TestWithParam<Row> {
  protected:
    TimedExceptionAcrossStop() {
        DaemonRunner::Options options = rootDemoOptions({{"QN_LOG_MASK", "LOG_DEBUG3"}});
        options.binary = DaemonRunner::testBinary();
        options.env = {{"WK_TEST_CLOCK_FILE", m_clock.path()}, {"TZ", "UTC"}};
        m_daemon = std::make_unique<DaemonRunner>(options);
        mkdir(m_out.c_str(), 0777);
        chmod(m_out.c_str(), 0777);
    }

    // Starts the daemon again on its folders; the log of the run before is
    // kept beside it.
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

    // The runs of the alarm's command for the tag.
    int alarmRuns(const std::string& tag) const {
        const std::vector<std::string> lines = readLines(m_alarms);
        return static_cast<int>(std::count(lines.begin(), lines.end(), tag));
    }
    // The history records of the instance's alarm item with the action.
    int notifyRecords(long id, const std::string& action) const {
        return countOf(historyText(*m_daemon),
                       "\"" + std::to_string(id) + ":root:f:notify\" \"" + action + "\"");
    }
    int jobRecords(long id, const std::string& action, const std::string& data) const {
        return countOf(historyText(*m_daemon), "\"" + std::to_string(id) + ":root:f:watched\" \"" +
                                                   action + "\" \"" + data + "\"");
    }
    int submissions(long id) const {
        const std::string name = "\"" + std::to_string(id) + ":root:f:watched\"";
        int count = 0;
        for (const std::string& line :
             readLines(m_daemon->workDir() + "/vyq/wkcluster/logdir/vyq.events")) {
            count += line.rfind("\"JOB_NEW\"", 0) == 0 && line.find(name) != std::string::npos;
        }
        return count;
    }
    // Once the instance's "watched" runs (its New reached the instance, and
    // so the event log, after the timer was set), past its Overrun timer:
    // the minute and two more after its start, on the daemon's clock (a
    // timer set as the New came) and as the batch system gave it (one set
    // again from the run's start).
    long pastTheLimit(long id) const {
        const std::string job = std::to_string(id) + ":root:f:watched";
        long started = -1;
        EXPECT_TRUE(eventually(
            [&] {
                const std::string info = instanceInfo(*m_daemon, id);
                started = jobTime(info, job, "startTime");
                return jobField(info, job, "state") == "5" && started > 0;
            },
            60))
            << instanceInfo(*m_daemon, id) << logs();
        return (std::max(m_clock.now(), started) / 60 + 3) * 60;
    }

    TempDir m_files;
    DaemonClock m_clock{m_files, static_cast<long>(time(nullptr))};
    const std::string m_out = m_files.file("out");
    const std::string m_alarms = m_out + "/alarms";
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
};

}  // namespace

TEST_P(TimedExceptionAcrossStop, ActsOncePerOccurrence) {
    const Row row = GetParam();
    ASSERT_TRUE(start()) << logs();
    ASSERT_NO_FATAL_FAILURE(defineAlarm());
    const std::string submitted = callAsRoot(
        *m_daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument(row.kind) + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << logs();
    const long id = trigger("before");
    ASSERT_GT(id, 0);
    const std::string stored = "WKJobExceptionHandlerManager::passedFilter: flow instance <" +
                               std::to_string(id) + ":root:f> written again";

    // Before the stop: the exception came and its alarm ran (for the Overrun
    // due while the daemon is down, only the timer is set).
    long limit = 0;
    if (overruns(row.kind)) {
        limit = pastTheLimit(id);
        if (row.kind == Kind::kOverrunAlarm) {
            ASSERT_TRUE(m_clock.move(limit)) << logs();
        }
    }
    if (row.kind == Kind::kUnderrunRerun) {
        ASSERT_TRUE(eventually(
            [&] {
                return jobRecords(id, "Exception handler triggered",
                                  "Delayed job rerun with delay of 1 minutes") == 1;
            },
            60))
            << historyText(*m_daemon) << logs();
        ASSERT_TRUE(m_daemon->waitForLog(stored, 60)) << logs();
    }
    if (row.kind != Kind::kOverrunDueWhileDown) {
        ASSERT_TRUE(eventually([&] { return notifyRecords(id, "Raised") == 1; }, 60))
            << historyText(*m_daemon) << logs();
        ASSERT_EQ(alarmRuns("before"), 1);
    }

    const int status = m_daemon->stop(row.signal);
    if (row.signal == SIGTERM) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << logs();
    }
    if (row.kind == Kind::kOverrunDueWhileDown) {
        EXPECT_EQ(alarmRuns("before"), 0);
        m_clock.set(limit);
    }
    ASSERT_TRUE(start()) << logs();

    if (row.kind == Kind::kUnderrunRerun) {
        // The start waits for the rerun again, the job marked waiting and
        // stored so; past the delay comes the rerun, whose end is the second
        // occurrence: its count spent, that end passes and the instance
        // completes.
        ASSERT_TRUE(m_daemon->waitForLog(stored, 60)) << logs();
        ASSERT_TRUE(m_clock.move(m_clock.now() + 180)) << logs();
        EXPECT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }, 120))
            << instanceInfo(*m_daemon, id) << historyText(*m_daemon) << logs();
        EXPECT_EQ(
            jobField(instanceInfo(*m_daemon, id), std::to_string(id) + ":root:f:watched", "state"),
            "7");
        EXPECT_EQ(submissions(id), 2) << logs();
        EXPECT_EQ(jobRecords(id, "Exception handler triggered",
                             "Delayed job rerun with delay of 1 minutes"),
                  1)
            << historyText(*m_daemon);
        EXPECT_EQ(jobRecords(id, "Rerun Job", "Exception Handler Delay Timeout"), 1)
            << historyText(*m_daemon);
        ASSERT_TRUE(eventually([&] { return notifyRecords(id, "Raised") >= 2; }, 60))
            << historyText(*m_daemon) << logs();
    }
    if (row.kind == Kind::kOverrunDueWhileDown) {
        ASSERT_TRUE(eventually([&] { return notifyRecords(id, "Raised") >= 1; }, 60))
            << historyText(*m_daemon) << logs();
    }

    // The second instance's alarm comes after whatever the start raised.
    const long after = trigger("after");
    ASSERT_GT(after, 0);
    if (overruns(row.kind)) {
        ASSERT_TRUE(m_clock.move(pastTheLimit(after))) << logs();
    }
    ASSERT_TRUE(eventually([&] { return alarmRuns("after") == 1; }, 60))
        << historyText(*m_daemon) << logs();

    const int occurrences = row.kind == Kind::kUnderrunRerun ? 2 : 1;
    EXPECT_EQ(alarmRuns("before"), occurrences) << readFile(m_alarms) << logs();
    EXPECT_EQ(notifyRecords(id, "Raised"), occurrences) << historyText(*m_daemon);
    EXPECT_EQ(countOf(historyText(*m_daemon),
                      "\"" + std::to_string(id) +
                          ":root:f:watched\" \"Exception handler triggered\" \"Raise alarm\""),
              occurrences)
        << historyText(*m_daemon);

    for (long instance : {id, after}) {
        (void)callAsRoot(*m_daemon, "WKInstanceManager", "WK_KillInstance",
                         "<id>" + std::to_string(instance) + "</id>");
    }
    const int last = m_daemon->stop();
    EXPECT_TRUE(WIFEXITED(last) && WEXITSTATUS(last) == 0) << last;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, TimedExceptionAcrossStop,
    ::testing::Values(Row{"UnderrunAlarmTerm", Kind::kUnderrunAlarm, SIGTERM},
                      Row{"UnderrunAlarmKill", Kind::kUnderrunAlarm, SIGKILL},
                      Row{"OverrunAlarmTerm", Kind::kOverrunAlarm, SIGTERM},
                      Row{"OverrunAlarmKill", Kind::kOverrunAlarm, SIGKILL},
                      Row{"OverrunDueWhileDownTerm", Kind::kOverrunDueWhileDown, SIGTERM},
                      Row{"OverrunDueWhileDownKill", Kind::kOverrunDueWhileDown, SIGKILL},
                      Row{"UnderrunRerunTerm", Kind::kUnderrunRerun, SIGTERM},
                      Row{"UnderrunRerunKill", Kind::kUnderrunRerun, SIGKILL}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
