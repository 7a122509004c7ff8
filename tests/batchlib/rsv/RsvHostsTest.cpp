/*
 * Tests how hosts and slots are taken out of an existing reservation and added to it. Each test
 * starts with alice's reservation of four slots on a and four on b, with one slot on a marked as
 * in use; set_ holds the host names a removal is to act on. The tests look at the result,
 * vyqerrno, the allocation text and the planner cells, because allocation and cells have to change
 * together or not at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "RsvRequestFixture.h"
#include "batchlib/rsv/rsvHosts.h"

namespace {

class RsvHostsTest : public RsvTableTest {
  protected:
    void SetUp() override {
        RsvTableTest::SetUp();
        h_initTab(&set_, 11);
        // With a limited to 4 slots, the 8 requested slots need both hosts.
        RsvHosts::get().host("a").maxJobs = 4;
        AddRequest request(RsvOpt_User, "alice", 8, {"a", "b"}, nextHour());
        entry_ = add(request);
        ASSERT_NE(entry_, nullptr);
        ASSERT_EQ(allocText(entry_), "a 4 b 4");
        // Set by hand as if a job were running on a. That slot may not be removed, so at most 7 of
        // the 8 can go.
        entry_->alloc[0].runSlots = 1;
    }
    void TearDown() override {
        h_freeTabWith_(&set_, H_KEEP_VALUES);
        RsvTableTest::TearDown();
    }
    // Both ends of the range carry the same number, which asks for exactly that many slots. The
    // result is the number removed, or -1 with the reason in vyqerrno.
    int removeSlots(int slots) {
        modRsvRequest request{};
        request.rsvId = entry_->rsvId;
        request.add.procRange[0] = request.add.procRange[1] = slots;
        return RsvTimeTbl_modEntryWithRmHosts(table_, &request, &set_, RSV_RM_NUMBER);
    }
    // Names added by an earlier call stay in set_, so a test that needs another host empties the
    // set first. For a slot reservation the result counts slots, 4 for b.
    int removeNamed(const char* host, int options = RSV_RM_NAMED) {
        if (host != nullptr) {
            EXPECT_EQ(RsvHostSet_add(&set_, host), 0);
        }
        modRsvRequest request{};
        request.rsvId = entry_->rsvId;
        return RsvTimeTbl_modEntryWithRmHosts(table_, &request, &set_, options);
    }
    hTable set_{};
    RsvEnt* entry_ = nullptr;
};

TEST_F(RsvHostsTest, SlotsRemovedByNumberSpareTheJobs) {
    EXPECT_EQ(removeSlots(8), -1);
    EXPECT_EQ(vyqerrno, 330);
    EXPECT_EQ(allocText(entry_), "a 4 b 4");
    EXPECT_EQ(maxOn("b", nextHour()), 4);
    // Host a gives the 3 slots that are not in use and b gives the other 2, which leaves 1 and 2.
    EXPECT_EQ(removeSlots(5), 5);
    EXPECT_EQ(allocText(entry_), "a 1 b 2");
    EXPECT_EQ(entry_->alloc[0].runSlots, 1);
    EXPECT_EQ(maxOn("a", nextHour()), 1);
    EXPECT_EQ(maxOn("b", nextHour()), 2);
    // What stays must hold at least one slot.
    EXPECT_EQ(removeSlots(3), -1);
    EXPECT_EQ(vyqerrno, 330);
}

TEST_F(RsvHostsTest, RemovingSevenSlotsDropsAHost) {
    // 3 unused slots on a and all 4 on b make 7; b falls to zero and leaves the allocation.
    EXPECT_EQ(removeSlots(7), 7);
    EXPECT_EQ(allocText(entry_), "a 1");
    EXPECT_EQ(maxOn("b", nextHour()), 0);
}

TEST_F(RsvHostsTest, NamedHostsGoWholeUnlessJobsUseThem) {
    // Taking a whole would take the slot in use as well, so the request is refused and nothing
    // changes.
    EXPECT_EQ(removeNamed("a"), -1);
    EXPECT_EQ(vyqerrno, 330);
    EXPECT_EQ(allocText(entry_), "a 4 b 4");
    h_freeTabWith_(&set_, H_KEEP_VALUES);
    h_initTab(&set_, 11);
    EXPECT_EQ(removeNamed("b"), 4);
    EXPECT_EQ(allocText(entry_), "a 4");
    EXPECT_EQ(maxOn("b", nextHour()), 0);
    EXPECT_EQ(RsvHostSet_add(&set_, "nosuch"), -1);
    EXPECT_EQ(vyqerrno, 23);
    // A host not in the reservation.
    h_freeTabWith_(&set_, H_KEEP_VALUES);
    h_initTab(&set_, 11);
    EXPECT_EQ(removeNamed("c"), -1);
    EXPECT_EQ(vyqerrno, 327);
}

TEST_F(RsvHostsTest, HostsAndSlotsAreAdded) {
    modRsvRequest request{};
    request.rsvId = entry_->rsvId;
    std::string c = "c";
    std::string b = "b";
    char* hosts[] = {b.data(), c.data()};
    request.add.numAskedHosts = 2;
    request.add.askedHosts = hosts;
    request.add.procRange[0] = request.add.procRange[1] = 3;
    // b is full with this reservation's own slots; c gives 3.
    ASSERT_EQ(RsvTimeTbl_modEntrywithAddHosts(table_, &request), 0);
    // The asked hosts come first, in the order of the request, then the rest. Host a moves to
    // index 2 and has to take its slot in use along.
    EXPECT_EQ(allocText(entry_), "b 4 c 3 a 4");
    EXPECT_EQ(maxOn("b", nextHour()), 4);
    EXPECT_EQ(maxOn("c", nextHour()), 3);
    EXPECT_EQ(entry_->alloc[2].runSlots, 1);
    // More slots on a host already in it.
    RsvHosts::get().host("b").maxJobs = 6;
    char* onlyB[] = {b.data()};
    request.add.numAskedHosts = 1;
    request.add.askedHosts = onlyB;
    request.add.procRange[0] = request.add.procRange[1] = 2;
    ASSERT_EQ(RsvTimeTbl_modEntrywithAddHosts(table_, &request), 0);
    EXPECT_EQ(allocText(entry_), "b 6 c 3 a 4");
    EXPECT_EQ(maxOn("b", nextHour()), 6);
    // b now holds 6 of its 6 slots, so one more is refused.
    request.add.procRange[0] = request.add.procRange[1] = 1;
    EXPECT_EQ(RsvTimeTbl_modEntrywithAddHosts(table_, &request), -1);
    EXPECT_EQ(vyqerrno, 190);
    request.rsvId = nullptr;
    std::string unknown = "nobody#1";
    request.rsvId = unknown.data();
    EXPECT_EQ(RsvTimeTbl_modEntrywithAddHosts(table_, &request), -1);
    EXPECT_EQ(vyqerrno, 311);
}

TEST_F(RsvHostsTest, AWholeHostReservationKeepsAHost) {
    AddRequest whole(RsvOpt_User, "bob", 1, {"c"}, nextHour());
    whole.unit("host");
    RsvEnt* hostAr = add(whole, "bob");
    ASSERT_NE(hostAr, nullptr);
    modRsvRequest request{};
    request.rsvId = hostAr->rsvId;
    // The set is empty and c is the only host; the request is refused and the cells stay reserved.
    EXPECT_EQ(RsvTimeTbl_modEntryWithRmHosts(table_, &request, &set_, 0), -1);
    EXPECT_EQ(vyqerrno, 664);
    EXPECT_EQ(allocText(hostAr), "c 8");
    EXPECT_EQ(maxOn("c", nextHour()), 8);
    // Given a second host it can lose one.
    std::string c = "c";
    std::string d = "b";
    RsvHosts::get().host("b").maxJobs = 4;
    // alice's reservation fills b, and a whole-host reservation needs b free.
    ASSERT_EQ(RsvTimeTbl_removeEntry(table_, entry_->rsvId), 0);
    entry_ = nullptr;
    char* hosts[] = {d.data()};
    request.add.numAskedHosts = 1;
    request.add.askedHosts = hosts;
    request.add.procRange[0] = request.add.procRange[1] = 1;
    ASSERT_EQ(RsvTimeTbl_modEntrywithAddHosts(table_, &request), 0);
    EXPECT_EQ(allocText(hostAr), "c 8 b 4");
    modRsvRequest remove{};
    remove.rsvId = hostAr->rsvId;
    EXPECT_EQ(RsvHostSet_add(&set_, "c"), 0);
    // For a whole-host reservation the result counts hosts: 1, though c has 8 slots.
    EXPECT_EQ(RsvTimeTbl_modEntryWithRmHosts(table_, &remove, &set_, RSV_RM_NAMED), 1);
    EXPECT_EQ(allocText(hostAr), "b 4");
    EXPECT_EQ(maxOn("c", nextHour()), 0);
}

TEST_F(RsvHostsTest, HostsRemovedByNumberLeaveTheOthersWhole) {
    // The walk stops at the hosts asked for; those after it keep their slots.
    ASSERT_EQ(RsvTimeTbl_removeEntry(table_, entry_->rsvId), 0);
    entry_ = nullptr;
    AddRequest whole(RsvOpt_User, "bob", 3, {"a", "b", "c"}, nextHour());
    whole.unit("host");
    RsvEnt* hostAr = add(whole, "bob");
    ASSERT_NE(hostAr, nullptr);
    // Host a counts 4 here because SetUp lowered its limit.
    ASSERT_EQ(allocText(hostAr), "a 4 b 4 c 8");
    modRsvRequest request{};
    request.rsvId = hostAr->rsvId;
    request.add.procRange[0] = request.add.procRange[1] = 1;
    EXPECT_EQ(RsvTimeTbl_modEntryWithRmHosts(table_, &request, &set_, RSV_RM_NUMBER), 1);
    EXPECT_EQ(allocText(hostAr), "b 4 c 8");
    EXPECT_EQ(maxOn("a", nextHour()), 0);
    EXPECT_EQ(maxOn("b", nextHour()), 4);
    EXPECT_EQ(maxOn("c", nextHour()), 8);
}

}  // namespace
