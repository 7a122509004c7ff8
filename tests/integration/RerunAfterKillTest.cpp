// A rerun sent while the batch jobs a kill stopped have not yet told of their
// ends: those ends are of the killed run, never of the rerun's. The jobs of a
// sub-flow run through the stand-in batch system; the sub-flow is killed and
// the instance rerun at once (the control: once the kill's ends have come).
// The stand-in batch system writes a killed job's end three seconds after the
// job died, as a batch system whose killed jobs take their time does.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/StoppedDaemonTest.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

struct Row {
    const char* name;
    // Whether the rerun waits until the killed jobs' ends are recorded.
    bool afterTheKillsEnds;
    // Whether the daemon is killed (SIGKILL) once the rerun's batch jobs run,
    // before the killed ones' ends come, and started again.
    bool crash = false;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class RerunAfterKill : public StoppedDaemonTest, public ::testing::WithParamInterface<Row> {
  protected:
    void SetUp() override {
        StoppedDaemonTest::SetUp();
        m_flags = m_markers + "-flag-";
        ASSERT_TRUE(start()) << logs();
        std::ofstream(m_daemon->etcDir() + "/sim.faults", std::ios::trunc) << "vqkill lateend 3\n";
    }
    // A job that marks each of its runs; its first run lasts until it is
    // killed, the next ones a few seconds.
    std::string job(const std::string& flow, const std::string& name, int seconds) const {
        const std::string flag = m_flags + name;
        return rootVyrJob(flow + ":" + name, "echo " + name + " &gt;&gt; " + m_markers +
                                                 "; if [ -f " + flag + " ]; then sleep " +
                                                 std::to_string(seconds) + "; else touch " + flag +
                                                 "; sleep 60; fi");
    }

    std::string m_flags;
};

}  // namespace

// "s" and "b" of the sub-flow run; the sub-flow is killed and the instance
// rerun. The instance ends Done, each job ran twice and ended Done, and each
// batch job, the killed ones too, has one start and one end in the history:
// the killed ones' ends Killed.
TEST_P(RerunAfterKill, TheRerunTakesOnlyItsOwnEnds) {
    const Row& row = GetParam();
    const std::string f = std::string("root:rak_") + row.name;
    const std::string sub = f + ":sub";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
        job(sub, "s", 5) + job(sub, "b", 6) + "<TaskweaveDef Name=\"" + f +
        "\"><ActivityDef Name=\"sub\" ImplementType=\"SubFlow\" ImplementRefer=\"" + sub +
        "\"/></TaskweaveDef><TaskweaveDef Name=\"" + sub + "\">" + jobActivity(sub, "s") +
        jobActivity(sub, "b") + "</TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(*m_daemon, f.substr(5), document);
    ASSERT_GT(id, 0) << logs();
    const std::string prefix = std::to_string(id) + ":" + sub;
    const std::vector<std::string> jobs = {prefix + ":s", prefix + ":b"};
    ASSERT_TRUE(eventually([&] {
        const std::string info = instanceInfo(*m_daemon, id);
        return readLines(m_markers).size() == 2 && jobField(info, jobs[0], "state") == "5" &&
               jobField(info, jobs[1], "state") == "5";
    })) << instanceInfo(*m_daemon, id)
        << logs();

    const std::string killed = callAsRoot(*m_daemon, "WKJobService", "WK_KillSubflowInstance",
                                          "<JobName>" + prefix + "</JobName>");
    ASSERT_EQ(elementText(killed, "return"), "0") << killed << logs();
    if (row.afterTheKillsEnds) {
        ASSERT_TRUE(eventually([&] {
            for (const std::string& name : jobs) {
                const std::vector<HistoryEntry> records = historyOf(*m_daemon, name);
                const std::vector<std::string> runs = startedRuns(records);
                if (runs.size() != 1 || runRecords(records, runs[0]).finished != 1) {
                    return false;
                }
            }
            return true;
        })) << historyText(*m_daemon)
            << logs();
    }
    const std::string rerun = callAsRoot(
        *m_daemon, "WKInstanceManager", "WK_RerunInstance",
        "<id>" + std::to_string(id) +
            "</id><variableList></variableList><startPointsOnly>false</startPointsOnly>");
    ASSERT_EQ(elementText(rerun, "return"), "0") << rerun << logs();
    if (row.crash) {
        ASSERT_TRUE(eventually([&] { return readLines(m_markers).size() == 4; }))
            << readFile(m_markers) << logs();
        m_daemon->stop(SIGKILL);
        ASSERT_TRUE(start()) << logs();
    }

    ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }))
        << instanceInfo(*m_daemon, id) << historyText(*m_daemon) << logs();
    const std::string info = instanceInfo(*m_daemon, id);
    EXPECT_EQ(elementText(info, "state"), "2") << info << logs();
    for (const std::string& name : jobs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(jobField(info, name, "state"), "7") << info;
        const std::string shortName = name.substr(name.rfind(':') + 1);
        EXPECT_EQ(countLines(readLines(m_markers), shortName), 2U) << readFile(m_markers);
        const std::vector<HistoryEntry> records = historyOf(*m_daemon, name);
        const std::vector<std::string> runs = startedRuns(records);
        ASSERT_EQ(runs.size(), 2U) << historyText(*m_daemon);
        EXPECT_NE(runs[0], runs[1]);
        const RunRecords first = runRecords(records, runs[0]);
        const RunRecords second = runRecords(records, runs[1]);
        EXPECT_EQ(first.started, 1) << historyText(*m_daemon);
        // The killed run's end that comes after a start is no news of the
        // rerun: left out of the history, since the start no longer knows
        // whether it was recorded before the crash.
        EXPECT_EQ(first.finished, row.crash ? 0 : 1) << historyText(*m_daemon);
        if (!row.crash) {
            EXPECT_EQ(first.end.find("State=Killed"), 0U) << first.end;
            // Sent at once, the rerun came before the killed run's end.
            const std::string history = historyText(*m_daemon);
            const size_t killedEnd = history.find("\"JobId=" + runs[0] + "|State=Killed");
            EXPECT_NE(killedEnd, std::string::npos) << history;
            EXPECT_EQ(history.find("\"Rerun flow instance\"") < killedEnd, !row.afterTheKillsEnds)
                << history;
        }
        EXPECT_EQ(second.started, 1) << historyText(*m_daemon);
        EXPECT_EQ(second.finished, 1) << historyText(*m_daemon);
        EXPECT_EQ(second.end.find("State=Done"), 0U) << second.end;
    }
}

INSTANTIATE_TEST_SUITE_P(Reruns, RerunAfterKill,
                         ::testing::Values(Row{"at_once", false}, Row{"after_the_ends", true},
                                           Row{"at_once_across_sigkill", false, true}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });
