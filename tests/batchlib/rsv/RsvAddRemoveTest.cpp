#include <gtest/gtest.h>

#include "RsvRequestFixture.h"
#include "batchlib/base/timeSource.h"
#include "batchlib/rsv/rsvText.h"
#include "support/TempDir.h"

namespace {

using RsvAddRemoveTest = RsvTableTest;

TEST_F(RsvAddRemoveTest, SlotsComeFromTheHostsInOrder) {
    AddRequest request(RsvOpt_User, "alice", 10, {"a", "b", "c"}, nextHour());
    RsvEnt* entry = add(request);
    ASSERT_NE(entry, nullptr) << vyqerrno;
    EXPECT_STREQ(entry->rsvId, "alice#0");
    EXPECT_EQ(allocText(entry), "a 8 b 2");
    EXPECT_EQ(entry->state, RSV_STATE_NEW);
    EXPECT_STREQ(entry->users[0], "alice");
    EXPECT_EQ(maxOn("a", nextHour()), 8);
    EXPECT_EQ(maxOn("c", nextHour()), 0);
    ASSERT_EQ(RsvTimeTbl_removeEntry(table_, "alice#0"), 0);
    EXPECT_EQ(maxOn("a", nextHour()), 0);
    EXPECT_EQ(maxOn("b", nextHour()), 0);
    EXPECT_EQ(RsvTimeTbl_removeEntry(table_, "alice#0"), 191);
    EXPECT_EQ(RsvTimeTbl_getEntry(table_, "alice#0"), nullptr);
}

TEST_F(RsvAddRemoveTest, SlotsAlreadyReservedAreLeftOut) {
    AddRequest first(RsvOpt_User, "bob", 5, {"a"}, nextHour());
    ASSERT_NE(add(first, "bob"), nullptr);
    AddRequest request(RsvOpt_User, "alice", 10, {"a", "b", "c"}, nextHour());
    RsvEnt* entry = add(request);
    ASSERT_NE(entry, nullptr) << vyqerrno;
    EXPECT_EQ(allocText(entry), "a 3 b 4 c 3");
    EXPECT_EQ(maxOn("a", nextHour()), 8);
    // Nothing is left on a and b; c has 5.
    AddRequest tooMany(RsvOpt_User, "carol", 6, {"a", "b", "c"}, nextHour());
    EXPECT_EQ(add(tooMany, "carol"), nullptr);
    EXPECT_EQ(vyqerrno, 190);
    EXPECT_EQ(maxOn("c", nextHour()), 3);
    // Removing an id the table does not hold changes nothing.
    EXPECT_EQ(RsvTimeTbl_removeEntry(table_, "nobody#3"), 191);
    EXPECT_EQ(maxOn("a", nextHour()), 8);
}

TEST_F(RsvAddRemoveTest, SystemAndWholeHostRequests) {
    AddRequest first(RsvOpt_User, "bob", 1, {"a"}, nextHour());
    ASSERT_NE(add(first, "bob"), nullptr);
    AddRequest system(RsvOpt_System, "", 1, {"b", "a"}, nextHour());
    EXPECT_EQ(add(system, "admin"), nullptr);
    EXPECT_EQ(vyqerrno, 190);
    AddRequest systemFree(RsvOpt_System, "", 0, {"b", "c"}, nextHour());
    RsvEnt* sys = add(systemFree, "admin");
    ASSERT_NE(sys, nullptr) << vyqerrno;
    EXPECT_STREQ(sys->rsvId, "system#0");
    EXPECT_EQ(allocText(sys), "b 4 c 8");  // no minimum: every free slot
    EXPECT_STREQ(sys->users[0], "admin");
    ASSERT_EQ(RsvTimeTbl_removeEntry(table_, "system#0"), 0);
    // Whole hosts: a already has a reservation in the window and is skipped.
    AddRequest whole(RsvOpt_User, "alice", 2, {"a", "b", "c"}, nextHour());
    whole.unit("Host");
    RsvEnt* entry = add(whole);
    ASSERT_NE(entry, nullptr) << vyqerrno;
    EXPECT_EQ(allocText(entry), "b 4 c 8");
    ResPlannerList* list = ResPlannerList_get(table_, "b");
    auto* week = reinterpret_cast<ResPlanner*>(list->back);
    EXPECT_EQ(week->cells[3][72].wholeHost, 1);  // Wednesday 12:00
    EXPECT_EQ(week->cells[3][72].count, 4);
    AddRequest third(RsvOpt_User, "alice", 2, {"a", "b", "c"}, nextHour());
    third.unit("host");
    EXPECT_EQ(add(third), nullptr);
    EXPECT_EQ(vyqerrno, 660);
    ASSERT_EQ(RsvTimeTbl_removeEntry(table_, entry->rsvId), 0);
    EXPECT_EQ(week->cells[3][72].wholeHost, 0);
    EXPECT_EQ(week->cells[3][72].count, 0);
}

TEST_F(RsvAddRemoveTest, IdNumbersWrapAndSkipTakenIds) {
    RsvId_set_("alice", 99999);
    AddRequest request(RsvOpt_User, "alice", 1, {"a"}, nextHour());
    RsvEnt* entry = add(request);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->rsvId, "alice#0");
    EXPECT_EQ(RsvId_get_("alice"), 0);
    // alice#1 is taken by name: the next number goes past it.
    AddRequest named(RsvOpt_User, "alice", 1, {"a"}, nextHour());
    named.named("alice#1");
    ASSERT_NE(add(named), nullptr);
    RsvEnt* next = add(request);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->rsvId, "alice#2");
}

TEST_F(RsvAddRemoveTest, OwnerNamesAndTheirLimit) {
    RsvHosts::get().perUser_ = 2;
    AddRequest request(RsvOpt_User, "carol bob", 1, {"c"}, nextHour());
    RsvEnt* entry = add(request);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "bob");
    ASSERT_NE(add(request), nullptr);
    EXPECT_EQ(add(request), nullptr);
    EXPECT_EQ(vyqerrno, 192);
    // Changing the names of an entry.
    EXPECT_EQ(RsvEnt_setUser(nullptr, nullptr, "dave", entry), 663);
    EXPECT_EQ(RsvEnt_setUser(nullptr, nullptr, "bob carol", entry), 659);
    EXPECT_EQ(RsvEnt_setUser(nullptr, "bob", nullptr, entry), 0);
    EXPECT_EQ(entry->numUsers, 2);
    EXPECT_EQ(RsvEnt_setUser(nullptr, nullptr, "bob", entry), 0);
    ASSERT_EQ(entry->numUsers, 1);
    EXPECT_STREQ(entry->users[0], "carol");
    EXPECT_EQ(RsvEnt_setUser(nullptr, "dave", nullptr, nullptr), 35);
}

TEST_F(RsvAddRemoveTest, RestoredFromTheFilesAsTheyWere) {
    TempDir dir;
    RsvTimeTbl* table = RsvTimeTbl_new(dir.file("rsv.dat").c_str());
    setTimeMode(0);  // the files are written on the system clock only
    std::string window =
        std::to_string(time(nullptr) + 3600) + "-" + std::to_string(time(nullptr) + 7200);
    AddRequest slots(RsvOpt_User, "alice", 10, {"a", "b"}, window);
    AddRequest whole(RsvOpt_User, "bob", 1, {"c"}, "20:0-22:0");
    whole.get()->options |= RsvOpt_Recurring;
    whole.unit("host");
    for (int i = 0; i < 4; ++i) {
        AddRequest one(RsvOpt_User, "alice", 1, {"a"}, "1:1:0-1:2:0");
        one.get()->options |= RsvOpt_Recurring;
        ASSERT_NE(RsvTimeTbl_addrsvEntry(table, one.get(), "alice", 1), nullptr);
    }
    ASSERT_EQ(RsvTimeTbl_removeEntry(table, "alice#3"), 0);
    ASSERT_NE(RsvTimeTbl_addrsvEntry(table, slots.get(), "alice", 1), nullptr) << vyqerrno;
    ASSERT_NE(RsvTimeTbl_addrsvEntry(table, whole.get(), "bob", 2), nullptr) << vyqerrno;
    setTimeMode(1);
    freeTable(table);

    // A restart: the host c now allows 12 slots.
    RsvId_clear_();
    RsvHosts::get().host("c").maxJobs = 12;
    RsvTimeTbl* back = RsvTimeTbl_new(dir.file("rsv.dat").c_str());
    initRsvIdTbl(back->idsPath);
    for (const std::string& line : readLines(back->entriesPath)) {
        RsvEnt* entry = RsvEnt_newByString(line.c_str());
        ASSERT_NE(entry, nullptr) << line;
        ASSERT_EQ(RsvTimeTbl_restoreEntry(back, entry), 0);
    }
    EXPECT_EQ(back->nameTbl->numEnts, 5);
    RsvEnt* restored = RsvTimeTbl_getEntry(back, "alice#4");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(allocText(restored), "a 8 b 2");
    EXPECT_EQ(rsvMaxReserved_(back, "a", window.c_str(), 0, nullptr), 8);
    EXPECT_EQ(allocText(RsvTimeTbl_getEntry(back, "bob#0")), "c 12");
    EXPECT_EQ(rsvMaxReserved_(back, "c", "20:0-22:0", 1, nullptr), 12);
    // alice's next number follows the last one used, 4.
    AddRequest again(RsvOpt_User, "alice", 1, {"a"}, "1:3:0-1:4:0");
    again.get()->options |= RsvOpt_Recurring;
    RsvEnt* next = RsvTimeTbl_addrsvEntry(back, again.get(), "alice", 1);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->rsvId, "alice#5");
    freeTable(back);
}

TEST_F(RsvAddRemoveTest, IdsReadBackGiveTheNextNumbers) {
    TempDir dir;
    std::string path = dir.write("rsv.ids", "10.1\n2\nalice 3 \n - 5 \n ");
    initRsvIdTbl(path.c_str());
    AddRequest request(RsvOpt_User, "alice", 1, {"a"}, nextHour());
    RsvEnt* entry = add(request);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->rsvId, "alice#4");
    AddRequest system(RsvOpt_System, "", 0, {"b"}, nextHour());
    RsvEnt* sys = add(system, "admin");
    ASSERT_NE(sys, nullptr);
    EXPECT_STREQ(sys->rsvId, "system#6");
}

TEST_F(RsvAddRemoveTest, NamePlaceholdersStayWhileJobsUseThem) {
    hTable* names = &RsvHosts::get().names_;
    ASSERT_EQ(RsvTimeTbl_addNameEntry(names, "night"), 0);
    ASSERT_EQ(RsvTimeTbl_addNameEntry(names, "day"), 0);
    static_cast<RsvEnt*>(h_getEnt_(names, "day")->hData)->numJobs = 1;
    EXPECT_EQ(RsvTimeTbl_removeNameEntry(names, "none"), 191);
    EXPECT_EQ(RsvTimeTbl_removeNameEntry(names, "night"), 0);
    EXPECT_EQ(h_getEnt_(names, "night"), nullptr);
    EXPECT_EQ(RsvTimeTbl_removeNameEntry(names, "day"), 0);
    EXPECT_NE(h_getEnt_(names, "day"), nullptr);
    static_cast<RsvEnt*>(h_getEnt_(names, "day")->hData)->numJobs = 0;
}

}  // namespace
