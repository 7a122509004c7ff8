#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DefinitionTestSupport.h"
#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "event/WKFlowArrayEventDef.h"
#include "event/WKJobArrayEvent.h"
#include "event/WKJobArrayEventDef.h"
#include "flow/WKJobDepConstants.h"
#include "support/TempDir.h"
#include "support/event/EventTestSupport.h"

using deftest::definitionText;
using deftest::readDamaged;
using deftest::roundTrip;
using eventtest::archived;
using C = WKJobDepConstants;

namespace {

Ref<WKJobArrayEventDef> arr(const std::string& name, int type, const std::string& op = "",
                            const std::string& value = "") {
    return new WKJobArrayEventDef(name, op, value, type);
}

}  // namespace

TEST(WKJobArrayEventDef, DefinitionTextsAndDescriptions) {
    struct Case {
        Ref<WKJobArrayEventDef> def;
        std::string definition;
        std::string shortForm;
        std::string description;
    };
    std::vector<Case> cases = {
        {new WKJobArrayEventDef(), "Done()", "Done()", "Job array UNKNOWN dependency on "},
        {arr("12:A", C::DONE), "Done(12:A)", "Done(A)", "Job array DONE dependency on 12:A"},
        {arr("A", C::EXIT), "Exit(A,,)", "Exit(A,,)", "Job array EXIT dependency on A"},
        {arr("12:A", C::NUMDONE, ">=", "3"), "Numdone(12:A,>=,3)", "Numdone(A,>=,3)",
         "Job array NUMDONE dependency on 12:A"},
        {arr("A", C::ELEMENTEXIT), "Elementexit(A,,)", "Elementexit(A,,)",
         "Job array ELEMENTEXIT dependency on A"},
        {arr("A", C::START, ">", "1"), "Start(A)", "Start(A)", "Job array START dependency on A"},
        {arr("A", 9), "Done(A)", "Done(A)", "Job array UNKNOWN dependency on A"},
        {arr("A", WKJobArrayEventDef::kAnyType), "Done(A)", "Done(A)",
         "Job array UNKNOWN dependency on A"},
        {arr("A", C::ELEMENTSTART), "Elementstart(A)", "Elementstart(A)",
         "Job array ELEMENTSTART dependency on A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(definitionText(*c.def), c.definition);
        std::string shortForm;
        c.def->formatDefinition(shortForm, true);
        EXPECT_EQ(shortForm, c.shortForm);
        EXPECT_EQ(c.def->getDescription(), c.description);
    }
    Ref<WKJobArrayEventDef> proxy = arr("12:A", C::NUMEXIT, "==", "2");
    proxy->setAttribute("IsProxy", "Yes");
    EXPECT_EQ(proxy->getDescription(), "Proxy job array NUMEXIT dependency on 12:A");
    EXPECT_EQ(WKJobArrayEventDef().getEventType(), 9);
    EXPECT_EQ(proxy->getGeneratorType(), "jobarray");
}

TEST(WKJobArrayEventDef, MatchTable) {
    Ref<WKEventDef> any = arr("", WKJobArrayEventDef::kAnyType);
    deftest::expectMatchTable({
        {"type 10 and no name take Done", arr("1:A", C::DONE), any, true},
        {"... Start of another array", arr("1:B", C::START), any, true},
        {"... an element event", arr("2:C", C::ELEMENTDONE), any, true},
        {"... a plain Exit", arr("2:C", C::EXIT), any, true},
        {"... but not a counted condition", arr("1:A", C::NUMDONE, ">=", "3"), any, false},
        {"type 10 on one array", arr("1:A", C::END), arr("1:A", 10), true},
        {"type 10 on another array", arr("1:A", C::END), arr("1:B", 10), false},
        {"same count", arr("1:A", C::NUMDONE, ">=", "3"), arr("1:A", C::NUMDONE, ">=", "3"), true},
        {"other operator", arr("1:A", C::NUMDONE, ">=", "3"), arr("1:A", C::NUMDONE, ">", "2"),
         false},
        {"blank before the value", arr("1:A", C::NUMDONE, ">=", "3"),
         arr("1:A", C::NUMDONE, ">=", " 3"), false},
        {"operands of a plain type still count", arr("1:A", C::START, "==", "1"),
         arr("1:A", C::START), false},
        {"other type", arr("1:A", C::DONE), arr("1:A", C::EXIT), false},
        {"10 is no type of an event", arr("1:A", 10), arr("1:A", C::DONE), false},
        {"no name takes any array", arr("1:A", C::DONE), arr("", C::DONE), true},
        {"other generator", arr("1:A", C::DONE), new WKFlowArrayEventDef("1:A", C::DONE), false},
    });
}

TEST(WKJobArrayEventDef, ProxiesAndInstances) {
    Ref<WKJobArrayEventDef> event = arr("12:A", C::DONE);
    event->setAttribute("IsProxy", "Yes");
    event->setAttribute("TimeDuration", "10");
    event->setInstanceId(4);
    Ref<WKJobArrayEventDef> subscription = arr("12:A", C::DONE);
    subscription->setAttribute("IsProxy", "Yes");
    subscription->setAttribute("TimeDuration", "10");
    subscription->setInstanceId(4);
    EXPECT_TRUE(event->equals(subscription.get()));
    subscription->setInstanceId(5);
    EXPECT_TRUE(event->matches(subscription.get()));
    EXPECT_FALSE(event->equals(subscription.get())) << "another instance's proxy";
    subscription->setInstanceId(4);
    subscription->setAttribute("PositionY", "3");
    EXPECT_FALSE(event->matches(subscription.get()));
    EXPECT_EQ(arr("12:A", C::DONE)->getInstanceId(), 12);
}

TEST(WKJobArrayEvent, EqualityAndConstruction) {
    Ref<WKJobArrayEvent> made = new WKJobArrayEvent("3:arr", C::END);
    auto* def = dynamic_cast<WKJobArrayEventDef*>(made->getEventDef().get());
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(definitionText(*def), "End(3:arr)");

    Ref<WKEventDef> proxy = arr("3:arr", C::END);
    proxy->setAttribute("IsProxy", "Yes");
    Ref<WKEvent> a = proxy->createEvent();
    Ref<WKEvent> b = proxy->createEvent();
    EXPECT_EQ(a->getEventDef().get(), proxy.get());
    a->setProperty("Source", "1:arr");
    b->setProperty("Source", "2:arr");
    EXPECT_FALSE(a->equals(b.get()));
    a->setProperty("CompletedManually", "Yes");
    a->setTime(WKDateTime(500));
    b->setTime(WKDateTime(500));
    EXPECT_TRUE(a->equals(b.get())) << "hand-completed in the same second";
    b->setTime(WKDateTime(501));
    EXPECT_FALSE(a->equals(b.get()));
    EXPECT_TRUE(made->equals(Ref<WKEvent>(new WKJobArrayEvent("3:arr", C::END)).get()));
    EXPECT_TRUE(made->notEquals(Ref<WKEvent>(new WKJobArrayEvent("3:arr", C::EXIT)).get()));
    WKJobArrayEvent bare;
    EXPECT_FALSE(bare.equals(made.get()));
}

TEST(WKJobArrayEvent, ArchiveRoundTripsAndDamage) {
    TempDir dir;
    Ref<WKJobArrayEventDef> def = arr("12:A", C::NUMDONE, ">=", "3");
    def->setAttribute("IsProxy", "Yes");
    def->setInstanceId(12);
    Ref<WKJobArrayEventDef> readDef = roundTrip(dir, def, "def.dat");
    ASSERT_NE(readDef, nullptr);
    EXPECT_EQ(readDef->toString(), def->toString());
    EXPECT_EQ(readDef->getInstanceId(), 12);
    EXPECT_TRUE(readDef->equals(def.get()));

    Ref<WKEvent> event = def->createEvent();
    event->setProperty("Source", "12:A");
    Ref<WKJobArrayEvent> readEvent = roundTrip(
        dir, Ref<WKJobArrayEvent>(static_cast<WKJobArrayEvent*>(event.get())), "event.dat");
    ASSERT_NE(readEvent, nullptr);
    EXPECT_EQ(readEvent->toString(), event->toString());
    EXPECT_TRUE(readEvent->equals(event.get()));

    EXPECT_EQ(readDamaged<WKJobArrayEventDef>(dir, *def, archived("<WKJobArrayEventDef>"),
                                              archived("<Other>"))
                  .code,
              6056);
    EXPECT_EQ(readDamaged<WKJobArrayEventDef>(dir, *def, archived("</WKJobArrayEventDef>"),
                                              archived("</Other>"))
                  .code,
              6057);
    EXPECT_EQ(readDamaged<WKJobArrayEvent>(dir, *event, archived("<WKJobArrayEvent>"),
                                           archived("<Other>"))
                  .code,
              6030);
    EXPECT_EQ(readDamaged<WKJobArrayEvent>(dir, *event, archived("</WKJobArrayEvent>"),
                                           archived("</Other>"))
                  .code,
              6031);
}
