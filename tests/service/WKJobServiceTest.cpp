// The job service's methods without a flow manager (the answers that number
// its absence), their optional and required parameters, and the element
// lists the rerun start-point requests build from their parameters.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "manager/WKFlowManager.h"
#include "service/ServiceTestSupport.h"
#include "service/WKGetJobArrayVarsInfoMethod.h"
#include "service/WKGetJobVarsInfoMethod.h"
#include "service/WKHoldJobArrayMethod.h"
#include "service/WKHoldJobMethod.h"
#include "service/WKKillFlowArrayMethod.h"
#include "service/WKKillJobArrayMethod.h"
#include "service/WKKillJobMethod.h"
#include "service/WKKillSubflowMethod.h"
#include "service/WKReleaseJobArrayMethod.h"
#include "service/WKReleaseJobMethod.h"
#include "service/WKRerunElementLists.h"
#include "service/WKRunJobArrayMethod.h"
#include "service/WKRunJobMethod.h"
#include "service/WKSetJobCompleteMethod.h"

namespace {

using servicetest::answer;

class JobServiceMethods : public servicetest::ServiceTest {};

std::string returnOf(const std::string& text) {
    const size_t open = text.find("<return>");
    const size_t close = text.find("</return>");
    if (open == std::string::npos || close == std::string::npos) {
        return "";
    }
    return text.substr(open + 8, close - open - 8);
}

TEST_F(JobServiceMethods, WithoutAFlowManagerEachAnswersItsOwnNumber) {
    ASSERT_FALSE(WKFlowManager::exists());
    WKRunJobMethod runJob(nullptr);
    WKRunJobArrayMethod runJobArray(nullptr);
    WKKillJobMethod killJob(nullptr);
    WKKillJobArrayMethod killJobArray(nullptr);
    WKKillFlowArrayMethod killFlowArray(nullptr);
    WKKillSubflowMethod killSubflow(nullptr);
    WKHoldJobMethod holdJob(nullptr);
    WKReleaseJobMethod releaseJob(nullptr);
    WKHoldJobArrayMethod holdJobArray(nullptr);
    WKReleaseJobArrayMethod releaseJobArray(nullptr);
    WKGetJobVarsInfoMethod jobVars(nullptr);
    WKGetJobArrayVarsInfoMethod jobArrayVars(nullptr);
    WKSetJobCompleteMethod setComplete(nullptr);
    const struct {
        WKServiceMethod* method;
        const char* parameters;
        const char* code;
    } cases[] = {
        {&runJob, "<JobName>1:root:f:a</JobName>", "102"},
        {&runJobArray, "<Name>1:root:f:a</Name><RunExitedElements>yes</RunExitedElements>", "102"},
        {&killJob, "<JobName>1:root:f:a</JobName>", "102"},
        {&killJobArray, "<JobName>1:root:f:a</JobName>", "102"},
        {&killFlowArray, "<JobName>1:root:f:a</JobName>", "102"},
        {&killSubflow, "<JobName>1:root:f:a</JobName>", "102"},
        {&holdJob, "<JobName>1:root:f:a</JobName>", "102"},
        {&releaseJob, "<JobName>1:root:f:a</JobName>", "102"},
        {&holdJobArray, "<JobName>1:root:f:a</JobName>", "102"},
        {&releaseJobArray, "<JobName>1:root:f:a</JobName>", "102"},
        // The variables requests map the manager's absence (2) as a result.
        {&jobVars, "<name>1:root:f:a</name>", "103"},
        {&jobArrayVars, "<name>1:root:f:a</name>", "103"},
        {&setComplete, "<flowid>1</flowid><jobname>a</jobname>", "2"},
    };
    for (const auto& c : cases) {
        const std::string name = c.method->getName();
        const std::string text =
            answer(*c.method, "<" + name + ">" + c.parameters + "</" + name + ">");
        EXPECT_EQ(returnOf(text), c.code) << name << ": " << text;
        EXPECT_NE(text.find("<" + name + "Response>"), std::string::npos) << text;
        EXPECT_EQ(text.find("varsInfo"), std::string::npos) << text;
        // Every refusal carries its words.
        EXPECT_NE(text.find("errormessages"), std::string::npos) << text;
    }
}

TEST_F(JobServiceMethods, ARequiredParameterMissingLeavesBeforeAnyAnswer) {
    WKHoldJobMethod holdJob(nullptr);
    WKRunJobArrayMethod runJobArray(nullptr);
    WKGetJobVarsInfoMethod jobVars(nullptr);
    WKSetJobCompleteMethod setComplete(nullptr);
    const struct {
        WKServiceMethod* method;
        const char* parameters;
    } cases[] = {
        {&holdJob, ""},
        {&runJobArray, "<RunExitedElements>true</RunExitedElements>"},
        {&jobVars, ""},
        {&setComplete, "<flowid>1</flowid>"},
        {&setComplete, "<jobname>a</jobname>"},
    };
    for (const auto& c : cases) {
        const std::string name = c.method->getName();
        EXPECT_THROW(answer(*c.method, "<" + name + ">" + c.parameters + "</" + name + ">"),
                     WKParamException)
            << name << " " << c.parameters;
    }
}

TEST(RerunElementLists, ElementIndexes) {
    const struct {
        const char* text;
        std::vector<int> indexes;
    } cases[] = {
        {"1,3,,7", {1, 3, 0, 7}}, {"", {}}, {"5", {5}}, {"1,3,", {1, 3}}, {" 4,x,2", {4, 0, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WKRerunElementLists::elementIndexes(c.text), c.indexes) << c.text;
    }
}

TEST(RerunElementLists, FlowArrayElements) {
    using List = std::list<std::string>;
    const struct {
        const char* text;
        bool inAllElements;
        List elements;
    } cases[] = {
        {"ALL", false, {"ALL"}},
        {"FAILED", true, {"FAILED"}},
        {"1-3,5", false, {"1", "2", "3", "5"}},
        {"3-1", false, {}},
        {"1,,2", false, {}},
        {"1-2-3", false, {}},
        {"", true, {"ALL"}},
        {"", false, {}},
        {"all", false, {"all"}},
        // Ranges that name more indexes than the bound take the parse-error path.
        {"1-2000000000", false, {}},
        {"1-60000,70001-130000", false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WKRerunElementLists::flowArrayElements(c.text, c.inAllElements), c.elements)
            << c.text;
    }
    const List bounded = WKRerunElementLists::flowArrayElements("1-100000", false);
    ASSERT_EQ(bounded.size(), 100000u);
    EXPECT_EQ(bounded.back(), "100000");
}

}  // namespace
