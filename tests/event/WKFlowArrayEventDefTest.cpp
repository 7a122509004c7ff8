#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "DefinitionTestSupport.h"
#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "event/WKFlowArrayEvent.h"
#include "event/WKFlowArrayEventDef.h"
#include "event/WKFlowEventDef.h"
#include "flow/WKJobDepConstants.h"
#include "support/TempDir.h"
#include "support/event/EventTestSupport.h"

using deftest::definitionText;
using deftest::readDamaged;
using deftest::roundTrip;
using eventtest::archived;
using C = WKJobDepConstants;

namespace {

Ref<WKFlowArrayEventDef> fa(const std::string& name, int type, const std::string& op = "",
                            const std::string& value = "") {
    return new WKFlowArrayEventDef(name, op, value, type);
}

}  // namespace

TEST(WKFlowArrayEventDef, TextsMatchingAndProxies) {
    EXPECT_EQ(definitionText(WKFlowArrayEventDef()), "UNKNOWN()");
    EXPECT_EQ(WKFlowArrayEventDef().getEventType(), 9);
    EXPECT_EQ(definitionText(*fa("A", C::NUMDONE, ">=", "3")), "NUMDONE(A)>=3");
    EXPECT_EQ(definitionText(*fa("A", C::START, ">=", "3")), "START(A)");
    EXPECT_EQ(fa("12:A", C::ELEMENTEXIT)->getDescription(), "Flow ELEMENTEXIT dependency on 12:A");
    EXPECT_EQ(fa("A", C::DONE)->getGeneratorType(), "flowarray");

    deftest::expectMatchTable({
        {"same", fa("1:A", C::DONE), fa("1:A", C::DONE), true},
        {"a flow definition of the same name and type", fa("1:A", C::DONE),
         new WKFlowEventDef("1:A", C::DONE), false},
        {"START ignores the texts", fa("1:A", C::START, ">", "1"), fa("1:A", C::START), true},
        {"3 and 03 differ", fa("1:A", C::NUMDONE, ">=", "3"), fa("1:A", C::NUMDONE, ">=", "03"),
         false},
        {"no name takes any array", fa("1:A", C::ELEMENTDONE), fa("", C::ELEMENTDONE), true},
        {"no wildcard type", fa("1:A", C::DONE), fa("1:A", 10), false},
    });

    // Proxies compare place and window, never instance ids.
    Ref<WKFlowArrayEventDef> a = fa("5:A", C::DONE);
    Ref<WKFlowArrayEventDef> b = fa("5:A", C::DONE);
    a->setAttribute("IsProxy", "Yes");
    a->setInstanceId(1);
    b->setAttribute("IsProxy", "Yes");
    b->setInstanceId(2);
    EXPECT_TRUE(a->equals(b.get()));
    EXPECT_EQ(a->getInstanceId(), 1);
    EXPECT_EQ(a->getDescription(), "Proxy flow DONE dependency on 5:A");
    b->setAttribute("PositionX", "9");
    EXPECT_FALSE(a->equals(b.get()));
    EXPECT_EQ(fa("5:A", C::DONE)->getInstanceId(), 5);
}

TEST(WKFlowArrayEvent, EqualityAndAccessors) {
    Ref<WKEventDef> def = fa("5:A", C::NUMEXIT, ">", "1");
    Ref<WKEvent> first = def->createEvent();
    Ref<WKEvent> second = new WKFlowArrayEvent("5:A", ">", "1", C::NUMEXIT);
    EXPECT_EQ(first->getEventDef().get(), def.get());
    EXPECT_TRUE(first->equals(second.get()));
    first->setProperty("CompletedManually", "Yes");
    first->setTime(WKDateTime(100));
    second->setTime(WKDateTime(100));
    EXPECT_TRUE(first->equals(second.get()));
    second->setTime(WKDateTime(101));
    EXPECT_FALSE(first->equals(second.get()));
    EXPECT_TRUE(second->equals(first.get())) << "only the receiver's mark is read";

    Ref<WKEventDef> proxy = fa("5:A", C::DONE);
    proxy->setAttribute("IsProxy", "Yes");
    Ref<WKEvent> x = proxy->createEvent();
    Ref<WKEvent> y = new WKFlowArrayEvent(proxy);
    x->setProperty("Source", "5:A");
    y->setProperty("Source", "6:A");
    EXPECT_FALSE(x->equals(y.get()));
    EXPECT_TRUE(x->notEquals(y.get()));

    WKFlowArrayEvent made("7:B", C::ELEMENTSTART);
    EXPECT_EQ(made.getFlowArrayName(), "7:B");
    EXPECT_EQ(made.getEventType(), C::ELEMENTSTART);
    WKFlowArrayEvent onFlow(Ref<WKEventDef>(new WKFlowEventDef("7:B", C::DONE)));
    EXPECT_THROW(onFlow.getFlowArrayName(), std::bad_cast);
    EXPECT_FALSE(onFlow.equals(&made));
    WKFlowArrayEvent bare;
    EXPECT_THROW(bare.getEventType(), std::bad_cast);
}

TEST(WKFlowArrayEvent, ArchiveRoundTripsAndDamage) {
    TempDir dir;
    Ref<WKFlowArrayEventDef> def = fa("5:A", C::NUMEND, "==", "4");
    def->setAttribute("IsProxy", "Yes");
    def->setInstanceId(9);
    Ref<WKFlowArrayEventDef> readDef = roundTrip(dir, def, "def.dat");
    ASSERT_NE(readDef, nullptr);
    EXPECT_EQ(readDef->toString(), def->toString());
    EXPECT_EQ(readDef->getInstanceId(), 9);

    Ref<WKFlowArrayEvent> event = new WKFlowArrayEvent(Ref<WKEventDef>(def));
    event->setProperty("Source", "5:A");
    Ref<WKFlowArrayEvent> readEvent = roundTrip(dir, event, "event.dat");
    ASSERT_NE(readEvent, nullptr);
    EXPECT_EQ(readEvent->toString(), event->toString());
    EXPECT_EQ(readEvent->getFlowArrayName(), "5:A");

    EXPECT_EQ(readDamaged<WKFlowArrayEventDef>(dir, *def, archived("<WKFlowArrayEventDef>"),
                                               archived("<X>"))
                  .code,
              6123);
    EXPECT_EQ(readDamaged<WKFlowArrayEventDef>(dir, *def, archived("</WKFlowArrayEventDef>"),
                                               archived("<X>"))
                  .code,
              6124);
    EXPECT_EQ(
        readDamaged<WKFlowArrayEvent>(dir, *event, archived("<WKFlowArrayEvent>"), archived("<X>"))
            .code,
        6121);
    auto end = readDamaged<WKFlowArrayEvent>(dir, *event, archived("</WKFlowArrayEvent>"),
                                             archived("<X>"));
    EXPECT_EQ(end.code, 6122);
    EXPECT_EQ(end.parameters, std::vector<std::string>{dir.file("damaged.dat")});
}
