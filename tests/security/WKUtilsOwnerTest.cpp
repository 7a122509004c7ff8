// Owner names in flow names and calendar definitions brought into the one form
// used for owners.
#include <gtest/gtest.h>

#include <string>

#include "common/WKUtils.h"

TEST(WKUtilsOwner, FlowOwnersAreNormalised) {
    struct Case {
        std::string full;
        std::string out;
        bool changed;
    };
    const Case cases[] = {
        {"ann:daily", "ann:daily", false},
        {"DOM\\ann:daily", "ann:daily", true},
        {"DT_BS_ann:daily", "ann:daily", true},
        {"DOM__BS__ann:daily", "ann:daily", true},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(WKUtils::replaceUserNameInFlowName(out, c.full), c.changed) << c.full;
        EXPECT_EQ(out, c.out) << c.full;
        std::string inPlace = c.full;
        WKUtils::normalizeFlowOwner(inPlace);
        EXPECT_EQ(inPlace, c.out) << c.full;
    }
    std::string noOwner = "DOM\\ann";
    WKUtils::normalizeFlowOwner(noOwner);
    EXPECT_EQ(noOwner, "DOM\\ann");
    std::string deep = "DOM\\ann:outer:inner";
    WKUtils::normalizeFlowOwner(deep);
    EXPECT_EQ(deep, "ann:outer:inner");
}

TEST(WKUtilsOwner, CalendarOwnersMoveBehindTheName) {
    EXPECT_EQ(WKUtils::moveCalendarOwner("Daily:8:0@ann"), "Daily@ann:8:0");
    EXPECT_EQ(WKUtils::moveCalendarOwner("Daily:8:0@DOM\\ann"), "Daily@ann:8:0");
    EXPECT_EQ(WKUtils::moveCalendarOwner("Daily@ann"), "Daily@ann");
    EXPECT_EQ(WKUtils::moveCalendarOwner("Daily:8:0"), "Daily:8:0");
}
