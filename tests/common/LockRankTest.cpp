/*
 * Puts real locks through scripted acquisitions and counts how often the rank check complains,
 * then checks how the readers-writer lock upgrades and downgrades. The rank tests swap in a
 * counting handler through a fixture and compare the count with a number worked out for each
 * scenario, while the death test leaves the handler alone and expects the process to stop. The
 * upgrade tests bring their threads to a known point, both reading or one blocked, before they
 * assert, and keep a watchdog object alive meanwhile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/LockRank.h"
#include "common/Mutex.h"
#include "common/ReaderWriterLock.h"
#include "support/Actor.h"
#include "support/Poll.h"
#include "support/Watchdog.h"

namespace {

// Atomic because a report runs on the thread that takes the lock, which need not be the thread
// running the test.
std::atomic<int> g_reports{0};

void countReport(const std::string&) {
    ++g_reports;
}

// Records reports instead of aborting, for the length of one test.
class LockRankCheck : public ::testing::Test {
  protected:
    // GTEST_SKIP returns from here, so the handler is not touched when the check is off. TearDown
    // still runs after a skip and therefore asks enabled() again.
    void SetUp() override {
        if (!LockRank::enabled()) {
            GTEST_SKIP() << "the rank check is compiled out of this build";
        }
        g_reports = 0;
        m_previous = LockRank::setHandler(&countReport);
    }
    void TearDown() override {
        if (LockRank::enabled()) {
            LockRank::setHandler(m_previous);
        }
    }

  private:
    // Handler found at SetUp and put back at TearDown, so later tests see the one that was there
    // before.
    LockRank::Handler m_previous = nullptr;
};

// One scripted action on one lock. viaTry is read only when take is true.
struct Step {
    int lock;     // index into the test's locks
    bool take;    // lock, or unlock
    bool viaTry;  // trylock instead of lock
};

// A scenario: one lock is made per entry of ranks, so a step's index i means the lock of rank
// ranks[i]. reports is the total over all steps, not per step.
struct OrderCase {
    const char* name;
    std::vector<int> ranks;
    std::vector<Step> steps;
    int reports;
};

TEST_F(LockRankCheck, ReportsExactlyTheAcquisitionsAgainstTheOrder) {
    // A report is due when a blocking lock() asks for a rank below the highest one held. In
    // "released out of taking order", 100 and 200 are taken, 100 is released, and 150 is then
    // asked for under 200: one report. Equal ranks pass, rank 0 passes on either side, and taking
    // a held lock again passes even under a higher one.
    const OrderCase cases[] = {
        {"outer then inner", {100, 200}, {{0, true, false}, {1, true, false}}, 0},
        {"inner then outer", {200, 100}, {{0, true, false}, {1, true, false}}, 1},
        {"two locks of one rank", {200, 200}, {{0, true, false}, {1, true, false}}, 0},
        {"unranked inside a ranked lock", {700, 0}, {{0, true, false}, {1, true, false}}, 0},
        {"ranked inside an unranked lock", {0, 100}, {{0, true, false}, {1, true, false}}, 0},
        {"a try-lock never blocks",
         {200, 100, 150},
         {{0, true, false}, {1, true, true}, {0, false, false}, {2, true, false}},
         0},
        {"a try-locked lock still counts",
         {100, 300, 200},
         {{0, true, false}, {1, true, true}, {2, true, false}},
         1},
        {"released out of taking order",
         {100, 200, 150},
         {{0, true, false}, {1, true, false}, {0, false, false}, {2, true, false}},
         1},
        {"the higher one released first",
         {100, 200, 150},
         {{0, true, false}, {1, true, false}, {1, false, false}, {2, true, false}},
         0},
        {"one of two locks of the highest rank released",
         {300, 300, 200},
         {{0, true, false}, {1, true, false}, {0, false, false}, {2, true, false}},
         1},
        {"the last of the highest rank released",
         {100, 300, 300, 200},
         {{0, true, false},
          {1, true, false},
          {2, true, false},
          {1, false, false},
          {2, false, false},
          {3, true, false}},
         0},
        {"a rank outside the known ones", {5000}, {{0, true, false}}, 1},
        {"a held lock taken again",
         {200, 300},
         {{0, true, false}, {1, true, false}, {0, true, false}, {0, false, false}},
         0},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_reports = 0;
        std::vector<std::unique_ptr<Mutex>> locks;
        for (int rank : c.ranks) {
            locks.push_back(std::make_unique<Mutex>(rank));
        }
        // Depth per lock rather than a flag: the last scenario takes lock 0 twice and releases it
        // once, so the cleanup still owes it one unlock.
        std::vector<int> held(locks.size(), 0);
        for (const Step& step : c.steps) {
            Mutex& lock = *locks[static_cast<size_t>(step.lock)];
            if (!step.take) {
                lock.unlock();
                --held[static_cast<size_t>(step.lock)];
            } else if (step.viaTry) {
                // Stops the test on failure, since counting a lock that was not taken would make
                // the cleanup unlock it wrongly.
                ASSERT_EQ(lock.trylock(), 0);
                ++held[static_cast<size_t>(step.lock)];
            } else {
                lock.lock();
                ++held[static_cast<size_t>(step.lock)];
            }
        }
        EXPECT_EQ(g_reports.load(), c.reports);
        // Releases in index order, which is not the reverse of the taking order, so the record of
        // held ranks must cope with any order of release.
        for (size_t i = 0; i < locks.size(); ++i) {
            for (; held[i] > 0; --held[i]) {
                locks[i]->unlock();
            }
        }
        // A rank left behind on this thread would distort the count of the next scenario.
        EXPECT_EQ(LockRank::highestHeld(), LockRank::kUnranked);
    }
}

TEST_F(LockRankCheck, ReaderWriterLocksAreCheckedInEitherMode) {
    ReaderWriterLock switchboard(LockRank::kSwitchboard);
    Mutex storage(LockRank::kStorage);
    switchboard.readLock();
    storage.lock();
    EXPECT_EQ(LockRank::highestHeld(), LockRank::kStorage);
    storage.unlock();
    switchboard.readUnlock();
    EXPECT_EQ(g_reports.load(), 0);

    // The same two locks in the wrong order, this time in write mode. The counter is not reset in
    // between, so the 1 below also confirms that the first half added nothing.
    storage.lock();
    switchboard.writeLock();
    switchboard.writeUnlock();
    storage.unlock();
    EXPECT_EQ(g_reports.load(), 1);
}

TEST_F(LockRankCheck, EachThreadHasItsOwnHeldLocks) {
    Mutex high(LockRank::kStorage);
    Mutex low(LockRank::kManager);
    high.lock();
    std::thread other([&] {
        low.lock();
        low.unlock();
    });
    // Joined before high is released, so the low lock is taken while this thread still holds the
    // high one. With one record for the whole process that would be a report.
    other.join();
    high.unlock();
    EXPECT_EQ(g_reports.load(), 0);
}

// Uses plain TEST, because the fixture would install the counting handler and the process would
// live on.
TEST(LockRankDeathTest, WithoutAHandlerADebugBuildStopsAtTheFirstReport) {
    if (!LockRank::enabled()) {
        GTEST_SKIP() << "the rank check is compiled out of this build";
    }
    // This style runs the test afresh in a new process, so the child does not inherit the state of
    // threads and locks here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Mutex controller(LockRank::controller(0));
            Mutex manager(LockRank::kManager);
            controller.lock();
            manager.lock();
        },
        "LockRank: lock of rank 100 taken while holding a lock of rank 200");
}

// Compares only the rank values and takes no lock, so it also runs where the check is compiled
// out. Controllers and flow arrays interleave by index: controller 0, flow array 0, controller 1.
// Index 140 must still stay below the generator.
TEST(LockRankOrder, ControllersNestBetweenManagersAndTheSwitchboard) {
    EXPECT_LT(LockRank::kManager, LockRank::controller(0));
    EXPECT_LT(LockRank::controller(0), LockRank::flowArray(0));
    EXPECT_LT(LockRank::flowArray(0), LockRank::controller(1));
    EXPECT_LT(LockRank::controller(140), LockRank::kGenerator);
    EXPECT_LT(LockRank::kGenerator, LockRank::kSwitchboard);
    EXPECT_LT(LockRank::kEventQueue, LockRank::kJobInstance);
    EXPECT_LT(LockRank::kInstanceData, LockRank::kStorage);
}

// Upgrading and downgrading the readers-writer lock.

TEST(ReaderWriterUpgrade, TwoReadersUpgradingAtOnceBothGetThrough) {
    ReaderWriterLock lock;
    Watchdog watchdog("two readers upgrading at once");
    // Repeated because the two upgrades meet differently from round to round.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> readers{0};
        // Not atomic: it changes only between upgrade() and downgrade(), so two threads inside at
        // once could lose an increment and leave fewer than 2.
        int writes = 0;
        auto body = [&] {
            lock.readLock();
            ++readers;
            // Both hold the lock shared before either upgrades.
            while (readers.load() < 2) {
                std::this_thread::yield();
            }
            lock.upgrade();
            ++writes;
            lock.downgrade();
            lock.readUnlock();
        };
        std::thread a(body);
        std::thread b(body);
        a.join();
        b.join();
        ASSERT_EQ(writes, 2);
    }
}

TEST(ReaderWriterUpgrade, TheUpgradeWaitsForTheOtherReaders) {
    ReaderWriterLock lock;
    Watchdog watchdog("an upgrade behind a reader");
    std::atomic<bool> upgraded{false};
    lock.readLock();
    Actor upgrader([&] {
        lock.readLock();
        lock.upgrade();
        upgraded = true;
        // The upgrade turned the read hold into the write hold, so this single unlock gives up
        // everything and no readUnlock() follows.
        lock.writeUnlock();
    });
    // The poll also ends if the actor has finished, so the flag below tells waiting from having
    // got through.
    ASSERT_TRUE(eventually([&] { return upgrader.blockedOrDone(); }));
    EXPECT_FALSE(upgraded.load()) << "upgraded while another thread still reads";
    lock.readUnlock();
    upgrader.join();
    EXPECT_TRUE(upgraded.load());
}

TEST(ReaderWriterUpgrade, AWaitingWriterGetsInOnceTheDowngradedReaderLeaves) {
    ReaderWriterLock lock;
    Watchdog watchdog("a writer behind a downgraded reader");
    std::atomic<bool> wrote{false};
    lock.readLock();
    lock.upgrade();
    Actor writer([&] {
        lock.writeLock();
        wrote = true;
        lock.writeUnlock();
    });
    ASSERT_TRUE(eventually([&] { return writer.blockedOrDone(); }));
    lock.downgrade();
    // Still a reader: the writer waits on.
    ASSERT_TRUE(eventually([&] { return writer.blockedOrDone(); }));
    EXPECT_FALSE(wrote.load());
    // After the downgrade this thread has a read hold, hence readUnlock() and not writeUnlock().
    lock.readUnlock();
    writer.join();
    EXPECT_TRUE(wrote.load());
    // The lock is free again for readers.
    lock.readLock();
    lock.readUnlock();
}

}  // namespace
