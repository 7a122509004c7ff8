// Exception handlers of sub-flows over the wire: a flow whose sub-flow has a
// Rerun handler on its Underrun is read, submitted and triggered by the real
// daemon on a settable clock; the sub-flow's too-early end is held back, the
// periodic task reruns it once its delay has passed, and once the handler's
// limit is spent the end goes through and the instance completes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

using daemonflows::callAsRoot;

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST(FlowExceptions, ASubFlowsUnderrunIsRerunOnceAfterItsDelayThenLetThrough) {
    // Monday 15 January 2024, 00:00:00 UTC.
    TempDir files;
    const std::string clock = files.write("clock", "1705276800\n");
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG3"}};
    options.env = {{"WK_TEST_CLOCK_FILE", clock}, {"TZ", "UTC"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"link\" Name=\"root:f:part:step\"/>"
        "<TaskweaveDef Name=\"root:f\">"
        "<ActivityDef Name=\"part\" ImplementType=\"SubFlow\" ImplementRefer=\"root:f:part\">"
        "<Exceptions><Exception Type=\"Rerun\" Delay=\"1\" NumberRerun=\"1\">"
        "<Event GeneratorType=\"flow_except\">Underrun,root:f:part,10</Event>"
        "</Exception></Exceptions></ActivityDef></TaskweaveDef>"
        "<TaskweaveDef Name=\"root:f:part\">"
        "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"root:f:part:step\"/>"
        "</TaskweaveDef></TaskweaveReq>";
    const std::string submitted =
        callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" + flow + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << daemon.log();
    const std::string answer =
        callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                   "<flowName>root:f</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    const std::string id = elementText(answer, "instanceId");

    // The sub-flow ends at once: its Underrun is taken over and its end held.
    const char* const held =
        "WKFlowExceptionHandlerManager<>::passedFilter: finished: publish? "
        "\"false\"";
    ASSERT_TRUE(daemon.waitForLog(held)) << daemon.log();
    EXPECT_EQ(daemon.log().find("flow instance id <" + id + "> completed"), std::string::npos);

    // A minute and more later the periodic task reruns it; the second
    // Underrun is past the handler's limit, so the end goes through.
    rename(files.write("clock.new", "1705276950\n").c_str(), clock.c_str());
    EXPECT_TRUE(daemon.waitForLog("flow instance id <" + id + "> completed")) << daemon.log();
    const std::string log = daemon.log();
    EXPECT_EQ(occurrences(log,
                          "WKFlowExceptionHandlerManager<>::processRerunFlows: rerunning "
                          "instance"),
              1u)
        << log;
    EXPECT_NE(log.find("WKFlowExceptionHandlerManager<>::passedFilter: exceeded retries"),
              std::string::npos);
    // The handler's firing count went to the instance's file at each pass.
    EXPECT_EQ(log.find("could not be found or stored again"), std::string::npos) << log;
    const std::string info =
        callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo", "<id>" + id + "</id>");
    const size_t step = info.find("<name>" + id + ":root:f:part:step</name>");
    ASSERT_NE(step, std::string::npos) << info;
    EXPECT_EQ(elementText(info.substr(step), "state"), "7") << info;
}
