// A refusal names what the request named, as it was written, and what is
// wrong with it: an index that is no number, an item name that lacks its
// flow or its instance id, an item of another kind than the request is for.
// A setting whose value stops the start names the key, the value and what to
// write.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

struct Named {
    const char* what;
    const char* service;
    std::string body;
    std::string code;
    // The answer's text, whole.
    std::string text;
};

}  // namespace

TEST(NamedRefusals, EachTextNamesWhatTheRequestNamedAndWhatIsWrongWithIt) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // Instance 1: root's flow "f" of one link job "a", Done at once.
    const long id = daemonflows::publishAndTrigger(
        daemon, "f", daemonflows::rootFlowDocument("f", {{"a", "link", {}, ""}}));
    ASSERT_EQ(id, 1) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 300))
        << daemonflows::instanceInfo(daemon, id);

    const std::string job = "1:root:f:a";
    const std::string notArray =
        "The item 1:root:f:a is a job, not a job array: use the request for a job.";
    const std::string noId =
        "The item name a does not begin with a flow instance id: write ID:OWNER:FLOW:ITEM.";
    const std::vector<Named> cases = {
        {"flow array index that is no number", "WKInstanceManager",
         "<WK_GetFlowArrayInstanceInfo><arrayName>1:root:f:copy</arrayName><index>abc</index>"
         "</WK_GetFlowArrayInstanceInfo>",
         "8004",
         "The index abc of the flow array 1:root:f:copy is not a whole number: an element is "
         "asked for by its number, such as 1."},
        {"item name without a colon", "WKScheduler",
         "<WK_SetUpdateTypeForItem><itemName>nocolon</itemName><targetFlowDefName>root:f"
         "</targetFlowDefName><newUpdateType>Manual</newUpdateType><updateNow>false</updateNow>"
         "</WK_SetUpdateTypeForItem>",
         "1", "The item name nocolon names no flow: write OWNER:FLOW:ITEM."},
        {"item name of a flow not stored", "WKScheduler",
         "<WK_SetUpdateTypeForItem><itemName>root:nosuch:item</itemName><targetFlowDefName>"
         "root:f</targetFlowDefName><newUpdateType>Manual</newUpdateType><updateNow>false"
         "</updateNow></WK_SetUpdateTypeForItem>",
         "1", "No flow root:nosuch is stored."},
        {"kill of a job named without its instance id", "WKJobService",
         "<WK_KillJobInstance><JobName>a</JobName></WK_KillJobInstance>", "108", noId},
        {"hold of a job named without its instance id", "WKJobService",
         "<WK_HoldJob><JobName>a</JobName></WK_HoldJob>", "108", noId},
        {"run of a job named without its instance id", "WKJobService",
         "<WK_RunJobInstance><JobName>a</JobName></WK_RunJobInstance>", "102", noId},
        {"variables of a job named without its instance id", "WKJobService",
         "<WK_GetJobVarsInfo><name>a</name></WK_GetJobVarsInfo>", "102", noId},
        {"hold of a job as a job array", "WKJobService",
         "<WK_HoldJobArray><JobName>" + job + "</JobName></WK_HoldJobArray>", "2025", notArray},
        {"release of a job as a job array", "WKJobService",
         "<WK_ReleaseJobArray><JobName>" + job + "</JobName></WK_ReleaseJobArray>", "2025",
         notArray},
        {"kill of a job as a job array", "WKJobService",
         "<WK_KillJobArrayInstance><JobName>" + job + "</JobName></WK_KillJobArrayInstance>", "103",
         notArray},
        {"run of a job as a job array", "WKJobService",
         "<WK_RunJobArrayInstance><Name>" + job + "</Name></WK_RunJobArrayInstance>", "103",
         notArray},
        {"variables of a job as a job array", "WKJobService",
         "<WK_GetJobArrayVarsInfo><name>" + job + "</name></WK_GetJobArrayVarsInfo>", "103",
         notArray},
        {"kill of a job as a sub-flow", "WKJobService",
         "<WK_KillSubflowInstance><JobName>" + job + "</JobName></WK_KillSubflowInstance>", "103",
         "The item 1:root:f:a is a job, not a sub-flow: use the request for a job."},
    };
    for (const Named& c : cases) {
        SCOPED_TRACE(c.what);
        const RawResponse r = sendRequest(daemon.port(), c.service, c.body, {}, "root");
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(elementText(r.body, "return"), c.code) << r.body;
        const std::string text = elementText(r.body, "errormessages");
        EXPECT_NE(text.find(c.text), std::string::npos) << c.text << "\n" << r.body;
    }
    // The run refused, the ended instance is among the finished ones still.
    EXPECT_TRUE(daemonflows::instanceFinished(daemon, id));
    const std::string info = daemonflows::instanceInfo(daemon, id);
    EXPECT_EQ(daemonflows::jobField(info, job, "state"), "7") << info;
}

// The run of a job by hand finds no job of the name, whatever else the name
// is: 2025, and the text says which request the item takes.
TEST(NamedRefusals, ARunOfAJobThatNamesAnotherKindOfItemAnswersItHasNoSuchJob) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:kinds\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"link\" Name=\"root:kinds:each\"><UserName Value=\"root\"/>"
        "</JobDef>"
        "<JobDef ExecutionType=\"link\" Name=\"root:kinds:part:one\"><UserName Value=\"root\"/>"
        "</JobDef>"
        "<JobDef ExecutionType=\"link\" Name=\"root:kinds:copy:one\"><UserName Value=\"root\"/>"
        "</JobDef>"
        "<TaskweaveDef Name=\"root:kinds\">"
        "<ActivityDef Name=\"each\" ImplementType=\"Job\" ImplementRefer=\"root:kinds:each\" "
        "IndexList=\"[1-2]\"/>"
        "<ActivityDef Name=\"part\" ImplementType=\"SubFlow\" ImplementRefer=\"root:kinds:part\"/>"
        "<ActivityDef Name=\"copy\" ImplementType=\"SubFlow\" ImplementRefer=\"root:kinds:copy\" "
        "FirstElement=\"1\" LastElement=\"2\"/>"
        "</TaskweaveDef>"
        "<TaskweaveDef Name=\"root:kinds:part\"><ActivityDef Name=\"one\" ImplementType=\"Job\" "
        "ImplementRefer=\"root:kinds:part:one\"/></TaskweaveDef>"
        "<TaskweaveDef Name=\"root:kinds:copy\"><ActivityDef Name=\"one\" ImplementType=\"Job\" "
        "ImplementRefer=\"root:kinds:copy:one\"/></TaskweaveDef>"
        "</TaskweaveReq>";
    const long id = daemonflows::publishAndTrigger(daemon, "kinds", flow);
    ASSERT_GT(id, 0) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 300))
        << daemonflows::instanceInfo(daemon, id);
    const std::string before = daemonflows::instanceInfo(daemon, id);
    ASSERT_EQ(elementText(before, "state"), "2") << before;

    const std::string prefix = std::to_string(id) + ":root:kinds:";
    struct Kind {
        const char* item;
        const char* kind;
    };
    for (const Kind& c :
         {Kind{"each", "job array"}, Kind{"part", "sub-flow"}, Kind{"copy", "flow array"}}) {
        SCOPED_TRACE(c.item);
        const std::string item = prefix + c.item;
        const RawResponse r = sendRequest(
            daemon.port(), "WKJobService",
            "<WK_RunJobInstance><JobName>" + item + "</JobName></WK_RunJobInstance>", {}, "root");
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(elementText(r.body, "return"), "2025") << r.body;
        const std::string says = "The item " + item + " is a " + c.kind + ", not a job: use the " +
                                 "request for a " + c.kind + ".";
        EXPECT_NE(elementText(r.body, "errormessages").find(says), std::string::npos)
            << says << "\n"
            << r.body;
    }
    // Nothing ran: the instance is among the finished ones as it was.
    EXPECT_TRUE(daemonflows::instanceFinished(daemon, id));
    EXPECT_EQ(daemonflows::instanceInfo(daemon, id), before);
}

TEST(NamedRefusals, ASettingThatStopsTheStartNamesItsKeyItsValueAndWhatToWrite) {
    struct Case {
        const char* key;
        const char* value;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"QN_IM_ACTIVEPOLICY", "*",
         "The value <*> of QN_IM_ACTIVEPOLICY is not accepted: write WK_IM_IPolicy or "
         "WK_IM_TPolicy."},
        {"QN_LIMIT_USER_VIEW", "maybe",
         "The value <maybe> of QN_LIMIT_USER_VIEW is not a boolean: write true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        DaemonRunner::Options options = daemonflows::rootDemoOptions({{c.key, c.value}});
        options.waitUntilListening = false;
        DaemonRunner daemon(options);
        ASSERT_TRUE(daemon.start()) << daemon.log();
        const int status = daemon.waitForExit(120);
        // A failed start-up's status.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 203) << status << daemon.log();
        EXPECT_NE(daemon.log().find(c.says), std::string::npos) << daemon.log();
    }
}
