// A flow that waits in its own Events for the end of another flow, across a
// stop of the daemon by SIGTERM or SIGKILL. Root's flow "up" runs one batch
// job of the stand-in batch system; "dn" starts on Done(root:up) or
// End(root:up) and runs one batch job that marks its run.
//
// When up's job ends while the daemon is down, the start reads that end
// from the batch event log: dn starts once, and once more only when up ends
// again. When up had ended, and dn started, before the stop, the start
// starts dn no second time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/records/JobLines.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

struct Row {
    const char* name;
    // The condition of dn's trigger on root:up.
    const char* condition;
    int signal;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// Root's flow of one batch job "j" that runs the command.
std::string oneJobFlow(const std::string& name, const std::string& command,
                       const std::string& triggers = "") {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"vyr\" Name=\"" + full +
           ":j\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + command +
           "\"/></JobDef><TaskweaveDef Name=\"" + full + "\">" + triggers +
           "<ActivityDef Name=\"j\" ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":j\"/></TaskweaveDef></TaskweaveReq>";
}

class FlowEndTrigger : public ::testing::TestWithParam<Row> {
  protected:
    FlowEndTrigger()
        : m_daemon(rootDemoOptions(
              {{"QN_DEFAULT_FLOW_WORKING_DIR", m_files.path()}, {"QN_LOG_MASK", "LOG_DEBUG3"}})) {}

    // up's job waits for the go file; dn's job marks its run.
    void submitBoth() {
        const std::string go = m_files.file("go");
        m_upDocument = oneJobFlow("up", "while [ ! -e " + go + " ]; do sleep 0.2; done");
        const std::string submitted = callAsRoot(
            m_daemon, "WKScheduler", "WK_SubmitFlow",
            "<ready>true</ready><xmlFlowDef><![CDATA[" +
                oneJobFlow("dn", "echo dn &gt;&gt; " + m_files.file("dn.runs"),
                           "<Events CombinationType=\"And\"><Event GeneratorType=\"flow\">" +
                               std::string(GetParam().condition) + "(root:up)</Event></Events>") +
                "]]></xmlFlowDef>");
        ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    }

    long triggerUp() {
        const std::string answer =
            callAsRoot(m_daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>root:up</flowName><variableList></variableList>");
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
        return std::stol(elementText(answer, "instanceId"));
    }

    // The ids of dn's instances, active and finished, as the daemon lists them.
    std::vector<long> dnInstances() const { return instancesOf(m_daemon, "root:dn"); }

    // Once up's instance has ended Done, dn has the count of instances and
    // each ended Done with its job Done, which ran once each.
    void expectDnRan(long up, size_t count, const std::string& before) {
        ASSERT_TRUE(eventually([&] { return instanceFinished(m_daemon, up); }, 600))
            << instanceInfo(m_daemon, up) << m_daemon.log();
        EXPECT_EQ(elementText(instanceInfo(m_daemon, up), "state"), "2")
            << instanceInfo(m_daemon, up);
        std::vector<long> ids;
        EXPECT_TRUE(eventually(
            [&] {
                ids = dnInstances();
                if (ids.size() != count) {
                    return false;
                }
                for (long id : ids) {
                    if (!instanceFinished(m_daemon, id)) {
                        return false;
                    }
                }
                return true;
            },
            600))
            << ::testing::PrintToString(ids) << "\n---- before the stop\n"
            << before << "---- after\n"
            << m_daemon.log();
        for (long id : ids) {
            const std::string info = instanceInfo(m_daemon, id);
            EXPECT_EQ(elementText(info, "state"), "2") << info;
            EXPECT_EQ(jobField(info, std::to_string(id) + ":root:dn:j", "state"), "7") << info;
        }
        EXPECT_EQ(countOf(readFile(m_files.file("dn.runs")), "dn"), static_cast<int>(count));
    }

    void stop() {
        const int status = m_daemon.stop(GetParam().signal);
        if (GetParam().signal == SIGKILL) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << m_daemon.log();
        }
    }

    // A clean stop and a start.
    void restart() {
        const int status = m_daemon.stop();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << m_daemon.log();
        ASSERT_TRUE(m_daemon.start() && m_daemon.waitForLog(kAccepting, 120)) << m_daemon.log();
    }

    TempDir m_files;
    DaemonRunner m_daemon;
    std::string m_upDocument;
};

}  // namespace

TEST_P(FlowEndTrigger, AnEndWhileTheDaemonIsDownStartsTheWaitingFlowOnce) {
    ASSERT_TRUE(m_daemon.start() && m_daemon.waitForLog(kAccepting, 120)) << m_daemon.log();
    submitBoth();
    const long up = publishAndTrigger(m_daemon, "up", m_upDocument);
    ASSERT_GT(up, 0) << m_daemon.log();
    const std::string job = std::to_string(up) + ":root:up:j";
    ASSERT_TRUE(
        eventually([&] { return jobField(instanceInfo(m_daemon, up), job, "state") == "5"; }, 600))
        << instanceInfo(m_daemon, up) << m_daemon.log();
    ASSERT_TRUE(dnInstances().empty());

    stop();
    const std::string before = m_daemon.log();
    m_files.write("go", "");
    const std::string batchLog = m_daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events";
    ASSERT_TRUE(
        eventually([&] { return wktest::batchTimes(readLines(batchLog), job).done != 0; }, 120))
        << readFile(batchLog);
    ASSERT_TRUE(m_daemon.start() && m_daemon.waitForLog(kAccepting, 120)) << m_daemon.log();
    expectDnRan(up, 1, before);

    // up's next end starts dn once more.
    const long again = triggerUp();
    ASSERT_GT(again, up);
    expectDnRan(again, 2, before);
    // The next start reads the end of the first start again.
    restart();
    expectDnRan(again, 2, before);
}

TEST_P(FlowEndTrigger, AnEndActedOnBeforeTheStopStartsNothingAtTheStart) {
    ASSERT_TRUE(m_daemon.start() && m_daemon.waitForLog(kAccepting, 120)) << m_daemon.log();
    submitBoth();
    m_files.write("go", "");
    const long up = publishAndTrigger(m_daemon, "up", m_upDocument);
    ASSERT_GT(up, 0) << m_daemon.log();
    // Stopped as soon as dn has its instance: up's end may not yet be stored.
    ASSERT_TRUE(eventually([&] { return !dnInstances().empty(); }, 600)) << m_daemon.log();

    stop();
    const std::string before = m_daemon.log();
    ASSERT_TRUE(m_daemon.start() && m_daemon.waitForLog(kAccepting, 120)) << m_daemon.log();
    expectDnRan(up, 1, before);
    // A second start reads the same logs again.
    restart();
    expectDnRan(up, 1, before);
}

INSTANTIATE_TEST_SUITE_P(
    ConditionsAndStops, FlowEndTrigger,
    ::testing::Values(Row{"DoneTerm", "Done", SIGTERM}, Row{"DoneKill", "Done", SIGKILL},
                      Row{"EndTerm", "End", SIGTERM}, Row{"EndKill", "End", SIGKILL}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
