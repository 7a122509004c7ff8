// Event definitions, exception handlers and received events as clients see
// them.

#include "storage/WKXMLEventSerializer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "WriterTestSupport.h"
#include "common/WKException.h"
#include "storage/WKXMLFlowSerializer.h"
#include "support/flow/TestEventModel.h"

using namespace writertest;
using xercesc::DOMElement;

namespace {

class EventWriter : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // The "Event" of a definition as a client of that version gets it.
    std::string eventDef(const Ref<WKEventDef>& definition, double clientVersion = 10.201) {
        DOMElement* target = m_doc.createElement("event");
        WKXMLFlowSerializer(target, clientVersion).writeEventDef(definition);
        return outline(target->getFirstElementChild());
    }
    // A received event written into a fresh element.
    std::string event(const Ref<WKEvent>& event) {
        DOMElement* target = m_doc.createElement("item");
        WKXMLEventSerializer(target, 10.201).serialize(event);
        return outline(target);
    }

    flowtest::Document m_doc{"R"};
};

TEST_F(EventWriter, DefinitionAttributesAndText) {
    struct Case {
        const char* what;
        const char* type;
        const char* text;
        std::vector<std::pair<const char*, const char*>> attributes;
        double version;
        std::string expected;
    };
    const Case cases[] = {
        {"bare: the always-written attributes, TimeDuration 0",
         "vyr",
         "Done(u:f:j)",
         {},
         10.201,
         "Event Description= GeneratorType=vyr IsProxy= Name= Source= TimeDuration=0\n"
         "  <![CDATA[Done(u:f:j)]]>\n"},
        {"positions only with PositionX; calendar hyphens restored; no other keys",
         "CalendarTime_v1",
         "weekdays:1:15@u",
         {{"PositionY", "3"},
          {"CalExpr", "mon00__00__00fri"},
          {"TimeZone", "UTC"},
          {"TimeDuration", "15"},
          {"Destination", "u:f"},
          {"Unknown", "x"},
          {"Description", "a\tb"}},
         10.201,
         "Event CalExpr=mon-fri Description=a<tab>b GeneratorType=CalendarTime_v1 IsProxy= "
         "Name= Source= TimeDuration=15 TimeZone=UTC\n"
         "  <![CDATA[weekdays:1:15@u]]>\n"},
        {"both positions when PositionX is set",
         "vyr",
         "Done(u:f:j)",
         {{"PositionX", "4"}, {"IsProxy", "Yes"}, {"Source", "host"}},
         10.201,
         "Event Description= GeneratorType=vyr IsProxy=Yes Name= PositionX=4 PositionY= "
         "Source=host TimeDuration=0\n"
         "  <![CDATA[Done(u:f:j)]]>\n"},
        {"local before 9.1 is vyr",
         "local",
         "Done(u:f:j)",
         {},
         9.0,
         "Event Description= GeneratorType=vyr IsProxy= Name= Source= TimeDuration=0\n"
         "  <![CDATA[Done(u:f:j)]]>\n"},
        {"local from 9.1 on",
         "local",
         "Done(u:f:j)",
         {},
         9.1,
         "Event Description= GeneratorType=local IsProxy= Name= Source= TimeDuration=0\n"
         "  <![CDATA[Done(u:f:j)]]>\n"},
        {"other types unchanged before 9.1",
         "manual",
         "Done(u:f:j)",
         {},
         9.0,
         "Event Description= GeneratorType=manual IsProxy= Name= Source= TimeDuration=0\n"
         "  <![CDATA[Done(u:f:j)]]>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<WKEventDef> definition = testEvent(c.type, c.text);
        for (const auto& a : c.attributes) {
            definition->setAttribute(a.first, a.second);
        }
        EXPECT_EQ(eventDef(definition, c.version), c.expected);
    }
    EXPECT_THROW(eventDef(Ref<WKEventDef>()), WKCommonException);
}

TEST_F(EventWriter, HandlersEachGetAnExceptionOfTheirOwn) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    Ref<WKJob> job(new WKJob("vyr"));
    job->setName("u:f:j");
    Ref<WKJob> pager(new WKJob("alarm"));
    pager->setName("u:f:pager");
    WKExceptionHandler alarm(WKExceptionHandler::Alarm, 2, 3);
    alarm.setJob(pager);
    job->setExceptionHandlers(
        {{testEvent("job_except", "Overrun,u:f:j,5"),
          WKExceptionHandler(WKExceptionHandler::Rerun, 5, 30)},
         {Ref<WKEventDef>(), WKExceptionHandler(WKExceptionHandler::Kill, 0, 0)},
         {testEvent("job_except", "CannotRun,u:f:j"), alarm}});
    flow->addJob(job, {}, "");
    DOMElement* target = m_doc.createElement("flow");
    WKXMLFlowSerializer(target, 10.201).serialize(flow);
    const DOMElement* activity =
        onlyChild(onlyChild(onlyChild(target, "TaskweaveReq"), "TaskweaveDef"), "ActivityDef");
    // No dependencies: no "Events"; an empty definition: an empty "Exception".
    EXPECT_EQ(outline(onlyChild(activity, "Exceptions")),
              "Exceptions\n"
              "  Exception Delay=5 NumberRerun=30 Type=rerun\n"
              "    Event Description= GeneratorType=job_except IsProxy= Name= Source= "
              "TimeDuration=0\n"
              "      <![CDATA[Overrun,u:f:j,5]]>\n"
              "  Exception\n"
              "  Exception Delay=2 NumberRerun=3 Type=alarm\n"
              "    Event Description= GeneratorType=job_except IsProxy= Name= Source= "
              "TimeDuration=0\n"
              "      <![CDATA[CannotRun,u:f:j]]>\n"
              "    JobDef ExecutionType=alarm Name=u:f:pager\n");
}

TEST_F(EventWriter, EmptyCombinationAndEmptyTextAreStillWritten) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    Ref<WKJob> job(new WKJob("vyr"));
    job->setName("u:f:j");
    flow->addJob(job, {testEvent("vyr", "Done(u:f:k)")}, "");
    DOMElement* target = m_doc.createElement("flow");
    WKXMLFlowSerializer(target, 10.201).serialize(flow);
    const DOMElement* events = onlyChild(
        onlyChild(onlyChild(onlyChild(target, "TaskweaveReq"), "TaskweaveDef"), "ActivityDef"),
        "Events");
    EXPECT_EQ(outline(events).substr(0, outline(events).find('\n')), "Events CombinationType=");

    // A definition whose text is empty still gets its (empty) section.
    struct EmptyText final : public WKEventDef {
        std::string getItemName() const override { return ""; }
        void getDefinition(std::string& text) const override { text.clear(); }
        bool matches(const WKEventDef*) const override { return false; }
        bool equals(const WKEventDef*) const override { return false; }
        std::string getGeneratorType() const override { return "vyr"; }
        std::string getDescription() const override { return ""; }
        Ref<WKEvent> createEvent() override { return Ref<WKEvent>(); }
        Ref<WKEventDef> clone() const override { return Ref<WKEventDef>(); }
        Ref<WKEventDef> copy() const override { return Ref<WKEventDef>(); }
    };
    EXPECT_EQ(eventDef(Ref<WKEventDef>(new EmptyText())),
              "Event Description= GeneratorType=vyr IsProxy= Name= Source= TimeDuration=0\n"
              "  <![CDATA[]]>\n");
}

TEST_F(EventWriter, ReceivedEvents) {
    Ref<WKEventDef> definition = testEvent("FileAgent_v1.0", "arrival(/in/a.csv)");
    Ref<WKEvent> plain(new TestEvent(definition));
    plain->setTime(WKDateTime(static_cast<time_t>(1000)));
    plain->setProperty("CompletedManually", "yes");  // only "Yes" counts
    EXPECT_EQ(event(plain),
              "item\n"
              "  Event Description= GeneratorType=FileAgent_v1.0 IsProxy= Name= Source= "
              "TimeDuration=0\n"
              "    <![CDATA[arrival(/in/a.csv)]]>\n"
              "  time\n"
              "    time\n"
              "      \"1000@GMT+00:00\"\n");

    Ref<WKEvent> full(new TestEvent(definition));
    full->setTime(WKDateTime(static_cast<time_t>(1000)));
    full->setProperty("TriggerFile", "/in/a.csv");
    full->setProperty("CompletedManually", "Yes");
    full->setRuntimeInfo("size=10");
    EXPECT_EQ(event(full).substr(event(full).find("  TriggerFile")),
              "  TriggerFile\n"
              "    \"/in/a.csv\"\n"
              "  CompletedManually\n"
              "    \"Yes\"\n"
              "  time\n"
              "    time\n"
              "      \"1000@GMT+00:00\"\n"
              "  RuntimeInfo\n"
              "    \"size=10\"\n");

    // A proxy shows when the event it stands for happened.
    Ref<WKEventDef> proxyDefinition = testEvent("vyr", "Done(v:g:k)");
    proxyDefinition->setAttribute("IsProxy", "Yes");
    proxyDefinition->setAttribute("LastEvent", "5000");
    Ref<WKEvent> proxy(new TestEvent(proxyDefinition));
    proxy->setTime(WKDateTime(static_cast<time_t>(1000)));
    EXPECT_NE(event(proxy).find("\"5000@GMT+00:00\""), std::string::npos) << event(proxy);

    // An event without its definition writes nothing.
    DOMElement* target = m_doc.createElement("item");
    EXPECT_THROW(WKXMLEventSerializer(target).serialize(Ref<WKEvent>(new TestEvent(nullptr))),
                 WKCommonException);
    EXPECT_EQ(target->getFirstChild(), nullptr);
}

}  // namespace
