#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "DefinitionTestSupport.h"
#include "common/Ref.h"
#include "common/WKException.h"
#include "event/WKDynamicFlowArrayEventDef.h"
#include "event/WKDynamicFlowEventDef.h"
#include "event/WKDynamicFlowEventGenerator.h"
#include "event/WKFlowArrayEventDef.h"
#include "event/WKFlowEventDef.h"
#include "flow/WKJobDepConstants.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/event/EventTestSupport.h"

using deftest::definitionText;
using deftest::readDamaged;
using deftest::roundTrip;
using eventtest::archived;
using C = WKJobDepConstants;

namespace {

void expectBaseDefaults(const WKEventDef& def) {
    std::list<std::string> names;
    def.getAttributeNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(def.getContext(), "");
    EXPECT_EQ(def.WKEventDef::getInstanceId(), 0);
}

}  // namespace

TEST(WKDynamicFlowEventGenerator, Grammar) {
    LogCapture log;
    WKDynamicFlowEventGenerator generator;
    EXPECT_EQ(generator.getClassName(), "WKDynamicFlowEventGenerator");
    struct Accepted {
        std::string text;
        int type;
        std::string name, op, value;
    };
    const std::vector<Accepted> accepted = {
        {"done(sub)", C::DONE, "sub", "", ""},
        {"DONE(sub) 2", C::DONE, "sub", "", ""},
        {"DONE(sub)==0", C::DONE, "sub", "==", "0"},
        {"FAIL(sub)>1", C::FAIL, "sub", ">", "1"},
        {" NumDone ( sub ) >= 3 ", C::NUMDONE, "sub", ">=", "3"},
        {"EXIT(sub)!=0 2", C::EXIT, "sub", "!=", "0 2"},
        {"NUMEXIT(sub)==1", C::NUMEXIT, "sub", "==", "1"},
        {"NUMSTART(sub)>0", C::NUMSTART, "sub", ">", "0"},
        {"NUMEND(a(b))=2", C::NUMEND, "a(b)", "=", "2"},
        {"END(sub)", C::END, "sub", "", ""},
        {"END(sub)   ", C::END, "sub", "", ""},
    };
    for (const Accepted& c : accepted) {
        Ref<WKEventDef> parsed = generator.parseEvent(c.text);
        auto* def = dynamic_cast<WKDynamicFlowEventDef*>(parsed.get());
        ASSERT_NE(def, nullptr) << c.text;
        EXPECT_EQ(def->getEventType(), c.type) << c.text;
        EXPECT_EQ(def->getItemName(), c.name) << c.text;
        EXPECT_EQ(def->getOperator(), c.op) << c.text;
        EXPECT_EQ(def->getValue(), c.value) << c.text;
        EXPECT_EQ(def->getGeneratorType(), "dynamicflow") << c.text;
    }
    EXPECT_TRUE(log.has(9, "WKDynamicFlowEventGenerator::parseEvent: no operator for DONE(sub) 2"));
    EXPECT_TRUE(log.has(7,
                        "WKDynamicFlowEventGenerator::parseEvent: flowName<sub>, op<==>, "
                        "number<0>, eventType<0>"));

    struct Refused {
        std::string text;
        std::string line;
    };
    const std::string p = "WKDynamicFlowEventGenerator::parseEvent: ";
    const std::vector<Refused> refused = {
        {"", p + "empty strData, exited"},
        {"END(sub)>=1", p + "<END(sub)>=1> operator not allowed for end event, exited"},
        {"EXIT(sub)", p + "<EXIT(sub)> required operator missing, exited"},
        {"NUMDONE(sub) 3", p + "<NUMDONE(sub) 3> required operator missing, exited"},
        {"START(sub)", p + "<START(sub)> invalid event type <START>"},
        {"NEW(sub)", p + "<NEW(sub)> invalid event type <NEW>"},
        {"DONE()", p + "<DONE()> no flow name specified, exited"},
        {"DONE( )", p + "<DONE( )> no flow name specified, exited"},
        {"DONE", p + "<DONE> no flow name specified, exited"},
        {"DONE(sub", p + "<DONE(sub> no flow name specified, exited"},
        {"DONE)sub(", p + "<DONE)sub(> no flow name specified, exited"},
    };
    for (const Refused& c : refused) {
        try {
            generator.parseEvent(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 18) << c.text;
            EXPECT_EQ(e.getSeverity(), 3) << c.text;
        }
        EXPECT_TRUE(log.has(7, c.line)) << c.line;
    }
}

TEST(WKDynamicFlowEventDef, CopyGivesTheStaticTwin) {
    Ref<WKDynamicFlowEventDef> dynamic = new WKDynamicFlowEventDef("A", ">=", "2", C::NUMDONE);
    dynamic->setAttribute("Destination", "d");
    dynamic->setContext("ctx");
    dynamic->setInstanceId(7);
    Ref<WKEventDef> twin = dynamic->copy();
    auto* flow = dynamic_cast<WKFlowEventDef*>(twin.get());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(definitionText(*flow), "NUMDONE(A)>=2");
    EXPECT_EQ(flow->getGeneratorType(), "flow");
    expectBaseDefaults(*flow);

    Ref<WKDynamicFlowArrayEventDef> dynamicArray =
        new WKDynamicFlowArrayEventDef("B", "==", "1", C::NUMEXIT);
    dynamicArray->setAttribute("IsProxy", "Yes");
    Ref<WKEventDef> arrayTwin = dynamicArray->copy();
    auto* array = dynamic_cast<WKFlowArrayEventDef*>(arrayTwin.get());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(definitionText(*array), "NUMEXIT(B)==1");
    EXPECT_FALSE(array->isProxy());
    expectBaseDefaults(*array);

    // A clone stays dynamic and keeps everything.
    Ref<WKEventDef> clone = dynamic->clone();
    ASSERT_NE(dynamic_cast<WKDynamicFlowEventDef*>(clone.get()), nullptr);
    EXPECT_EQ(clone->toString(), dynamic->toString());
    EXPECT_EQ(clone->getInstanceId(), 7);
}

TEST(WKDynamicFlowEventDef, PlaceholdersMatchNothing) {
    Ref<WKEventDef> dynamic = new WKDynamicFlowEventDef("A", C::DONE);
    Ref<WKEventDef> dynamicArray = new WKDynamicFlowArrayEventDef("A", C::DONE);
    Ref<WKEventDef> sameFlow = new WKDynamicFlowEventDef("A", C::DONE);
    for (const Ref<WKEventDef>& other : {dynamic, sameFlow, dynamicArray}) {
        EXPECT_FALSE(dynamic->matches(other.get()));
        EXPECT_FALSE(dynamic->equals(other.get()));
        EXPECT_TRUE(dynamic->notEquals(other.get()));
        EXPECT_FALSE(dynamicArray->matches(other.get()));
        EXPECT_FALSE(dynamicArray->equals(other.get()));
        EXPECT_FALSE(dynamicArray->notEquals(other.get()));
    }
    EXPECT_EQ(dynamic->createEvent(), nullptr);
    EXPECT_EQ(dynamicArray->createEvent(), nullptr);

    // Never a proxy; the stored id, not the name's.
    dynamic->setAttribute("IsProxy", "Yes");
    dynamic->setItemName("12:A");
    EXPECT_FALSE(dynamic->isProxy());
    EXPECT_EQ(dynamic->getInstanceId(), 0);
    EXPECT_EQ(dynamic->getGeneratorType(), "dynamicflow");
    EXPECT_EQ(dynamicArray->getGeneratorType(), "dynamicflowarray");
    EXPECT_EQ(dynamic->getDescription(), "Flow DONE dependency on 12:A");
    EXPECT_EQ(dynamicArray->getDescription(), "Flow DONE dependency on A");

    WKDynamicFlowEventDef empty;
    EXPECT_EQ(definitionText(empty), "UNKNOWN()");
    EXPECT_EQ(empty.getDescription(), "Flow UNKNOWN dependency on ");
    EXPECT_EQ(definitionText(WKDynamicFlowArrayEventDef()), "UNKNOWN()");
    EXPECT_EQ(definitionText(WKDynamicFlowEventDef("A", ">", "1", C::START)), "START(A)");
}

TEST(WKDynamicFlowEventDef, ArchiveRoundTripsAndDamage) {
    TempDir dir;
    Ref<WKDynamicFlowEventDef> def = new WKDynamicFlowEventDef("sub", "==", "0", C::DONE);
    def->setContext("c");
    def->setInstanceId(3);
    Ref<WKDynamicFlowEventDef> read = roundTrip(dir, def, "a.dat");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->toString(), def->toString());
    EXPECT_EQ(read->getInstanceId(), 3);
    Ref<WKDynamicFlowArrayEventDef> arrayDef = new WKDynamicFlowArrayEventDef("fa", C::END);
    Ref<WKDynamicFlowArrayEventDef> readArray = roundTrip(dir, arrayDef, "b.dat");
    ASSERT_NE(readArray, nullptr);
    EXPECT_EQ(readArray->toString(), arrayDef->toString());

    EXPECT_EQ(readDamaged<WKDynamicFlowEventDef>(dir, *def, archived("<WKDynamicFlowEventDef>"),
                                                 archived("<X>"))
                  .code,
              6056);
    EXPECT_EQ(readDamaged<WKDynamicFlowEventDef>(dir, *def, archived("</WKDynamicFlowEventDef>"),
                                                 archived("<X>"))
                  .code,
              6057);
    EXPECT_EQ(readDamaged<WKDynamicFlowArrayEventDef>(
                  dir, *arrayDef, archived("<WKDynamicFlowArrayEventDef>"), archived("<X>"))
                  .code,
              6123);
    EXPECT_EQ(readDamaged<WKDynamicFlowArrayEventDef>(
                  dir, *arrayDef, archived("</WKDynamicFlowArrayEventDef>"), archived("<X>"))
                  .code,
              6124);
}
