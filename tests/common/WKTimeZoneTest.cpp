#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/WKTimeZone.h"

namespace {
void useZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}
}  // namespace

TEST(WKTimeZone, ZoneTextsAndYearBoundaries) {
    struct Row {
        const char* tz;
        time_t at;
        long offset;
        const char* text;
    };
    const Row rows[] = {
        // Five and a half hours west of UTC.
        {"XST+5:30", 1709644029, -19800, "GMT-05:30"},
        {"UTC0", 1709644029, 0, "GMT+00:00"},
        // 23:30 UTC on 31 December, one hour east: local 00:30 on 1 January.
        {"XST-1", 1704065400, 3600, "GMT+01:00"},
        // 00:30 UTC on 1 January, five hours west: local 19:30 on 31 December.
        {"XST+5", 1704069000, -18000, "GMT-05:00"},
        // Across a day boundary in the middle of the year, far east.
        {"XST-13:45", 1719792000 + 12 * 3600, 49500, "GMT+13:45"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tz);
        useZone(row.tz);
        EXPECT_EQ(WKTimeZone::getTimeZone()->getOffset(&row.at), row.offset);
        EXPECT_EQ(WKTimeZone::getTimeZone()->toString(&row.at), row.text);
    }
}

TEST(WKTimeZone, DaylightSavingChangeMovesTheOffsetByAnHour) {
    // Central European rules without the time zone database: the change is at
    // 01:00 UTC on the last Sunday of March (31 March 2024).
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const time_t before = 1711843200;  // 00:00 UTC
    const time_t after = 1711850400;   // 02:00 UTC
    long offsetBefore = WKTimeZone::getTimeZone()->getOffset(&before);
    long offsetAfter = WKTimeZone::getTimeZone()->getOffset(&after);
    EXPECT_EQ(offsetAfter - offsetBefore, 3600);
    EXPECT_EQ(WKTimeZone::getTimeZone()->toString(&before), "GMT+01:00");
    EXPECT_EQ(WKTimeZone::getTimeZone()->toString(&after), "GMT+02:00");
}

TEST(WKTimeZone, WithoutAnInstantTheCurrentTimeIsUsed) {
    useZone("XST-3");
    EXPECT_EQ(WKTimeZone::getTimeZone()->getOffset(), 10800);
    EXPECT_EQ(WKTimeZone::getTimeZone()->toString(), "GMT+03:00");
    EXPECT_EQ(WKTimeZone::getTimeZone(), WKTimeZone::getTimeZone());
}
