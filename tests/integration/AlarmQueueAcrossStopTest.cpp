// Alarm commands that wait behind another alarm's command when the daemon
// stops. The daemon runs alarm commands one after another; a slow one holds
// the others in the queue. Root's flow "root:aq" runs three batch jobs of the
// stand-in batch system, each ending within its Underrun limit, so that
// each raises its alarm: "slow" first, whose command appends a line and then
// waits for the test's gate file, and then "q1" and the job array "q2",
// which wait for slow's Done, whose quick commands queue behind it, and
// after q1 the flow's own alarm item "inline", whose quick command queues
// behind them. Every
// command appends a line with the instance's tag, so that its runs are
// counted.
//
// The daemon is stopped by SIGTERM (which waits for the running command) or
// SIGKILL while the slow command runs, and started again: each quick command
// runs once, after the start, with one "Raised" record. The slow command,
// running at a kill, runs on by itself and is not run again; its record
// says the daemon did not see its end (105). Without a stop every command
// runs once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

const char* const kFlow = "root:aq";

struct Row {
    const char* name;
    // 0: no stop.
    int signal;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

std::string underrunAlarm(const char* generator, const std::string& item,
                          const std::string& alarm) {
    return "<Exceptions><Exception Type=\"alarm\"><Event GeneratorType=\"" +
           std::string(generator) + "\">Underrun," + kFlow + ":" + item +
           ",5</Event><JobDef ExecutionType=\"alarm\" Name=\"" + kFlow + ":" + item +
           "page\"><AlarmDef Value=\"" + alarm + "\"/></JobDef></Exception></Exceptions>";
}

std::string flowDocument() {
    const std::string flow = kFlow;
    const std::string afterSlow =
        "<Events><Event GeneratorType=\"vyr\">Done(" + flow + ":slow)</Event></Events>";
    return "<TaskweaveReq MainEntry=\"" + flow + "\" Operation=\"Schedule\" Owner=\"root\">" +
           rootVyrJob(flow + ":slow", "true") + rootVyrJob(flow + ":q1", "true") +
           rootVyrJob(flow + ":q2", "true") + "<JobDef ExecutionType=\"alarm\" Name=\"" + flow +
           ":inline\"><AlarmDef Value=\"quick3\"/></JobDef><TaskweaveDef Name=\"" + flow + "\">" +
           jobActivity(flow, "slow", underrunAlarm("job_except", "slow", "slow")) +
           jobActivity(flow, "q1", afterSlow + underrunAlarm("job_except", "q1", "quick1")) +
           "<ActivityDef Name=\"q2\" ImplementType=\"Job\" ImplementRefer=\"" + flow +
           ":q2\" IndexList=\"[1-2]\">" + afterSlow +
           underrunAlarm("jobarray_except", "q2", "quick2") + "</ActivityDef>" +
           jobActivity(
               flow, "inline",
               "<Events><Event GeneratorType=\"vyr\">Done(" + flow + ":q1)</Event></Events>") +
           "</TaskweaveDef></TaskweaveReq>";
}

class AlarmQueueAcrossStop : public ::testing::TestWithParam<Row> {
  protected:
    AlarmQueueAcrossStop() {
        DaemonRunner::Options options = rootDemoOptions({{"QN_LOG_MASK", "LOG_DEBUG3"}});
        m_daemon = std::make_unique<DaemonRunner>(options);
        mkdir(m_out.c_str(), 0777);
        chmod(m_out.c_str(), 0777);
    }
    ~AlarmQueueAcrossStop() override {
        // A probe that still waits ends at once.
        m_files.write("out/gate", "");
    }

    bool start() { return startKeepingLogs(*m_daemon, m_runs); }
    std::string logs() const { return logsOfEveryRun(*m_daemon, m_runs); }

    void defineAlarms() {
        const std::string probe = std::string(WK_SIM_BIN_DIR) + "/alarm-probe";
        const std::string append = " append=" + m_lines;
        mkdir((m_daemon->workDir() + "/alarms").c_str(), 0755);
        writeFile(m_daemon->workDir() + "/alarms/slow.alarm",
                  "NOTIFICATION=cmd[" + probe + " line=slow-#{TAG}" + append + " wait=" + m_gate +
                      " line=slow-end-#{TAG}" + append + "]\n");
        for (const char* quick : {"quick1", "quick2", "quick3"}) {
            writeFile(m_daemon->workDir() + "/alarms/" + quick + ".alarm",
                      "NOTIFICATION=cmd[" + probe + " line=" + quick + "-#{TAG}" + append + "]\n");
        }
        ASSERT_EQ(elementText(sendRequest(m_daemon->port(), "WKDaemonReconfig",
                                          "<WK_AlarmReconfig/>", {}, "root")
                                  .body,
                              "return"),
                  "0");
    }
    long trigger(const std::string& tag) {
        const std::string answer =
            callAsRoot(*m_daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>" + std::string(kFlow) + "</flowName><variableList>TAG=" + tag +
                           "</variableList>");
        EXPECT_EQ(elementText(answer, "return"), "0") << answer << logs();
        return std::atol(elementText(answer, "instanceId").c_str());
    }
    int runs(const std::string& line) const {
        const std::vector<std::string> lines = readLines(m_lines);
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // The history records of the action for the instance's keys that end so.
    int records(long id, const std::string& keyEnd, const std::string& action) const {
        int count = 0;
        const std::string prefix = std::to_string(id) + ":";
        for (const auto& [key, entries] : historyByKey(*m_daemon)) {
            if (key.rfind(prefix, 0) != 0 || key.size() < keyEnd.size() ||
                key.compare(key.size() - keyEnd.size(), keyEnd.size(), keyEnd) != 0) {
                continue;
            }
            for (const HistoryEntry& entry : entries) {
                count += entry.action == action;
            }
        }
        return count;
    }
    // The instance's three handlers have raised their alarms, its alarm item
    // went to its agent, and the slow command runs: the quick ones wait
    // behind it.
    void waitUntilQueued(long id, const std::string& tag) {
        ASSERT_TRUE(eventually(
            [&] {
                return runs("slow-" + tag) == 1 &&
                       records(id, ":q1", "Exception handler triggered") == 1 &&
                       records(id, ":q2", "Exception handler triggered") == 1 &&
                       m_daemon->log().find("WKAlarmExecutionAgent::submitJob (" +
                                            std::to_string(id) + ":" + kFlow +
                                            ":inline) Finished.") != std::string::npos;
            },
            120))
            << readFile(m_lines) << historyText(*m_daemon) << logs();
        EXPECT_EQ(runs("quick1-" + tag) + runs("quick2-" + tag) + runs("quick3-" + tag), 0)
            << readFile(m_lines);
    }
    // Each command of the tag ran once, and each quick alarm has one record.
    void expectOnce(long id, const std::string& tag) {
        EXPECT_EQ(runs("slow-" + tag), 1) << readFile(m_lines);
        EXPECT_EQ(runs("slow-end-" + tag), 1) << readFile(m_lines);
        EXPECT_EQ(runs("quick1-" + tag), 1) << readFile(m_lines) << logs();
        EXPECT_EQ(runs("quick2-" + tag), 1) << readFile(m_lines) << logs();
        EXPECT_EQ(runs("quick3-" + tag), 1) << readFile(m_lines) << logs();
        const std::string info = instanceInfo(*m_daemon, id);
        EXPECT_EQ(jobField(info, std::to_string(id) + ":" + kFlow + ":inline", "state"), "7")
            << info;
        for (const char* alarm : {":q1page", ":q2page", ":inline"}) {
            EXPECT_EQ(records(id, alarm, "Raised"), 1) << alarm << "\n" << historyText(*m_daemon);
        }
    }

    TempDir m_files;
    const std::string m_out = m_files.file("out");
    const std::string m_lines = m_out + "/lines";
    const std::string m_gate = m_out + "/gate";
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
};

}  // namespace

TEST_P(AlarmQueueAcrossStop, EachQueuedCommandRunsOnce) {
    const Row row = GetParam();
    ASSERT_TRUE(start()) << logs();
    ASSERT_NO_FATAL_FAILURE(defineAlarms());
    const std::string submitted = submitAsRoot(*m_daemon, flowDocument());
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << logs();
    const long id = trigger("before");
    ASSERT_GT(id, 0);
    ASSERT_NO_FATAL_FAILURE(waitUntilQueued(id, "before"));

    if (row.signal == SIGTERM) {
        // The stop waits for the running command: the gate opens once the
        // daemon is on its way out.
        ASSERT_EQ(kill(m_daemon->pid(), SIGTERM), 0);
        ASSERT_TRUE(m_daemon->waitForLog("remove Notification agent: cmd", 120)) << logs();
        EXPECT_EQ(runs("quick1-before") + runs("quick2-before") + runs("quick3-before"), 0)
            << readFile(m_lines);
        m_files.write("out/gate", "");
        const int status = m_daemon->waitForExit(120);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << logs();
    } else if (row.signal == SIGKILL) {
        ASSERT_TRUE(WIFSIGNALED(m_daemon->stop(SIGKILL)));
        m_files.write("out/gate", "");
        // The killed daemon's command ends by itself.
        ASSERT_TRUE(eventually([&] { return runs("slow-end-before") == 1; })) << readFile(m_lines);
    } else {
        m_files.write("out/gate", "");
    }
    EXPECT_EQ(runs("quick1-before") + runs("quick2-before") + runs("quick3-before"), 0)
        << readFile(m_lines);
    if (row.signal != 0) {
        ASSERT_TRUE(start()) << logs();
    }

    // A second instance's alarms queue behind whatever the start took up:
    // once its quick commands have run, the first instance's counts are final.
    const long after = trigger("after");
    ASSERT_GT(after, 0);
    ASSERT_TRUE(eventually(
        [&] {
            return runs("quick1-after") >= 1 && runs("quick2-after") >= 1 &&
                   runs("quick3-after") >= 1;
        },
        120))
        << readFile(m_lines) << logs();
    ASSERT_TRUE(eventually([&] {
        return records(after, ":q2page", "Raised") >= 1 && records(after, ":inline", "Raised") >= 1;
    })) << historyText(*m_daemon);
    ASSERT_NO_FATAL_FAILURE(expectOnce(id, "before"));
    ASSERT_NO_FATAL_FAILURE(expectOnce(after, "after"));
    // The slow command running at a kill ran on by itself and is not run
    // again; its record tells that the daemon did not see its end.
    const std::string slowEnd = row.signal == SIGKILL ? "|Output=Error (105)\"" : "|Output=\"";
    EXPECT_NE(
        historyText(*m_daemon).find(":slowpage\" \"Raised\" \"Type=slow|Description=" + slowEnd),
        std::string::npos)
        << historyText(*m_daemon);

    const int last = m_daemon->stop();
    EXPECT_TRUE(WIFEXITED(last) && WEXITSTATUS(last) == 0) << last << logs();
}

INSTANTIATE_TEST_SUITE_P(Stops, AlarmQueueAcrossStop,
                         ::testing::Values(Row{"NoStop", 0}, Row{"Term", SIGTERM},
                                           Row{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });
