// Every return code docs/requests.md lists for a request, made to happen
// against the real daemon where a test can make it: each refusal reaches the
// client with an "errormessages" text that names the fault (not only the
// number), and the codes that answer a question carry none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

using daemonflows::callAsRoot;

// The message that gives only the number: a refusal no table names.
const char* const kUnnamed = "<ErrorCode>27000</ErrorCode>";

// One refusal to provoke and the answer expected for it. The rows fill it by position, so the
// order of the members is part of the table's format: a member put in between would shift the
// values of the rows. The user comes last because it is the one with a default, which lets a row
// sent as root stop after the text.
struct Walk {
    const char* service;
    const char* request;
    // Markup that goes between the request's tags as it stands. Nothing escapes it on the way, so
    // a row that carries a whole flow document wraps it in CDATA itself or through submitBody.
    // Empty gives a request element without content, which is how the missing query and the
    // missing hostName are made.
    std::string inner;
    // Compared as text with the "return" element, so the whole value must match. A number has its
    // meaning within a service: "1" is an unknown flow to WKScheduler but an unknown instance to
    // WKManual.
    std::string code;
    // A word of the text that names the fault; empty: any text.
    std::string says;
    // Rows that set "nobody" ask for something that is refused because of who asks. The code
    // differs by service: "7" for many, but "100" for killing a job, "101" for a calendar of
    // root's and "4" for a manual job.
    const char* user = "root";
};

// Wraps the inner markup in an element named after the request: WK_KillInstance with "<id>99</id>"
// becomes "<WK_KillInstance><id>99</id></WK_KillInstance>". The service is not in this text; the
// loops pass it to sendRequest separately.
std::string request(const Walk& w) {
    // The first name is made a std::string because a literal and a const char* cannot be added;
    // the rest of the chain then appends to that string.
    return "<" + std::string(w.request) + ">" + w.inner + "</" + w.request + ">";
}

// The inner markup of a submit. CDATA carries the flow document as plain text, so its own tags
// need no escaping, but a document containing "]]>" would end the section early. With ready false
// the flow is stored on hold, which the dependency row for "root:held" relies on.
std::string submitBody(const std::string& document, bool ready) {
    return std::string("<ready>") + (ready ? "true" : "false") + "</ready><xmlFlowDef><![CDATA[" +
           document + "]]></xmlFlowDef>";
}

// Root's flow of manual jobs: "wait" at once, "later" after it, and a link
// job "quick" that is Done at once.
std::string manualFlow(const std::string& name) {
    // The prefix both lambdas build on. For "man" a job definition is named "root:man:wait", and
    // in instance 2 the same job is addressed as "2:root:man:wait", the form the job service rows
    // use.
    const std::string full = "root:" + name;
    // A job's definition, looked up by its full name. The parameter hides the lambda's own name
    // inside the body. The link job gets the same notification elements as the manual ones.
    auto job = [&](const std::string& job, const std::string& type) {
        return "<JobDef Name=\"" + full + ":" + job + "\" ExecutionType=\"" + type +
               "\"><UserName Value=\"root\"/><NotificationAddress Value=\"root\"/>"
               "<NotificationMessage Value=\"do it\"/></JobDef>";
    };
    // The job's place in the flow. It points to the definition by the full name, which must equal
    // the one the other lambda writes, while its own name is the short one that rows such as
    // "<jobname>quick</jobname>" use. Empty events mean that it waits for nothing.
    auto item = [&](const std::string& job, const std::string& events) {
        return "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"" + full + ":" + job +
               "\" Name=\"" + job + "\">" + events + "</ActivityDef>";
    };
    // "later" starts only when "wait" is Done. No row acknowledges "wait" successfully, so in
    // instance 2 "later" stays unstarted and can be refused as such. The event's text matters too:
    // the row for WK_CompleteDependency repeats it for the flow "cut" as "Done(root:cut:wait)".
    return "<TaskweaveReq MainEntry=\"" + full + "\">" + job("wait", "manual") +
           job("later", "manual") + job("quick", "link") + "<TaskweaveDef Name=\"" + full + "\">" +
           item("wait", "") +
           item("later", "<Events CombinationType=\"And\"><Event GeneratorType=\"manual\">Done(" +
                             full + ":wait)</Event></Events>") +
           item("quick", "") + "</TaskweaveDef></TaskweaveReq>";
}

// The README's flow with its second job left out.
const char* const kChainBuildOnly =
    "<TaskweaveReq MainEntry=\"root:two_job_chain\"><JobDef Name=\"root:two_job_chain:build\" "
    "ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef><TaskweaveDef "
    "Name=\"root:two_job_chain\"><ActivityDef ImplementType=\"Job\" "
    "ImplementRefer=\"root:two_job_chain:build\" Name=\"build\"/></TaskweaveDef></TaskweaveReq>";

}  // namespace

// One daemon serves the whole test. The first part brings it to a known state: instance 1 Done,
// instance 2 waiting, instance 3 killed and the flow "held" on hold. The rows then run in order
// against that state and name the instances by number, so a row that was carried out instead of
// refused could spoil the ones after it.
TEST(Refusals, EveryDocumentedCodeReachesTheClientWithItsText) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // Instance 1: the README's flow, Done.
    for (const char* example :
         {"examples/submit-two-job-chain.xml", "examples/trigger-two-job-chain.xml"}) {
        // The example files are whole request bodies, so they are sent as read and not through
        // request(). The submit has to come before the trigger, which needs the flow to exist.
        const RawResponse r = sendRequest(daemon.port(), "WKScheduler",
                                          readFile(std::string(WK_SOURCE_DIR) + "/" + example));
        ASSERT_EQ(elementText(r.body, "return"), "0") << example << r.raw;
    }
    // Instance 2 waits on its manual job; instance 3 is killed while it waits.
    ASSERT_EQ(daemonflows::publishAndTrigger(daemon, "man", manualFlow("man")), 2);
    // The instance number is checked, not just the success, because the table has it written out,
    // as in "<id>3</id>" or "2:root:man:wait". One more trigger ahead of this point would shift
    // the numbers and make the rows address the wrong instance.
    ASSERT_EQ(daemonflows::publishAndTrigger(daemon, "cut", manualFlow("cut")), 3);
    // Submitted with ready false and never triggered, so it takes no instance number. The rows use
    // it three ways: submitting it again is refused as stored already, updating it is refused for
    // its version, and completing a dependency is refused because it is on hold.
    const std::string held = callAsRoot(
        daemon, "WKScheduler", "WK_SubmitFlow",
        submitBody(daemonflows::rootFlowDocument("held", {{"only", "link", {}, ""}}), false));
    ASSERT_EQ(elementText(held, "return"), "0") << held;
    // A trigger is answered before its instance has ended. The rows that expect "finished" for
    // instance 1, and those for its rerun and its variables, need the end to have been reached.
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, 1); }, 300))
        << daemon.log();
    // Both manual jobs must have reached their waiting state, read here as "5", before going on.
    // For instance 3 this makes the kill hit a job that waits; for instance 2 the rows that find
    // "wait" active, or refuse to hold it, depend on it.
    for (long id : {2L, 3L}) {
        ASSERT_TRUE(eventually(
            [&] {
                // The job's name is put together from the instance, the flow and the job: 2 gives
                // "2:root:man:wait" and 3 gives "3:root:cut:wait".
                return daemonflows::jobField(
                           daemonflows::instanceInfo(daemon, id),
                           std::to_string(id) + ":root:" + (id == 2 ? "man" : "cut") + ":wait",
                           "state") == "5";
            },
            300))
            << daemonflows::instanceInfo(daemon, id);
    }
    // Leaves an ended instance that did not end Done, which instance 1 cannot stand in for: a
    // rerun of 1 is refused for having no exited job, one of 3 for having no start point.
    const std::string killed =
        callAsRoot(daemon, "WKInstanceManager", "WK_KillInstance", "<id>3</id>");
    ASSERT_EQ(elementText(killed, "return"), "0") << killed;
    // The "0" above only acknowledges the kill. The end is polled for, since the row for
    // WK_CompleteDependency expects to be told that instance 3 is finished.
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, 3); }, 300))
        << daemonflows::instanceInfo(daemon, 3);

    // The opening of the inner markup for rows about the flow that exists; each adds the part that
    // is at fault, such as version 9.0, or is sent by "nobody".
    const std::string chain = "<flowName>root:two_job_chain</flowName>";
    // A row with an empty text still requires some message, just not a given word. Where a request
    // would succeed for root, as triggering or removing the chain would, the row sends it as
    // "nobody", so the flow and the instance numbers stay as they were set up.
    const std::vector<Walk> walks = {
        // The scheduler: flow definitions.
        {"WKScheduler", "WK_SubmitFlow",
         submitBody(daemonflows::rootFlowDocument("held", {{"only", "link", {}, ""}}), true), "2",
         "stored already"},
        {"WKScheduler", "WK_SubmitFlow", "<ready>true</ready><xmlFlowDef>not a flow</xmlFlowDef>",
         "4", ""},
        {"WKScheduler", "WK_SubmitFlow", "<xmlFlowDef>x</xmlFlowDef>", "6", ""},
        {"WKScheduler", "WK_SubmitAndUpdateFlow",
         submitBody(daemonflows::rootFlowDocument("held", {{"only", "link", {}, ""}}), true) +
             "<userDefinedVersion>0.5</userDefinedVersion>",
         "6", "newest version"},
        {"WKScheduler", "WK_SubmitAndUpdateFlow",
         submitBody(daemonflows::rootFlowDocument("held", {{"only", "link", {}, ""}}), true) +
             "<userDefinedVersion>one</userDefinedVersion>",
         "23", "one"},
        {"WKScheduler", "WK_TriggerFlow",
         "<flowName>root:nosuch</flowName><variableList></variableList>", "1", "root:nosuch"},
        {"WKScheduler", "WK_TriggerFlow",
         chain + "<variableList></variableList><version>9.0</version>", "21", "9.0"},
        {"WKScheduler", "WK_TriggerFlow", chain + "<variableList>not a list</variableList>", "6",
         "not a list"},
        {"WKScheduler", "WK_TriggerFlow", chain + "<variableList></variableList>", "7", "",
         "nobody"},
        {"WKScheduler", "WK_QueryFlow", "<flowName>root:nosuch</flowName>", "1", "root:nosuch"},
        {"WKScheduler", "WK_QueryFlowByVersion", chain + "<flowVersion>9.0</flowVersion>", "21",
         "9.0"},
        {"WKScheduler", "WK_HoldFlow", "<flowName>root:nosuch</flowName>", "1", "root:nosuch"},
        {"WKScheduler", "WK_HoldFlow", chain, "7", "", "nobody"},
        {"WKScheduler", "WK_HoldFlow", "<flowName>root:0</flowName>", "7", "", "nobody"},
        {"WKScheduler", "WK_ReleaseFlow", "<flowName>root:nosuch</flowName>", "1", "root:nosuch"},
        {"WKScheduler", "WK_PublishFlow", "<flowName>root:nosuch</flowName>", "1", "root:nosuch"},
        {"WKScheduler", "WK_UnpublishFlow", "<flowName>root:nosuch</flowName>", "1", "root:nosuch"},
        {"WKScheduler", "WK_SetDefaultVersionForFlow",
         "<flowName>root:nosuch</flowName><newVersion>1.0</newVersion>", "1", "root:nosuch"},
        {"WKScheduler", "WK_SetDefaultVersionForFlow", chain + "<newVersion>9.0</newVersion>", "21",
         "has no version 9.0"},
        {"WKScheduler", "WK_SetUpdateTypeForItem",
         "<itemName>root:two_job_chain:build</itemName><targetFlowDefName>root:two_job_chain"
         "</targetFlowDefName><newUpdateType>Manual</newUpdateType><updateNow>false</updateNow>",
         "16", "root:two_job_chain:build"},
        {"WKScheduler", "WK_RemoveFlow", "<flowName>root:nosuch</flowName><force>true</force>", "1",
         "root:nosuch"},
        {"WKScheduler", "WK_RemoveFlow", "<flowName>root:nosuch</flowName>", "6", "force"},
        {"WKScheduler", "WK_RemoveFlow", chain + "<force>true</force>", "7", "", "nobody"},
        {"WKScheduler", "WK_SchedCompleteDependency",
         "<flowName>root:nosuch</flowName><dependency GeneratorType=\"link\">Done(root:x:y)"
         "</dependency>",
         "2034", ""},
        {"WKScheduler", "WK_SchedCompleteDependency",
         chain + "<dependency GeneratorType=\"link\">Done(root:x:y)</dependency>", "2036",
         "Done(root:x:y)"},
        {"WKScheduler", "WK_SchedCompleteDependency",
         "<flowName>root:held</flowName><dependency GeneratorType=\"link\">Done(root:x:y)"
         "</dependency>",
         "2037", "on hold"},
        {"WKScheduler", "WK_SchedCompleteDependency",
         chain + "<dependency GeneratorType=\"link\">Done(root:x:y)</dependency>", "7", "",
         "nobody"},

        // The instance manager: flow instances.
        {"WKInstanceManager", "WK_GetPseudoInstances", "<filter>state=killed</filter>", "8001",
         "state=killed"},
        {"WKInstanceManager", "WK_GetPseudoInstances", "<filter>state=Suspended</filter>", "8004",
         ""},
        {"WKInstanceManager", "WK_GetInstanceInfo", "<id>99</id>", "8004", "99"},
        {"WKInstanceManager", "WK_GetFlowArrayInstanceInfo",
         "<arrayName>99:root:two_job_chain:array</arrayName><index>1</index>", "8004", "99"},
        {"WKInstanceManager", "WK_KillInstance", "<id>99</id>", "8004", "99"},
        {"WKInstanceManager", "WK_KillInstance", "<id>1</id>", "8005", "finished"},
        {"WKInstanceManager", "WK_KillInstance", "<id>2</id>", "7", "", "nobody"},
        {"WKInstanceManager", "WK_SuspendInstance", "<id>1</id>", "8005", "finished"},
        {"WKInstanceManager", "WK_ResumeInstance", "<id>99</id>", "8004", "99"},
        {"WKInstanceManager", "WK_SignalInstance", "<id>2</id><signalId>1</signalId>", "8007",
         "signalled"},
        {"WKInstanceManager", "WK_SignalInstance", "<id>1</id><signalId>1</signalId>", "8005",
         "finished"},
        {"WKInstanceManager", "WK_RerunInstance",
         "<id>1</id><variableList></variableList><startPointsOnly>false</startPointsOnly>", "2060",
         "no exited"},
        {"WKInstanceManager", "WK_RerunInstance",
         "<id>3</id><variableList></variableList><startPointsOnly>true</startPointsOnly>", "2059",
         "start point"},
        {"WKInstanceManager", "WK_RerunInstance",
         "<id>3</id><variableList>this is not a list</variableList><startPointsOnly>false"
         "</startPointsOnly>",
         "6", "this is not a list"},
        {"WKInstanceManager", "WK_RerunInstance",
         "<id>99</id><variableList></variableList><startPointsOnly>false</startPointsOnly>", "2015",
         "99"},
        {"WKInstanceManager", "WK_RerunInstanceWithNewDef",
         "<xmlFlowDef><![CDATA[" + daemonflows::rootFlowDocument("other", {{"a", "link", {}, ""}}) +
             "]]></xmlFlowDef><id>1</id><variableList></variableList><startPointsOnly>false"
             "</startPointsOnly>",
         "2069", "1"},
        {"WKInstanceManager", "WK_RefreshInstanceWithNewDef",
         "<xmlFlowDef><![CDATA[" + daemonflows::rootFlowDocument("other", {{"a", "link", {}, ""}}) +
             "]]></xmlFlowDef><id>1</id>",
         "2069", "1"},
        {"WKInstanceManager", "WK_SetJobAsRerunStartingPoint",
         "<id>3</id><jobname>quick</jobname><inallelements>false</inallelements>", "2046", "quick"},
        {"WKInstanceManager", "WK_SetJobAsRerunStartingPoint",
         "<id>3</id><jobname>nosuch</jobname><inallelements>false</inallelements>", "2025",
         "nosuch"},
        {"WKInstanceManager", "WK_ClearStartingPoint", "<id>99</id>", "2015", "99"},
        {"WKInstanceManager", "WK_CompleteDependency",
         "<id>3</id><workItemName>later</workItemName><dependency GeneratorType=\"manual\">"
         "Done(root:cut:wait)</dependency>",
         "2038", "finished"},

        // The job service: one item of an instance.
        {"WKJobService", "WK_RunJobInstance", "<JobName>2:root:man:nosuch</JobName>", "2025",
         "nosuch"},
        {"WKJobService", "WK_KillJobInstance", "<JobName>99:root:man:wait</JobName>", "108", "99"},
        {"WKJobService", "WK_KillJobInstance", "<JobName>2:root:man:later</JobName>", "103",
         "later"},
        {"WKJobService", "WK_KillJobInstance", "<JobName>2:root:man:wait</JobName>", "100", "",
         "nobody"},
        {"WKJobService", "WK_HoldJob", "<JobName>2:root:man:wait</JobName>", "2104",
         "cannot be held"},
        {"WKJobService", "WK_ReleaseJob", "<JobName>2:root:man:later</JobName>", "2102", "later"},
        {"WKJobService", "WK_SetJobComplete", "<flowid>2</flowid><jobname>wait</jobname>", "105",
         "active"},
        {"WKJobService", "WK_SetJobComplete", "<flowid>1</flowid><jobname>build</jobname>", "2016",
         "1"},
        {"WKJobService", "WK_SetJobComplete", "<flowid>3</flowid><jobname>quick</jobname>", "2026",
         "quick"},
        {"WKJobService", "WK_GetJobVarsInfo", "<name>2:root:man:nosuch</name>", "103", "nosuch"},

        // Calendars.
        {"WKCalendarService", "WK_GetCalendar",
         "<calendarOwner>root</calendarOwner><calendarName>nosuch</calendarName>", "102", "nosuch"},
        {"WKCalendarService", "WK_AddCalendar",
         "<calendar_name>bad</calendar_name><calendar_expr>every blue moon</calendar_expr>"
         "<calendar_owner>root</calendar_owner><calendar_desc></calendar_desc>",
         "104", "parse"},
        {"WKCalendarService", "WK_AddCalendar",
         "<calendar_name>theirs</calendar_name><calendar_expr>*:mon</calendar_expr>"
         "<calendar_owner>root</calendar_owner><calendar_desc></calendar_desc>",
         "101", "theirs", "nobody"},
        {"WKCalendarUIService", "WK_GetDaysFromCalendar",
         "<calendarOwner>root</calendarOwner><calendarName>nosuch</calendarName><year>2024"
         "</year>",
         "200", "nosuch"},
        {"WKCalendarUIService", "WK_GetDaysFromExpr",
         "<expression>*:mon</expression><year>24</year>", "200", "24"},

        // Manual jobs.
        {"WKManual", "WK_AckManualJob",
         "<flowid>99</flowid><name>root:man:wait</name><description>d</description>", "1", "99"},
        {"WKManual", "WK_AckManualJob",
         "<flowid>2</flowid><name>root:man:nosuch</name><description>d</description>", "2",
         "root:man:nosuch"},
        {"WKManual", "WK_AckManualJob",
         "<flowid>2</flowid><name>root:man:later</name><description>d</description>", "6",
         "root:man:later"},
        {"WKManual", "WK_AckManualJob",
         "<flowid>2</flowid><name>root:man:wait</name><description>d</description>"
         "<exitcode>300</exitcode>",
         "8", "300"},
        {"WKManual", "WK_AckManualJob",
         "<flowid>2</flowid><name>root:man:wait</name><description>d</description>", "4", "2",
         "nobody"},

        // History, variables, the daemon.
        {"WKHistory", "WK_GetHistory", "", "12106", "no query"},
        {"WKHistory", "WK_GetHistory", "<query>SELECT * FROM FLOWS</query>", "12004", "FLOWS"},
        {"WKDaemonReconfig", "WK_SetVariableValues", "<id>99</id><varlist>A=1</varlist>", "8004",
         "99"},
        {"WKDaemonReconfig", "WK_SetVariableValues", "<id>1</id><varlist>A=1</varlist>", "8009",
         "1"},
        {"WKDaemonReconfig", "WK_SetVariableValues", "<scope></scope><varlist>2BAD=x</varlist>",
         "51", "2BAD"},
        {"WKDaemonReconfig", "WK_RemoveVariableValues", "<scope></scope><varlist>NEVER</varlist>",
         "50", "NEVER"},
        {"WKDaemonReconfig", "WK_SetVariableValues", "<scope></scope><varlist>A=1</varlist>", "7",
         "", "nobody"},
        {"WKDaemonReconfig", "WK_AdminReconfig", "", "7", "", "nobody"},
        {"WKDaemonReconfig", "WK_Snapshot", "", "7", "", "nobody"},
        {"WKDaemonReconfig", "WK_Shutdown", "", "7", "", "nobody"},
        {"WKDaemonReconfig", "WK_Debug_Reconfig", "", "16001", ""},
        {"WKDaemonReconfig", "WK_Debug_Reconfig", "<DEBUG_CHANGE_LEVEL>-1</DEBUG_CHANGE_LEVEL>",
         "7", "", "nobody"},
        {"WKVYRCfg", "WK_GetHostInfo", "<hostName>nosuch</hostName>", "33", "nosuch"},
        {"WKVYRCfg", "WK_GetHostInfo", "", "16001", "hostName"},
        // Last: the refresh puts instance 1 back among the ended ones.
        {"WKInstanceManager", "WK_RefreshInstanceWithNewDef",
         "<xmlFlowDef><![CDATA[" + std::string(kChainBuildOnly) + "]]></xmlFlowDef><id>1</id>",
         "2074", "refreshed"},
    };
    for (const Walk& w : walks) {
        // The checks below are shared by all rows, so a failure needs the row named. The inner
        // markup is included because request and code can repeat, as for WK_RerunInstance.
        SCOPED_TRACE(std::string(w.request) + " " + w.code + " " + w.inner);
        // Goes through sendRequest and not callAsRoot, since the row chooses the user.
        const RawResponse r = sendRequest(daemon.port(), w.service, request(w), {}, w.user);
        // A refusal is still an HTTP success; the fault is told in the body. Another status ends
        // the test here, while the checks after it let the remaining rows run.
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(elementText(r.body, "return"), w.code) << r.body;
        const std::string text = elementText(r.body, "errormessages");
        // An absent element reads as the text "<missing>", which is not empty and would pass the
        // next check, and also the last one when the row names no word.
        EXPECT_NE(text, "<missing>") << r.body;
        // Needed for rows with an empty text: find("") gives 0 on any string, so the last check
        // alone would accept an empty message.
        EXPECT_FALSE(text.empty()) << r.body;
        EXPECT_EQ(r.body.find(kUnnamed), std::string::npos) << r.body;
        // A "{0}" left in the answer is a place in the message's text that was not filled in with
        // the name or number at fault.
        EXPECT_EQ(r.body.find("{0}"), std::string::npos) << r.body;
        // A substring search that minds upper and lower case, so a row gives just the part that
        // names the fault, such as "99" or "on hold".
        EXPECT_NE(text.find(w.says), std::string::npos) << r.body;
    }

    // The codes that answer a question refuse nothing: no text.
    const std::vector<Walk> answers = {
        {"WKServerInfoService", "WK_IsRealtime", "", "100", ""},
        {"WKAccessService", "WK_IsWKAdmin", "", "100", "", "nobody"},
        {"WKAccessService", "WK_IsLocalJobEnabled", "", "1", ""},
    };
    for (const Walk& w : answers) {
        SCOPED_TRACE(w.request);
        const RawResponse r = sendRequest(daemon.port(), w.service, request(w), {}, w.user);
        EXPECT_EQ(elementText(r.body, "return"), w.code) << r.body;
        // Searches the whole body for the element's name, so an empty "errormessages" element
        // fails as well as one with text.
        EXPECT_EQ(r.body.find("errormessages"), std::string::npos) << r.body;
    }
}
