#include <gtest/gtest.h>

#include <string>

#include "RsvFixture.h"
#include "batchlib/rsv/rsvWindow.h"
#include "batchlib/rsv/rsvRequests.h"

namespace {

using RsvWindowTest = RsvTest;

TEST_F(RsvWindowTest, TimesOfTheWeekFromWednesdayEleven) {
    struct Case {
        const char* text;
        int mode;
        time_t expected;
    };
    const Case cases[] = {
        {"3:10:0", 1, utc(2025, 4, 9, 10)},
        {"3:12:0", 1, utc(2025, 4, 2, 12)},
        {"3:11:0", 1, utc(2025, 4, 2, 11)},
        {"11:0", 1, utc(2025, 4, 3, 11)},
        {"12:0", 1, utc(2025, 4, 2, 12)},
        {"3:12:0", 2, utc(2025, 4, 9, 12)},
        {"12:0", 2, utc(2025, 4, 3, 12)},
        {"5:8:30", 1, utc(2025, 4, 4, 8, 30)},
        {"0:9:0", 1, utc(2025, 4, 6, 9)},
        {"1743600000", 1, 1743600000},
        {"junk", 1, -1},
        {"99999999999999", 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RsvTimeWindow_timeNow(c.text, c.mode), c.expected)
            << c.text << " mode " << c.mode;
    }
    // Sunday 09:00: Sunday written as 7 is today.
    EXPECT_EQ(RsvTimeWindow_timeAt("7:10:0", utc(2025, 4, 6, 9), 1), utc(2025, 4, 6, 10));
}

TEST_F(RsvWindowTest, NewWindowsAreChecked) {
    struct Case {
        const char* window;
        int recurring;
        int expected;
    };
    std::string soon =
        std::to_string(kWednesday11 + 3600) + "-" + std::to_string(kWednesday11 + 7200);
    std::string startsNow =
        std::to_string(kWednesday11) + "-" + std::to_string(kWednesday11 + 7200);
    std::string ended = std::to_string(kWednesday11 + 60) + "-" + std::to_string(kWednesday11 - 60);
    std::string decades =
        std::to_string(kWednesday11 + 60) + "-" + std::to_string(kWednesday11 + 60 * 604800LL);
    std::string year =
        std::to_string(kWednesday11 + 60) + "-" + std::to_string(kWednesday11 + 50 * 604800LL);
    const Case cases[] = {
        {"1:10:0-1:10:0", 1, 248},
        {"1:12:0-1:10:0", 1, 248},
        {"1:10:0-12:0", 1, 337},
        {"22:0-2:0", 1, 0},
        {"1:10:0-3:9:0", 1, 0},
        {"10:0-10:0", 1, 248},
        {"1:10:0", 1, 36},
        {"1:25:0-1:26:0", 1, 36},
        {soon.c_str(), 0, 0},
        {startsNow.c_str(), 0, 247},
        {"x-1", 0, 36},
        {"99999999999999999999-1", 0, 36},
        {decades.c_str(), 0, 36},
        {year.c_str(), 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        int rc =
            c.recurring ? isRecValidTimeWindow(c.window, 1) : isNonRecValidTimeWindow(c.window, 0);
        EXPECT_EQ(rc, c.expected) << c.window;
    }
    EXPECT_EQ(isRecValidTimeWindow(nullptr, 1), 36);
    EXPECT_EQ(isNonRecValidTimeWindow(nullptr, 0), 36);
    // The start moved past the end by the clock: the end check.
    clock_.set(kWednesday11 + 30);
    EXPECT_EQ(isNonRecValidTimeWindow(ended.c_str(), 0), 248);
}

TEST_F(RsvWindowTest, DurationsOfEntries) {
    std::string once =
        std::to_string(kWednesday11 + 600) + "-" + std::to_string(kWednesday11 + 4200);
    RsvEnt* entry = RsvEnt_new(0, "alice", once.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->duration, 3600);
    EXPECT_STREQ(entry->version, "10.1");
    EXPECT_EQ(entry->rsvReqTime, kWednesday11);
    RsvEnt_destroy(entry);
    free(entry);
    entry = RsvEnt_new(RsvOpt_Recurring, "alice", "22:0-2:0");
    EXPECT_EQ(entry->duration, 4 * 3600);
    RsvEnt_destroy(entry);
    free(entry);
    entry = RsvEnt_new(0, "alice", "");
    EXPECT_EQ(entry->duration, 0);
    RsvEnt_destroy(entry);
    free(entry);
}

TEST_F(RsvWindowTest, InstancesSkipDisabledDays) {
    RsvEnt* entry = RsvEnt_new(RsvOpt_Recurring, "alice", "12:0-13:0");
    time_t start = 0;
    time_t end = 0;
    ASSERT_EQ(RsvEnt_getNextInstance(entry, 1, &start, &end), 0);
    EXPECT_EQ(start, utc(2025, 4, 2, 12));
    EXPECT_EQ(end, utc(2025, 4, 2, 13));
    // Today and tomorrow disabled: the next instance is on Friday.
    entry->disabledDurations = listCreate("disabled durations");
    RsvDisabledDuration* off = RsvDisable_parseRange("4:2-4:3", 0);
    ASSERT_NE(off, nullptr);
    listInsertEntryAtBack(entry->disabledDurations, reinterpret_cast<vyListEntry*>(off));
    ASSERT_EQ(RsvEnt_getNextInstance(entry, 1, &start, &end), 0);
    EXPECT_EQ(start, utc(2025, 4, 4, 12));
    ASSERT_EQ(RsvEnt_getNextInstance(entry, 0, &start, &end), 0);
    EXPECT_EQ(start, utc(2025, 4, 2, 12));
    // The instance current at 12:30 on Friday.
    ASSERT_EQ(RsvEnt_getCurrentInstance(entry, 1, utc(2025, 4, 4, 12, 30), &start, &end), 0);
    EXPECT_EQ(start, utc(2025, 4, 4, 12));
    RsvDisabledDuration* dates = RsvEnt_nextInstanceDates(entry);
    ASSERT_NE(dates, nullptr);
    EXPECT_EQ(dates->start.mday, 4);
    EXPECT_EQ(dates->end.mday, 4);
    free(dates);
    ASSERT_EQ(RsvEnt_setNextInstance(entry, start, end), 0);
    EXPECT_STREQ(entry->nextInstance, "Fri Apr  4 12:00:00 2025 - Fri Apr  4 13:00:00 2025");
    RsvEnt_destroy(entry);
    free(entry);
}

TEST_F(RsvWindowTest, DisableStrings) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"2:29", 320}, {"1:5-3", 320},   {"2025:13:1", 320}, {"1:2:3:4", 320},
        {"0", 320},    {"4:0", 320},     {"1899:4:5", 320},  {"4:10-4:5", 320},
        {"4:5", 0},    {"2028:2:29", 0}, {"20-25", 0},       {"2025:4:1-2025:5:2", 0},
        {"4:x", 320},
    };
    for (const Case& c : cases) {
        vyqerrno = 0;
        RsvDisabledDuration* d = RsvDisable_parseRange(c.text, 0);
        EXPECT_EQ(d == nullptr ? vyqerrno : 0, c.expected) << c.text;
        free(d);
    }
    // A past date, refused only when asked to.
    RsvDate date{};
    EXPECT_EQ(RsvDisable_parseDate("4:1", &date, 1, 1), 334);
    EXPECT_EQ(RsvDisable_parseDate("4:1", &date, 1, 0), 0);
    EXPECT_EQ(date.wday, 2);
    char* first = nullptr;
    char* second = nullptr;
    char* range = nullptr;
    ASSERT_EQ(RsvDisable_parseString("4:5-4:7", &first, &second, &range), 2);
    EXPECT_STREQ(first, "Sat Apr 5 2025");
    EXPECT_STREQ(second, "Mon Apr 7 2025");
    EXPECT_STREQ(range, "2025:4:5-2025:4:7");
    free(first);
    free(second);
    free(range);
    ASSERT_EQ(RsvDisable_parseString("9", &first, &second, &range), 1);
    EXPECT_STREQ(first, "Wed Apr 9 2025");
    EXPECT_STREQ(second, first);
    free(first);
    free(second);
    free(range);
}

TEST_F(RsvWindowTest, WeeksAndWeekTimes) {
    RsvWeek week{};
    ASSERT_EQ(RsvWeek_ofTime(kWednesday11, &week), 0);
    EXPECT_EQ(week.start.mday, 30);
    EXPECT_EQ(week.start.mon, 2);
    EXPECT_EQ(week.start.wday, 0);
    EXPECT_EQ(week.end.mday, 5);
    EXPECT_EQ(week.end.wday, 6);
    EXPECT_STREQ(RsvTime_toWeekTime(kWednesday11), "3:11:0");
    EXPECT_STREQ(RsvTime_toWeekTime(utc(2025, 4, 6, 9, 5)), "7:9:5");
}

TEST_F(RsvWindowTest, ModifiedWindows) {
    std::string once =
        std::to_string(kWednesday11 + 3600) + "-" + std::to_string(kWednesday11 + 7200);
    RsvEnt* entry = RsvEnt_new(0, "alice", once.c_str());
    modRsvRequest request{};
    request.add.timeWindow = strdup("null&+30");
    ASSERT_EQ(RsvMod_updateModReqTimeWindow(&request, entry), 0);
    EXPECT_EQ(std::string(request.add.timeWindow),
              std::to_string(kWednesday11 + 3600) + "-" + std::to_string(kWednesday11 + 9000));
    free(request.add.timeWindow);
    request.add.timeWindow = strdup("null&-90");  // ends before it starts
    EXPECT_EQ(RsvMod_updateModReqTimeWindow(&request, entry), 385);
    EXPECT_STREQ(request.add.timeWindow, "null&-90");
    free(request.add.timeWindow);
    request.add.timeWindow = strdup("null&+99999999999999");
    EXPECT_EQ(RsvMod_updateModReqTimeWindow(&request, entry), 36);
    free(request.add.timeWindow);
    request.add.timeWindow = nullptr;
    // An active reservation keeps its start.
    entry->state = RSV_STATE_ACTIVE;
    std::string moved =
        std::to_string(kWednesday11 + 1800) + "-" + std::to_string(kWednesday11 + 7200);
    EXPECT_EQ(isValidModTimeWindow(moved.c_str(), entry, 0), 323);
    entry->state = RSV_STATE_INACTIVE;
    EXPECT_EQ(isValidModTimeWindow(moved.c_str(), entry, 0), 0);
    RsvEnt_destroy(entry);
    free(entry);
}

}  // namespace
