// Job exception handlers over the wire: a flow whose job has a handler on
// a timed exception is read, submitted and triggered by the real daemon,
// and its job runs to its end with the job exception generator watching it.
#include <gtest/gtest.h>

#include <string>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

std::string call(const DaemonRunner& daemon, const std::string& service, const std::string& request,
                 const std::string& inner) {
    return sendRequest(daemon.port(), service, "<" + request + ">" + inner + "</" + request + ">",
                       {}, "root")
        .body;
}

}  // namespace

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
