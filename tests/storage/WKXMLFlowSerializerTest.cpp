// Flow definitions written for clients in the vocabulary of flow definition
// documents, and read back by the flow reader.

#include "storage/WKXMLFlowSerializer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WriterTestSupport.h"
#include "common/WKException.h"
#include "common/WKXMLText.h"
#include "common/WKXMLUtils.h"
#include "daemon/WKOutParams.h"
#include "storage/WKXMLWriters.h"
#include "support/flow/TestEventModel.h"

using namespace writertest;
using xercesc::DOMElement;

namespace {

class FlowWriter : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        registerXMLWriters();
    }
    // The flow written under "flow" as the answer to a client of that version.
    const DOMElement* write(const Ref<WKFlow>& flow, double clientVersion = 10.201) {
        WKOutParams(m_answer.root(), clientVersion).setParam("flow", flow);
        return onlyChild(m_answer.root(), "flow");
    }
    std::string wire() const { return wireText(m_answer.get()); }

    // A version record that does not move with the clock.
    static void fixVersion(const Ref<WKFlow>& flow) {
        WKFlowVersion version("2.3");
        version.setUser(WKUser("alice"));
        version.setSubmissionTime(1700000000);
        version.setComments("quarterly");
        flow->setFlowVersion(version);
    }

    flowtest::Document m_answer{"WK_GetFlowDefResponse"};
};

// The names of the child elements with their Name attributes.
std::string namedChildren(const xercesc::DOMNode* parent) {
    std::string names;
    for (const xercesc::DOMNode* c = parent->getFirstChild(); c != nullptr;
         c = c->getNextSibling()) {
        const auto* e = static_cast<const DOMElement*>(c);
        names += WKXMLUtils::getNodeName(c) + "(" + WKXMLUtils::getAttribute(e, "Name") + ") ";
    }
    return names;
}

// The child element of that name whose Name attribute is the given one.
const DOMElement* named(const xercesc::DOMNode* parent, const std::string& element,
                        const std::string& name) {
    for (const xercesc::DOMNode* c = parent->getFirstChild(); c != nullptr;
         c = c->getNextSibling()) {
        const auto* e = static_cast<const DOMElement*>(c);
        if (WKXMLUtils::getNodeName(c) == element && WKXMLUtils::getAttribute(e, "Name") == name) {
            return e;
        }
    }
    ADD_FAILURE() << "no " << element << " " << name;
    return nullptr;
}

Ref<WKJob> newJob(const std::string& name, const std::string& type = "vyr") {
    Ref<WKJob> job(new WKJob(type));
    job->setName(name);
    return job;
}

// The main definition of the full fixture: its version, triggers, the
// always-present list of received triggers, its own handlers, then one
// activity per item, jobs, job arrays, sub-flows, flow arrays, dynamic
// sub-flows and dynamic flow arrays, each kind in name order, each with the
// attributes of its kind. (The library keeps an element's attributes sorted
// by name, whatever the order they were set in.)
const char* const kPayrollDefinition = R"(TaskweaveDef Name=alice:payroll
  flowVersion
    version
      "2.3"
    submissionUser
      "alice"
    submissionTime
      time
        "1700000000@GMT+00:00"
    comments
      "quarterly"
  Events CombinationType=Or
    Event Description= GeneratorType=CalendarTime_v1 IsProxy= Name=monthly Source= TimeDuration=0 TimeZone=Europe/Berlin
      <![CDATA[first_of_month:2:30@alice]]>
    Event Description= GeneratorType=FileAgent_v1.0 IsProxy= Name=timesheets Source= TimeDuration=0
      <![CDATA[arrival(/data/payroll/in/timesheets.csv)]]>
  TriggeredEvents
  Exceptions
    Exception Delay=0 NumberRerun=30 Type=kill
      Event Description= GeneratorType=flow_except IsProxy= Name= Source= TimeDuration=0
        <![CDATA[Overrun,alice:payroll,600]]>
  ActivityDef Description= ImplementRefer=alice:payroll:archive ImplementType=Job Name=alice:payroll:archive
    Events CombinationType=And
      Event Description= GeneratorType=dynamicflow IsProxy= Name= Source= TimeDuration=0
        <![CDATA[Done(alice:payroll:audit)]]>
  ActivityDef Description= ImplementRefer=alice:payroll:computed ImplementType=Job Name=alice:payroll:computed
    Events CombinationType=And
      Event Description= GeneratorType=jobarray IsProxy= Name= Source= TimeDuration=0
        <![CDATA[Elementdone(alice:payroll:compute)]]>
  ActivityDef Description= ImplementRefer=alice:payroll:extract ImplementType=Job Name=alice:payroll:extract PositionX=10 PositionY=20
  ActivityDef Description= ImplementRefer=alice:payroll:compute ImplementType=Job IndexList=[1-12:1,14] Name=alice:payroll:compute
    Events CombinationType=And
      Event Description= GeneratorType=vyr IsProxy= Name=extracted Source= TimeDuration=0
        <![CDATA[Done(alice:payroll:extract)]]>
    Exceptions
      Exception Delay=1 NumberRerun=30 Type=rerun
        Event Description= GeneratorType=jobarray_except IsProxy= Name= Source= TimeDuration=0
          <![CDATA[CannotRun,alice:payroll:compute]]>
  ActivityDef Description= EndBehaviour=FlowStop ExitCodeRule= ExitConditionIgnoreWaitingActivities= ImplementRefer=alice:payroll:reports ImplementType=SubFlow Name=alice:payroll:reports
    Events CombinationType=And
      Event Description= GeneratorType=link IsProxy= Name= Source= TimeDuration=0
        <![CDATA[Done(alice:payroll:computed)]]>
    Exceptions
      Exception Delay=5 NumberRerun=3 Type=alarm
        Event Description= GeneratorType=flow_except IsProxy= Name= Source= TimeDuration=0
          <![CDATA[Overrun,alice:payroll:reports,120]]>
        JobDef ExecutionType=alarm Name=alice:payroll:pager
          AlarmDef Value=payroll-oncall
  ActivityDef Description= EndBehaviour= ExitCodeRule= ExitConditionIgnoreWaitingActivities= FirstElement=1 ImplementRefer=alice:payroll:transfer ImplementType=SubFlow LastElement=#{BANKS} Name=alice:payroll:transfer
    Events CombinationType=And
      Event Description= GeneratorType=flow IsProxy= Name= Source= TimeDuration=0
        <![CDATA[Done(alice:payroll:reports)]]>
  ActivityDef Description= EndBehaviour= ExitConditionIgnoreWaitingActivities= ImplementRefer=alice:payroll:audit ImplementType=DynamicSubFlow Name=alice:payroll:audit
    Events CombinationType=Or
      Event Description= GeneratorType=flowarray IsProxy= Name= Source= TimeDuration=0
        <![CDATA[Done(alice:payroll:transfer)]]>
      Event Description= GeneratorType=vyr IsProxy= Name= Source= TimeDuration=0
        <![CDATA[Exit(alice:payroll:extract,>,0)]]>
  ActivityDef Description= EndBehaviour= ExitConditionIgnoreWaitingActivities= FirstElement=1 ImplementRefer=alice:payroll:notify ImplementType=DynamicSubFlow LastElement=3 Name=alice:payroll:notify
)";

TEST_F(FlowWriter, TheFullFixtureIsWrittenInTheDocumentVocabulary) {
    Ref<WKFlow> flow = readFixture("payroll.xml");
    fixVersion(flow);
    const DOMElement* request = onlyChild(write(flow), "TaskweaveReq");

    // The document version, the operation and the flow's own attributes; the
    // empty ones of the always-written kind are there, the others are not.
    EXPECT_EQ(outline(request).substr(0, outline(request).find('\n')),
              "TaskweaveReq DTDVersion=3.0 Description=Monthly payroll & bank transfers "
              "EndBehaviour=FlowContinue Exclusive=Yes ExitCodeRule=FromLastItem "
              "ExitConditionIgnoreWaitingActivities= FlowCreateStdout=Yes "
              "FlowEnvVars=REGION=emea;RUN_MODE=full FlowStateMailWhen=StartExit "
              "FlowStdout=payroll.out FlowWorkingDir=/data/payroll "
              "MailDestination=payroll-team@example.com MainEntry=alice:payroll "
              "Operation=Schedule Owner=alice UpdateType=Manual");

    // The flow's definition first, then depth first what it uses.
    EXPECT_EQ(namedChildren(request),
              "TaskweaveDef(alice:payroll) JobDef(alice:payroll:archive) "
              "JobDef(alice:payroll:computed) JobDef(alice:payroll:extract) "
              "JobDef(alice:payroll:compute) TaskweaveDef(alice:payroll:reports) "
              "JobDef(alice:payroll:summary) TaskweaveDef(alice:payroll:charts) "
              "JobDef(alice:payroll:plot) TaskweaveDef(alice:payroll:transfer) "
              "JobDef(alice:payroll:wire) JobDynamicFlowDef(alice:payroll:audit) "
              "JobDynamicFlowDef(alice:payroll:notify) ");
    EXPECT_EQ(outline(request->getFirstElementChild()), kPayrollDefinition);

    // A sub-flow's own handlers stand in its definition and on its activity.
    const DOMElement* reports = named(request, "TaskweaveDef", "alice:payroll:reports");
    EXPECT_EQ(childNames(reports),
              "flowVersion TriggeredEvents Exceptions ActivityDef ActivityDef");
    const DOMElement* activity =
        named(request->getFirstElementChild(), "ActivityDef", "alice:payroll:reports");
    EXPECT_EQ(outline(onlyChild(reports, "Exceptions")),
              outline(onlyChild(activity, "Exceptions")));

    // On the wire: the constants, the event texts in CDATA sections.
    std::string text = wire();
    EXPECT_NE(text.find(R"(<TaskweaveReq DTDVersion="3.0" )"), std::string::npos) << text;
    EXPECT_NE(text.find(R"( Operation="Schedule" )"), std::string::npos) << text;
    EXPECT_NE(text.find("<![CDATA[Exit(alice:payroll:extract,>,0)]]></Event>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<TriggeredEvents/>"), std::string::npos) << text;
}

TEST_F(FlowWriter, EveryFixtureReadsBackAsTheSameDefinition) {
    int fixtures = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(WK_SOURCE_DIR "/tests/fixtures/flows")) {
        if (entry.path().extension() != ".xml") {
            continue;
        }
        ++fixtures;
        SCOPED_TRACE(entry.path().filename().string());
        Ref<WKFlow> flow = readFixture(entry.path().filename().string());
        Ref<WKFlow> read = writeAndRead(flow);
        EXPECT_EQ(canonical(read), canonical(flow));
        // And a second round changes nothing more.
        EXPECT_EQ(canonical(writeAndRead(read)), canonical(flow));
    }
    EXPECT_GT(fixtures, 0);
}

// A definition whose stored values hold markup, quotes, tabs, line breaks
// and the end of a CDATA section: nothing of them may become markup in the
// answer, and all of it reads back.
Ref<WKFlow> hostileFlow() {
    Ref<WKFlow> flow(new WKFlow("u:f\"<&"));
    flow->setAttribute("Description", "a<b & \"c\"\td\nend");
    flow->setAttribute("Owner", "x' y");
    Ref<WKJob> job = newJob("u:f:j\"&<");
    job->setAttribute("Command", "echo \"]]>\" </JobDef> & done");
    job->setAttribute("PositionX", "1\"/><evil/><x y=\"");
    job->setAttribute("PositionY", "2&3");
    job->setAttribute("Description", "tab\there");
    WKEventDefList events = {testEvent("CalendarTime_v1", "cal]]><evil/>&<![CDATA[x")};
    events.front()->setAttribute("Source", "s\"><evil/>");
    events.front()->setAttribute("Name", "n<&>");
    flow->addJob(job, events, "And\"<");
    return flow;
}

TEST_F(FlowWriter, StoredValuesCannotBecomeMarkupAndReadBackIntact) {
    Ref<WKFlow> flow = hostileFlow();
    write(flow);
    std::string text = wire();
    // Well-formed: it parses, and it holds no element it should not.
    flowtest::Parsed parsed(text);
    ASSERT_NE(parsed.root(), nullptr) << text;
    EXPECT_EQ(parsed.root()->getElementsByTagName(WKXMLText("evil").get())->getLength(), 0U);
    EXPECT_EQ(parsed.root()->getElementsByTagName(WKXMLText("x").get())->getLength(), 0U);
    // The CDATA section's end inside the text is split over two sections.
    EXPECT_NE(text.find("<![CDATA[cal]]]]><![CDATA[><evil/>&<![CDATA[x]]>"), std::string::npos)
        << text;
    // Escaped values reach the client with tabs and newlines as markers.
    EXPECT_NE(text.find(R"(Description="a&lt;b &amp; &quot;c&quot;&lt;tab>d&lt;newline>end")"),
              std::string::npos)
        << text;
    EXPECT_EQ(canonical(writeAndRead(flow)), canonical(flow));
}

TEST_F(FlowWriter, EmptyReferenceWritesAnEmptyElement) {
    write(Ref<WKFlow>());
    EXPECT_EQ(wire(), "<WK_GetFlowDefResponse><flow/></WK_GetFlowDefResponse>");
}

TEST_F(FlowWriter, FlowWithoutItemsOrAttributes) {
    Ref<WKFlow> flow(new WKFlow("u:empty"));
    fixVersion(flow);
    flow->setAttribute("Owner", "");
    EXPECT_EQ(outline(write(flow)->getFirstElementChild()),
              "TaskweaveReq DTDVersion=3.0 Description= EndBehaviour= ExitCodeRule= "
              "ExitConditionIgnoreWaitingActivities= FlowStateMailWhen= MailDestination= "
              "MainEntry=u:empty Operation=Schedule UpdateType=\n"
              "  TaskweaveDef Name=u:empty\n"
              "    flowVersion\n"
              "      version\n"
              "        \"2.3\"\n"
              "      submissionUser\n"
              "        \"alice\"\n"
              "      submissionTime\n"
              "        time\n"
              "          \"1700000000@GMT+00:00\"\n"
              "      comments\n"
              "        \"quarterly\"\n"
              "    TriggeredEvents\n");
}

TEST_F(FlowWriter, ActivityAttributesFollowTheirItemKind) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    Ref<WKJob> single = newJob("u:f:single");
    single->setAttribute("OnHold", "Yes");
    single->setAttribute("PositionY", "5");  // without PositionX: neither is written
    Ref<WKJob> array = newJob("u:f:array");
    array->setAttribute("OnHold", "Yes");
    array->setAttribute("PositionX", "7");
    flow->addJob(single);
    flow->addJobArray(array, "[1-10]");
    Ref<WKFlow> sub(new WKFlow("u:f:sub"));
    sub->addJob(newJob("u:f:sub:k"));
    sub->setAttribute("FlowEnvVars", "A=1");
    sub->setAttribute("IsSubmissionForm", "Yes");
    sub->setAttribute("Exclusive", "Yes");
    flow->addFlow(sub);
    Ref<WKFlow> fa(new WKFlow("u:f:fa"));
    fa->addJob(newJob("u:f:fa:k"));
    fa->setAttribute("Exclusive", "Yes");
    fa->setAttribute("IsSubmissionForm", "Yes");
    flow->addFlowArray(fa, "1", "5");
    Ref<WKFlow> bounded(new WKFlow("u:f:nofirst"));
    bounded->addJob(newJob("u:f:nofirst:k"));
    flow->addFlowArray(bounded, "", "9");
    Ref<WKDynamicFlow> dyn(new WKDynamicFlow());
    dyn->setName("u:f:dyn");
    dyn->setAttribute("FlowWorkingDir", "/w");
    dyn->setAttribute("FlowEnvVars", "B=2");
    flow->addDynamicFlowArray(dyn, "2", "4");

    const DOMElement* definition = write(flow)->getFirstElementChild()->getFirstElementChild();
    auto line = [&](const std::string& name) {
        std::string text = outline(named(definition, "ActivityDef", name));
        return text.substr(0, text.find('\n'));
    };
    EXPECT_EQ(line("u:f:single"),
              "ActivityDef Description= ImplementRefer=u:f:single ImplementType=Job "
              "Name=u:f:single OnHold=Yes");
    EXPECT_EQ(line("u:f:array"),
              "ActivityDef Description= ImplementRefer=u:f:array ImplementType=Job "
              "IndexList=[1-10] Name=u:f:array PositionX=7 PositionY=");
    EXPECT_EQ(line("u:f:sub"),
              "ActivityDef Description= EndBehaviour= ExitCodeRule= "
              "ExitConditionIgnoreWaitingActivities= FlowEnvVars=A=1 ImplementRefer=u:f:sub "
              "ImplementType=SubFlow IsSubmissionForm=Yes Name=u:f:sub");
    EXPECT_EQ(line("u:f:fa"),
              "ActivityDef Description= EndBehaviour= Exclusive=Yes ExitCodeRule= "
              "ExitConditionIgnoreWaitingActivities= FirstElement=1 ImplementRefer=u:f:fa "
              "ImplementType=SubFlow LastElement=5 Name=u:f:fa");
    EXPECT_EQ(line("u:f:nofirst"),
              "ActivityDef Description= EndBehaviour= ExitCodeRule= "
              "ExitConditionIgnoreWaitingActivities= ImplementRefer=u:f:nofirst "
              "ImplementType=SubFlow Name=u:f:nofirst");
    EXPECT_EQ(line("u:f:dyn"),
              "ActivityDef Description= EndBehaviour= ExitConditionIgnoreWaitingActivities= "
              "FirstElement=2 FlowEnvVars=B=2 ImplementRefer=u:f:dyn "
              "ImplementType=DynamicSubFlow LastElement=4 Name=u:f:dyn");
}

// A flow that depends on the local batch system and was triggered by it.
Ref<WKFlow> localFlow() {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    flow->addJob(newJob("u:f:a", "local"));
    flow->addJob(newJob("u:f:b", "local"), {testEvent("local", "Done(u:f:a)")}, "And");
    flow->setTriggeredEvents({Ref<WKEvent>(new TestEvent(testEvent("local", "Done(u:x:y)")))});
    return flow;
}

TEST_F(FlowWriter, OlderClientsSeeTheLocalGeneratorAsVyr) {
    struct Case {
        double version;
        const char* dependency;
    };
    for (const Case& c :
         {Case{0, "vyr"}, Case{9.0, "vyr"}, Case{9.1, "local"}, Case{10.201, "local"}}) {
        SCOPED_TRACE(c.version);
        flowtest::Document answer("R");
        WKOutParams(answer.root(), c.version).setParam("flow", localFlow());
        const DOMElement* definition =
            answer.root()->getFirstElementChild()->getFirstElementChild()->getFirstElementChild();
        const DOMElement* dependency = named(definition, "ActivityDef", "u:f:b")
                                           ->getFirstElementChild()
                                           ->getFirstElementChild();
        EXPECT_EQ(WKXMLUtils::getAttribute(dependency, "GeneratorType"), c.dependency);
        // The received triggers are written as for the oldest clients.
        const DOMElement* triggered = onlyChild(definition, "TriggeredEvents");
        EXPECT_EQ(WKXMLUtils::getAttribute(
                      triggered->getFirstElementChild()->getFirstElementChild(), "GeneratorType"),
                  "vyr");
    }
}

TEST_F(FlowWriter, AnAlarmWithoutItsJobLeavesNothingBehind) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    Ref<WKJob> job = newJob("u:f:j");
    job->setExceptionHandlers({{testEvent("job_except", "Overrun,u:f:j,5"),
                                WKExceptionHandler(WKExceptionHandler::Alarm, 1, 2)}});
    flow->addJob(job);
    try {
        write(flow);
        ADD_FAILURE() << "written";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 2);
    }
    EXPECT_EQ(m_answer.root()->getFirstChild(), nullptr);
    DOMElement* target = m_answer.createElement("flow");
    EXPECT_THROW(WKXMLFlowSerializer(target, 10.201).serialize(flow), WKCommonException);
    EXPECT_EQ(target->getFirstChild(), nullptr);
}

}  // namespace
