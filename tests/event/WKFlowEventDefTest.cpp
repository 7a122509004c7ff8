#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "DefinitionTestSupport.h"
#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "event/WKFlowArrayEventDef.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventDef.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKJobDepConstants.h"
#include "support/TempDir.h"
#include "support/event/EventTestSupport.h"

using deftest::definitionText;
using deftest::readDamaged;
using deftest::roundTrip;
using eventtest::archived;
using C = WKJobDepConstants;

namespace {

Ref<WKFlowEventDef> flow(const std::string& name, int type, const std::string& op = "",
                         const std::string& number = "") {
    return new WKFlowEventDef(name, op, number, type);
}

Ref<WKFlowEvent> occurrence(const Ref<WKEventDef>& def, int64_t instance, time_t when) {
    Ref<WKFlowEvent> event = new WKFlowEvent(def, instance);
    event->setTime(WKDateTime(when));
    return event;
}

}  // namespace

TEST(WKFlowEventDef, DefinitionTextsAndDescriptions) {
    struct Case {
        Ref<WKFlowEventDef> def;
        std::string definition;
        std::string withoutInstance;
    };
    std::vector<Case> cases = {
        {new WKFlowEventDef(), "UNKNOWN()", "UNKNOWN()"},
        {flow("nightly", C::DONE), "DONE(nightly)", "DONE(nightly)"},
        {flow("12:nightly", C::END), "END(12:nightly)", "END(nightly)"},
        {flow("nightly", C::NUMDONE, ">=", "3"), "NUMDONE(nightly)>=3", "NUMDONE(nightly)>=3"},
        {flow("12:nightly", C::EXIT, "!=", "0 2"), "EXIT(12:nightly)!=0 2", "EXIT(nightly)!=0 2"},
        {flow("a", C::FAIL, ">", "1"), "FAIL(a)>1", "FAIL(a)>1"},
        // END and NEW carry no condition, whatever texts they hold.
        {flow("a", C::END, ">=", "1"), "END(a)", "END(a)"},
        {flow(":a", C::NEW, "==", "0"), "NEW(:a)", "NEW(:a)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(definitionText(*c.def), c.definition);
        std::string shortForm;
        c.def->formatDefinition(shortForm, true);
        EXPECT_EQ(shortForm, c.withoutInstance);
    }
    EXPECT_EQ(WKFlowEventDef().getEventType(), 9);
    EXPECT_EQ(WKFlowEventDef().getDescription(), "Flow UNKNOWN dependency on ");
    EXPECT_EQ(flow("nightly", C::END)->getDescription(), "Flow END dependency on nightly");
    Ref<WKFlowEventDef> proxy = flow("nightly", C::DONE);
    proxy->setAttribute("IsProxy", "Yes");
    EXPECT_EQ(proxy->getDescription(), "Proxy flow DONE dependency on nightly");
    EXPECT_TRUE(proxy->isRepeatable());
    EXPECT_EQ(flow("a", C::NUMEND, "==", "4")->getNumber(), "4");
}

TEST(WKFlowEventDef, MatchTable) {
    deftest::expectMatchTable({
        {"plain DONE", flow("a", C::DONE), flow("a", C::DONE), true},
        {"a plain DONE is no exit-code condition", flow("a", C::DONE),
         flow("a", C::DONE, "==", "0"), false},
        {"... nor the reverse", flow("a", C::DONE, "==", "0"), flow("a", C::DONE), false},
        {"END for every flow", flow("12:a", C::END), flow("", C::END), true},
        {"END for a by name only", flow("12:a", C::END), flow("a", C::END), false},
        {"END ignores the texts", flow("a", C::END, ">", "1"), flow("a", C::END, "==", "2"), true},
        {"NEW ignores the texts", flow("a", C::NEW, ">", "1"), flow("a", C::NEW), true},
        {"same count", flow("a", C::NUMDONE, ">=", "3"), flow("a", C::NUMDONE, ">=", "3"), true},
        {"count as another text", flow("a", C::NUMDONE, ">=", "3"),
         flow("a", C::NUMDONE, ">=", "03"), false},
        {"exit list in another order", flow("a", C::EXIT, "!=", "0 2"),
         flow("a", C::EXIT, "!=", "2 0"), false},
        {"no wildcard type", flow("a", C::DONE), flow("a", 10), false},
        {"another type", flow("a", C::DONE), flow("a", C::END), false},
        {"another generator", flow("a", C::DONE), new WKFlowArrayEventDef("a", C::DONE), false},
        {"a job definition", flow("a", C::DONE), new WKJobEventDef("a", 0), false},
    });
}

TEST(WKFlowEventDef, Proxies) {
    Ref<WKFlowEventDef> event = flow("12:a", C::NUMDONE, ">=", "3");
    Ref<WKFlowEventDef> subscription = flow("12:a", C::NUMDONE, ">=", "3");
    for (const Ref<WKFlowEventDef>& def : {event, subscription}) {
        def->setAttribute("IsProxy", "Yes");
        def->setAttribute("TimeDuration", "30");
        def->setInstanceId(3);
    }
    EXPECT_TRUE(event->equals(subscription.get()));
    EXPECT_EQ(event->getInstanceId(), 3) << "a proxy's stored id, not the name's";
    subscription->setAttribute("TimeDuration", "31");
    EXPECT_FALSE(event->matches(subscription.get()));
    subscription->setAttribute("TimeDuration", "30");
    subscription->setInstanceId(4);
    EXPECT_TRUE(event->matches(subscription.get()));
    EXPECT_FALSE(event->equals(subscription.get()));
    EXPECT_EQ(flow("12:a", C::END)->getInstanceId(), 12);
}

TEST(WKFlowEvent, EqualityAndAccessors) {
    Ref<WKEventDef> def = flow("12:a", C::END);
    // Hand-completed events of the same second are equal across instances.
    Ref<WKFlowEvent> manual = occurrence(def, 12, 1000);
    manual->setProperty("CompletedManually", "Yes");
    EXPECT_TRUE(manual->equals(occurrence(def, 13, 1000).get()));
    EXPECT_FALSE(manual->equals(occurrence(def, 12, 1001).get()));
    // Otherwise the instance counts, and for proxies the source.
    EXPECT_TRUE(occurrence(def, 12, 1)->equals(occurrence(def, 12, 2).get()));
    EXPECT_FALSE(occurrence(def, 12, 1)->equals(occurrence(def, 13, 1).get()));
    Ref<WKEventDef> proxy = flow("12:a", C::END);
    proxy->setAttribute("IsProxy", "Yes");
    Ref<WKFlowEvent> x = occurrence(proxy, 12, 1);
    x->setProperty("Source", "12:a");
    Ref<WKFlowEvent> y = occurrence(proxy, 12, 1);
    y->setProperty("Source", "14:a");
    EXPECT_FALSE(x->equals(y.get()));
    EXPECT_TRUE(x->notEquals(y.get()));
    // An event of another class with a flow definition has no instance to match.
    Ref<WKEvent> other = new eventtest::OtherEvent(def);
    EXPECT_FALSE(occurrence(def, 0, 1)->equals(other.get()));

    WKFlowEvent made("12:a", C::DONE, 12);
    EXPECT_EQ(made.getFlowName(), "12:a");
    EXPECT_EQ(made.getEventType(), C::DONE);
    EXPECT_EQ(made.getInstanceId(), 12);
    Ref<WKEvent> created = def->createEvent();
    auto* flowEvent = dynamic_cast<WKFlowEvent*>(created.get());
    ASSERT_NE(flowEvent, nullptr);
    EXPECT_EQ(flowEvent->getInstanceId(), 0);
    EXPECT_EQ(flowEvent->getEventDef().get(), def.get());

    WKFlowEvent onJob(Ref<WKEventDef>(new WKJobEventDef("12:a", 0)), 12);
    EXPECT_THROW(onJob.getEventType(), std::bad_cast);
    EXPECT_THROW(onJob.getFlowName(), std::bad_cast);
    EXPECT_FALSE(onJob.equals(&made));
    WKFlowEvent bare;
    EXPECT_THROW(bare.getEventType(), std::bad_cast);
}

TEST(WKFlowEvent, ArchiveRoundTripsAndDamage) {
    TempDir dir;
    Ref<WKFlowEventDef> def = flow("12:nightly", C::EXIT, "!=", "0 2");
    def->setAttribute("Destination", "d");
    def->setContext("c");
    Ref<WKFlowEventDef> readDef = roundTrip(dir, def, "def.dat");
    ASSERT_NE(readDef, nullptr);
    EXPECT_EQ(readDef->toString(), def->toString());
    EXPECT_EQ(readDef->getNumber(), "0 2");

    Ref<WKFlowEvent> event = occurrence(def, 4200000000LL, 1700000000);
    event->setRuntimeInfo("r");
    Ref<WKFlowEvent> readEvent = roundTrip(dir, event, "event.dat");
    ASSERT_NE(readEvent, nullptr);
    EXPECT_EQ(readEvent->getInstanceId(), 4200000000LL);
    EXPECT_EQ(readEvent->toString(), event->toString());
    EXPECT_TRUE(readEvent->equals(event.get()));
    std::string record = deftest::recordOf(*event, dir.file("record.dat"));
    EXPECT_NE(record.find(archived("</WKEvent>") + "4200000000\n" + archived("</WKFlowEvent>")),
              std::string::npos);

    struct Damage {
        WKPersistent* object;
        std::string tag;
        int code;
    };
    for (const Damage& d : std::vector<Damage>{{def.get(), "<WKFlowEventDef>", 6056},
                                               {def.get(), "</WKFlowEventDef>", 6057},
                                               {event.get(), "<WKFlowEvent>", 6032},
                                               {event.get(), "</WKFlowEvent>", 6033}}) {
        deftest::Failure f =
            d.object == def.get()
                ? readDamaged<WKFlowEventDef>(dir, *d.object, archived(d.tag), archived("<X>"))
                : readDamaged<WKFlowEvent>(dir, *d.object, archived(d.tag), archived("<X>"));
        EXPECT_EQ(f.code, d.code) << d.tag;
        EXPECT_EQ(f.parameters, std::vector<std::string>{dir.file("damaged.dat")}) << d.tag;
    }
}
