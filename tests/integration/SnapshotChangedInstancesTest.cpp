// A snapshot and a stop write the files of the instances that changed since
// their files were written, and leave the others' files as they are, the
// stop after a start too; a daemon killed in the middle of a snapshot's or a
// stop's pass loses nothing that was acknowledged, and after the next start
// every job runs once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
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

const char* const kFlow = "root:keep";
const char* const kCommitted = "The snapshot has been committed.";

// Each instance waits for its manual job "w"; "x", a batch job after it,
// appends a line to the marker file when it runs.
std::string flowDocument(const std::string& markers) {
    const std::string f = kFlow;
    return "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef Name=\"" + f +
           ":w\" ExecutionType=\"manual\"><UserName Value=\"root\"/><NotificationAddress "
           "Value=\"root\"/><NotificationMessage Value=\"go\"/></JobDef>"
           "<JobDef Name=\"" +
           f + ":x\" ExecutionType=\"vyr\"><UserName Value=\"root\"/><JobCmdLine Value=\"echo x " +
           "&gt;&gt; " + markers + "\"/></JobDef><TaskweaveDef Name=\"" + f +
           "\"><ActivityDef Name=\"w\" ImplementType=\"Job\" ImplementRefer=\"" + f +
           ":w\"/><ActivityDef Name=\"x\" ImplementType=\"Job\" ImplementRefer=\"" + f +
           ":x\"><Events CombinationType=\"And\"><Event GeneratorType=\"manual\">Done(" + f +
           ":w)</Event></Events></ActivityDef></TaskweaveDef></TaskweaveReq>";
}

class SnapshotChanged : public StoppedDaemonTest {
  protected:
    std::string job(long id, const std::string& item) const {
        return std::to_string(id) + ":" + kFlow + ":" + item;
    }
    std::string hold(long id, bool on) const {
        const char* request = on ? "WK_HoldJob" : "WK_ReleaseJob";
        return elementText(callAsRoot(*m_daemon, "WKJobService", request,
                                      "<JobName>" + job(id, "x") + "</JobName>"),
                           "return");
    }
    std::string onHold(long id) const { return jobField(info(id), job(id, "x"), "isOnHold"); }
    FileMark mark(long id) const { return markOf(activeInstanceFile(*m_daemon, id)); }
    // Publishes the flow and triggers it count times: the ids, once every
    // instance's first job holds.
    void waitingInstances(int count, std::vector<long>& ids) {
        const std::string published = callAsRoot(*m_daemon, "WKScheduler", "WK_SubmitFlow",
                                                 "<ready>true</ready><xmlFlowDef><![CDATA[" +
                                                     flowDocument(m_markers) + "]]></xmlFlowDef>");
        ASSERT_EQ(elementText(published, "return"), "0") << published;
        for (int n = 0; n < count; ++n) {
            const std::string answer = callAsRoot(
                *m_daemon, "WKScheduler", "WK_TriggerFlow",
                std::string("<flowName>") + kFlow + "</flowName><variableList></variableList>");
            ASSERT_EQ(elementText(answer, "return"), "0") << answer;
            ids.push_back(std::stol(elementText(answer, "instanceId")));
        }
        for (long id : ids) {
            ASSERT_TRUE(eventually([&] {
                return jobField(info(id), job(id, "w"), "state") == "5";
            })) << info(id)
                << logs();
        }
    }
    // Asks for a snapshot and waits until it is committed.
    void snapshot() {
        const int before = countOf(m_daemon->log(), kCommitted);
        const std::string answer = callAsRoot(*m_daemon, "WKDaemonReconfig", "WK_Snapshot", "");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        ASSERT_TRUE(eventually([&] { return countOf(m_daemon->log(), kCommitted) > before; }))
            << m_daemon->log();
    }
};

}  // namespace

TEST_F(SnapshotChanged, OnlyChangedFilesAreWrittenAndAKillInThePassLosesNothing) {
    ASSERT_TRUE(start()) << logs();
    std::vector<long> ids;
    ASSERT_NO_FATAL_FAILURE(waitingInstances(6, ids));
    snapshot();
    std::map<long, FileMark> before;
    for (long id : ids) {
        before[id] = mark(id);
        ASSERT_NE(before[id].inode, 0u) << id;
    }

    // Every other instance changes; a snapshot and the stop's own snapshot
    // leave the files of the others as they were.
    std::map<long, bool> held;
    for (size_t n = 0; n < ids.size(); ++n) {
        held[ids[n]] = n % 2 == 1;
        if (held[ids[n]]) {
            ASSERT_EQ(hold(ids[n], true), "0") << logs();
        }
    }
    snapshot();
    for (long id : ids) {
        if (held[id]) {
            EXPECT_FALSE(mark(id) == before[id]) << "instance " << id << " changed";
        } else {
            EXPECT_TRUE(mark(id) == before[id]) << "instance " << id << " was written again";
        }
    }
    const int stopped = m_daemon->stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped << logs();
    for (long id : ids) {
        if (!held[id]) {
            EXPECT_TRUE(mark(id) == before[id]) << "instance " << id << " was written at the stop";
        }
    }

    // After the start: changes acknowledged, then a snapshot whose pass ends
    // the daemon after its third instance.
    m_daemon->setEnv("WK_FAULT_KILL_IN_SNAPSHOT", "3");
    ASSERT_TRUE(start()) << logs();
    for (long id : ids) {
        ASSERT_EQ(onHold(id), held[id] ? "true" : "false") << info(id) << logs();
    }
    for (long id : {ids[0], ids[1], ids[4]}) {
        held[id] = !held[id];
        ASSERT_EQ(hold(id, held[id]), "0") << logs();
    }
    const std::string answer = callAsRoot(*m_daemon, "WKDaemonReconfig", "WK_Snapshot", "");
    // The snapshot runs beside its answer: its pass may end the daemon
    // before the answer leaves, never with another one.
    const std::string code = elementText(answer, "return");
    ASSERT_TRUE(code == "0" || code == "<missing>") << answer;
    const int killed = m_daemon->waitForExit(120);
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed << logs();

    m_daemon->setEnv("WK_FAULT_KILL_IN_SNAPSHOT", "");
    ASSERT_TRUE(start()) << logs();
    for (long id : ids) {
        EXPECT_EQ(onHold(id), held[id] ? "true" : "false") << info(id) << logs();
        EXPECT_EQ(elementText(info(id), "state"), "1") << info(id);
    }
    EXPECT_EQ(readLines(m_markers).size(), 0u);

    // The stop after a start: the instances read back and left alone keep
    // their files as they are, the ones changed since the start are written.
    for (long id : ids) {
        before[id] = mark(id);
    }
    for (long id : {ids[2], ids[5]}) {
        held[id] = !held[id];
        ASSERT_EQ(hold(id, held[id]), "0") << logs();
    }
    const int stoppedAfterStart = m_daemon->stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(stoppedAfterStart) && WEXITSTATUS(stoppedAfterStart) == 0)
        << stoppedAfterStart << logs();
    for (long id : ids) {
        if (id == ids[2] || id == ids[5]) {
            EXPECT_FALSE(mark(id) == before[id]) << "instance " << id << " changed";
        } else {
            EXPECT_TRUE(mark(id) == before[id])
                << "instance " << id << " was written at the stop after the start";
        }
    }

    // The same stop killed in the middle of its pass, with changes made
    // after the start: nothing acknowledged is lost.
    m_daemon->setEnv("WK_FAULT_KILL_IN_SNAPSHOT", "3");
    ASSERT_TRUE(start()) << logs();
    for (long id : ids) {
        ASSERT_EQ(onHold(id), held[id] ? "true" : "false") << info(id) << logs();
    }
    for (long id : {ids[0], ids[3]}) {
        held[id] = !held[id];
        ASSERT_EQ(hold(id, held[id]), "0") << logs();
    }
    const int killedInStop = m_daemon->stop(SIGTERM);
    ASSERT_TRUE(WIFSIGNALED(killedInStop) && WTERMSIG(killedInStop) == SIGKILL)
        << killedInStop << logs();
    m_daemon->setEnv("WK_FAULT_KILL_IN_SNAPSHOT", "");
    ASSERT_TRUE(start()) << logs();
    for (long id : ids) {
        EXPECT_EQ(onHold(id), held[id] ? "true" : "false") << info(id) << logs();
        EXPECT_EQ(elementText(info(id), "state"), "1") << info(id);
    }
    EXPECT_EQ(readLines(m_markers).size(), 0u);

    // Each instance's manual job acknowledged, the held ones released: every
    // "x" runs once and every instance ends Done.
    for (long id : ids) {
        if (held[id]) {
            ASSERT_EQ(hold(id, false), "0") << logs();
        }
        const std::string done =
            callAsRoot(*m_daemon, "WKManual", "WK_AckManualJob",
                       "<flowid>" + std::to_string(id) + "</flowid><name>" + kFlow +
                           ":w</name><description>d</description>"
                           "<exitcode>0</exitcode>");
        ASSERT_EQ(elementText(done, "return"), "0") << done << logs();
    }
    for (long id : ids) {
        ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }, 120))
            << info(id) << logs();
        EXPECT_EQ(elementText(info(id), "state"), "2") << info(id);
        EXPECT_EQ(jobField(info(id), job(id, "x"), "state"), "7") << info(id);
    }
    EXPECT_EQ(readLines(m_markers).size(), ids.size()) << readFile(m_markers);
}

// A stop lets go of a few hundred instances several at once: the daemon ends
// cleanly (a sanitizer build reports what it leaked or raced in its status),
// every file holds its instance, and the start finds them all waiting.
TEST_F(SnapshotChanged, AStopWithHundredsOfInstancesLetsThemGoAndKeepsThem) {
    ASSERT_TRUE(start()) << logs();
    std::vector<long> ids;
    ASSERT_NO_FATAL_FAILURE(waitingInstances(200, ids));
    const int stopped = m_daemon->stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped << logs();
    for (long id : ids) {
        EXPECT_NE(mark(id).inode, 0u) << "instance " << id << " has no file";
    }
    ASSERT_TRUE(start()) << logs();
    for (long id : ids) {
        EXPECT_EQ(elementText(info(id), "state"), "1") << info(id);
        EXPECT_EQ(jobField(info(id), job(id, "w"), "state"), "5") << info(id);
    }
    const int again = m_daemon->stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << again << logs();
    EXPECT_EQ(readLines(m_markers).size(), 0u);
}
