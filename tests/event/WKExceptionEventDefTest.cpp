/*
 * Checks the exception event definitions for jobs, flows, their arrays and the dynamic flow
 * variants, together with the events they create. A table of expectations drives the definition
 * tests: each row supplies a factory and the results its class must give, so one loop body covers
 * text, matching, copying and archiving for the whole family. Dynamic rows follow separate
 * expectations, since such definitions match nothing, create no event and copy into the ordinary
 * flow classes. The event tests build on definitions, first comparing events and then writing,
 * reading and damaging their archive records.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "DefinitionTestSupport.h"
#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "event/WKDynamicFlowArrayExceptionEventDef.h"
#include "event/WKDynamicFlowExceptionEventDef.h"
#include "event/WKFlowArrayExceptionEvent.h"
#include "event/WKFlowArrayExceptionEventDef.h"
#include "event/WKFlowExceptionEvent.h"
#include "event/WKFlowExceptionEventDef.h"
#include "event/WKJobArrayExceptionEvent.h"
#include "event/WKJobArrayExceptionEventDef.h"
#include "event/WKJobExceptionEvent.h"
#include "event/WKJobExceptionEventDef.h"
#include "support/TempDir.h"
#include "support/event/EventTestSupport.h"

using deftest::definitionText;
using deftest::readDamaged;
using deftest::roundTrip;
using eventtest::archived;

namespace {

using Maker =
    std::function<Ref<WKExceptionEventDefBase>(const std::string&, int, const std::string&)>;

// Wraps the constructor of D behind one signature, so the loops can build any class of the family
// without naming it. The Ref takes over the new object at once, and callers never hold a raw
// owning pointer.
template <class D>
Maker maker() {
    return [](const std::string& name, int code, const std::string& duration) {
        return Ref<WKExceptionEventDefBase>(new D(name, code, duration));
    };
}

// One row of expectations. Rows are filled by position, so a field added or moved here must be
// added or moved in each row of the table too.
struct Kind {
    // Compared with the runtime class name and also used to build the opening and closing tags
    // looked for in the archive record.
    const char* className;
    Maker make;
    const char* generator;
    // Ends with a space because the tests join it directly to the item name, as in "Job " +
    // "12:load".
    const char* prefix;
    // The Overrun code of the class's enumeration.
    int overrun;
    // True when getInstanceId takes the number before the colon of the item name, so "12:load"
    // gives 12 whatever was set. Otherwise the stored id comes back.
    bool idFromName;
    // Marks the classes whose matches and equals are false even for identical fields, and whose
    // copy changes class and drops attributes, context and stored id.
    bool dynamic;
    // The event class createEvent makes, or none.
    const WKRuntimeClass* eventClass;
    // The class copy gives.
    const char* copyClass;
    // Storage exception codes expected when the opening or the closing tag of the record is
    // damaged. The dynamic classes report the same codes as their ordinary counterparts.
    int beginCode, endCode;
};

std::vector<Kind> kinds() {
    return {
        {"WKJobExceptionEventDef", maker<WKJobExceptionEventDef>(), "job_except", "Job ", 3, true,
         false, &WKJobExceptionEvent::runtimeClass, "WKJobExceptionEventDef", 6064, 6065},
        {"WKJobArrayExceptionEventDef", maker<WKJobArrayExceptionEventDef>(), "jobarray_except",
         "Job Array ", 3, true, false, &WKJobArrayExceptionEvent::runtimeClass,
         "WKJobArrayExceptionEventDef", 6068, 6069},
        {"WKFlowExceptionEventDef", maker<WKFlowExceptionEventDef>(), "flow_except", "Flow ", 2,
         true, false, &WKFlowExceptionEvent::runtimeClass, "WKFlowExceptionEventDef", 6072, 6073},
        {"WKFlowArrayExceptionEventDef", maker<WKFlowArrayExceptionEventDef>(), "flowarray_except",
         "Flow Array ", 2, false, false, &WKFlowArrayExceptionEvent::runtimeClass,
         "WKFlowArrayExceptionEventDef", 6127, 6128},
        {"WKDynamicFlowExceptionEventDef", maker<WKDynamicFlowExceptionEventDef>(),
         "dynamicflow_except", "Flow ", 2, false, true, nullptr, "WKFlowExceptionEventDef", 6072,
         6073},
        {"WKDynamicFlowArrayExceptionEventDef", maker<WKDynamicFlowArrayExceptionEventDef>(),
         "dynamicflowarray_except", "Flow Array ", 2, false, true, nullptr,
         "WKFlowArrayExceptionEventDef", 6127, 6128},
    };
}

}  // namespace

TEST(WKExceptionEventDef, TextsAndDescriptionsOfEveryClass) {
    // The vector returned by kinds() is a temporary, but the range-for keeps it alive until the
    // loop ends, so the reference k stays valid.
    for (const Kind& k : kinds()) {
        Ref<WKExceptionEventDefBase> overrun = k.make("12:load", k.overrun, "30");
        EXPECT_EQ(overrun->getGeneratorType(), k.generator) << k.className;
        EXPECT_STREQ(overrun->getRuntimeClass()->m_className, k.className);
        EXPECT_EQ(definitionText(*overrun), "Overrun,12:load,30") << k.className;
        EXPECT_EQ(overrun->getDescription(), std::string(k.prefix) + "12:load Overrun Exception");
        // Codes are written relative to Overrun because the two enumerations are shifted: Underrun
        // is 4 for jobs and 3 for flows, while CannotRun is 2 and 1.
        EXPECT_EQ(definitionText(*k.make("12:load", k.overrun + 1, "5")), "Underrun,12:load,5");
        // The kinds without a duration never print one, even when it is set.
        EXPECT_EQ(definitionText(*k.make("12:load", k.overrun - 1, "30")), "CannotRun,12:load");
        EXPECT_EQ(definitionText(*k.make("n", 0, "")), "Misschedule,n");
        // Codes below and above the enumeration both read INVALID, and the duration "9" is left
        // out of the text.
        EXPECT_EQ(definitionText(*k.make("n", -1, "9")), "INVALID,n");
        EXPECT_EQ(k.make("n", 99, "9")->getDescription(),
                  std::string(k.prefix) + "n INVALID Exception");
    }
    // Code 4 is Underrun for jobs but outside the flow enumeration.
    EXPECT_EQ(definitionText(WKJobExceptionEventDef("j", 4, "10")), "Underrun,j,10");
    EXPECT_EQ(definitionText(WKFlowExceptionEventDef("f", 4, "10")), "INVALID,f");
    // Code 1 shows where the shift comes from: jobs have StartFailed there, which flows lack, so
    // every later flow code is one lower.
    EXPECT_EQ(definitionText(WKJobArrayExceptionEventDef("a", 1, "")), "StartFailed,a");
    EXPECT_EQ(definitionText(WKFlowArrayExceptionEventDef("a", 1, "")), "CannotRun,a");
}

TEST(WKExceptionEventDef, MatchingOfEveryClass) {
    for (const Kind& k : kinds()) {
        Ref<WKExceptionEventDefBase> def = k.make("12:load", k.overrun, "30");
        // Expected answer wherever all compared fields agree. The mismatch checks below expect
        // false for every kind, so they need no such switch.
        bool rules = !k.dynamic;
        EXPECT_EQ(def->matches(k.make("12:load", k.overrun, "30").get()), rules) << k.className;
        EXPECT_EQ(def->equals(k.make("12:load", k.overrun, "30").get()), rules) << k.className;
        // Durations are compared as text, not as numbers.
        EXPECT_FALSE(def->matches(k.make("12:load", k.overrun, "030").get()))
            << k.className << ": 30 and 030 differ";
        EXPECT_FALSE(def->equals(k.make("12:load", k.overrun, "030").get()));
        // Both names carry the number 12, so this fails if matching looks only at the instance id
        // or at a common prefix.
        EXPECT_FALSE(def->matches(k.make("12:loa", k.overrun, "30").get()));
        EXPECT_FALSE(def->matches(k.make("12:load", k.overrun + 1, "30").get()));
        // Without a duration of its kind the text plays no part.
        Ref<WKExceptionEventDefBase> cannot = k.make("12:load", k.overrun - 1, "5");
        EXPECT_EQ(cannot->matches(k.make("12:load", k.overrun - 1, "").get()), rules);
        // Attributes, context and instance ids take no part either.
        Ref<WKExceptionEventDefBase> other = k.make("12:load", k.overrun, "30");
        other->setAttribute("IsProxy", "Yes");
        other->setContext("ctx");
        other->setInstanceId(99);
        EXPECT_EQ(def->equals(other.get()), rules);
        // Setting the IsProxy attribute to Yes does not turn an exception definition into a proxy.
        EXPECT_FALSE(def->isProxy());
        EXPECT_FALSE(other->isProxy());
    }
    // Same fields, other classes: never.
    WKJobExceptionEventDef job("n", 2, "");
    // Code 2 is CannotRun in both job classes and has no duration, so only the class can tell
    // these two apart.
    WKJobArrayExceptionEventDef array("n", 2, "");
    EXPECT_FALSE(job.matches(&array));
    EXPECT_FALSE(array.matches(&job));
    WKFlowExceptionEventDef flow("n", 1, "");
    WKDynamicFlowExceptionEventDef dynamicFlow("n", 1, "");
    EXPECT_FALSE(flow.matches(&dynamicFlow));

    // A dynamic definition compared with itself.
    EXPECT_FALSE(dynamicFlow.matches(&dynamicFlow));
    EXPECT_FALSE(dynamicFlow.equals(&dynamicFlow));
    EXPECT_TRUE(dynamicFlow.notEquals(&dynamicFlow));
    WKDynamicFlowArrayExceptionEventDef dynamicArray("n", 1, "");
    EXPECT_FALSE(dynamicArray.matches(&dynamicArray));
    EXPECT_FALSE(dynamicArray.equals(&dynamicArray));
    EXPECT_FALSE(dynamicArray.notEquals(&dynamicArray));
}

TEST(WKExceptionEventDef, InstancesEventsCopies) {
    for (const Kind& k : kinds()) {
        Ref<WKExceptionEventDefBase> def = k.make("12:load", k.overrun, "30");
        def->setInstanceId(5);
        def->setAttribute("Destination", "d");
        def->setContext("ctx");
        // With "12:load" and a stored id of 5, classes that read the name answer 12 and the rest
        // answer 5.
        EXPECT_EQ(def->getInstanceId(), k.idFromName ? 12 : 5) << k.className;

        Ref<WKEvent> event = def->createEvent();
        if (k.eventClass == nullptr) {
            EXPECT_EQ(event, nullptr) << k.className;
        } else {
            ASSERT_NE(event, nullptr) << k.className;
            EXPECT_EQ(event->getRuntimeClass(), k.eventClass);
            EXPECT_EQ(event->getEventDef().get(), def.get()) << "shared, not copied";
        }

        Ref<WKEventDef> copy = def->copy();
        ASSERT_NE(copy.get(), def.get());
        EXPECT_STREQ(copy->getRuntimeClass()->m_className, k.copyClass);
        // copy returns the general definition type, so the cast is needed to reach item name, code
        // and duration.
        auto* copied = dynamic_cast<WKExceptionEventDefBase*>(copy.get());
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->getItemName(), "12:load");
        EXPECT_EQ(copied->getExceptionType(), k.overrun);
        EXPECT_EQ(copied->getDuration(), "30");
        std::list<std::string> names;
        copy->getAttributeNames(names);
        if (k.dynamic) {
            EXPECT_TRUE(names.empty()) << k.className;
            EXPECT_EQ(copy->getContext(), "");
            // The qualified call reads the stored id. A plain call on the copy of a dynamic flow
            // would reach WKFlowExceptionEventDef, which answers 12 from the name and hides the
            // lost id.
            EXPECT_EQ(copy->WKEventDef::getInstanceId(), 0);
        } else {
            EXPECT_EQ(names, std::list<std::string>{"Destination"});
            EXPECT_EQ(copy->getContext(), "ctx");
            EXPECT_EQ(copy->WKEventDef::getInstanceId(), 5);
            EXPECT_TRUE(copy->equals(def.get()));
        }
        // Unlike copy, clone keeps the dynamic classes as they are.
        Ref<WKEventDef> clone = def->clone();
        EXPECT_STREQ(clone->getRuntimeClass()->m_className, k.className);
        EXPECT_EQ(clone->toString(), def->toString());
    }
    WKJobExceptionEventDef assigned;
    assigned = WKJobExceptionEventDef("1:j", 3, "45");
    EXPECT_EQ(definitionText(assigned), "Overrun,1:j,45");
    // The id follows the current name: after the rename it is 2, so it must not be remembered from
    // the earlier "1:j".
    assigned.setItemName("2:j");
    EXPECT_EQ(assigned.getInstanceId(), 2);
}

TEST(WKExceptionEventDef, ArchiveRoundTripsAndBareFailures) {
    TempDir dir;
    for (const Kind& k : kinds()) {
        Ref<WKExceptionEventDefBase> def = k.make("12:load", k.overrun, "030");
        // An attribute called TimeDuration must not displace the duration field, which still has
        // to read "030" after the round trip.
        def->setAttribute("TimeDuration", "7");
        def->setInstanceId(4);
        Ref<WKEventDef> read = roundTrip(dir, Ref<WKEventDef>(def));
        ASSERT_NE(read, nullptr) << k.className;
        EXPECT_EQ(read->getRuntimeClass(), def->getRuntimeClass());
        EXPECT_EQ(read->toString(), def->toString());
        EXPECT_EQ(read->WKEventDef::getInstanceId(), 4);
        auto* exception = dynamic_cast<WKExceptionEventDefBase*>(read.get());
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(exception->getDuration(), "030");

        // The record's order: item name, duration, then the code.
        std::string record = deftest::recordOf(*def, dir.file("record.dat"));
        std::string endTag = std::string("</") + k.className + ">";
        EXPECT_NE(record.find(archived("12:load") + archived("030") + std::to_string(k.overrun) +
                              "\n" + archived(endTag)),
                  std::string::npos);

        std::string beginTag = std::string("<") + k.className + ">";
        // Replaces one tag in a sound record and returns the code that reading it throws, or 0 if
        // nothing is thrown, which matches no expected code. If the tag is not in the record, find
        // gives npos and replace throws std::out_of_range.
        auto failure = [&](const std::string& from) {
            std::string good = deftest::recordOf(*def, dir.file("good.dat"));
            good.replace(good.find(from), from.size(), archived("<X>"));
            WKArchive ar(dir.write("bad.dat", good), WKArchive::READ);
            // A blank object reads the record itself, so the exception seen is the one raised by
            // this class's ReadObject.
            Ref<WKExceptionEventDefBase> fresh = k.make("", 0, "");
            try {
                fresh->ReadObject(ar);
            } catch (const WKStorageException& e) {
                EXPECT_TRUE(e.getParameters().empty()) << "thrown bare";
                return e.getCode();
            }
            return 0;
        };
        EXPECT_EQ(failure(archived(beginTag)), k.beginCode) << k.className;
        EXPECT_EQ(failure(archived(endTag)), k.endCode) << k.className;
    }
    // A code outside the enumeration is kept as it is.
    Ref<WKEventDef> odd = new WKFlowExceptionEventDef("f", 4, "10");
    Ref<WKEventDef> read = roundTrip(dir, odd, "odd.dat");
    // Casting to a reference throws std::bad_cast if another class comes back, so the test cannot
    // pass on the wrong type.
    EXPECT_EQ(dynamic_cast<WKFlowExceptionEventDef&>(*read).getExceptionType(), 4);
}

TEST(WKExceptionEvent, Equality) {
    Ref<WKEventDef> def = new WKJobExceptionEventDef("12:load", 3, "30");
    Ref<WKEventDef> twin = new WKJobExceptionEventDef("12:load", 3, "30");
    Ref<WKEvent> early = def->createEvent();
    early->setTime(WKDateTime(100));
    // Built directly on the same definition, this event differs from the first only in its time,
    // which ordinary equality ignores.
    Ref<WKEvent> late = new WKJobExceptionEvent(def);
    late->setTime(WKDateTime(200));
    EXPECT_TRUE(early->equals(late.get()));
    // The definitions are separate objects here, so events compare them by content and not by
    // address.
    EXPECT_TRUE(early->equals(Ref<WKEvent>(twin->createEvent()).get()));
    EXPECT_FALSE(early->notEquals(late.get()));

    // The temporary Ref to the definition is gone after this statement, so the later comparison
    // relies on the event holding its own reference.
    Ref<WKEvent> other =
        Ref<WKEventDef>(new WKJobExceptionEventDef("12:load", 3, "031"))->createEvent();
    EXPECT_FALSE(early->equals(other.get()));
    Ref<WKEvent> array =
        Ref<WKEventDef>(new WKJobArrayExceptionEventDef("12:load", 3, "30"))->createEvent();
    EXPECT_FALSE(early->equals(array.get()));
    EXPECT_FALSE(array->equals(early.get()));
    // An event without a definition equals no event that has one, whichever side is asked.
    WKJobExceptionEvent bare;
    EXPECT_FALSE(bare.equals(early.get()));
    EXPECT_FALSE(early->equals(&bare));

    Ref<WKEvent> manual = def->createEvent();
    manual->setTime(WKDateTime(100));
    // With this mark on the left-hand event the times must agree as well: 100 against 100 is
    // equal, 100 against 200 is not.
    manual->setProperty("CompletedManually", "Yes");
    EXPECT_TRUE(manual->equals(early.get()));
    EXPECT_FALSE(manual->equals(late.get()));
    EXPECT_TRUE(late->equals(manual.get())) << "the other side's mark is not read";
    manual->setProperty("CompletedManually", "yes");
    EXPECT_TRUE(manual->equals(late.get())) << "only exactly Yes counts";
}

TEST(WKExceptionEvent, ArchiveRoundTripsAndBareFailures) {
    TempDir dir;
    struct Case {
        Ref<WKEventDef> def;
        const char* className;
        int beginCode, endCode;
    };
    // Only the four ordinary classes appear, because dynamic definitions create no event to
    // archive.
    std::vector<Case> cases = {
        {new WKJobExceptionEventDef("1:j", 3, "30"), "WKJobExceptionEvent", 6066, 6067},
        {new WKJobArrayExceptionEventDef("1:a", 2, ""), "WKJobArrayExceptionEvent", 6070, 6071},
        {new WKFlowExceptionEventDef("1:f", 2, "5"), "WKFlowExceptionEvent", 6074, 6075},
        {new WKFlowArrayExceptionEventDef("fa", 0, ""), "WKFlowArrayExceptionEvent", 6125, 6126},
    };
    for (const Case& c : cases) {
        Ref<WKEvent> event = c.def->createEvent();
        event->setTime(WKDateTime(1700000000));
        event->setProperty("CompletedManually", "Yes");
        Ref<WKEvent> read = roundTrip(dir, event);
        ASSERT_NE(read, nullptr) << c.className;
        EXPECT_STREQ(read->getRuntimeClass()->m_className, c.className);
        EXPECT_EQ(read->toString(), event->toString());
        // The mark set above, once read back, makes this comparison include the time, so a time
        // lost in the archive would show here.
        EXPECT_TRUE(read->equals(event.get()));

        std::string tags[2] = {std::string("<") + c.className + ">",
                               std::string("</") + c.className + ">"};
        int codes[2] = {c.beginCode, c.endCode};
        for (int i = 0; i < 2; ++i) {
            std::string good = deftest::recordOf(*event, dir.file("good.dat"));
            good.replace(good.find(archived(tags[i])), archived(tags[i]).size(), archived("<X>"));
            WKArchive ar(dir.write("bad.dat", good), WKArchive::READ);
            // The runtime class makes a blank event of the right type, which keeps the loop free
            // of class names. createObject returns a more general pointer, hence the cast.
            Ref<WKEvent> fresh = static_cast<WKEvent*>(read->getRuntimeClass()->createObject());
            try {
                fresh->ReadObject(ar);
                // Reached only if the damaged tag was accepted. The failure is recorded without
                // ending the test, so the remaining tags and classes still run.
                ADD_FAILURE() << tags[i];
            } catch (const WKStorageException& e) {
                EXPECT_EQ(e.getCode(), codes[i]) << tags[i];
                EXPECT_TRUE(e.getParameters().empty());
            }
        }
    }
}
