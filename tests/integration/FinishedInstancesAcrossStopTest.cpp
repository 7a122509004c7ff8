// A finished instance whose job was run by hand is taken out of the
// finished-instance cache until the flow manager's pass hands it back once
// the run has ended. A stop, by SIGTERM or SIGKILL, in that window (held open
// by the test switch that keeps the pass from acting), after a snapshot that
// saved the cache without it: after the next start the instance is listed
// once, as Done, with its job run twice in all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";
const char* const kCommitted = "The snapshot has been committed.";

class FinishedInstancesListed : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(FinishedInstancesListed, ARunByHandStoppedBeforeItsInstanceIsHandedBack) {
    TempDir files;
    const std::string out = files.file("out");
    mkdir(out.c_str(), 0777);
    chmod(out.c_str(), 0777);
    const std::string markers = out + "/markers";
    DaemonRunner daemon(rootDemoOptions());
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string document =
        "<TaskweaveReq MainEntry=\"root:byhand\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"root:byhand:only\"><UserName Value=\"root\"/>"
        "<JobCmdLine Value=\"echo ran &gt;&gt; " +
        markers +
        "\"/></JobDef><TaskweaveDef Name=\"root:byhand\"><ActivityDef Name=\"only\" "
        "ImplementType=\"Job\" ImplementRefer=\"root:byhand:only\"/></TaskweaveDef>"
        "</TaskweaveReq>";
    const long id = publishAndTrigger(daemon, "byhand", document);
    ASSERT_GT(id, 0);
    // A second finished instance keeps the saved cache from being empty,
    // which a start would rebuild from every finished file.
    const std::string other = callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                                         "<flowName>root:byhand</flowName><variableList>"
                                         "</variableList>");
    const long second = std::stol(elementText(other, "instanceId"));
    ASSERT_TRUE(eventually([&] {
        return instanceFinished(daemon, id) && instanceFinished(daemon, second);
    })) << daemon.log();
    const auto listed = [&](long which) {
        const std::string answer =
            callAsRoot(daemon, "WKInstanceManager", "WK_GetPseudoInstances", "");
        return countOf(answer, "<id>" + std::to_string(which) + "</id>");
    };
    ASSERT_EQ(listed(id), 1);

    // From the next start on the pass holds whatever has ended.
    ASSERT_EQ(WEXITSTATUS(daemon.stop()), 0) << daemon.log();
    daemon.setEnv("WK_FAULT_HOLD_ENDED_FLOWS", "yes");
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    const std::string run =
        callAsRoot(daemon, "WKJobService", "WK_RunJobInstance",
                   "<JobName>" + std::to_string(id) + ":root:byhand:only</JobName>");
    ASSERT_EQ(elementText(run, "return"), "0") << run << daemon.log();
    const std::string job = std::to_string(id) + ":root:byhand:only";
    ASSERT_TRUE(eventually([&] {
        return countOf(readFile(markers), "ran") == 3 &&
               jobField(instanceInfo(daemon, id), job, "state") == "7";
    })) << instanceInfo(daemon, id)
        << daemon.log();
    // The snapshot stores the ended run's instance among the finished ones
    // and the cache without it.
    const int before = countOf(daemon.log(), kCommitted);
    const std::string snapshot = callAsRoot(daemon, "WKDaemonReconfig", "WK_Snapshot", "");
    ASSERT_EQ(elementText(snapshot, "return"), "0") << snapshot;
    ASSERT_TRUE(eventually([&] { return countOf(daemon.log(), kCommitted) > before; }))
        << daemon.log();
    ASSERT_TRUE(instanceFinished(daemon, id));
    daemon.stop(GetParam());

    daemon.setEnv("WK_FAULT_HOLD_ENDED_FLOWS", "");
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    EXPECT_EQ(listed(id), 1) << callAsRoot(daemon, "WKInstanceManager", "WK_GetPseudoInstances", "")
                             << daemon.log();
    EXPECT_EQ(listed(second), 1);
    const std::string info = instanceInfo(daemon, id);
    EXPECT_EQ(elementText(info, "state"), "2") << info;
    EXPECT_EQ(jobField(info, job, "state"), "7") << info;
    EXPECT_EQ(countOf(readFile(markers), "ran"), 3);
}

INSTANTIATE_TEST_SUITE_P(Stops, FinishedInstancesListed, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Term" : "Kill");
                         });
