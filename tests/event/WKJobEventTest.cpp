#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DefinitionTestSupport.h"
#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventDef.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "support/TempDir.h"
#include "support/event/EventTestSupport.h"

using deftest::readDamaged;
using deftest::roundTrip;
using eventtest::archived;

namespace {

const WKJobEventDef& definitionOf(const WKJobEvent& event) {
    return dynamic_cast<const WKJobEventDef&>(*event.getEventDef());
}

Ref<WKJobEvent> at(const Ref<WKEventDef>& def, time_t when) {
    Ref<WKJobEvent> event = new WKJobEvent(def, 1, 2, 3, 4, 0.5, 0.5, 0.5);
    event->setTime(WKDateTime(when));
    return event;
}

}  // namespace

TEST(WKJobEvent, Constructors) {
    struct Case {
        Ref<WKJobEvent> event;
        std::string generator;
        int type;
        std::string host;
        int jobId;
        double memory;
    };
    std::vector<Case> cases = {
        {new WKJobEvent("1:a", 2, "local", 10, 1, 2, 3, 1.0, 2.0, 3.0), "local", 2, "", 10, 3.0},
        {new WKJobEvent("1:a", 2, "local", 10, 1, 2, 3, 1.0, 2.0, 3.0, "Local host"), "local", 2,
         "Local host", 10, 3.0},
        {new WKJobEvent("1:a", 6, "otherbatch"), "otherbatch", 6, "", 0, 0.0},
        {new WKJobEvent("1:a", 2, 11, 1, 2, 3, 1.0, 2.0, 4.0, "hostA"), "vyr", 2, "hostA", 11, 4.0},
        {new WKJobEvent("1:a", 0, 12, 1, 2, 3, 1.0, 2.0, 5.0), "vyr", 0, "", 12, 5.0},
        {new WKJobEvent("1:a", 9), "vyr", 9, "", 0, 0.0},
    };
    for (const Case& c : cases) {
        const WKJobEventDef& def = definitionOf(*c.event);
        EXPECT_EQ(def.getItemName(), "1:a");
        EXPECT_EQ(def.getGeneratorType(), c.generator);
        EXPECT_EQ(def.getEventType(), c.type);
        EXPECT_EQ(c.event->getExecHost(), c.host);
        EXPECT_EQ(c.event->getJobId(), c.jobId);
        EXPECT_EQ(c.event->getMemoryUsage(), c.memory);
        EXPECT_EQ(c.event->getRuntimeClass(), &WKJobEvent::runtimeClass);
    }
    WKJobEvent empty;
    EXPECT_EQ(empty.getEventDef(), nullptr);
    EXPECT_EQ(empty.getJobIndex(), 0);
}

TEST(WKJobEvent, Equality) {
    Ref<WKEventDef> def = new WKJobEventDef("1:a", 0);
    Ref<WKEventDef> twin = new WKJobEventDef("1:a", 0);
    // Numbers, hosts and times take no part.
    Ref<WKJobEvent> first = at(def, 1000);
    Ref<WKJobEvent> second = new WKJobEvent(twin, 99, 98, 97, 96, 9.0, 9.0, 9.0);
    EXPECT_TRUE(first->equals(second.get()));
    EXPECT_FALSE(first->notEquals(second.get()));

    Ref<WKEvent> flow = new WKFlowEvent(Ref<WKEventDef>(new WKFlowEventDef("1:a", 0)), 1);
    EXPECT_FALSE(first->equals(flow.get()));
    EXPECT_TRUE(first->notEquals(flow.get()));
    WKJobEvent bare;
    EXPECT_FALSE(first->equals(&bare));
    EXPECT_FALSE(bare.equals(first.get()));
    EXPECT_FALSE(first->equals(Ref<WKJobEvent>(new WKJobEvent("1:b", 0)).get()));

    // Completed by hand: the same second only, as seen from the marked event.
    Ref<WKJobEvent> manual = at(def, 1000);
    manual->setProperty("CompletedManually", "Yes");
    EXPECT_TRUE(manual->equals(at(twin, 1000).get()));
    EXPECT_FALSE(manual->equals(at(twin, 1001).get()));
    EXPECT_TRUE(at(twin, 1001)->equals(manual.get())) << "the other side's mark is not read";

    // Proxies: by source.
    Ref<WKEventDef> proxyDef = new WKJobEventDef("1:a", 0);
    proxyDef->setAttribute("IsProxy", "Yes");
    Ref<WKJobEvent> fromX = at(proxyDef, 1000);
    fromX->setProperty("Source", "2:x");
    Ref<WKJobEvent> fromY = at(proxyDef, 1000);
    fromY->setProperty("Source", "2:y");
    EXPECT_FALSE(fromX->equals(fromY.get()));
    EXPECT_TRUE(at(proxyDef, 5)->equals(at(proxyDef, 9).get())) << "neither has a source";
}

TEST(WKJobEvent, ArchiveRoundTripAndDamage) {
    TempDir dir;
    Ref<WKJobEvent> event =
        new WKJobEvent("12:build", 2, "local", 4711, -3, 255, 7, 1.2345678, 2.5, 1e9, "hostA");
    event->setTime(WKDateTime(1700000000));
    event->setRuntimeInfo("info");
    event->setProperty("Source", "s");
    Ref<WKJobEvent> read = roundTrip(dir, event);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getExecHost(), "hostA");
    EXPECT_EQ(read->getJobId(), 4711);
    EXPECT_EQ(read->getJobStatus(), -3);
    EXPECT_EQ(read->getExitStatus(), 255);
    EXPECT_EQ(read->getJobIndex(), 7);
    EXPECT_DOUBLE_EQ(read->getCpuTime(), 1.234568) << "written with six decimals";
    EXPECT_DOUBLE_EQ(read->getSwapUsage(), 2.5);
    EXPECT_DOUBLE_EQ(read->getMemoryUsage(), 1e9);
    EXPECT_EQ(read->toString(), event->toString());
    EXPECT_TRUE(read->equals(event.get()));
    EXPECT_EQ(definitionOf(*read).getGeneratorType(), "local");

    std::string record = deftest::recordOf(*event, dir.file("record.dat"));
    EXPECT_NE(record.find(archived("</WKEvent>") + archived("hostA") +
                          "4711\n-3\n255\n7\n1.234568\n2.500000\n1000000000.000000\n" +
                          archived("</WKJobEvent>")),
              std::string::npos)
        << record;

    EXPECT_EQ(
        readDamaged<WKJobEvent>(dir, *event, archived("<WKJobEvent>"), archived("<WKJobEvenX>"))
            .code,
        6030);
    auto end =
        readDamaged<WKJobEvent>(dir, *event, archived("</WKJobEvent>"), archived("</WKJobEvenX>"));
    EXPECT_EQ(end.code, 6031);
    EXPECT_EQ(end.parameters, std::vector<std::string>{dir.file("damaged.dat")});
    EXPECT_EQ(readDamaged<WKJobEvent>(dir, *event, "\n4711\n", "\n-99999999999\n").code, 6031);
}
