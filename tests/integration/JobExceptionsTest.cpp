// Job exception handlers over the wire: a flow whose job has a handler on
// a timed exception is read, submitted and triggered by the real daemon,
// and its job runs to its end with the job exception generator watching it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

std::string call(const DaemonRunner& daemon, const std::string& service, const std::string& request,
                 const std::string& inner) {
    return sendRequest(daemon.port(), service, "<" + request + ">" + inner + "</" + request + ">",
                       {}, "root")
        .body;
}

// The state of the job instance in the instance's information; empty when
// it is not listed.
std::string jobState(const DaemonRunner& daemon, const std::string& id, const std::string& job) {
    const std::string info =
        call(daemon, "WKInstanceManager", "WK_GetInstanceInfo", "<id>" + id + "</id>");
    const size_t at = info.find("<name>" + id + ":" + job + "</name>");
    return at == std::string::npos ? std::string() : elementText(info.substr(at), "state");
}

}  // namespace

TEST(JobExceptions, AJobRunningPastItsOverrunLimitGetsItsOverrunOnTheClock) {
    // Monday 15 January 2024, 00:00:00 UTC. The batch job "long" starts and
    // keeps running; "after" waits for its Overrun of one minute, which the
    // timer publishes in the minute after the limit has passed.
    TempDir files;
    const std::string clock = files.write("clock", "1705276800\n");
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG3"}};
    options.env = {{"WK_TEST_CLOCK_FILE", clock},
                   {"TZ", "UTC"},
                   {"WK_TEST_AGENT_LOG", files.file("agent.log")},
                   {"WK_TEST_AGENT_AUTORUN", "1"},
                   {"WK_TEST_AGENT_HOLD", ":long"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"root:f:long\"><UserName Value=\"root\"/>"
        "<Command Value=\"/bin/sleep 600\"/></JobDef>"
        "<JobDef ExecutionType=\"link\" Name=\"root:f:after\"/>"
        "<TaskweaveDef Name=\"root:f\">"
        "<ActivityDef Name=\"long\" ImplementType=\"Job\" ImplementRefer=\"root:f:long\"/>"
        "<ActivityDef Name=\"after\" ImplementType=\"Job\" ImplementRefer=\"root:f:after\">"
        "<Events CombinationType=\"And\">"
        "<Event GeneratorType=\"job_except\">Overrun,root:f:long,1</Event>"
        "</Events></ActivityDef>"
        "</TaskweaveDef></TaskweaveReq>";
    const std::string submitted =
        call(daemon, "WKScheduler", "WK_SubmitFlow",
             "<ready>true</ready><xmlFlowDef><![CDATA[" + flow + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << daemon.log();
    std::string answer = call(daemon, "WKScheduler", "WK_TriggerFlow",
                              "<flowName>root:f</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    const std::string id = elementText(answer, "instanceId");

    // The New armed the timer: an internal calendar for the day and a time
    // event two minutes on (the limit, and the minute it must have passed).
    ASSERT_TRUE(daemon.waitForLog("WKTimer::setTimer: timer WKTimer")) << daemon.log();
    EXPECT_NE(daemon.log().find("WKTimer::setTimer: calendar expression (2024/01/15)"),
              std::string::npos)
        << daemon.log();
    EXPECT_NE(daemon.log().find(":00:02%15@internalwktimer"), std::string::npos) << daemon.log();
    EXPECT_NE(jobState(daemon, id, "root:f:after"), "7");

    // Past the limit: the timer thread publishes the timer's event, the
    // generator the Overrun, and "after" runs while "long" still runs.
    rename(files.write("clock.new", "1705276950\n").c_str(), clock.c_str());
    EXPECT_TRUE(eventually([&] { return jobState(daemon, id, "root:f:after") == "7"; }, 60))
        << daemon.log();
    const std::string longState = jobState(daemon, id, "root:f:long");
    EXPECT_NE(longState, "7");
    EXPECT_NE(longState, "");
}

TEST(JobExceptions, AFlowWithAKillHandlerOnAnOverrunIsSubmittedAndRuns) {
    DaemonRunner::Options options;
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG3"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"link\" Name=\"root:f:j\"/>"
        "<TaskweaveDef Name=\"root:f\">"
        "<ActivityDef Name=\"j\" ImplementType=\"Job\" ImplementRefer=\"root:f:j\">"
        "<Exceptions><Exception Type=\"Kill\">"
        "<Event GeneratorType=\"job_except\">Overrun,root:f:j,5</Event>"
        "</Exception></Exceptions></ActivityDef>"
        "</TaskweaveDef></TaskweaveReq>";
    const std::string submitted =
        call(daemon, "WKScheduler", "WK_SubmitFlow",
             "<ready>true</ready><xmlFlowDef><![CDATA[" + flow + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << daemon.log();

    std::string answer = call(daemon, "WKScheduler", "WK_TriggerFlow",
                              "<flowName>root:f</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    const std::string id = elementText(answer, "instanceId");
    // The link job's New passed the job exception generator on its way, and
    // the instance ran to its end with the job Done.
    EXPECT_TRUE(daemon.waitForLog("flow instance id <" + id + "> completed")) << daemon.log();
    EXPECT_NE(daemon.log().find("WKJobExceptionEventGenerator::passedFilter: publish Yes"),
              std::string::npos);
    const std::string info =
        call(daemon, "WKInstanceManager", "WK_GetInstanceInfo", "<id>" + id + "</id>");
    const size_t job = info.find("<name>" + id + ":root:f:j</name>");
    ASSERT_NE(job, std::string::npos) << info;
    EXPECT_EQ(elementText(info.substr(job), "state"), "7") << info;
}
