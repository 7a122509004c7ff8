/*
 * Tests changes to reservations that already exist: disabling days, moving to another window,
 * changing options and parameters, and the checks and clean-up of a whole table. A change can
 * touch both the fields of the entry and the cells of the planners, so several tests compare both.
 * Each host has a list of planners with the generic week first and calendar weeks after it. A day
 * has 144 cells of ten minutes, so cell 60 is 10:00.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RsvRequestFixture.h"
#include "batchlib/rsv/rsvModify.h"
#include "batchlib/rsv/rsvWindow.h"
#include "batchlib/support/LibLog.h"

namespace {

using RsvModifyTest = RsvTableTest;

// Shows days of the month only: 1 to 2 and 10 to 12 January read "1-2,10-12". Ranges in different
// months could not be told apart.
std::string ranges(const RsvEnt* entry) {
    std::string out;
    vyList* list = entry->disabledDurations;
    // The list is a ring closed by its own head, so the walk ends when it is back at the head and
    // not at null.
    for (vyListEntry* e = list->forw; e != reinterpret_cast<vyListEntry*>(list); e = e->forw) {
        auto* d = reinterpret_cast<RsvDisabledDuration*>(e);
        out += (out.empty() ? "" : ",") + std::to_string(d->start.mday) + "-" +
               std::to_string(d->end.mday);
    }
    return out;
}

// Every cell of every planner of the host.
std::vector<int> cells(RsvTimeTbl* table, const char* host) {
    std::vector<int> out;
    ResPlannerList* list = ResPlannerList_get(table, host);
    for (vyListEntry* e = list->forw; e != reinterpret_cast<vyListEntry*>(list); e = e->forw) {
        auto* p = reinterpret_cast<ResPlanner*>(e);
        for (auto& day : p->cells) {
            for (ResCell& c : day) {
                out.push_back(c.count);
                // Stored next to the count so that one comparison of two snapshots covers both
                // values.
                out.push_back(c.wholeHost);
            }
        }
    }
    return out;
}

// Gives the tests a recurring reservation of 3 slots and a calendar week in which it can be
// switched off. Without that second planner there would be only the generic week, which ignores
// disabled days.
class RsvDisableTest : public RsvModifyTest {
  protected:
    void SetUp() override {
        RsvModifyTest::SetUp();
        AddRequest daily(RsvOpt_User | RsvOpt_Recurring, "alice", 3, {"a"}, "10:0-12:0");
        entry_ = add(daily);
        ASSERT_NE(entry_, nullptr);
        // A one-time reservation gives host a the planner of 4 to 10 January.
        std::string monday =
            std::to_string(utc(2026, 1, 5, 13)) + "-" + std::to_string(utc(2026, 1, 5, 14));
        AddRequest once(RsvOpt_User, "bob", 1, {"a"}, monday);
        ASSERT_NE(add(once, "bob"), nullptr);
        week_ = reinterpret_cast<ResPlanner*>(ResPlannerList_get(table_, "a")->back);
        ASSERT_EQ(week_->week.start.mday, 4);
        // Monday 10:00 already holds alice's 3 slots: a new calendar week has to start with the
        // recurring reservations in it.
        ASSERT_EQ(week_->cells[1][60].count, 3);
    }
    int disable(const char* text) {
        RsvDisabledDuration* d = RsvDisable_parseRange(text, 0);
        EXPECT_NE(d, nullptr) << text;
        return RsvTimeTbl_addDurationToDisabledList(table_, entry_, d);
    }
    RsvEnt* entry_ = nullptr;
    ResPlanner* week_ = nullptr;
};

TEST_F(RsvDisableTest, RangesStaySortedAndMerge) {
    ASSERT_EQ(disable("2026:1:1-2026:1:2"), 0);
    ASSERT_EQ(disable("2026:1:20-2026:1:25"), 0);
    // Added last, but sorted between the other two.
    ASSERT_EQ(disable("2026:1:10-2026:1:12"), 0);
    EXPECT_EQ(ranges(entry_), "1-2,10-12,20-25");
    // Saturday 10 January is off in the calendar week, never in the generic one.
    EXPECT_EQ(week_->cells[6][60].count, 0);
    EXPECT_EQ(week_->cells[5][60].count, 3);
    auto* generic = reinterpret_cast<ResPlanner*>(ResPlannerList_get(table_, "a")->forw);
    EXPECT_EQ(generic->cells[6][60].count, 3);
    // Days 3 to 19 follow directly on 2, cover 10 to 12 and end right before 20, so everything
    // joins into one range.
    ASSERT_EQ(disable("2026:1:3-2026:1:19"), 0);
    EXPECT_EQ(ranges(entry_), "1-25");
    for (int d = 0; d < 7; ++d) {
        // Saturday the 10th was switched off before; subtracting it a second time would give -3
        // instead of 0.
        EXPECT_EQ(week_->cells[d][60].count, 0) << d;
    }
    EXPECT_EQ(week_->cells[1][78].count, 1);  // bob's Monday 13:00 stays
}

TEST_F(RsvDisableTest, ARangeAlreadyDisabledChangesNothing) {
    ASSERT_EQ(disable("2026:1:1-2026:1:10"), 0);
    // Days 5 and 6 lie inside 1 to 10. A refused range must not touch the cells, or alice's slots
    // would be subtracted twice.
    std::vector<int> before = cells(table_, "a");
    EXPECT_EQ(disable("2026:1:5-2026:1:6"), -1);
    EXPECT_EQ(vyqerrno, 325);
    EXPECT_EQ(cells(table_, "a"), before);
    EXPECT_EQ(ranges(entry_), "1-10");
    ASSERT_EQ(disable("2026:1:11-2026:1:15"), 0);
    EXPECT_EQ(ranges(entry_), "1-15");
}

TEST_F(RsvModifyTest, ANewWindowIsCheckedAgainstTheOtherReservations) {
    AddRequest first(RsvOpt_User | RsvOpt_Recurring, "alice", 6, {"a"}, "10:0-12:0");
    AddRequest second(RsvOpt_User | RsvOpt_Recurring, "bob", 4, {"a"}, "13:0-14:0");
    RsvEnt* alice = add(first);
    RsvEnt* bob = add(second, "bob");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    // 6 + 4 slots on a host of 8 do not fit over each other; a trial run in a
    // duplicate table leaves the real planners alone.
    RsvTimeTbl* trial = RsvTimeTbl_new(nullptr);
    // The trial table needs alice's cells on host a as well as bob's entry, otherwise the clash
    // below would not show.
    ASSERT_EQ(Rsv_dupTimeTbl4CurrRsv(table_, bob, trial), 0);
    // From 11:00 to 12:00 both would hold host a: 6 + 4 = 10 slots, above its limit of 8.
    EXPECT_EQ(Rsv_chkupdRsv4NewTimeWindow(trial, bob, "11:0-13:0", 0), -1);
    EXPECT_EQ(vyqerrno, 190);
    RsvTimeTbl_free(trial);
    EXPECT_EQ(maxOn("a", "13:0-14:0", 1), 4);
    // Moved to the evening it fits, and the cells follow it.
    ASSERT_EQ(Rsv_chkupdRsv4NewTimeWindow(table_, bob, "18:0-19:0", 1), 0);
    EXPECT_EQ(maxOn("a", "13:0-14:0", 1), 0);
    EXPECT_EQ(maxOn("a", "18:0-19:0", 1), 4);
    // A whole-host reservation cannot move onto reserved cells.
    AddRequest whole(RsvOpt_User | RsvOpt_Recurring, "carol", 1, {"b"}, "1:1:0-1:2:0");
    whole.unit("host");
    RsvEnt* carol = add(whole, "carol");
    ASSERT_NE(carol, nullptr);
    AddRequest onB(RsvOpt_User | RsvOpt_Recurring, "dave", 1, {"b"}, "2:1:0-2:2:0");
    ASSERT_NE(add(onB, "dave"), nullptr);
    // The new window encloses dave's hour on day 2; his single slot is enough to refuse a whole
    // host.
    EXPECT_EQ(Rsv_chkupdRsv4NewTimeWindow(table_, carol, "2:0:0-2:3:0", 1), -1);
    EXPECT_EQ(vyqerrno, 661);
    // The whole host follows a new slot limit.
    RsvHosts::get().host("b").maxJobs = 6;
    ResPlanner* generic = reinterpret_cast<ResPlanner*>(ResPlannerList_get(table_, "b")->forw);
    ASSERT_EQ(Rsv_chkupdRsv4NewTimeWindow(table_, carol, "3:1:0-3:2:0", 1), 0);
    EXPECT_EQ(carol->alloc[0].count, 6);
    EXPECT_EQ(carol->modFlags & RSV_MOD_ALLOC_CHANGED, RSV_MOD_ALLOC_CHANGED);
    // Cell 6 is 1:00. The count follows the new limit, from 4 to 6, and the cell carries the
    // whole-host mark.
    EXPECT_EQ(generic->cells[3][6].count, 6);
    EXPECT_EQ(generic->cells[3][6].wholeHost, 1);
    RsvEnt_cleanModOptFlag(carol);
    EXPECT_EQ(carol->modFlags, 0);
}

TEST_F(RsvModifyTest, OptionsParametersAndDescription) {
    RsvEnt* entry = RsvEnt_new(RsvOpt_User | RsvOpt_Queues | RsvOpt_Pre | RsvOpt_TimeWindow,
                               "alice", "10:0-11:0");
    entry->params.numParams = 3;
    entry->params.params = static_cast<paramEntry*>(calloc(3, sizeof(paramEntry)));
    entry->params.params[0] = paramEntry{1, strdup("queues"), strdup("q1"), nullptr};
    entry->params.params[1] = paramEntry{1, strdup("pre"), strdup("/bin/true"), nullptr};
    entry->params.params[2] = paramEntry{1, strdup("site"), strdup("x"), nullptr};
    paramList requested{};
    requested.numParams = 1;
    requested.params = static_cast<paramEntry*>(calloc(1, sizeof(paramEntry)));
    requested.params[0] = paramEntry{1, strdup("queues"), strdup("q2"), nullptr};
    modRsvRequest mod{};
    // RsvOpt_Pre is named here but has no value among the requested parameters, so "pre" is
    // removed. The "site" parameter is not part of the request and stays.
    mod.add.options = RsvOpt_Queues | RsvOpt_Pre | RsvOpt_ChangeUsers | RsvOpt_Group |
                      RsvOpt_Description | RsvOpt_AddResources;
    mod.add.PKVPs = &requested;
    std::string text = "new words";
    mod.add.text2 = text.data();
    RsvEnt_updateWithMod(entry, &mod);
    // User and group exclude each other here: the new choice replaces the old one.
    EXPECT_EQ(entry->options & (RsvOpt_User | RsvOpt_Group), RsvOpt_Group);
    EXPECT_TRUE(entry->options & RsvOpt_ChangeUsers);
    EXPECT_TRUE(entry->options & RsvOpt_Queues);
    EXPECT_FALSE(entry->options & RsvOpt_Pre);
    EXPECT_FALSE(entry->options & RsvOpt_TimeWindow);
    EXPECT_TRUE(entry->options & RsvOpt_AddResources);
    ASSERT_EQ(entry->params.numParams, 2);
    EXPECT_STREQ(entry->params.params[0].value, "q2");
    EXPECT_STREQ(entry->params.params[1].key, "site");
    EXPECT_STREQ(entry->description, "new words");
    // A new window, and the state pair.
    std::string window = "12:0-15:0";
    // This request carries neither RsvOpt_ChangeUsers nor RsvOpt_AddResources, and the entry loses
    // both: they describe the latest change and not the reservation.
    modRsvRequest second{};
    second.add.options = RsvOpt_TimeWindow | RsvOpt_StateSelect | 0x100;
    second.add.timeWindow = window.data();
    RsvEnt_updateWithMod(entry, &second);
    EXPECT_STREQ(entry->timeWindow, "12:0-15:0");
    EXPECT_EQ(entry->duration, 3 * 3600);
    // Of the pair 0x100 and 0x40 only the requested bit may be set.
    EXPECT_EQ(entry->options & (0x100 | 0x40 | RsvOpt_StateSelect), 0x100 | RsvOpt_StateSelect);
    EXPECT_FALSE(entry->options & RsvOpt_ChangeUsers);
    EXPECT_FALSE(entry->options & RsvOpt_AddResources);
    freeParamList(&requested);
    RsvEnt_destroy(entry);
    free(entry);
}

}  // namespace

namespace {

TEST_F(RsvModifyTest, OverReservedHostsAndOldDisabledDatesAreReported) {
    LibLog log;
    AddRequest request(RsvOpt_User | RsvOpt_Recurring, "alice", 8, {"a"}, "10:0-12:0");
    RsvEnt* entry = add(request);
    ASSERT_NE(entry, nullptr);
    // All 8 slots are reserved already, so the lower limit leaves 2 too many.
    RsvHosts::get().host("a").maxJobs = 6;
    RsvTimeTbl_checkEntries(table_);
    EXPECT_TRUE(log.has("RsvTimeTbl_checkHost: host <a> has been over-reserved"));
    RsvHosts::get().host("a").status = RSV_HOST_UNAVAIL;
    RsvTimeTbl_checkHost(table_, "a");
    EXPECT_TRUE(
        log.has("because the host <a> status is UNAVAIL. Current MXJ is <6> and the "
                "number of reserved slots is <8>"));
    RsvHosts::get().removeHost("a");
    RsvTimeTbl_checkEntries(table_);
    EXPECT_TRUE(log.has("host <a> reserved by reservation <alice#0> not longer exists"));

    // Disabled dates that ended before last week's Sunday go.
    entry->disabledDurations = listCreate("disabled durations");
    for (const char* range : {"2025:3:1-2025:3:20", "2025:3:22-2025:3:25", "2025:4:10"}) {
        listInsertEntryAtBack(entry->disabledDurations,
                              reinterpret_cast<vyListEntry*>(RsvDisable_parseRange(range, 0)));
    }
    // The clock stands at Wednesday 2 April 2025, so last week's Sunday is 23 March. The range
    // ending on the 20th goes; the one from the 22nd to the 25th ends later and stays, with its
    // start unchanged.
    ASSERT_EQ(RsvTimeTbl_cleanDisabledDurations(table_), 0);
    ASSERT_EQ(entry->disabledDurations->numEnts, 2);
    EXPECT_EQ(reinterpret_cast<RsvDisabledDuration*>(entry->disabledDurations->forw)->start.mday,
              22);
}

TEST_F(RsvModifyTest, AWholeHostAllocationFollowsANewAmount) {
    AddRequest whole(RsvOpt_User, "bob", 1, {"c"}, nextHour());
    whole.unit("host");
    RsvEnt* entry = add(whole, "bob");
    ASSERT_NE(entry, nullptr);
    // With -1 the count stays at c's own 8 slots; an explicit amount replaces it and changes the
    // cells too.
    Rsv_updateAlloc4HostAR(table_, entry, &entry->alloc[0], -1);
    EXPECT_EQ(entry->alloc[0].count, 8);
    Rsv_updateAlloc4HostAR(table_, entry, &entry->alloc[0], 12);
    EXPECT_EQ(entry->alloc[0].count, 12);
    EXPECT_EQ(maxOn("c", nextHour()), 12);
}

}  // namespace
