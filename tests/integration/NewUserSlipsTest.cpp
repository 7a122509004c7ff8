// What a new user gets wrong is refused, naming what was written: an element
// of a flow document whose name is a slip of one read at its place, a
// dependency whose generator never hears the item it names, a name too long
// for its files, an alarm, an instance id, a variable entry, an item of the
// other kind and a time event, each named as the request wrote it. A rerun
// delay below a minute is read as a minute, and a year with a blank around it
// is the year.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/WKUtils.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

using namespace daemonflows;

std::string submission(const std::string& document) {
    return "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" + document +
           "]]></xmlFlowDef></WK_SubmitFlow>";
}

std::string jobDef(const std::string& name, const std::string& type) {
    return "<JobDef Name=\"" + name + "\" ExecutionType=\"" + type +
           "\"><UserName Value=\"root\"/>" + (type == "vyr" ? "<JobCmdLine Value=\"true\"/>" : "") +
           "</JobDef>";
}

// Root's flow "flow" of the job "flow:a" (of aType) and the link "flow:b"
// whose ActivityDef holds bInner; more, inside the TaskweaveDef, and
// definitions, inside the TaskweaveReq, when given.
std::string document(const std::string& flow, const std::string& aType, const std::string& aInner,
                     const std::string& bInner = "", const std::string& more = "",
                     const std::string& definitions = "") {
    return "<TaskweaveReq MainEntry=\"" + flow + "\">" + jobDef(flow + ":a", aType) +
           jobDef(flow + ":b", "link") + definitions + "<TaskweaveDef Name=\"" + flow +
           "\"><ActivityDef Name=\"a\" ImplementType=\"Job\" ImplementRefer=\"" + flow + ":a\">" +
           aInner +
           "</ActivityDef><ActivityDef Name=\"b\" ImplementType=\"Job\" "
           "ImplementRefer=\"" +
           flow + ":b\">" + bInner + "</ActivityDef>" + more + "</TaskweaveDef></TaskweaveReq>";
}

// b waits for a through the generator, inside the list element given.
std::string waits(const std::string& flow, const std::string& generator,
                  const std::string& list = "Events", const std::string& event = "Event") {
    return "<" + list + "><" + event + " GeneratorType=\"" + generator + "\">Done(" + flow +
           ":a)</" + event + "></" + list + ">";
}

std::string handler(const std::string& exceptions, const std::string& exception,
                    const std::string& flow, const std::string& delay) {
    return "<" + exceptions + "><" + exception + " Type=\"rerun\" Delay=\"" + delay +
           "\" NumberRerun=\"1\"><Event GeneratorType=\"job_except\">Overrun," + flow +
           ":a,5</Event></" + exception + "></" + exceptions + ">";
}

// Root's flow of one manual job "approve": its instance waits until killed.
std::string manualFlow(const std::string& flow) {
    return "<TaskweaveReq MainEntry=\"" + flow + "\"><JobDef Name=\"" + flow +
           ":approve\" ExecutionType=\"manual\"><UserName Value=\"root\"/><NotificationAddress "
           "Value=\"root\"/><NotificationMessage Value=\"do it\"/></JobDef><TaskweaveDef Name=\"" +
           flow + "\"><ActivityDef Name=\"approve\" ImplementType=\"Job\" ImplementRefer=\"" +
           flow + ":approve\"/></TaskweaveDef></TaskweaveReq>";
}

struct Case {
    Case(const char* what_, std::string service_, std::string body_, std::string code_,
         std::vector<std::string> says_, std::vector<std::string> saysNot_ = {})
        : what(what_),
          service(std::move(service_)),
          body(std::move(body_)),
          code(std::move(code_)),
          says(std::move(says_)),
          saysNot(std::move(saysNot_)) {}
    const char* what;
    std::string service;
    std::string body;
    std::string code;
    std::vector<std::string> says;     // in the answer or its "errormessages", quotes restored
    std::vector<std::string> saysNot;  // nowhere in the answer
};

}  // namespace

TEST(NewUserSlips, EachSlipIsRefusedNamingWhatTheRequestWrote) {
    DaemonRunner daemon(rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const long id = publishAndTrigger(daemon, "waits", manualFlow("root:waits"));
    ASSERT_GT(id, 0);
    const std::string n = std::to_string(id);
    ASSERT_TRUE(eventually(
        [&] {
            return jobField(instanceInfo(daemon, id), n + ":root:waits:approve", "state") == "5";
        },
        300))
        << instanceInfo(daemon, id);

    auto submit = [](const std::string& flow, const std::string& aType,
                     const std::string& aInner = "", const std::string& bInner = "",
                     const std::string& more = "", const std::string& definitions = "") {
        return submission(document(flow, aType, aInner, bInner, more, definitions));
    };
    const std::string slip = "<ErrorCode>26510</ErrorCode>";
    const std::string never = "<ErrorCode>26511</ErrorCode>";
    const std::string longName = "root:" + std::string(2995, 'n');
    const std::string alarm =
        "<Exceptions><Exception Type=\"alarm\"><Event GeneratorType=\"job_except\">"
        "Overrun,root:al:a,5</Event><JobDef Name=\"pager\" ExecutionType=\"alarm\">"
        "<AlarmDef Value=\"nosuch\"/></JobDef></Exception></Exceptions>";
    const std::vector<Case> cases = {
        {"misspelt Events",
         "WKScheduler",
         submit("root:n1", "vyr", "", waits("root:n1", "vyr", "Evnts")),
         "4",
         {slip, "<Evnts> inside <ActivityDef> of the item root:n1:b of the flow root:n1",
          "slip of <Events>"}},
        {"Events in lower case",
         "WKScheduler",
         submit("root:n2", "vyr", "", waits("root:n2", "vyr", "events")),
         "4",
         {slip, "<events> inside <ActivityDef> of the item root:n2:b", "slip of <Events>"}},
        {"misspelt Event",
         "WKScheduler",
         submit("root:n3", "vyr", "", waits("root:n3", "vyr", "Events", "Evnt")),
         "4",
         {slip, "<Evnt> inside <Events> of the item root:n3:b of the flow root:n3",
          "slip of <Event>"}},
        {"misspelt Exceptions",
         "WKScheduler",
         submit("root:n4", "vyr", handler("Exceptons", "Exception", "root:n4", "1")),
         "4",
         {slip, "<Exceptons> inside <ActivityDef> of the item root:n4:a", "slip of <Exceptions>"}},
        {"misspelt Exception",
         "WKScheduler",
         submit("root:n5", "vyr", handler("Exceptions", "exceptions", "root:n5", "1")),
         "4",
         {slip, "<exceptions> inside <Exceptions> of the item root:n5:a", "slip of <Exception>"}},
        {"misspelt ActivityDef",
         "WKScheduler",
         submit("root:n6", "vyr", "", "",
                "<ActivityDf Name=\"c\" ImplementType=\"Job\" ImplementRefer=\"root:n6:b\"/>"),
         "4",
         {slip, "<ActivityDf> inside <TaskweaveDef> of the flow root:n6", "slip of <ActivityDef>"}},
        {"flow's Event without its Events",
         "WKScheduler",
         submit("root:n7", "vyr", "", "",
                "<Event GeneratorType=\"CalendarTime_v1\">daily:9:0@root</Event>"),
         "4",
         {slip, "<Event> inside <TaskweaveDef> of the flow root:n7", "slip of <Events>"}},
        {"misspelt JobDef",
         "WKScheduler",
         submit("root:n8", "vyr", "", "", "", "<Jobdef Name=\"root:n8:c\"/>"),
         "4",
         {slip, "<Jobdef> inside <TaskweaveReq>", "slip of <JobDef>"}},
        {"an element far from every name is skipped",
         "WKScheduler",
         submit("root:n9", "vyr", "", waits("root:n9", "vyr") + "<Notes>newer</Notes>",
                "<Remarks/>"),
         "0",
         {},
         {"26510"}},
        {"batch dependency on a link",
         "WKScheduler",
         submit("root:g1", "link", "", waits("root:g1", "vyr")),
         "4",
         {never,
          "The dependency of generator type vyr on root:g1:a waits for ever: root:g1:a is a job "
          "of the execution type link, whose events come from the generator type link."}},
        {"job array dependency on a job",
         "WKScheduler",
         submit("root:g2", "vyr", "", waits("root:g2", "jobarray")),
         "4",
         {never, "generator type jobarray on root:g2:a",
          "job of the execution type vyr, whose events come from the generator type vyr"}},
        {"manual dependency on a batch job",
         "WKScheduler",
         submit("root:g3", "vyr", "", waits("root:g3", "manual")),
         "4",
         {never, "generator type manual on root:g3:a"}},
        // A job run on this host stands in for a batch job, not the other
        // way round: the batch system's dependency names the generator.
        {"this host's dependency on a batch job",
         "WKScheduler",
         submit("root:g4", "vyr", "", waits("root:g4", "local")),
         "4",
         {never, "generator type local on root:g4:a", "from the generator type vyr"}},
        {"flow name too long",
         "WKScheduler",
         submit(longName, "vyr"),
         "4",
         {"<ErrorCode>26512</ErrorCode>", "root:nnnnnnnnnn", "is 3000 bytes long",
          "at most 200 bytes"},
         {"version history"}},
        {"calendar name too long",
         "WKCalendarService",
         "<WK_AddCalendar><calendar_name>" + std::string(3000, 'c') +
             "</calendar_name><calendar_expr>*:mon</calendar_expr><calendar_owner>root"
             "</calendar_owner><calendar_desc>long</calendar_desc></WK_AddCalendar>",
         "104",
         {"<ErrorCode>26513</ErrorCode>", "cccccccccc", "is 3000 bytes long", "at most 128 bytes"},
         {"File name too long", "_____"}},
        {"undefined alarm",
         "WKScheduler",
         submit("root:al", "vyr", alarm),
         "4",
         {"No alarm definition is named \"nosuch\".",
          "The alarm job pager names the alarm \"nosuch\""},
         {"No text found"}},
        {"instance id that is no number",
         "WKDaemonReconfig",
         "<WK_SetVariableValues><id>abc</id><varlist>A=1</varlist></WK_SetVariableValues>",
         "8004",
         {"No flow instance abc was found.", "The id abc is not a number"},
         {"instance 0"}},
        {"tab in a variable's value",
         "WKDaemonReconfig",
         "<WK_SetVariableValues><scope>0</scope><varlist>A=x\ty</varlist></WK_SetVariableValues>",
         "51",
         {"holds the entry A, whose value holds a tab"}},
        {"job array request on a job",
         "WKInstanceManager",
         "<WK_SetJobArrayAsRerunStartingPoint><id>" + n +
             "</id><jobname>approve</jobname><inallelements>false</inallelements>"
             "<runExitedElements>false</runExitedElements><elementsListString>1"
             "</elementsListString><FAElementsListString></FAElementsListString>"
             "</WK_SetJobArrayAsRerunStartingPoint>",
         "2025",
         {"The item " + n + ":root:waits:approve is a job, not a job array"}},
        {"rerun delay below a minute",
         "WKScheduler",
         submit("root:d1", "vyr", handler("Exceptions", "Exception", "root:d1", "-10")),
         "0",
         {}},
        {"year with a blank before it",
         "WKCalendarUIService",
         "<WK_GetDaysFromExpr><expression>2024:jan:15</expression><year> 2024</year>"
         "</WK_GetDaysFromExpr>",
         "0",
         {"<calendarDays><item>0/15</item></calendarDays>"}},
        {"year with a blank after it",
         "WKCalendarUIService",
         "<WK_GetDaysFromExpr><expression>2024:jan:15</expression><year>2024 </year>"
         "</WK_GetDaysFromExpr>",
         "0",
         {"<calendarDays><item>0/15</item></calendarDays>"}},
        {"time event out of the day",
         "WKScheduler",
         submit("root:t1", "vyr", "",
                "<Events><Event GeneratorType=\"CalendarTime_v1\">every_day:25:61@root</Event>"
                "</Events>"),
         "4",
         {"The time expression every_day:25:61 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawResponse answer = sendRequest(daemon.port(), c.service, c.body);
        ASSERT_EQ(answer.status, 200) << answer.raw;
        EXPECT_EQ(elementText(answer.body, "return"), c.code) << answer.body;
        const std::string text =
            answer.body + WKUtils::unescapeXML(elementText(answer.body, "errormessages"));
        for (const std::string& named : c.says) {
            EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << answer.body;
        }
        for (const std::string& absent : c.saysNot) {
            EXPECT_EQ(answer.body.find(absent), std::string::npos) << absent << "\n" << answer.body;
        }
    }

    // The handler written with a delay below a minute waits a minute: the
    // stored definition says so.
    const std::string stored = WKUtils::unescapeXML(
        callAsRoot(daemon, "WKScheduler", "WK_QueryFlow", "<flowName>root:d1</flowName>"));
    EXPECT_NE(stored.find("<Exception Delay=\"1\" NumberRerun=\"1\" Type=\"rerun\">"),
              std::string::npos)
        << stored;
    EXPECT_EQ(stored.find("Delay=\"-10\""), std::string::npos) << stored;
}
