// The batch system's generator hears the jobs of this host's too, as a job
// run locally stands in for the batch system's: an item waits for a job of
// either kind through it, for its Done and for a comparison of its exit code.
// The local generator hears local jobs alone, so a wait through it for a
// batch job, which would never hold, is refused when the flow is submitted,
// naming the generator to write. Batch jobs run under the stand-in batch
// system, local ones under the stand-in execution monitor; each wait beside
// its control through the job's own generator.
#include <gtest/gtest.h>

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

// "after" waits through the generator for the event text of "b", a job of
// the execution type that exits with the code; the instance ends in the
// state, as its control does, or the flow is refused (no state).
struct Wait {
    const char* name;
    const char* generator;
    const char* jobType;
    const char* condition;
    int exitCode;
    const char* instanceState;
};

const Wait kWaits[] = {
    {"local_done_of_batch", "local", "vyr", "Done(%)", 0, nullptr},
    {"batch_done_of_batch", "vyr", "vyr", "Done(%)", 0, "2"},
    {"local_exit_of_batch", "local", "vyr", "Exit(%,==,4)", 4, nullptr},
    {"batch_exit_of_local", "vyr", "local", "Exit(%,==,4)", 4, "3"},
    {"batch_exit_of_batch", "vyr", "vyr", "Exit(%,==,4)", 4, "3"},
    {"batch_done_of_local", "vyr", "local", "Done(%)", 0, "2"},
    {"local_done_of_local", "local", "local", "Done(%)", 0, "2"},
};

std::string job(const std::string& type, const std::string& name, const std::string& command) {
    return "<JobDef ExecutionType=\"" + type + "\" Name=\"" + name +
           "\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + command + "\"/></JobDef>";
}

class BatchAndLocalWaits : public StoppedDaemonTest {
  protected:
    void SetUp() override {
        StoppedDaemonTest::SetUp();
        ASSERT_TRUE(start()) << logs();
    }
};

}  // namespace

// Every wait of the table in one flow of its own, all at once: the waiting
// item runs once, after "b", and the instance ends as its control does; a
// refused flow is not stored.
TEST_F(BatchAndLocalWaits, TheBatchGeneratorHearsJobsOfEitherKindTheLocalOneItsOwn) {
    std::vector<long> ids;
    std::vector<const Wait*> ran;
    for (const Wait& wait : kWaits) {
        SCOPED_TRACE(wait.name);
        const std::string f = std::string("root:") + wait.name;
        std::string condition = wait.condition;
        condition.replace(condition.find('%'), 1, f + ":b");
        const std::string document =
            "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
            job(wait.jobType, f + ":b",
                "echo b-" + std::string(wait.name) + " &gt;&gt; " + m_markers + "; exit " +
                    std::to_string(wait.exitCode)) +
            job("vyr", f + ":after",
                "echo after-" + std::string(wait.name) + " &gt;&gt; " + m_markers) +
            "<TaskweaveDef Name=\"" + f + "\">" + jobActivity(f, "b") +
            jobActivity(f, "after",
                        "<Events><Event GeneratorType=\"" + std::string(wait.generator) + "\">" +
                            condition + "</Event></Events>") +
            "</TaskweaveDef></TaskweaveReq>";
        if (wait.instanceState == nullptr) {
            const std::string answer = callAsRoot(
                *m_daemon, "WKScheduler", "WK_SubmitFlow",
                "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
            EXPECT_EQ(elementText(answer, "return"), "4") << answer;
            EXPECT_NE(answer.find("<ErrorCode>26511</ErrorCode>"), std::string::npos) << answer;
            EXPECT_NE(answer.find("The dependency of generator type local on " + f +
                                  ":b waits for ever: " + f +
                                  ":b is a job of the execution type vyr, whose events come "
                                  "from the generator type vyr."),
                      std::string::npos)
                << answer;
            const std::string queried = callAsRoot(*m_daemon, "WKScheduler", "WK_QueryFlow",
                                                   "<flowName>" + f + "</flowName>");
            EXPECT_EQ(elementText(queried, "return"), "1") << queried;
            continue;
        }
        const long id = publishAndTrigger(*m_daemon, wait.name, document);
        ASSERT_GT(id, 0) << logs();
        ids.push_back(id);
        ran.push_back(&wait);
    }
    ASSERT_TRUE(eventually([&] { return allFinished(*m_daemon, ids); }, 90)) << logs();
    const std::vector<std::string> marks = readLines(m_markers);
    for (size_t n = 0; n < ids.size(); ++n) {
        const Wait& wait = *ran[n];
        SCOPED_TRACE(wait.name);
        const std::string f = std::to_string(ids[n]) + ":root:" + wait.name;
        const std::string info = instanceInfo(*m_daemon, ids[n]);
        EXPECT_EQ(elementText(info, "state"), wait.instanceState) << info;
        EXPECT_EQ(jobField(info, f + ":b", "state"), wait.exitCode == 0 ? "7" : "9") << info;
        EXPECT_EQ(jobField(info, f + ":after", "state"), "7") << info;
        EXPECT_EQ(countLines(marks, std::string("after-") + wait.name), 1U) << readFile(m_markers);
    }
    // Nothing of a refused flow ran.
    EXPECT_EQ(countLines(marks, "b-local_done_of_batch"), 0U);
    EXPECT_EQ(countLines(marks, "b-local_exit_of_batch"), 0U);
}
