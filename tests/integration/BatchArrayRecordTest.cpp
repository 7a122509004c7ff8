// A record of the batch event log whose index range spans every int, for a
// running job array of two elements: the follower takes the two elements the
// job has and goes on at once to the records after it, with its memory as it
// was; the array and the job after it end, and so does the instance.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

// The array "items" of two batch elements that wait for the go file, and
// "after", which follows the array's Done and marks its run.
std::string arrayFlow(const TempDir& files) {
    return "<TaskweaveReq MainEntry=\"root:arr\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:arr:items\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"while [ ! -e " +
           files.file("go") +
           " ]; do sleep 0.2; done\"/></JobDef>"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:arr:after\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"echo after &gt;&gt; " +
           files.file("after") +
           "\"/></JobDef>"
           "<TaskweaveDef Name=\"root:arr\">"
           "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"root:arr:items\" "
           "IndexList=\"[1-2]\"/>"
           "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"root:arr:after\">"
           "<Events CombinationType=\"And\"><Event GeneratorType=\"jobarray\">Done(root:arr:items)"
           "</Event></Events></ActivityDef></TaskweaveDef></TaskweaveReq>";
}

}  // namespace

TEST(BatchArrayRecord, ARangeOfEveryIntIsBoundedByTheArraysTwoElements) {
    TempDir files;
    DaemonRunner daemon(daemonflows::rootDemoOptions(
        {{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()}, {"QN_LOG_MASK", "LOG_DEBUG3"}}));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const long id = daemonflows::publishAndTrigger(daemon, "arr", arrayFlow(files));
    ASSERT_GT(id, 0) << daemon.log();

    // Both elements run in the batch system: the array's batch job id.
    const std::string batchLog = daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events";
    auto records = [&](const std::string& type) {
        std::vector<std::string> found;
        for (const std::string& line : readLines(batchLog)) {
            if (line.rfind("\"" + type + "\"", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    };
    ASSERT_TRUE(eventually([&] { return records("JOB_START").size() >= 2; }, 600))
        << readFile(batchLog) << daemon.log();
    std::smatch m;
    const std::string submitted = records("JOB_NEW").at(0);
    ASSERT_TRUE(std::regex_search(submitted, m, std::regex(R"(^"JOB_NEW" "[^"]*" \d+ (\d+) )")))
        << submitted;
    const std::string batchId = m[1];
    // The daemon has read the starts of both elements.
    ASSERT_TRUE(daemon.waitForLog("Creating JobStart Event", 120)) << daemon.log();
    const long before = daemon.peakResidentKb();

    // The signal of every int's range, then the ends of the two elements.
    const ToolRun appended = runTool({"/usr/bin/env", "VYR_ENVDIR=" + daemon.etcDir(),
                                      DaemonRunner::simDir() + "/vysim-append", "-i", "1", "-r",
                                      "1-2147483647", "-s", "SIGCONT", batchId});
    ASSERT_EQ(appended.status, 0) << appended.err;
    files.write("go", "");

    EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 600))
        << daemonflows::instanceInfo(daemon, id) << daemon.log();
    EXPECT_EQ(readFile(files.file("after")), "after\n");
    // The follower made the signals of the two elements only, and its memory
    // did not grow with the range (expanded, it took a gigabyte and more).
    const std::string log = daemon.log();
    EXPECT_EQ(log.find("bad_alloc"), std::string::npos);
    EXPECT_LT(daemon.peakResidentKb() - before, 256L * 1024) << before;
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
