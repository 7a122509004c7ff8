// The batch system's generator and the local one hear each other's jobs: an
// item waits for a job of either kind through either, for its Done and for
// a comparison of its exit code. Batch jobs run under the stand-in batch
// system, local ones under the stand-in execution monitor; each wait through
// the other generator beside its control through the job's own.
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
// state, as its control does.
struct Wait {
    const char* name;
    const char* generator;
    const char* jobType;
    const char* condition;
    int exitCode;
    const char* instanceState;
};

const Wait kWaits[] = {
    {"local_done_of_batch", "local", "vyr", "Done(%)", 0, "2"},
    {"batch_done_of_batch", "vyr", "vyr", "Done(%)", 0, "2"},
    {"local_exit_of_batch", "local", "vyr", "Exit(%,==,4)", 4, "3"},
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
// item runs once, after "b", and the instance ends as its control does.
TEST_F(BatchAndLocalWaits, EitherGeneratorHearsAJobOfEitherKind) {
    std::vector<long> ids;
    for (const Wait& wait : kWaits) {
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
        const long id = publishAndTrigger(*m_daemon, wait.name, document);
        ASSERT_GT(id, 0) << wait.name << logs();
        ids.push_back(id);
    }
    ASSERT_TRUE(eventually([&] { return allFinished(*m_daemon, ids); }, 90)) << logs();
    const std::vector<std::string> marks = readLines(m_markers);
    for (size_t n = 0; n < ids.size(); ++n) {
        const Wait& wait = kWaits[n];
        SCOPED_TRACE(wait.name);
        const std::string f = std::to_string(ids[n]) + ":root:" + wait.name;
        const std::string info = instanceInfo(*m_daemon, ids[n]);
        EXPECT_EQ(elementText(info, "state"), wait.instanceState) << info;
        EXPECT_EQ(jobField(info, f + ":b", "state"), wait.exitCode == 0 ? "7" : "9") << info;
        EXPECT_EQ(jobField(info, f + ":after", "state"), "7") << info;
        EXPECT_EQ(countLines(marks, std::string("after-") + wait.name), 1U) << readFile(m_markers);
    }
}
