// Large flows of link jobs in the real daemon: a fan-out of 2,000 independent
// jobs and a chain of 2,000 jobs, each after the one before, run from their
// trigger to Done. Every job instance ends Done, none is left Waiting, and
// each job finished once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";
const int kJobs = 2000;

// n link jobs of root's: independent, or each after the one before.
std::string linkFlow(const std::string& name, int n, bool chain) {
    const std::string full = "root:" + name;
    std::string defs;
    std::string activities;
    for (int i = 0; i < n; ++i) {
        const std::string job = full + ":j" + std::to_string(i);
        defs += "<JobDef ExecutionType=\"link\" Name=\"" + job + "\"/>";
        activities += "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"" + job + "\">";
        if (chain && i > 0) {
            activities += "<Events CombinationType=\"And\"><Event GeneratorType=\"link\">Done(" +
                          full + ":j" + std::to_string(i - 1) + ")</Event></Events>";
        }
        activities += "</ActivityDef>";
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           defs + "<TaskweaveDef Name=\"" + full + "\">" + activities +
           "</TaskweaveDef></TaskweaveReq>";
}

using daemonflows::callAsRoot;

// The text between the first <tag> and its </tag>.
std::string section(const std::string& xml, const std::string& tag) {
    const size_t open = xml.find("<" + tag + ">");
    const size_t close = xml.find("</" + tag + ">", open);
    if (open == std::string::npos || close == std::string::npos) {
        return std::string();
    }
    return xml.substr(open + tag.size() + 2, close - open - tag.size() - 2);
}

struct Shape {
    const char* name;
    bool chain;
};

class LinkFlowScale : public ::testing::TestWithParam<Shape> {};

TEST_P(LinkFlowScale, EveryJobEndsDoneOnce) {
    const Shape shape = GetParam();
    DaemonRunner::Options options;
    options.conf = {{"QN_ADMINS", "root"}, {"QN_DEMO", "Y"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.waitForLog(kAccepting, 120)) << daemon.log();

    const std::string answer =
        callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" +
                       linkFlow(shape.name, kJobs, shape.chain) + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    const std::string triggered = callAsRoot(
        daemon, "WKScheduler", "WK_TriggerFlow",
        "<flowName>root:" + std::string(shape.name) + "</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(triggered, "return"), "0") << triggered;
    const long id = std::stol(elementText(triggered, "instanceId"));
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 900))
        << shape.name;

    // What a user sees: the flow Done and every one of its jobs Done. The
    // answer of 2,000 jobs (some 2 MB) takes the sanitized daemon seconds on
    // an idle machine and tens of seconds on a loaded one: it is given ten
    // minutes, not the half minute of a small request.
    const std::string info = sendRaw(daemon.port(),
                                     buildRequest("WKInstanceManager",
                                                  "<WK_GetInstanceInfo><id>" + std::to_string(id) +
                                                      "</id></WK_GetInstanceInfo>",
                                                  {}, "root"),
                                     600)
                                 .body;
    ASSERT_EQ(elementText(info, "return"), "0") << info.substr(0, 2000);
    const std::string flow = section(info, "flowInstance");
    const size_t items = std::min(flow.find("<jobArrayInstances>"), flow.find("<jobInstances>"));
    ASSERT_NE(items, std::string::npos);
    const std::regex state("<state>([0-9]+)</state>");
    std::string flowState;
    const std::string head = flow.substr(0, items);
    for (auto it = std::sregex_iterator(head.begin(), head.end(), state);
         it != std::sregex_iterator(); ++it) {
        flowState = (*it)[1];
    }
    EXPECT_EQ(flowState, "2") << "the flow is not Done";
    // Each job of the definition once among the instance's jobs, Done.
    std::map<std::string, std::string> jobState;
    std::map<std::string, int> seen;
    const std::regex job("<name>([^<]*)</name>[\\s\\S]*?<state>([0-9]+)</state>");
    const std::string jobs = section(flow, "jobInstances");
    for (auto it = std::sregex_iterator(jobs.begin(), jobs.end(), job);
         it != std::sregex_iterator(); ++it) {
        jobState[(*it)[1]] = (*it)[2];
        ++seen[(*it)[1]];
    }
    ASSERT_EQ(jobState.size(), static_cast<size_t>(kJobs)) << shape.name;
    for (int i = 0; i < kJobs; ++i) {
        const std::string name =
            std::to_string(id) + ":root:" + shape.name + ":j" + std::to_string(i);
        EXPECT_EQ(jobState[name], "7") << name;
        EXPECT_EQ(seen[name], 1) << name;
    }
    daemon.stop();
}

INSTANTIATE_TEST_SUITE_P(Shapes, LinkFlowScale,
                         ::testing::Values(Shape{"fan", false}, Shape{"chain", true}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
