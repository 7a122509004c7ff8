#include <gtest/gtest.h>

#include "RsvFixture.h"

namespace {

using RsvRecordsTest = RsvTest;

TEST_F(RsvRecordsTest, IdsPathFollowsTheEntriesPath) {
    struct Case {
        const char* entries;
        const char* ids;
    };
    const Case cases[] = {
        {"/var/rsv/rsv.dat", "/var/rsv/rsv.ids"},
        {"/var/rsv.d/table.v1.dat", "/var/rsv.d/table.v1.ids"},
        {"noextension", ""},
        {"trailing.", "trailing.ids"},
    };
    for (const Case& c : cases) {
        RsvTimeTbl* table = RsvTimeTbl_new(c.entries);
        ASSERT_NE(table, nullptr);
        EXPECT_STREQ(table->entriesPath, c.entries);
        EXPECT_STREQ(table->idsPath, c.ids) << c.entries;
        RsvTimeTbl_free(table);
    }
    RsvTimeTbl* table = RsvTimeTbl_new(nullptr);
    EXPECT_STREQ(table->entriesPath, "");
    EXPECT_STREQ(table->idsPath, "");
    RsvTimeTbl_free(table);
}

TEST_F(RsvRecordsTest, AllocationsCopyAndJobsAreMarked) {
    RsvEnt* entry = RsvEnt_new(RsvOpt_User, "alice", "");
    entry->numReses = 2;
    entry->alloc = static_cast<RsvAlloc*>(calloc(2, sizeof(RsvAlloc)));
    entry->alloc[0] = RsvAlloc{strdup("a"), 3, 1, 0};
    entry->alloc[1] = RsvAlloc{strdup("b"), 2, 0, 1};
    RsvAlloc* copy = RsvEnt_DupAllocVector(entry);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy[1].host, "b");
    EXPECT_NE(copy[1].host, entry->alloc[1].host);
    EXPECT_EQ(copy[1].suspSlots, 1);
    RsvAlloc_free(&copy, 2);
    EXPECT_EQ(copy, nullptr);

    RsvHosts::get().job(42) = RsvJobData{};
    Rsv_markJob(42, 1);
    Rsv_markJob(42, 0);
    Rsv_markJob(43, 1);
    EXPECT_EQ(RsvHosts::get().job(42).rsvFlags, 0x3);
    RsvEnt_destroy(entry);
    EXPECT_EQ(entry->numReses, 0);
    free(entry);
    RsvDate date{};
    EXPECT_EQ(RsvDate_fromTime(kWednesday11, nullptr), -1);
    EXPECT_EQ(vyqerrno, 52);
    ASSERT_EQ(RsvDate_fromTime(kWednesday11, &date), 0);
    EXPECT_EQ(date.wday, 3);
    EXPECT_EQ(date.mday, 2);
    EXPECT_EQ(date.mon, 3);
    EXPECT_EQ(date.year, 2025);
}

}  // namespace
