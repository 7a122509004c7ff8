// A start that reads back waiting instances nobody changed writes nothing
// for them: their files stay as the stop left them and the variable log
// gains no record behind the one a scope the start leaves it with, while
// every variable the instances had is still theirs after the start and after
// a crash behind it, and every job then runs once.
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

const char* const kFlows[] = {"root:waitone", "root:waittwo"};

// Each instance waits for its manual job "w"; "x", a batch job after it,
// appends its instance's name variables to the marker file when it runs.
std::string flowDocument(const std::string& flow, const std::string& markers) {
    const std::string f = flow;
    return "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef Name=\"" + f +
           ":w\" ExecutionType=\"manual\"><UserName Value=\"root\"/><NotificationAddress "
           "Value=\"root\"/><NotificationMessage Value=\"go\"/></JobDef>"
           "<JobDef Name=\"" +
           f + ":x\" ExecutionType=\"vyr\"><UserName Value=\"root\"/><JobCmdLine Value=\"echo " +
           "#{QN_FLOW_ID} #{QN_FLOW_SHORT_NAME} #{QN_FLOW_FULL_NAME} &gt;&gt; " + markers +
           "\"/></JobDef><TaskweaveDef Name=\"" + f +
           "\"><ActivityDef Name=\"w\" ImplementType=\"Job\" ImplementRefer=\"" + f +
           ":w\"/><ActivityDef Name=\"x\" ImplementType=\"Job\" ImplementRefer=\"" + f +
           ":x\"><Events CombinationType=\"And\"><Event GeneratorType=\"manual\">Done(" + f +
           ":w)</Event></Events></ActivityDef></TaskweaveDef></TaskweaveReq>";
}

class StartWritesNothing : public StoppedDaemonTest {
  protected:
    std::string instanceFile(long id) const { return activeInstanceFile(*m_daemon, id); }
    std::string variableLog() const { return m_daemon->workDir() + "/variable/variable.log"; }
    // Every instance read back and waiting for its manual job.
    void expectWaiting() {
        for (const auto& entry : m_flowOf) {
            const long id = entry.first;
            const std::string w = std::to_string(id) + ":" + entry.second + ":w";
            ASSERT_TRUE(eventually([&] { return jobField(info(id), w, "state") == "5"; }))
                << info(id) << logs();
        }
    }

    std::map<long, std::string> m_flowOf;
};

}  // namespace

TEST_F(StartWritesNothing, UnchangedInstancesAreReadBackWithoutAWriteAndEndOnce) {
    ASSERT_TRUE(start()) << logs();
    for (const char* flow : kFlows) {
        const std::string published =
            callAsRoot(*m_daemon, "WKScheduler", "WK_SubmitFlow",
                       "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument(flow, m_markers) +
                           "]]></xmlFlowDef>");
        ASSERT_EQ(elementText(published, "return"), "0") << published;
    }
    for (int n = 0; n < 6; ++n) {
        const std::string flow = kFlows[n % 2];
        const std::string answer =
            callAsRoot(*m_daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>" + flow + "</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        m_flowOf[std::stol(elementText(answer, "instanceId"))] = flow;
    }
    expectWaiting();
    const int stopped = m_daemon->stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped << logs();
    std::map<long, FileMark> files;
    for (const auto& entry : m_flowOf) {
        files[entry.first] = markOf(instanceFile(entry.first));
        ASSERT_NE(files[entry.first].inode, 0u) << entry.first;
    }

    // The start rewrites the variable log as one record a scope, then reads
    // the instances back; their names are in those records already, and
    // nothing is appended behind them.
    ASSERT_TRUE(start()) << logs();
    expectWaiting();
    for (const auto& entry : m_flowOf) {
        EXPECT_TRUE(markOf(instanceFile(entry.first)) == files[entry.first])
            << "instance " << entry.first << " was written at the start";
    }
    const std::vector<std::string> records = readLines(variableLog());
    for (const auto& entry : m_flowOf) {
        const std::string scope = "add " + std::to_string(entry.first) + ":" + entry.second + " ";
        std::vector<std::string> own;
        for (const std::string& record : records) {
            if (record.compare(0, scope.size(), scope) == 0) {
                own.push_back(record);
            }
        }
        ASSERT_EQ(own.size(), 1u) << readFile(variableLog());
        const std::string shortName = entry.second.substr(entry.second.find(':') + 1);
        EXPECT_NE(own[0].find(";QN_FLOW_SHORT_NAME=" + shortName + ";"), std::string::npos)
            << own[0];
    }

    // A crash after the start: what the variables came back from is still
    // all there is to come back from.
    const int killed = m_daemon->stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
    ASSERT_TRUE(start()) << logs();
    expectWaiting();
    for (const auto& entry : m_flowOf) {
        const std::string done =
            callAsRoot(*m_daemon, "WKManual", "WK_AckManualJob",
                       "<flowid>" + std::to_string(entry.first) + "</flowid><name>" + entry.second +
                           ":w</name><description>d</description>"
                           "<exitcode>0</exitcode>");
        ASSERT_EQ(elementText(done, "return"), "0") << done << logs();
    }
    std::map<std::string, int> ran;
    for (const auto& entry : m_flowOf) {
        const long id = entry.first;
        ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }, 120))
            << info(id) << logs();
        EXPECT_EQ(elementText(info(id), "state"), "2") << info(id);
        EXPECT_EQ(jobField(info(id), std::to_string(id) + ":" + entry.second + ":x", "state"), "7")
            << info(id);
        const std::string name = std::to_string(id) + ":" + entry.second;
        ran[std::to_string(id) + " " + entry.second.substr(entry.second.find(':') + 1) + " " +
            name] = 0;
    }
    for (const std::string& line : readLines(m_markers)) {
        ++ran[line];
    }
    for (const auto& entry : ran) {
        EXPECT_EQ(entry.second, 1) << "\"" << entry.first << "\" in the markers";
    }
    EXPECT_EQ(ran.size(), m_flowOf.size());
}
