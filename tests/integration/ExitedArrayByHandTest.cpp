// A job array that ended its instance in Exit, run by hand, runs the
// instance on from it, as a job's run by hand does: the items that wait for
// the array run once it is Done, and the instance ends again as they do,
// with its end recorded for that end. Batch jobs run under the stand-in
// batch system; with a stop, the daemon is killed with SIGKILL while the
// array's elements run again.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/StoppedDaemonTest.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using namespace daemonflows;

struct Row {
    const char* name;
    // RunExitedElements true: the exited elements alone run again; left out,
    // the whole array does.
    bool exitedOnly;
    bool killed;
    // Another job, "hold", still runs when the array is run by hand.
    bool busy = false;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class ExitedArrayByHand : public StoppedDaemonTest, public ::testing::WithParamInterface<Row> {
  protected:
    void SetUp() override {
        StoppedDaemonTest::SetUp();
        m_out = m_markers + "-";
        ASSERT_TRUE(start()) << logs();
    }
    // The files the jobs write begin so.
    std::string m_out;
};

}  // namespace

// arr[1-3] appends each element's index as it starts; element 2 exits 1 on
// its first run and on its next waits for a go file. "after" waits for the
// array's Done, so the instance ends Exit without it. Run by hand, the array
// ends Done, "after" runs once, the instance ends Done and its history has
// the two ends. Busy, the instance has read Exit while its job "hold" still
// ran, and ends once "hold" has ended too.
TEST_P(ExitedArrayByHand, TheInstanceGoesOnFromIt) {
    const Row& row = GetParam();
    const std::string ran = m_out + "ran";
    const std::string go = m_out + "go";
    const std::string release = m_out + "release";
    const std::string f = std::string("root:eab_") + row.name;
    const std::string arr = "echo $VYQ_JOBINDEX &gt;&gt; " + ran +
                            "; test $VYQ_JOBINDEX != 2 &amp;&amp; exit 0; " + "if [ -f " + m_out +
                            "first ]; then while [ ! -f " + go +
                            " ]; do sleep 0.1; done; exit 0; fi; touch " + m_out + "first; exit 1";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
        rootVyrJob(f + ":arr", arr) + rootVyrJob(f + ":after", "echo after &gt;&gt; " + ran) +
        (row.busy ? rootVyrJob(f + ":hold", "while [ ! -f " + release + " ]; do sleep 0.1; done")
                  : std::string()) +
        "<TaskweaveDef Name=\"" + f + "\">" + (row.busy ? jobActivity(f, "hold") : std::string()) +
        "<ActivityDef Name=\"arr\" ImplementType=\"Job\" " + "ImplementRefer=\"" + f +
        ":arr\" IndexList=\"[1-3]\"/>" +
        jobActivity(
            f, "after",
            "<Events><Event GeneratorType=\"jobarray\">Done(" + f + ":arr)</Event></Events>") +
        "</TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(*m_daemon, f.substr(5), document);
    ASSERT_GT(id, 0) << logs();
    const std::string key = std::to_string(id) + ":" + f;
    const std::string name = key + ":arr";
    ASSERT_TRUE(eventually([&] {
        return row.busy ? elementText(instanceInfo(*m_daemon, id), "state") == "3"
                        : instanceFinished(*m_daemon, id);
    })) << instanceInfo(*m_daemon, id)
        << logs();
    const std::string ended = instanceInfo(*m_daemon, id);
    ASSERT_EQ(elementText(ended, "state"), "3") << ended;
    ASSERT_EQ(jobField(ended, name, "state"), "9") << ended;
    ASSERT_EQ(countLines(readLines(ran), "after"), 0U) << readFile(ran);

    if (!row.killed) {
        m_files.write("out/markers-go", "");
    }
    const std::string answer =
        callAsRoot(*m_daemon, "WKJobService", "WK_RunJobArrayInstance",
                   "<Name>" + name + "</Name>" +
                       (row.exitedOnly ? "<RunExitedElements>true</RunExitedElements>" : ""));
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << logs();
    if (row.killed) {
        ASSERT_TRUE(eventually([&] { return countLines(readLines(ran), "2") == 2; }))
            << readFile(ran) << logs();
        m_daemon->stop(SIGKILL);
        m_files.write("out/markers-go", "");
        ASSERT_TRUE(startKeepingLogs(*m_daemon, m_runs)) << logs();
    }
    if (row.busy) {
        ASSERT_TRUE(eventually([&] {
            return jobField(instanceInfo(*m_daemon, id), key + ":after", "state") == "7";
        })) << instanceInfo(*m_daemon, id)
            << logs();
        ASSERT_FALSE(instanceFinished(*m_daemon, id)) << instanceInfo(*m_daemon, id);
        m_files.write("out/markers-release", "");
    }

    ASSERT_TRUE(eventually([&] {
        return instanceFinished(*m_daemon, id) &&
               elementText(instanceInfo(*m_daemon, id), "state") == "2";
    })) << instanceInfo(*m_daemon, id)
        << historyText(*m_daemon) << logs();
    const std::string info = instanceInfo(*m_daemon, id);
    EXPECT_EQ(jobField(info, name, "state"), "7") << info;
    EXPECT_EQ(jobField(info, key + ":after", "state"), "7") << info;
    const std::vector<std::string> lines = readLines(ran);
    EXPECT_EQ(countLines(lines, "after"), 1U) << readFile(ran);
    EXPECT_EQ(countLines(lines, "2"), 2U) << readFile(ran);
    EXPECT_EQ(countLines(lines, "1"), row.exitedOnly ? 1U : 2U) << readFile(ran);
    EXPECT_EQ(countLines(lines, "3"), row.exitedOnly ? 1U : 2U) << readFile(ran);
    EXPECT_EQ(flowEnds(*m_daemon, key), (std::vector<std::string>{"State=Exit", "State=Done"}))
        << historyText(*m_daemon);
    EXPECT_TRUE(eventually([&] { return !fs::exists(activeInstanceFile(*m_daemon, id)); }))
        << logs();
}

INSTANTIATE_TEST_SUITE_P(Runs, ExitedArrayByHand,
                         ::testing::Values(Row{"exited_elements", true, false},
                                           Row{"whole_array", false, false},
                                           Row{"exited_elements_sigkill", true, true},
                                           Row{"whole_array_sigkill", false, true},
                                           Row{"beside_a_running_job", true, false, true}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });
