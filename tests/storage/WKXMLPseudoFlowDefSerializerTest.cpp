// Summary records of flow definitions, as lists of definitions answer them.

#include "storage/WKXMLPseudoFlowDefSerializer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <list>
#include <string>

#include "WriterTestSupport.h"
#include "common/WKException.h"
#include "daemon/WKOutParams.h"
#include "storage/WKPseudoFlowDef.h"
#include "storage/WKXMLWriters.h"
#include "support/flow/TestEventModel.h"

using namespace writertest;
using xercesc::DOMElement;

namespace {

class SummaryWriter : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        registerXMLWriters();
    }
    static Ref<WKFlow> flowNamed(const std::string& name, bool released) {
        Ref<WKFlow> flow(new WKFlow(name));
        WKFlowVersion version("1.4");
        version.setUser(WKUser("bob"));
        version.setSubmissionTime(60);
        flow->setFlowVersion(version);
        flow->setState(released ? 1 : 0);
        flow->setPublished(!released);
        return flow;
    }

    flowtest::Document m_answer{"WK_GetFlowDefsResponse"};
};

TEST_F(SummaryWriter, ListOfRecordsWithAndWithoutTriggers) {
    Ref<WKFlow> triggered = flowNamed("u:nightly", true);
    Ref<WKEventDef> calendar = testEvent("CalendarTime_v1", "weekdays:1:15@u");
    calendar->setAttribute("PositionY", "9");  // without PositionX: neither
    calendar->setAttribute("CalExpr", "mon00__00__00fri");
    calendar->setAttribute("Source", "not written");
    calendar->setAttribute("Name", "a\"<b");
    triggered->setTriggeringEvents({calendar, testEvent("local", "Done(v:g:k)")}, "Or");
    std::list<WKPseudoFlowDef> records = {WKPseudoFlowDef(triggered),
                                          WKPseudoFlowDef(flowNamed("u:held", false))};

    WKOutParams(m_answer.root(), 9.0).setParam("flows", records);
    EXPECT_EQ(outline(onlyChild(m_answer.root(), "flows")),
              "flows\n"
              "  item\n"
              "    flowDefName\n"
              "      \"u:nightly\"\n"
              "    state\n"
              "      \"true\"\n"
              "    publish\n"
              "      \"false\"\n"
              "    flowVersion\n"
              "      version\n"
              "        \"1.4\"\n"
              "      submissionUser\n"
              "        \"bob\"\n"
              "      submissionTime\n"
              "        time\n"
              "          \"60@GMT+00:00\"\n"
              "    Events CombinationType=Or\n"
              "      Event CalExpr=mon-fri Description= GeneratorType=CalendarTime_v1 IsProxy= "
              "Name=a\"<b TimeDuration=\n"
              "        <![CDATA[weekdays:1:15@u]]>\n"
              // The summary keeps the generator's own name for every client.
              "      Event Description= GeneratorType=local IsProxy= Name= TimeDuration=\n"
              "        <![CDATA[Done(v:g:k)]]>\n"
              "  item\n"
              "    flowDefName\n"
              "      \"u:held\"\n"
              "    state\n"
              "      \"false\"\n"
              "    publish\n"
              "      \"true\"\n"
              "    flowVersion\n"
              "      version\n"
              "        \"1.4\"\n"
              "      submissionUser\n"
              "        \"bob\"\n"
              "      submissionTime\n"
              "        time\n"
              "          \"60@GMT+00:00\"\n");
    EXPECT_NE(wireText(m_answer.get()).find(R"(Name="a&quot;&lt;b")"), std::string::npos);
}

TEST_F(SummaryWriter, RecordSharesTheDefinitionsEventsAndCopiesTheRest) {
    Ref<WKFlow> flow = readFixture("payroll.xml");
    WKPseudoFlowDef record(flow);
    std::string combination;
    const WKEventDefList& triggers = flow->getTriggeringEvents(combination);
    EXPECT_EQ(record.getName(), "alice:payroll");
    EXPECT_EQ(record.getCombinationType(), "Or");
    ASSERT_EQ(record.getTriggeringEvents().size(), 2U);
    EXPECT_EQ(record.getTriggeringEvents().front(), triggers.front());
    EXPECT_EQ(record.getVersion().getVersion(), flow->getFlowVersion().getVersion());
    WKPseudoFlowDef copy = record;
    flow->setFlowVersion(WKFlowVersion("7.0"));
    EXPECT_EQ(copy.getVersion().getVersion(), "1.0");

    WKPseudoFlowDef empty;
    EXPECT_EQ(empty.getName(), "");
    EXPECT_FALSE(empty.isReleased());
    EXPECT_TRUE(empty.getTriggeringEvents().empty());
}

TEST_F(SummaryWriter, AMissingEventDefinitionLeavesTheEventsOut) {
    Ref<WKFlow> flow = flowNamed("u:f", true);
    flow->setTriggeringEvents({Ref<WKEventDef>()}, "And");
    DOMElement* item = m_answer.createElement("item");
    EXPECT_THROW(WKXMLPseudoFlowDefSerializer(item).serialize(WKPseudoFlowDef(flow)),
                 WKCommonException);
    EXPECT_EQ(childNames(item), "flowDefName state publish flowVersion");

    // Through the answer, the list element is not appended at all.
    EXPECT_THROW(WKOutParams(m_answer.root(), 0)
                     .setParam("flows", std::list<WKPseudoFlowDef>{WKPseudoFlowDef(flow)}),
                 WKCommonException);
    EXPECT_EQ(m_answer.root()->getFirstChild(), nullptr);
}

}  // namespace
