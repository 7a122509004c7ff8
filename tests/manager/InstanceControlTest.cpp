// Killing a running instance through the instance manager service against the
// real daemon: the flow is submitted and triggered through the scheduler, its
// job goes to the recording agent, and the kill ends the instance, which the
// flow manager then hands to the finished-instance cache.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

namespace fs = std::filesystem;

// One batch job that runs until it is killed.
std::string flowDocument() {
    return "<TaskweaveReq MainEntry=\"root:longrun\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:longrun:step\">"
           "<UserName Value=\"root\"/><Command Value=\"sleep 1000\"/></JobDef>"
           "<TaskweaveDef Name=\"root:longrun\"><ActivityDef Name=\"step\" "
           "ImplementType=\"Job\" ImplementRefer=\"root:longrun:step\"/></TaskweaveDef>"
           "</TaskweaveReq>";
}

std::string call(const DaemonRunner& daemon, const std::string& service, const std::string& request,
                 const std::string& parameters) {
    RawResponse r = sendRequest(daemon.port(), service,
                                "<" + request + ">" + parameters + "</" + request + ">");
    EXPECT_EQ(r.status, 200) << request << ": " << r.raw;
    return r.body;
}

std::string instance(const DaemonRunner& daemon, const std::string& request,
                     const std::string& parameters) {
    return call(daemon, "WKInstanceManager", request, parameters);
}

// The test daemon with the recording agent under "vyr", and one instance of
// the flow started, its job submitted; its id.
std::string startInstance(DaemonRunner& daemon) {
    daemon.setEnv("WK_TEST_AGENT_LOG", daemon.dir().file("agent.log"));
    EXPECT_TRUE(daemon.start()) << daemon.log();
    std::string submitted =
        call(daemon, "WKScheduler", "WK_SubmitFlow",
             "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument() + "]]></xmlFlowDef>");
    std::string triggered = call(daemon, "WKScheduler", "WK_TriggerFlow",
                                 "<flowName>root:longrun</flowName><variableList></variableList>");
    EXPECT_EQ(elementText(submitted, "return"), "0") << submitted << daemon.log();
    EXPECT_EQ(elementText(triggered, "return"), "0") << triggered << daemon.log();
    // The job has reached the agent: the instance runs.
    EXPECT_TRUE(eventually([&] {
        return readFile(daemon.dir().file("agent.log")).find("submit") != std::string::npos;
    })) << daemon.log();
    return elementText(triggered, "instanceId");
}

DaemonRunner::Options testDaemon() {
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    // The flow manager tells at debug level whether it hands an ended
    // instance to the cache.
    options.conf["QN_LOG_MASK"] = "LOG_DEBUG1";
    return options;
}

TEST(InstanceControl, ARunningInstanceIsShownInFullAndListedAsRunning) {
    DaemonRunner daemon(testDaemon());
    const std::string id = startInstance(daemon);
    ASSERT_FALSE(id.empty()) << daemon.log();
    ASSERT_EQ(id, "1");
    std::string info = instance(daemon, "WK_GetInstanceInfo", "<id>1</id>");
    EXPECT_EQ(elementText(info, "return"), "0") << info;
    EXPECT_EQ(elementText(info, "id"), "1") << info;
    EXPECT_EQ(elementText(info, "name"), "1:root:longrun") << info;
    EXPECT_EQ(elementText(info, "state"), "1") << info;
    std::string listed =
        instance(daemon, "WK_GetPseudoInstances", "<filter>state=Running;user=root</filter>");
    EXPECT_EQ(elementText(listed, "instanceName"), "1:root:longrun") << listed;
    EXPECT_EQ(elementText(listed, "flowName"), "root:longrun") << listed;
    EXPECT_EQ(elementText(instance(daemon, "WK_GetPseudoInstances", "<filter>state=Done</filter>"),
                          "return"),
              "8004");
    EXPECT_EQ(
        elementText(instance(daemon, "WK_SignalInstance", "<id>1</id><signalId>15</signalId>"),
                    "return"),
        "8007");
    int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}

TEST(InstanceControl, AKilledInstanceEndsInTheCacheAndIsListedAsKilled) {
    DaemonRunner daemon(testDaemon());
    const std::string id = startInstance(daemon);
    ASSERT_FALSE(id.empty()) << daemon.log();
    const std::string idParam = "<id>" + id + "</id>";
    std::string killed = elementText(instance(daemon, "WK_KillInstance", idParam), "return");
    ASSERT_EQ(killed, "0") << daemon.log();
    EXPECT_TRUE(eventually([&] {
        return elementText(instance(daemon, "WK_GetInstanceInfo", idParam), "state") == "4";
    })) << instance(daemon, "WK_GetInstanceInfo", idParam);

    // The flow manager completes ended instances every few seconds.
    const std::string finished =
        daemon.workDir() + "/storage/flow_instance_storage/finished/" + id + ".dat";
    ASSERT_TRUE(eventually([&] { return fs::exists(finished); }, 15)) << daemon.log();
    EXPECT_EQ(daemon.log().find("no finished-instance cache for <" + id + ":root:longrun>"),
              std::string::npos);
    EXPECT_TRUE(eventually(
        [&] {
            return readFile(daemon.workDir() + "/storage/cache/Cache").find(id + ":root:longrun") !=
                   std::string::npos;
        },
        15))
        << daemon.log();
    EXPECT_EQ(elementText(instance(daemon, "WK_KillInstance", idParam), "return"), "8005");
    std::string listed = instance(daemon, "WK_GetPseudoInstances", "<filter>state=Killed</filter>");
    EXPECT_EQ(elementText(listed, "instanceName"), id + ":root:longrun") << listed;
    EXPECT_EQ(elementText(listed, "state"), "4") << listed;
    EXPECT_EQ(
        elementText(instance(daemon, "WK_GetPseudoInstances", "<filter>state=killed</filter>"),
                    "return"),
        "8001");

    // A restart lists it from the cache file.
    daemon.stop();
    ASSERT_TRUE(daemon.start()) << daemon.log();
    listed = instance(daemon, "WK_GetPseudoInstances", "<filter>state=Killed</filter>");
    EXPECT_EQ(elementText(listed, "instanceName"), id + ":root:longrun") << listed;
    int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}

}  // namespace
