// Completing a dependency by hand against the real daemon: the item and the
// event it waits for may be named as the flow names them, within the flow,
// or as the run names them; each form completes the dependency, and the item
// that waited then runs while the job it waited for still waits for its user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

using namespace daemonflows;

// Root's flow "root:deps": the manual job "approve" and the link "after"
// waiting for it, and the sub-flow "part" of the manual job "gate" and the
// link "next" waiting for that.
std::string dependencyFlow() {
    auto manual = [](const std::string& job) {
        return "<JobDef Name=\"root:deps:" + job +
               "\" ExecutionType=\"manual\"><UserName Value=\"root\"/><NotificationAddress "
               "Value=\"root\"/><NotificationMessage Value=\"do it\"/></JobDef>";
    };
    auto link = [](const std::string& job) {
        return "<JobDef Name=\"root:deps:" + job +
               "\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>";
    };
    auto item = [](const std::string& flow, const std::string& name, const std::string& type,
                   const std::string& waitsFor) {
        std::string events;
        if (!waitsFor.empty()) {
            events = "<Events CombinationType=\"And\"><Event GeneratorType=\"manual\">Done(" +
                     flow + ":" + waitsFor + ")</Event></Events>";
        }
        return "<ActivityDef Name=\"" + name + "\" ImplementType=\"" + type +
               "\" ImplementRefer=\"" + flow + ":" + name + "\">" + events + "</ActivityDef>";
    };
    return "<TaskweaveReq MainEntry=\"root:deps\">" + manual("approve") + link("after") +
           manual("part:gate") + link("part:next") + "<TaskweaveDef Name=\"root:deps\">" +
           item("root:deps", "approve", "Job", "") + item("root:deps", "after", "Job", "approve") +
           item("root:deps", "part", "SubFlow", "") +
           "</TaskweaveDef><TaskweaveDef Name=\"root:deps:part\">" +
           item("root:deps:part", "gate", "Job", "") +
           item("root:deps:part", "next", "Job", "gate") + "</TaskweaveDef></TaskweaveReq>";
}

struct Form {
    const char* what;
    // "ID" stands for the instance id.
    std::string item;
    std::string dependency;
    // The job that waited and the one it waited for, below "ID:root:deps:".
    std::string waiting;
    std::string waitedFor;
};

std::string withId(std::string text, long id) {
    for (size_t at = text.find("ID"); at != std::string::npos; at = text.find("ID", at)) {
        text.replace(at, 2, std::to_string(id));
    }
    return text;
}

}  // namespace

TEST(CompleteDependency, EachFormOfTheNamesCompletesTheDependencyAndTheItemRuns) {
    DaemonRunner daemon(rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string submitted = callAsRoot(
        daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready><xmlFlowDef><![CDATA[" + dependencyFlow() + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;

    const std::vector<Form> forms = {
        {"the item within the flow, the event as the flow names it", "after",
         "Done(root:deps:approve)", "after", "approve"},
        {"both as the flow names them", "root:deps:after", "Done(root:deps:approve)", "after",
         "approve"},
        {"both as the run names them", "ID:root:deps:after", "Done(ID:root:deps:approve)", "after",
         "approve"},
        {"an item of a sub-flow, within the flow", "part:next", "Done(root:deps:part:gate)",
         "part:next", "part:gate"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        const std::string triggered =
            callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>root:deps</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(triggered, "return"), "0") << triggered;
        const long id = std::stol(elementText(triggered, "instanceId"));
        const std::string run = std::to_string(id) + ":root:deps:";
        auto stateOf = [&](const std::string& job) {
            return jobField(instanceInfo(daemon, id), run + job, "state");
        };
        // The job waited for has started and waits for its user; the item
        // after it waits.
        ASSERT_TRUE(eventually([&] { return stateOf(form.waitedFor) == "5"; }, 300))
            << instanceInfo(daemon, id);
        EXPECT_EQ(stateOf(form.waiting), "3");

        const std::string answer =
            callAsRoot(daemon, "WKInstanceManager", "WK_CompleteDependency",
                       "<id>" + std::to_string(id) + "</id><workItemName>" + withId(form.item, id) +
                           "</workItemName><dependency GeneratorType=\"manual\">" +
                           withId(form.dependency, id) + "</dependency>");
        EXPECT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
        // The item that waited runs and is Done; the job it waited for
        // still waits for its user.
        EXPECT_TRUE(eventually([&] { return stateOf(form.waiting) == "7"; }, 300))
            << instanceInfo(daemon, id);
        EXPECT_EQ(stateOf(form.waitedFor), "5");
    }
}
