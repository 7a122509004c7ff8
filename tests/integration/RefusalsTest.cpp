// What a user sees when the daemon refuses: the answer carries the return code
// and the catalogue text that names what is wrong, the daemon's log names it
// too, and the request tool prints the text beside its number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"

namespace {

// A flow document of one link job, with the given job type, item and
// dependency text spliced in.
std::string linkFlow(const std::string& name, const std::string& executionType,
                     const std::string& implementType, const std::string& itemExtra,
                     const std::string& events) {
    // Root owns each flow built here, so "t1" becomes root:t1 and its one job root:t1:a. The
    // expected texts spell these names out in full, so a name changed in a call must be changed in
    // its row's text too.
    const std::string full = "root:" + name;
    // The result is a whole request body, ready for sendRequest, not just a flow document.
    // itemExtra goes in directly behind the closing quote of ImplementRefer, so it must be empty
    // or begin with a space: " IndexList=\"1-3\"" gives a separate attribute. Nothing is escaped,
    // so an argument must already be well-formed XML text and must not hold the sequence that ends
    // a CDATA section.
    return "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq MainEntry=\"" +
           full + "\"><JobDef Name=\"" + full + ":a\" ExecutionType=\"" + executionType +
           "\"><UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"" + full +
           "\"><ActivityDef Name=\"a\" ImplementType=\"" + implementType + "\" ImplementRefer=\"" +
           full + ":a\"" + itemExtra + ">" + events +
           "</ActivityDef></TaskweaveDef></TaskweaveReq>]]></xmlFlowDef></WK_SubmitFlow>";
}

// One request and the three places its refusal is looked for: the answer, the daemon's log and the
// request tool's error output. code and messageCode are kept apart because they often differ: a
// calendar expression that does not parse returns 104, while the item explaining it carries 26210.
// For the history query both are 12004.
struct Refusal {
    // Used as the trace text of the row, so a failure in the loop tells which request it came
    // from.
    const char* what;
    std::string service;
    // The complete request element, since it goes to sendRequest and to the request tool
    // unchanged.
    std::string body;
    std::string code;         // the answer's return
    std::string messageCode;  // the ErrorCode of the item that names the fault
    // Written with plain quotes and compared as a prefix. A row may therefore stop where the
    // wording is not fixed by the test, as "The calendar expression does not parse: " does.
    std::string text;         // its ErrorMessage
};

}  // namespace

// One daemon takes all the rows in turn, and each row's request reaches it twice, first through
// sendRequest and then through the request tool. Both must be refused alike, so a row fits here
// only if its refusal leaves nothing behind that would change the second answer.
TEST(Refusals, EachAnswerHoldsTheNumberAndTheTextAndTheLogTheReason) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    // The rows need a listening port, so a daemon that does not start ends the test here and
    // prints its log.
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // A stored flow, for the trigger of a version it does not have.
    const std::string stored = daemonflows::callAsRoot(
        daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready><xmlFlowDef><![CDATA[" +
            daemonflows::rootFlowDocument("kept", {{"only", "link", {}, ""}}) + "]]></xmlFlowDef>");
    // The rows that trigger root:kept depend on this flow. Were it not stored, the unknown version
    // 9.0 would not be what is wrong with the request, and the expected 21 with text 2077 could
    // not be told from the refusal of an unknown flow, 1 with 2076.
    ASSERT_EQ(elementText(stored, "return"), "0") << stored;

    // The values stand in the order of the fields of Refusal. A row should hold a single fault, so
    // that its number can have one cause: t3 gives JobArray a properly bracketed index list,
    // leaving only the implement type wrong, and t4 uses the accepted type Job, leaving only the
    // missing brackets. The calendar name "never" can serve three rows because each of them is
    // refused, and the expression in each text keeps their log lines apart.
    const std::vector<Refusal> refusals = {
        {"history query of an unknown category", "WKHistory",
         "<WK_GetHistory><query>SELECT * FROM FLOWS</query></WK_GetHistory>", "12004", "12004",
         "The history query names the unknown category FLOWS; known are DAEMON, CALENDAR, "
         "FLOWDEF, FLOW, JOB and ALARM."},
        {"calendar expression that does not parse", "WKCalendarService",
         "<WK_AddCalendar><calendar_name>bad</calendar_name><calendar_expr>every blue moon"
         "</calendar_expr><calendar_owner>root</calendar_owner><calendar_desc></calendar_desc>"
         "</WK_AddCalendar>",
         "104", "26210", "The calendar expression does not parse: "},
        {"calendar that names no day: *:feb:30", "WKCalendarService",
         "<WK_AddCalendar><calendar_name>never</calendar_name><calendar_expr>*:feb:30"
         "</calendar_expr><calendar_owner>root</calendar_owner><calendar_desc></calendar_desc>"
         "</WK_AddCalendar>",
         "104", "26644",
         "The calendar never@root names no day: its expression *:feb:30 selects no day of any year "
         "from 1900 to 9999."},
        {"calendar that names no day: *:*:day(-40)", "WKCalendarService",
         "<WK_AddCalendar><calendar_name>never</calendar_name><calendar_expr>*:*:day(-40)"
         "</calendar_expr><calendar_owner>root</calendar_owner><calendar_desc></calendar_desc>"
         "</WK_AddCalendar>",
         "104", "26644",
         "The calendar never@root names no day: its expression *:*:day(-40) selects no day of any "
         "year "
         "from 1900 to 9999."},
        {"calendar that names no day: *:*:day(0)", "WKCalendarService",
         "<WK_AddCalendar><calendar_name>never</calendar_name><calendar_expr>*:*:day(0)"
         "</calendar_expr><calendar_owner>root</calendar_owner><calendar_desc></calendar_desc>"
         "</WK_AddCalendar>",
         "104", "26644",
         "The calendar never@root names no day: its expression *:*:day(0) selects no day of any "
         "year "
         "from 1900 to 9999."},
        {"calendar name that cannot name a file", "WKCalendarService",
         "<WK_AddCalendar><calendar_name>.hidden</calendar_name><calendar_expr>*:*:*"
         "</calendar_expr><calendar_owner>root</calendar_owner><calendar_desc></calendar_desc>"
         "</WK_AddCalendar>",
         "104", "18059",
         "The calendar name or owner .hidden cannot name a file: it is empty, begins with \".\", "
         "or holds a \"/\" or a control character."},
        {"days of an expression that does not parse", "WKCalendarUIService",
         "<WK_GetDaysFromExpr><expression>every blue moon</expression><year>2026</year>"
         "</WK_GetDaysFromExpr>",
         "200", "26210", "The calendar expression does not parse: "},
        {"variable list with an invalid name", "WKDaemonReconfig",
         "<WK_SetVariableValues><scope></scope><varlist>GOOD=1;2BAD=x</varlist>"
         "</WK_SetVariableValues>",
         "51", "2078",
         "The variable list holds the entry 2BAD, which is not NAME=VALUE: entries are "
         "separated by \";\", a name is letters, digits, \"_\", \"[\" and \"]\", not starting with "
         "a digit, and a value holds no control character."},
        {"removal of a variable that is not set", "WKDaemonReconfig",
         "<WK_RemoveVariableValues><scope></scope><varlist>NEVER_SET</varlist>"
         "</WK_RemoveVariableValues>",
         "50", "26266",
         "The variables NEVER_SET were not all removed: a name is not set in the scope."},
        {"trigger of an unknown flow", "WKScheduler",
         "<WK_TriggerFlow><flowName>root:no_such_flow</flowName><variableList></variableList>"
         "</WK_TriggerFlow>",
         "1", "2076", "No flow root:no_such_flow is stored."},
        {"trigger of an unknown version", "WKScheduler",
         "<WK_TriggerFlow><flowName>root:kept</flowName><variableList></variableList>"
         "<version>9.0</version></WK_TriggerFlow>",
         "21", "2077", "The flow root:kept has no version 9.0."},
        {"trigger with a variable list that is no list", "WKScheduler",
         "<WK_TriggerFlow><flowName>root:kept</flowName><variableList>GREETING</variableList>"
         "</WK_TriggerFlow>",
         "6", "2078",
         "The variable list holds the entry GREETING, which is not NAME=VALUE: entries are "
         "separated by \";\", a name is letters, digits, \"_\", \"[\" and \"]\", not starting with "
         "a digit, and a value holds no control character."},
        {"unknown execution type", "WKScheduler", linkFlow("t1", "Link", "Job", "", ""), "4",
         "10011",
         "The job definition root:t1:a has the execution type Link, which no execution agent "
         "serves."},
        {"unknown generator type", "WKScheduler",
         linkFlow("t2", "link", "Job", "",
                  "<Events><Event GeneratorType=\"Link\">Done(root:t2:x)</Event></Events>"),
         "4", "10012",
         "The event Done(root:t2:x) names the generator type Link, which no event generator "
         "serves."},
        {"event text its generator does not read", "WKScheduler",
         linkFlow("t5", "link", "Job", "",
                  "<Events><Event GeneratorType=\"vyr\">Finished(root:t5:x)</Event></Events>"),
         "4", "10015",
         "The event Finished(root:t5:x) is not a valid event text of the generator type vyr."},
        {"time event of a calendar that does not exist", "WKScheduler",
         linkFlow("t6", "link", "Job", "",
                  "<Events><Event GeneratorType=\"CalendarTime_v1\">no_such_days:8:30@root"
                  "</Event></Events>"),
         "4", "10015",
         "The event no_such_days:8:30@root is not a valid event text of the generator type "
         "CalendarTime_v1."},
        {"unknown implement type", "WKScheduler",
         linkFlow("t3", "link", "JobArray", " IndexList=\"[1-3]\"", ""), "4", "10010",
         "The item a has the implement type JobArray; an item is \"Job\" (a job array: \"Job\" "
         "with an IndexList), \"SubFlow\" (a flow array: \"SubFlow\" with FirstElement and "
         "LastElement) or \"DynamicSubFlow\"."},
        {"owner that is no account", "WKScheduler",
         "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq "
         "MainEntry=\"nosuchowner:f\"><JobDef Name=\"nosuchowner:f:a\" ExecutionType=\"link\">"
         "<UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"nosuchowner:f\"><ActivityDef "
         "Name=\"a\" ImplementType=\"Job\" ImplementRefer=\"nosuchowner:f:a\"/></TaskweaveDef>"
         "</TaskweaveReq>]]></xmlFlowDef></WK_SubmitFlow>",
         "4", "26645",
         "The flow nosuchowner:f would belong to nosuchowner, which is no account of this host: "},
        {"Owner attribute that is no account", "WKScheduler",
         "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq "
         "MainEntry=\"root:given\" Owner=\"nosuchowner\"><JobDef Name=\"root:given:a\" "
         "ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef><TaskweaveDef "
         "Name=\"root:given\"><ActivityDef Name=\"a\" ImplementType=\"Job\" "
         "ImplementRefer=\"root:given:a\"/></TaskweaveDef></TaskweaveReq>]]></xmlFlowDef>"
         "</WK_SubmitFlow>",
         "4", "26645",
         "The flow root:given would belong to nosuchowner, which is no account of this host: "},
        {"item without ImplementRefer", "WKScheduler",
         "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq "
         "MainEntry=\"root:norefer\"><JobDef Name=\"root:norefer:a\" ExecutionType=\"link\">"
         "<UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"root:norefer\"><ActivityDef "
         "Name=\"a\" ImplementType=\"Job\"/></TaskweaveDef></TaskweaveReq>]]></xmlFlowDef>"
         "</WK_SubmitFlow>",
         "4", "10018",
         "The item a of the flow root:norefer has no ImplementRefer: an ActivityDef names in "
         "ImplementRefer the JobDef it implements."},
        {"index list without brackets", "WKScheduler",
         linkFlow("t4", "link", "Job", " IndexList=\"1-3\"", ""), "4", "24",
         "The index list 1-3 of the job array root:t4:a is not enclosed in \"[\" and \"]\" or "
         "holds nothing inside them."},
    };
    // The ASSERT checks inside the loop leave the whole test, so the rows after a failing one are
    // not run. The EXPECT checks record the failure and go on to the next check.
    for (const Refusal& r : refusals) {
        // The trace lasts until the end of this pass of the loop, so each message names its own
        // row.
        SCOPED_TRACE(r.what);
        const RawResponse answer = sendRequest(daemon.port(), r.service, r.body);
        // A refusal by a service still travels as an HTTP success; what went wrong stands in the
        // body. Any other status means there is no such body to examine.
        ASSERT_EQ(answer.status, 200) << answer.raw;
        // The return code belongs to the request as a whole. Many submit rows share the 4, and
        // only the item checked next tells their faults apart.
        EXPECT_EQ(elementText(answer.body, "return"), r.code) << answer.body;
        // The item that names the fault: its number and its text.
        const std::string item =
            "<ErrorCode>" + r.messageCode + "</ErrorCode><Severity>3" + "</Severity><ErrorMessage>";
        // The search string runs from the error code through severity 3 to the opening of the
        // message, so the three elements must follow one another in that order with nothing
        // between them, not even white space.
        const size_t at = answer.body.find(item);
        // This has to stop the test: substr below throws std::out_of_range when given npos.
        ASSERT_NE(at, std::string::npos) << answer.body;
        // Cutting the body at the item found makes the message come from that item and not from
        // one standing before it.
        std::string text = elementText(answer.body.substr(at), "ErrorMessage");
        // The texts in the table hold plain characters, so the XML entities are turned back before
        // comparing. The entity for the ampersand must come last: "&amp;lt;" stands for the
        // literal text "&lt;", and decoding the ampersand first would let a later round turn it
        // into "<".
        for (const auto& entity : std::vector<std::pair<std::string, std::string>>{
                 {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
            // Each search starts at p, where the last replacement ended, and the loop ends when
            // the entity no longer occurs.
            for (size_t p = text.find(entity.first); p != std::string::npos;
                 p = text.find(entity.first, p)) {
                text.replace(p, entity.first.size(), entity.second);
                // Stepping over the character just put in keeps it from being read as the start of
                // another entity. From "&amp;amp;" the result is "&amp;"; without the step the
                // same round would shrink it to a bare "&".
                p += entity.second.size();
            }
        }
        // Only the first r.text.size() characters count. A message shorter than the expected text
        // also fails, since compare then returns a nonzero value.
        EXPECT_EQ(text.compare(0, r.text.size(), r.text), 0) << text;
        // The log names it with its number.
        EXPECT_TRUE(daemon.waitForLog("Exception " + r.messageCode + ": " + r.text))
            << daemon.log();
        // The request tool prints the text beside its number.
        const ToolRun tool = runTool({WKREQUEST_BIN, "-r", "-u", "root", "-p",
                                      std::to_string(daemon.port()), r.service, r.body});
        // The tool turns any nonzero return into exit status 1; the code itself appears only in
        // its error output.
        EXPECT_EQ(tool.status, 1) << tool.out;
        // The newline at the end of the pattern pins the number to the end of its line, with the
        // reasons starting on the next.
        EXPECT_NE(tool.err.find("wkrequest: the answer's return is " + r.code + ", not 0:\n"),
                  std::string::npos)
            << tool.err;
        // The reason stands on a line of its own, indented by two spaces, with the number of the
        // item and not the return code. For the calendar named .hidden the line begins with 18059,
        // while the heading above it says 104.
        EXPECT_NE(tool.err.find("\n  " + r.messageCode + ": " + r.text), std::string::npos)
            << tool.err;
    }
    // The calendar whose expression did not parse was not kept.
    const std::string calendars =
        daemonflows::callAsRoot(daemon, "WKCalendarService", "WK_GetAllCalendars", "");
    // The whole answer is searched, not a list of names, so any calendar whose entry contains
    // "bad" or "never" would fail these two checks. Calendars added to this daemon's setup must
    // avoid both words.
    EXPECT_EQ(calendars.find("bad"), std::string::npos) << calendars;
    // Covers all three rows that used this name, since storing any one of them would make it
    // appear.
    EXPECT_EQ(calendars.find("never"), std::string::npos) << calendars;
    // Nor the flows whose refusals named their owner or their item.
    for (const char* flow : {"nosuchowner:f", "root:given", "root:norefer"}) {
        const std::string queried =
            daemonflows::callAsRoot(daemon, "WKScheduler", "WK_QueryFlow",
                                    std::string("<flowName>") + flow + "</flowName>");
        // Any nonzero return will do here; the point is that the query does not find the flow. A
        // refusal sent after the flow had been stored would show up at this check.
        EXPECT_NE(elementText(queried, "return"), "0") << flow << "\n" << queried;
    }
}

namespace {

// A refusal and what its text must name: what the request named, and never
// a placeholder, an empty name or a routine of the daemon.
struct Named {
    // Serves as the trace text, as in Refusal.
    const char* what;
    std::string service;
    std::string body;
    // The return of the answer. The numbers of the single items are not checked for these rows.
    std::string code;
    // Pieces that must each occur somewhere in the error text, in any order. Pieces suit these
    // rows because many texts carry an instance id known only at run time.
    std::vector<std::string> says;
};

// Root's flow of a manual job "approve", a link "after" waiting for it, and
// a flow array "fa" of two elements, each a manual job "inner".
std::string waitingFlow() {
    // Must agree with the name the test publishes under and with the item names written out in the
    // table, such as root:refused:after.
    const std::string full = "root:refused";
    // Builds a manual job definition for a path below the flow: "fa:inner" becomes
    // root:refused:fa:inner, the name the inner item's ImplementRefer uses.
    auto manual = [&](const std::string& job) {
        return "<JobDef Name=\"" + full + ":" + job +
               "\" ExecutionType=\"manual\"><UserName Value=\"root\"/><NotificationAddress "
               "Value=\"root\"/><NotificationMessage Value=\"do it\"/></JobDef>";
    };
    // Returns the bare flow document, unlike linkFlow, which adds the request around it. "after"
    // depends on Done(root:refused:approve), so it cannot start while "approve" is open. The array
    // runs from element 1 to 2, which is why the table can ask for element 4 as one that does not
    // exist.
    return "<TaskweaveReq MainEntry=\"" + full + "\">" + manual("approve") + manual("fa:inner") +
           "<JobDef Name=\"" + full +
           ":after\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef><TaskweaveDef "
           "Name=\"" +
           full + "\"><ActivityDef Name=\"approve\" ImplementType=\"Job\" ImplementRefer=\"" +
           full +
           ":approve\"/><ActivityDef Name=\"after\" ImplementType=\"Job\" ImplementRefer=\"" +
           full + ":after\"><Events CombinationType=\"And\"><Event GeneratorType=\"manual\">Done(" +
           full +
           ":approve)</Event></Events></ActivityDef><ActivityDef Name=\"fa\" "
           "ImplementType=\"SubFlow\" ImplementRefer=\"" +
           full +
           ":fa\" FirstElement=\"1\" LastElement=\"2\"/></TaskweaveDef><TaskweaveDef Name=\"" +
           full + ":fa\"><ActivityDef Name=\"inner\" ImplementType=\"Job\" ImplementRefer=\"" +
           full + ":fa:inner\"/></TaskweaveDef></TaskweaveReq>";
}

}  // namespace

// The refusals here depend on a live flow instance, so the flow is started first and its id goes
// into the requests and the expected texts. The rows rely on that instance staying as it is: no
// row may complete or kill "approve", or the later ones would meet a different state.
TEST(Refusals, EachTextNamesWhatTheRequestNamedAndWhatIsWrongWithIt) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const long id = daemonflows::publishAndTrigger(daemon, "refused", waitingFlow());
    // The id is spliced into the table below, so without a real one those rows would ask about an
    // instance that does not exist.
    ASSERT_GT(id, 0);
    // The full name of the instance, from which item names are made by appending: with id 7,
    // "approve" is 7:root:refused:approve and the missing array element is 7:root:refused:fa(4).
    const std::string run = std::to_string(id) + ":root:refused";
    // Running, its manual job started and "after" waiting for it.
    ASSERT_TRUE(eventually(
        [&] {
            // Each try fetches the instance information anew. Without the wait, the row that
            // signals a running instance could reach the daemon before the instance is running and
            // be refused for another reason.
            return daemonflows::jobField(daemonflows::instanceInfo(daemon, id), run + ":approve",
                                         "state") == "5";
        },
        300))
        << daemonflows::instanceInfo(daemon, id);

    // Built only now because many rows contain the id. The same sentence can come with different
    // codes: an instance that is neither active nor stored gives 2015 when completing a job, 108
    // for a kill or hold, and 102 for a run or a query of variables. A new row therefore needs the
    // code of its own request, not one copied from a row with the same text.
    const std::vector<Named> refusals = {
        {"calendar without its description",
         "WKCalendarService",
         "<WK_AddCalendar><calendar_name>w</calendar_name><calendar_expr>*:mon</calendar_expr>"
         "<calendar_owner>root</calendar_owner></WK_AddCalendar>",
         "16001",
         {"calendar_desc"}},
        {"signal to a running instance",
         "WKInstanceManager",
         "<WK_SignalInstance><id>" + std::to_string(id) +
             "</id><signalId>1</signalId></WK_SignalInstance>",
         "8007",
         {"cannot be signalled", "flow instance " + std::to_string(id)}},
        {"filter that matches nothing",
         "WKInstanceManager",
         "<WK_GetPseudoInstances><filter>state=Suspended</filter></WK_GetPseudoInstances>",
         "8004",
         {"state=Suspended"}},
        {"id that is no number",
         "WKInstanceManager",
         "<WK_GetInstanceInfo><id>abc</id></WK_GetInstanceInfo>",
         "8004",
         {"No flow instance abc was found."}},
        {"flow-array element that does not exist",
         "WKInstanceManager",
         "<WK_GetFlowArrayInstanceInfo><arrayName>" + run +
             ":fa</arrayName><index>4</index></WK_GetFlowArrayInstanceInfo>",
         "8004",
         {run + ":fa(4)"}},
        {"file condition with a word that is none",
         "WKScheduler",
         linkFlow("sizes", "link", "Job", "",
                  "<Events><Event GeneratorType=\"FileAgent_v1.0\">sizeof(/tmp/x)</Event>"
                  "</Events>"),
         "4",
         {"sizeof(/tmp/x)", "FileAgent_v1.0", "sizeof is not a file condition allowed in this"}},
        {"job without an account",
         "WKScheduler",
         "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq "
         "MainEntry=\"root:nobody\"><JobDef Name=\"root:nobody:a\" ExecutionType=\"vyr\"/>"
         "<TaskweaveDef Name=\"root:nobody\"><ActivityDef Name=\"a\" ImplementType=\"Job\" "
         "ImplementRefer=\"root:nobody:a\"/></TaskweaveDef></TaskweaveReq>]]></xmlFlowDef>"
         "</WK_SubmitFlow>",
         "4",
         {"The account \"\" named by the job root:nobody:a does not exist."}},
        {"kill of an item the instance does not have",
         "WKJobService",
         "<WK_KillJobInstance><JobName>" + run + ":nosuch</JobName></WK_KillJobInstance>",
         "103",
         {"No item " + run + ":nosuch was found."}},
        {"variables of an item the instance does not have",
         "WKJobService",
         "<WK_GetJobVarsInfo><name>" + run + ":nosuch</name></WK_GetJobVarsInfo>",
         "103",
         {"No item " + run + ":nosuch was found."}},
        {"run of an item the instance does not have",
         "WKJobService",
         "<WK_RunJobInstance><JobName>" + run + ":nosuch</JobName></WK_RunJobInstance>",
         "2025",
         {"root:refused:nosuch was not found in flow instance " + std::to_string(id) + "."}},
        {"update type of an item that is no dynamic item",
         "WKScheduler",
         "<WK_SetUpdateTypeForItem><itemName>root:refused:after</itemName><targetFlowDefName>"
         "root:refused</targetFlowDefName><newUpdateType>Manual</newUpdateType><updateNow>false"
         "</updateNow></WK_SetUpdateTypeForItem>",
         "16",
         {"root:refused:after is no dynamic"}},
        // The item is looked at first: a wrong type on it changes nothing.
        {"wrong update type of an item that is no dynamic item",
         "WKScheduler",
         "<WK_SetUpdateTypeForItem><itemName>root:refused:after</itemName><targetFlowDefName>"
         "root:refused</targetFlowDefName><newUpdateType>Bogus</newUpdateType><updateNow>false"
         "</updateNow></WK_SetUpdateTypeForItem>",
         "16",
         {"root:refused:after is no dynamic"}},
        // An instance id that is no number, or none, reads as instance 0: the
        // text names it as the request wrote it, through each way the job
        // service answers.
        {"manual job completed in an instance id that is no number",
         "WKJobService",
         "<WK_SetJobComplete><flowid>abc</flowid><jobname>approve</jobname></WK_SetJobComplete>",
         "2015",
         {"The flow instance abc is neither active nor stored."}},
        {"manual job completed in an empty instance id",
         "WKJobService",
         "<WK_SetJobComplete><flowid></flowid><jobname>approve</jobname></WK_SetJobComplete>",
         "2015",
         {"The flow instance \"\" is neither active nor stored."}},
        {"kill of an item of an instance id that is no number",
         "WKJobService",
         "<WK_KillJobInstance><JobName>abc:root:refused:approve</JobName></WK_KillJobInstance>",
         "108",
         {"The flow instance abc is neither active nor stored."}},
        {"run of an item of an instance id that is no number",
         "WKJobService",
         "<WK_RunJobInstance><JobName>abc:root:refused:approve</JobName></WK_RunJobInstance>",
         "102",
         {"The flow instance abc is neither active nor stored."}},
        {"hold of an item of an empty instance id",
         "WKJobService",
         "<WK_HoldJob><JobName>:root:refused:approve</JobName></WK_HoldJob>",
         "108",
         {"The flow instance \"\" is neither active nor stored."}},
        {"variables of an item of an instance id that is no number",
         "WKJobService",
         "<WK_GetJobVarsInfo><name>abc:root:refused:approve</name></WK_GetJobVarsInfo>",
         "102",
         {"The flow instance abc is neither active nor stored."}},
        {"dependency of an item the instance does not have",
         "WKInstanceManager",
         "<WK_CompleteDependency><id>" + std::to_string(id) +
             "</id><workItemName>nosuch</workItemName><dependency GeneratorType=\"manual\">"
             "Done(root:refused:approve)</dependency></WK_CompleteDependency>",
         "2034",
         {"nosuch"}},
    };
    // Each request is sent once here, and neither the log nor the request tool is looked at; these
    // rows are about the wording alone.
    for (const Named& r : refusals) {
        SCOPED_TRACE(r.what);
        const RawResponse answer = sendRequest(daemon.port(), r.service, r.body);
        ASSERT_EQ(answer.status, 200) << answer.raw;
        EXPECT_EQ(elementText(answer.body, "return"), r.code) << answer.body;
        // The whole block of errors is taken, not a single item, so a piece may come from any
        // message in it. No entities are replaced here, so the pieces must be written as
        // elementText returns them.
        const std::string text = elementText(answer.body, "errormessages");
        for (const std::string& named : r.says) {
            EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << answer.body;
        }
        // Signs of a text that was not filled in. An empty name between two words leaves two
        // spaces, and " 0 " would show the number an unreadable id such as abc is read as, in
        // place of what the user typed. The last two would name an internal routine or send the
        // user to the log. As the whole block is searched, a row whose proper text contains one of
        // these, or messages laid out with double spaces, would fail.
        for (const char* placeholder : {" * ", "  ", " 0 ", "(runJobInstance)", "log tells why"}) {
            EXPECT_EQ(text.find(placeholder), std::string::npos) << placeholder << "\n" << text;
        }
    }

    // A service the daemon does not have: the answer's header names it.
    const RawResponse unknown = sendRequest(daemon.port(), "WKNoSuchService", "<WK_GetJID/>");
    // Unlike the refusals above, which arrive with status 200 and a return code, an unknown
    // service is turned down at the HTTP level.
    EXPECT_EQ(unknown.status, 400) << unknown.raw;
    // The body is the same short phrase whatever was asked for, so the service name can be learned
    // only from the header.
    EXPECT_EQ(unknown.body, "Bad HTTP Request");
    // Matches the header's name together with its text, so the reason must stand in QN-Refusal and
    // on one line.
    EXPECT_NE(unknown.headers.find("QN-Refusal: The daemon has no service WKNoSuchService."),
              std::string::npos)
        << unknown.raw;
}
