/*
 * Tests how time windows become reserved cells and how the cells answer questions about free
 * slots. A planner holds one week, seven days of 144 ten-minute cells; each host has a generic
 * week for recurring windows and gets calendar weeks when dated windows need them. Some tests
 * stamp a bare window and compare the marked runs, others stamp whole entries and ask for free or
 * reserved slots. A table frees the records in its name table but not what they hold, so tests
 * destroy the contents first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RsvFixture.h"
#include "batchlib/rsv/rsvPlanner.h"
#include "batchlib/rsv/rsvWindow.h"

namespace {

using RsvPlannerTest = RsvTest;

// The cells of a planner that hold a count, as "day:first-last" runs.
std::vector<std::string> runs(const ResPlanner& planner) {
    std::vector<std::string> out;
    for (int d = 0; d < RSV_DAYS; ++d) {
        int c = 0;
        while (c < RSV_CELLS) {
            if (planner.cells[d][c].count == 0) {
                ++c;
                continue;
            }
            int first = c;
            while (c < RSV_CELLS && planner.cells[d][c].count != 0) {
                // The window is stamped once with 1, so a 2 here would mean that a cell was
                // visited twice.
                EXPECT_EQ(planner.cells[d][c].count, 1) << d << ":" << c;
                ++c;
            }
            out.push_back(std::to_string(d) + ":" + std::to_string(first) + "-" +
                          std::to_string(c - 1));
        }
    }
    return out;
}

std::vector<std::string> stamped(const char* window, const RsvEnt* entry = nullptr,
                                 const RsvWeek* week = nullptr) {
    ResPlanner planner{};
    // Without a week the planner stays zero-filled and counts as the generic week, where disabled
    // days have no effect.
    if (week != nullptr) {
        planner.week = *week;
    }
    int one = 1;
    ResPlanner_applyWindow(&planner, window, ResCell_add, &one, entry);
    return runs(planner);
}

TEST_F(RsvPlannerTest, WeekWindowsCoverTheirCells) {
    using V = std::vector<std::string>;
    V overnight;
    for (int d = 0; d < 7; ++d) {
        // 22:00 is cell 132 and 2:00 is cell 12. The end cell is not included, so a night covers
        // 132 to 143 and then 0 to 11 of the next day.
        overnight.push_back(std::to_string(d) + ":0-11");
        overnight.push_back(std::to_string(d) + ":132-143");
    }
    EXPECT_EQ(stamped("22:0-2:0"), overnight);
    // Cut back to the start cell: cell 60 once a day, the rest of the day too.
    V cut;
    for (int d = 0; d < 7; ++d) {
        cut.push_back(std::to_string(d) + ":0-143");
    }
    EXPECT_EQ(stamped("10:05-10:01"), cut);
    // Runs past the end of the week, from day 5 to day 1. 6:00 is cell 36, so the last cell taken
    // is 35.
    EXPECT_EQ(stamped("5:22:0-1:6:0"), (V{"0:0-143", "1:0-35", "5:132-143", "6:0-143"}));
    // The start is rounded down to its cell, 10:05 to cell 60, and the end at 12:00 leaves out
    // cell 72.
    EXPECT_EQ(stamped("3:10:5-3:12:0"), (V{"3:60-71"}));
    // One minute into a cell is enough to take it.
    EXPECT_EQ(stamped("3:10:5-4:0:1"), (V{"3:60-143", "4:0-0"}));
    EXPECT_EQ(stamped("0:0:0-2:1:0"), (V{"0:0-143", "1:0-143", "2:0-5"}));
    // An end exactly at midnight takes nothing from day 0.
    EXPECT_EQ(stamped("6:23:0-0:0:0"), (V{"6:138-143"}));
    EXPECT_EQ(stamped("9:0-10:0"),
              (V{"0:54-59", "1:54-59", "2:54-59", "3:54-59", "4:54-59", "5:54-59", "6:54-59"}));
    // Equal start and end mean the full week, not an empty window.
    EXPECT_EQ(stamped("0:0:0-0:0:0").size(), 7u);
    EXPECT_TRUE(stamped("nonsense").empty());
}

TEST_F(RsvPlannerTest, DisabledDaysAreSkippedInCalendarWeeksOnly) {
    RsvEnt* entry = RsvEnt_new(RsvOpt_Recurring, "alice", "22:0-2:0");
    entry->disabledDurations = listCreate("disabled durations");
    // Saturday 29 March (the week before) and Tuesday 1 April.
    for (const char* range : {"3:29", "4:1"}) {
        listInsertEntryAtBack(entry->disabledDurations,
                              reinterpret_cast<vyListEntry*>(RsvDisable_parseRange(range, 0)));
    }
    RsvWeek week{};
    // Gives the week from Sunday 30 March to Saturday 5 April. The 29th lies outside it, but its
    // night reaches in.
    RsvWeek_ofTime(kWednesday11, &week);
    // Sunday's early cells belong to Saturday's night; Tuesday's night and
    // its early Wednesday cells are off.
    std::vector<std::string> expected = {"0:132-143", "1:0-11", "1:132-143", "2:0-11",
                                         "3:132-143", "4:0-11", "4:132-143", "5:0-11",
                                         "5:132-143", "6:0-11", "6:132-143"};
    EXPECT_EQ(stamped("22:0-2:0", entry, &week), expected);
    // The generic week never applies disabled days.
    EXPECT_EQ(stamped("22:0-2:0", entry).size(), 14u);
    RsvEnt_destroy(entry);
    free(entry);
}

TEST_F(RsvPlannerTest, OneTimeWindowsSpreadOverTheirWeeks) {
    RsvTimeTbl* table = RsvTimeTbl_new(nullptr);
    ResPlannerList* list = ResPlannerList_get(table, "a");
    ASSERT_EQ(list->numEnts, 1);
    // Wednesday 10:05 to the Tuesday after next, 09:00.
    std::string window =
        std::to_string(utc(2025, 4, 2, 10, 5)) + "-" + std::to_string(utc(2025, 4, 15, 9, 0));
    int one = 1;
    ResPlannerList_forWindow(list, table, "a", window.c_str(), 0, ResCell_add, &one, 1, nullptr);
    // The dates touch three calendar weeks, starting on 30 March, 6 April and 13 April, and each
    // adds a planner to the generic one.
    ASSERT_EQ(list->numEnts, 4);
    std::vector<std::vector<std::string>> weeks;
    for (vyListEntry* e = list->forw; e != reinterpret_cast<vyListEntry*>(list); e = e->forw) {
        weeks.push_back(runs(*reinterpret_cast<ResPlanner*>(e)));
    }
    EXPECT_TRUE(weeks[0].empty());  // the generic week
    EXPECT_EQ(weeks[1], (std::vector<std::string>{"3:60-143", "4:0-143", "5:0-143", "6:0-143"}));
    EXPECT_EQ(weeks[2].size(), 7u);
    // 9:00 is cell 54, so the last day ends with cell 53.
    EXPECT_EQ(weeks[3], (std::vector<std::string>{"0:0-143", "1:0-143", "2:0-53"}));
    EXPECT_STREQ(reinterpret_cast<ResPlanner*>(list->back)->name,
                 "Resource Weekly Planner for host <a>");
    RsvTimeTbl_free(table);
}

TEST_F(RsvPlannerTest, AWeekWithoutPlannerIsAnsweredFromATemporaryOne) {
    RsvTimeTbl* table = RsvTimeTbl_new(nullptr);
    // A recurring reservation of 3 slots on a, every day 10:00-12:00.
    RsvEnt* entry = RsvEnt_new(RsvOpt_Recurring | RsvOpt_User, "alice", "10:0-12:0");
    entry->rsvId = strdup("alice#0");
    entry->numReses = 1;
    entry->alloc = static_cast<RsvAlloc*>(calloc(1, sizeof(RsvAlloc)));
    entry->alloc[0] = RsvAlloc{strdup("a"), 3, 0, 0};
    rsvStampEntry_(table, entry, ResCell_add, 1);
    int isNew = 0;
    h_addEnt_(table->nameTbl, entry->rsvId, &isNew)->hData = entry;
    ResPlannerList* list = ResPlannerList_get(table, "a");
    ASSERT_EQ(list->numEnts, 1);

    std::string window =
        std::to_string(utc(2025, 5, 7, 11)) + "-" + std::to_string(utc(2025, 5, 7, 13));
    // From 11:00 to 12:00 alice holds 3 of the 8 slots, so 5 are free throughout the window.
    EXPECT_EQ(Rsv_getMaxAvailonHost(table, "a", window.c_str(), 0, nullptr), 5);
    RsvPlannerSummary summary{};
    Rsv_getPlannerSummary(table, "a", window.c_str(), 0, nullptr, &summary);
    // Two hours are 12 cells: the 6 before 12:00 are reserved and the 6 after it are free.
    EXPECT_EQ(summary.numNonExclReserved, 6);
    EXPECT_EQ(summary.numFree, 6);
    EXPECT_EQ(summary.numExclReserved, 0);
    // Asking about a week must not make the list grow; the generic week is still the only planner.
    EXPECT_EQ(list->numEnts, 1);
    // Outside the recurring hours the host is free.
    std::string evening =
        std::to_string(utc(2025, 5, 7, 18)) + "-" + std::to_string(utc(2025, 5, 7, 19));
    EXPECT_EQ(Rsv_getMaxAvailonHost(table, "a", evening.c_str(), 0, nullptr), 8);
    // Unknown hosts are answered with nothing.
    EXPECT_EQ(Rsv_getMaxAvailonHost(table, "zz", window.c_str(), 0, nullptr), 0);
    RsvEnt_destroy(entry);  // the table frees the record only
    RsvTimeTbl_free(table);
}

TEST_F(RsvPlannerTest, ADuplicateTableCarriesOneEntryAndItsHosts) {
    RsvTimeTbl* table = RsvTimeTbl_new(nullptr);
    RsvEnt* entry = RsvEnt_new(RsvOpt_Recurring | RsvOpt_User, "alice", "10:0-12:0");
    entry->rsvId = strdup("alice#0");
    entry->numReses = 1;
    entry->alloc = static_cast<RsvAlloc*>(calloc(1, sizeof(RsvAlloc)));
    entry->alloc[0] = RsvAlloc{strdup("a"), 3, 0, 0};
    rsvStampEntry_(table, entry, ResCell_add, 1);
    RsvTimeTbl* dup = RsvTimeTbl_new(nullptr);
    ASSERT_EQ(Rsv_dupTimeTbl4CurrRsv(table, entry, dup), 0);
    // The copy already carries the entry, so a second attempt is refused.
    EXPECT_EQ(Rsv_dupTimeTbl4CurrRsv(table, entry, dup), -1);
    // A trial change in the copy leaves the original planners alone.
    rsvStampEntry_(dup, entry, ResCell_sub, 0);
    EXPECT_EQ(rsvMaxReserved_(dup, "a", "10:0-12:0", 1, nullptr), 0);
    EXPECT_EQ(rsvMaxReserved_(table, "a", "10:0-12:0", 1, nullptr), 3);
    RsvTimeTbl_free(dup);
    RsvTimeTbl_free(table);
    RsvEnt_destroy(entry);
    // This test did not put the entry into the first table's name table, so it frees the record
    // itself.
    free(entry);
}

}  // namespace

namespace {

// A week first met after a whole-host recurring reservation was made sees
// its cells marked whole-host, as the weeks planned before it do.
TEST_F(RsvPlannerTest, NewWeeksKeepTheWholeHostMark) {
    RsvTimeTbl* table = RsvTimeTbl_new(nullptr);
    RsvEnt* entry = RsvEnt_new(RsvOpt_Recurring | RsvOpt_User, "alice", "10:0-12:0");
    entry->rsvId = strdup("alice#0");
    // The unit makes this a whole-host reservation, and the count of 8 is all of c.
    entry->rsvUnit = strdup("host");
    entry->numReses = 1;
    entry->alloc = static_cast<RsvAlloc*>(calloc(1, sizeof(RsvAlloc)));
    entry->alloc[0] = RsvAlloc{strdup("c"), 8, 0, 0};
    rsvStampEntry_(table, entry, ResCell_reserveWholeHost, 1);
    int isNew = 0;
    h_addEnt_(table->nameTbl, entry->rsvId, &isNew)->hData = entry;
    std::string window =
        std::to_string(utc(2025, 6, 4, 10)) + "-" + std::to_string(utc(2025, 6, 4, 11));
    RsvPlannerSummary summary{};
    Rsv_getPlannerSummary(table, "c", window.c_str(), 0, nullptr, &summary);
    // The hour from 10:00 to 11:00 is 6 cells; without the mark they would be counted in
    // numNonExclReserved.
    EXPECT_EQ(summary.numExclReserved, 6);
    EXPECT_EQ(summary.numNonExclReserved, 0);
    RsvEnt_destroy(entry);
    RsvTimeTbl_free(table);
}

}  // namespace
