// A job whose Rerun handler allows one rerun, and a kill -9 of the daemon at
// a moment around the handler's firings: once the rerun's exception is in
// the daemon's event log but the instance is not yet stored with the
// handler's count, once it is, or after the rerun ended and spent the limit
// while the instance still runs. Whatever the moment, after the restart the
// job has run exactly as often as its handler allows, and the instance ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace {

using daemonflows::instanceInfo;
using daemonflows::jobField;

const char* const kAccepting = "The daemon is accepting client requests.";

struct Moment {
    const char* name;
    // WK_FAULT_KILL_AT_RERUN for the first start; empty: the test kills the
    // daemon itself once the limit is spent.
    const char* fault;
};

// Job "j" marks each run and ends at once, well under its five minutes: each
// run raises an Underrun, whose handler reruns it once. "d" waits for j's
// Done and for the go file, and marks its run.
std::string flowDocument(const TempDir& files) {
    return "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:f:j\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"echo j &gt;&gt; " +
           files.file("runs") +
           "\"/></JobDef>"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:f:d\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"while [ ! -e " +
           files.file("go") + " ]; do sleep 0.2; done; echo d &gt;&gt; " + files.file("dependant") +
           "\"/></JobDef>"
           "<TaskweaveDef Name=\"root:f\">"
           "<ActivityDef Name=\"j\" ImplementType=\"Job\" ImplementRefer=\"root:f:j\">"
           "<Exceptions><Exception Type=\"rerun\" Delay=\"0\" NumberRerun=\"1\">"
           "<Event GeneratorType=\"job_except\">Underrun,root:f:j,5</Event></Exception>"
           "</Exceptions></ActivityDef>"
           "<ActivityDef Name=\"d\" ImplementType=\"Job\" ImplementRefer=\"root:f:d\">"
           "<Events CombinationType=\"And\"><Event GeneratorType=\"vyr\">Done(root:f:j)</Event>"
           "</Events></ActivityDef>"
           "</TaskweaveDef></TaskweaveReq>";
}

class HandlerLimitAcrossKill : public ::testing::TestWithParam<Moment> {};

}  // namespace

TEST_P(HandlerLimitAcrossKill, TheJobRunsAsOftenAsItsHandlerAllows) {
    const Moment moment = GetParam();
    TempDir files;
    DaemonRunner::Options options = daemonflows::rootDemoOptions(
        {{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()}, {"QN_LOG_MASK", "LOG_DEBUG3"}});
    DaemonRunner daemon(options);
    const bool faultHook = moment.fault[0] != '\0';
    daemon.setEnv("WK_FAULT_KILL_AT_RERUN", moment.fault);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const long id = daemonflows::publishAndTrigger(daemon, "f", flowDocument(files));
    ASSERT_GT(id, 0) << daemon.log();
    const std::string j = std::to_string(id) + ":root:f:j";
    const std::string d = std::to_string(id) + ":root:f:d";

    if (faultHook) {
        // The first run's Underrun fires the handler, which kills the daemon
        // at the moment chosen.
        const int killed = daemon.waitForExit(600);
        ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed << daemon.log();
        daemon.setEnv("WK_FAULT_KILL_AT_RERUN", "");
    } else {
        // The rerun ended and spent the limit: j is Done and d runs.
        ASSERT_TRUE(eventually(
            [&] {
                const std::string info = instanceInfo(daemon, id);
                return jobField(info, j, "state") == "7" && jobField(info, d, "state") == "5";
            },
            600))
            << instanceInfo(daemon, id) << daemon.log();
        const int killed = daemon.stop(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
    }
    const std::string before = daemon.log();
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    files.write("go", "");

    EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 600))
        << instanceInfo(daemon, id) << "---- before the kill\n"
        << before << "---- after\n"
        << daemon.log();
    const std::string info = instanceInfo(daemon, id);
    EXPECT_EQ(jobField(info, j, "state"), "7") << info;
    EXPECT_EQ(jobField(info, d, "state"), "7") << info;
    EXPECT_EQ(readFile(files.file("runs")), "j\nj\n") << "---- before the kill\n"
                                                      << before << "---- after\n"
                                                      << daemon.log();
    EXPECT_EQ(readFile(files.file("dependant")), "d\n");
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(KillMoments, HandlerLimitAcrossKill,
                         ::testing::Values(Moment{"AfterTheExceptionIsLogged", "logged"},
                                           Moment{"AfterTheCountIsStored", "stored"},
                                           Moment{"AfterTheLimitIsSpent", ""}),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             return std::string(info.param.name);
                         });
