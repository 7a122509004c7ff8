// What a user writes is run as written or refused naming what was written: a
// flow's absolute output folder is that folder, two items of a flow on one job
// definition are refused naming the second, a job array condition that its
// generator never sends is refused naming the condition, the Start of a job
// array holds, and each refusal of a zone, a date or an expression names its
// fault. A link without an account is taken from a user who is no
// administrator: it runs nothing. A duplicate's number is one counter's.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/WKUtils.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/SimCluster.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

std::string submission(const std::string& document) {
    return "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" + document +
           "]]></xmlFlowDef></WK_SubmitFlow>";
}

std::string jobDef(const std::string& name, const std::string& inner = "") {
    return "<JobDef Name=\"" + name +
           "\" ExecutionType=\"vyr\"><UserName Value=\"root\"/><JobCmdLine Value=\"sleep 1\"/>" +
           inner + "</JobDef>";
}

std::string activity(const std::string& name, const std::string& refer,
                     const std::string& indexList = "", const std::string& inner = "") {
    return "<ActivityDef Name=\"" + name + "\" ImplementType=\"Job\" ImplementRefer=\"" + refer +
           "\"" + (indexList.empty() ? "" : " IndexList=\"" + indexList + "\"") + ">" + inner +
           "</ActivityDef>";
}

std::string waitsFor(const std::string& generator, const std::string& text) {
    return "<Events><Event GeneratorType=\"" + generator + "\">" + text + "</Event></Events>";
}

std::string flowDocument(const std::string& flow, const std::string& definitions,
                         const std::string& items, const std::string& attributes = "") {
    return "<TaskweaveReq MainEntry=\"" + flow + "\"" + attributes + ">" + definitions +
           "<TaskweaveDef Name=\"" + flow + "\">" + items + "</TaskweaveDef></TaskweaveReq>";
}

// The flow of a job array "arr" and a job array "next" of as many elements,
// "next" waiting for "arr" with the condition written.
std::string arrayWaits(const std::string& flow, const std::string& condition) {
    return submission(flowDocument(
        flow, jobDef(flow + ":arr") + jobDef(flow + ":next"),
        activity("arr", flow + ":arr", "[1-2]") +
            activity("next", flow + ":next", "[1-2]", waitsFor("jobarray", condition))));
}

struct Case {
    const char* what;
    std::string service;
    std::string body;
    std::string user;
    std::string code;
    std::vector<std::string> says;  // in the answer or its "errormessages", quotes restored
};

void checkAnswers(const DaemonRunner& daemon, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawResponse answer = sendRequest(daemon.port(), c.service, c.body, {}, c.user);
        ASSERT_EQ(answer.status, 200) << answer.raw;
        EXPECT_EQ(elementText(answer.body, "return"), c.code) << answer.body;
        const std::string text =
            answer.body + WKUtils::unescapeXML(elementText(answer.body, "errormessages"));
        for (const std::string& named : c.says) {
            EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << text;
        }
    }
}

}  // namespace

TEST(WrittenAsRun, AnAbsoluteFlowOutputFolderIsThatFolder) {
    ASSERT_EQ(access((DaemonRunner::simDir() + "/vqsub").c_str(), X_OK), 0)
        << "the stand-in batch system's vqsub is not built";
    DaemonRunner daemon(rootDemoOptions());
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    TempDir out;
    const std::string folder = out.path() + "/flow/out";
    const std::string flow = "root:outdir";
    const std::string document = flowDocument(
        flow,
        "<JobDef Name=\"" + flow +
            ":step\" ExecutionType=\"vyr\"><UserName Value=\"root\"/>"
            "<JobCmdLine Value=\"echo written by step\"/><StdoutOverride Value=\"No\"/></JobDef>",
        activity("step", flow + ":step"),
        " FlowStdoutDir=\"" + folder +
            "\" FlowStdout=\"run.log\" FlowCreateStdout=\"Yes\" Owner=\"root\"");
    const long id = publishAndTrigger(daemon, "outdir", document);
    ASSERT_GT(id, 0) << daemon.log();
    const std::string info = waitForInstanceState(daemon, id, "2");
    EXPECT_EQ(jobField(info, std::to_string(id) + ":" + flow + ":step", "state"), "7") << info;
    std::string written;
    EXPECT_TRUE(eventually(
        [&] {
            written = readFile(folder + "/run.log");
            return !written.empty();
        },
        60))
        << historyText(daemon);
    EXPECT_EQ(written, "written by step\n");
}

TEST(WrittenAsRun, WhatNoModelHoldsOrNoGeneratorSendsIsRefusedNamingIt) {
    DaemonRunner daemon(rootDemoOptions());
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string twice = "<ErrorCode>10031</ErrorCode>";
    const std::vector<Case> cases = {
        {"two items on one job definition",
         "WKScheduler",
         submission(flowDocument("root:two", jobDef("root:two:j"),
                                 activity("x", "root:two:j") + activity("y", "root:two:j"))),
         "root",
         "4",
         {twice,
          "The item y implements the definition root:two:j, which the item x of the same flow "
          "implements"}},
        {"two job arrays on one job definition, the second after the first",
         "WKScheduler",
         submission(flowDocument("root:twoarr", jobDef("root:twoarr:j"),
                                 activity("first", "root:twoarr:j", "[1-3]") +
                                     activity("second", "root:twoarr:j", "[1-3]",
                                              waitsFor("jobarray", "ElementDone(root:twoarr:j)")))),
         "root",
         "4",
         {twice, "The item second implements the definition root:twoarr:j"}},
        {"a compared Done of a job array",
         "WKScheduler",
         arrayWaits("root:cmp", "Done(root:cmp:arr,==,0)"),
         "root",
         "4",
         {"<ErrorCode>26590</ErrorCode>",
          "The dependency Done(root:cmp:arr,==,0) of generator type jobarray on the job array "
          "root:cmp:arr waits for ever",
          "Done(root:cmp:arr)"}},
        {"a count below",
         "WKScheduler",
         arrayWaits("root:below", "NumDone(root:below:arr,&lt;,2)"),
         "root",
         "4",
         {"<ErrorCode>26591</ErrorCode>", "NumDone(root:below:arr,<,2)"}},
        {"a list of codes for the batch system's element condition",
         "WKScheduler",
         arrayWaits("root:codes", "ElementExit(root:codes:arr,==,1 2)"),
         "root",
         "4",
         {"<ErrorCode>26592</ErrorCode>", "ElementExit(root:codes:arr,==,1 2)"}},
        {"the forms the docs give are taken",
         "WKScheduler",
         submission(flowDocument(
             "root:given",
             jobDef("root:given:arr") + jobDef("root:given:a") + jobDef("root:given:b") +
                 jobDef("root:given:c"),
             activity("arr", "root:given:arr", "[1-2]") +
                 activity("a", "root:given:a", "", waitsFor("jobarray", "Done(root:given:arr)")) +
                 activity("b", "root:given:b", "",
                          waitsFor("jobarray", "NumDone(root:given:arr,>=,1)")) +
                 activity("c", "root:given:c", "[1-2]",
                          waitsFor("jobarray", "ElementExit(root:given:arr,>,1)")))),
         "root",
         "0",
         {}},
    };
    checkAnswers(daemon, cases);

    // A duplicate's number comes from one counter of all flows, not from the
    // names of its own flow.
    auto linkFlow = [](const std::string& flow) {
        return flowDocument(flow,
                            "<JobDef Name=\"" + flow +
                                ":l\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>",
                            activity("l", flow + ":l"));
    };
    auto duplicate = [&](const std::string& flow) {
        return "<WK_SubmitDuplicateFlow><ready>false</ready><xmlFlowDef><![CDATA[" +
               linkFlow(flow) + "]]></xmlFlowDef></WK_SubmitDuplicateFlow>";
    };
    checkAnswers(
        daemon,
        {{"a flow", "WKScheduler", submission(linkFlow("root:dupa")), "root", "0", {}},
         {"its first duplicate",
          "WKScheduler",
          duplicate("root:dupa"),
          "root",
          "0",
          {"<duplicateName>root:dupa_1</duplicateName>"}},
         {"another flow", "WKScheduler", submission(linkFlow("root:dupb")), "root", "0", {}},
         {"the first duplicate of the other flow",
          "WKScheduler",
          duplicate("root:dupb"),
          "root",
          "0",
          {"<duplicateName>root:dupb_2</duplicateName>"}}});
}

TEST(WrittenAsRun, EachRefusalNamesItsFaultAndALinkNeedsNoAccount) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner daemon(rootDemoOptions());
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string link = "<JobDef Name=\"wkuser:squat:l\" ExecutionType=\"link\"></JobDef>";
    const std::vector<Case> cases = {
        {"an unknown zone after the plus",
         "WKScheduler",
         submission("<TaskweaveReq MainEntry=\"root:zoned\">" + jobDef("root:zoned:a") +
                    "<TaskweaveDef Name=\"root:zoned\"><Events><Event "
                    "GeneratorType=\"CalendarTime_v1\">every_day:2:30+Mars/Olympus@root</Event>"
                    "</Events>" +
                    activity("a", "root:zoned:a") + "</TaskweaveDef></TaskweaveReq>"),
         "root",
         "4",
         {"<ErrorCode>18021</ErrorCode>", "names the time zone Mars/Olympus after its \"+\"",
          "every_day:2:30+Mars/Olympus"}},
        {"a link without an account, from a user",
         "WKScheduler",
         submission(flowDocument("wkuser:squat", link, activity("l", "wkuser:squat:l"))),
         "wkuser",
         "0",
         {}},
        {"a date of no calendar",
         "WKHistory",
         "<WK_GetHistory><query>SELECT * FROM FLOW WHERE DATE IS 2026/13/45</query>"
         "</WK_GetHistory>",
         "root",
         "12010",
         {"The time window 2026/13/45 of the history query is not valid", "MONTH from 1 to 12"}},
        {"an open week-day range runs to Saturday",
         "WKCalendarUIService",
         "<WK_GetDaysFromExpr><expression>*:mon-</expression><year>2024</year>"
         "</WK_GetDaysFromExpr>",
         "root",
         "0",
         {"<calendarDays>", "0/1", "0/6"}},
        {"a week-day range that ends before it starts",
         "WKCalendarUIService",
         "<WK_GetDaysFromExpr><expression>*:fri-mon</expression><year>2024</year>"
         "</WK_GetDaysFromExpr>",
         "root",
         "200",
         {"week day error <5-1>"}},
        {"an open range of days of the month",
         "WKCalendarUIService",
         "<WK_GetDaysFromExpr><expression>*:28-</expression><year>2024</year>"
         "</WK_GetDaysFromExpr>",
         "root",
         "200",
         {"day error <28-2147483647>"}},
    };
    checkAnswers(daemon, cases);
    // The open range leaves Sunday out: 7 January 2024 was a Sunday.
    const std::string days =
        sendRequest(daemon.port(), "WKCalendarUIService",
                    "<WK_GetDaysFromExpr><expression>*:mon-</expression><year>2024</year>"
                    "</WK_GetDaysFromExpr>")
            .body;
    EXPECT_EQ(days.find(">0/7<"), std::string::npos) << days;
    EXPECT_NE(days.find(">0/8<"), std::string::npos) << days;
}

TEST(WrittenAsRun, TheStartOfAJobArrayHoldsOnceAnElementHasStarted) {
    DaemonRunner daemon(rootDemoOptions());
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string flow = "root:started";
    const std::string document = flowDocument(
        flow, jobDef(flow + ":arr") + jobDef(flow + ":b"),
        activity("arr", flow + ":arr", "[1-2]") +
            activity("b", flow + ":b", "", waitsFor("jobarray", "Start(" + flow + ":arr)")),
        " Owner=\"root\"");
    const long id = publishAndTrigger(daemon, "started", document);
    ASSERT_GT(id, 0) << daemon.log();
    // Seconds here; a b that never starts would keep the instance Running.
    std::string info;
    (void)eventually(
        [&] {
            info = instanceInfo(daemon, id);
            return elementText(info, "state") == "2";
        },
        180);
    const std::string prefix = std::to_string(id) + ":" + flow;
    EXPECT_EQ(elementText(info, "state"), "2") << info;
    EXPECT_EQ(jobField(info, prefix + ":arr", "state"), "7") << info;
    EXPECT_EQ(jobField(info, prefix + ":b", "state"), "7") << info;
}
