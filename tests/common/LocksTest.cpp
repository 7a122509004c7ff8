/*
 * Checks exclusion, re-entry, queueing order and reference counting of the lock classes, and the
 * time conversions, by running real threads against them. Tests of waiting start an actor, poll
 * until it is blocked or done, assert that nothing got through, then release and join. Where order
 * matters, the actors write to a shared event log whose whole sequence is compared at the end. The
 * stress tests change plain counters guarded only by the lock under test, so broken exclusion can
 * show up as a wrong total.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Gate.h"
#include "common/Mutex.h"
#include "common/ReaderWriterLock.h"
#include "common/WKCountedReaderWriterLock.h"
#include "common/WKSystemSyncMgr.h"
#include "support/Actor.h"
#include "support/Poll.h"

namespace {

// The order in which the actors got in and out.
class EventLog {
  public:
    // Called by actors while they hold the lock under test, so the order of entries is the order
    // in which they got in and out.
    void add(const std::string& event) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.push_back(event);
    }
    // Returns a copy, so callers can walk it while actors go on adding.
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }
    // Searches a copy from events() without holding m_mutex itself; that mutex is not recursive,
    // so locking it here as well would hang.
    bool contains(const std::string& event) {
        for (const std::string& e : events()) {
            if (e == event) {
                return true;
            }
        }
        return false;
    }

  private:
    // A standard mutex, so the log does not depend on the locks being tested.
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

}  // namespace

TEST(Mutex, OwnerRelocksAndOthersWaitUntilLastUnlock) {
    Mutex m;
    m.lock();
    m.lock();
    m.lock();
    // Fourth level after three lock() calls. The three unlocks below bring it down to one, which
    // is why the other thread still gets EBUSY.
    EXPECT_EQ(m.trylock(), 0);  // the owner deepens the lock
    m.unlock();
    m.unlock();
    m.unlock();
    int otherResult = 0;
    // Has to be another thread, as the owner's own trylock() would succeed. The immediate join
    // makes the plain int readable afterwards.
    std::thread([&] { otherResult = m.trylock(); }).join();
    EXPECT_EQ(otherResult, EBUSY) << "one level still held";
    m.unlock();
    std::thread([&] {
        otherResult = m.trylock();
        // Only a successful try owes an unlock, and it must come from the thread that took the
        // lock.
        if (otherResult == 0) {
            m.unlock();
        }
    }).join();
    EXPECT_EQ(otherResult, 0);
}

TEST(Mutex, BlockedLockerGetsInAfterTheOwnersLastUnlock) {
    Mutex m;
    m.lock();
    m.lock();
    std::atomic<bool> entered{false};
    Actor other([&] {
        m.lock();
        entered.store(true);
        m.unlock();
    });
    ASSERT_TRUE(eventually([&] { return other.blockedOrDone(); }));
    // Depth goes from 2 to 1, which must not let the waiter in; only the second unlock does.
    m.unlock();
    EXPECT_FALSE(entered.load()) << "the owner still holds one level";
    m.unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(Mutex, RecursiveLockingKeepsACounterExactUnderThreads) {
    Mutex m;
    // Not atomic, so the mutex alone keeps it exact: 8 threads times 20000 rounds must give
    // 160000.
    long counter = 0;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                MutexGuard outer(m);
                // A call back into the same object on the same thread.
                MutexGuard inner(m);
                ++counter;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
    // This thread never held the mutex before, so success means no finished worker left a level
    // behind.
    EXPECT_EQ(m.trylock(), 0) << "every level was released";
    m.unlock();
}

TEST(Gate, OpenGateLetsThroughAndOpenReleasesEveryWaiter) {
    Gate gate;
    gate.open();
    gate.wait();  // an open gate returns at once

    // Closing again makes the gate reusable: waiters that come after this block until the next
    // open().
    gate.close();
    constexpr int kWaiters = 4;
    std::atomic<int> passed{0};
    std::vector<std::unique_ptr<Actor>> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.push_back(std::make_unique<Actor>([&] {
            gate.wait();
            passed.fetch_add(1);
        }));
    }
    // Without waiting for each actor to block, a count of 0 could just mean that they had not
    // reached the gate yet.
    for (auto& w : waiters) {
        ASSERT_TRUE(eventually([&] { return w->blockedOrDone(); }));
    }
    EXPECT_EQ(passed.load(), 0) << "nobody passes a closed gate";
    gate.open();
    for (auto& w : waiters) {
        w->join();
    }
    EXPECT_EQ(passed.load(), kWaiters);
}

TEST(ReaderWriterLock, ReadersShareTheLock) {
    ReaderWriterLock lock;
    lock.readLock();
    bool otherRead = false;
    // This thread keeps its read hold throughout, so the join returns only if the second reader is
    // let in beside it.
    std::thread([&] {
        lock.readLock();
        otherRead = true;
        lock.readUnlock();
    }).join();
    EXPECT_TRUE(otherRead);
    lock.readUnlock();
}

TEST(ReaderWriterLock, WriterWaitsForReadersAndLateReadersWaitBehindIt) {
    ReaderWriterLock lock;
    EventLog log;
    // Two readers inside.
    lock.readLock();
    Gate secondReaderLeave;
    Actor secondReader([&] {
        lock.readLock();
        log.add("R0-in");
        secondReaderLeave.wait();
        lock.readUnlock();
    });
    // The second reader must be inside before the writer is started; otherwise it could end up
    // queued behind the writer.
    ASSERT_TRUE(eventually([&] { return log.contains("R0-in"); }));

    Gate writerLeave;
    Actor writer([&] {
        lock.writeLock();
        log.add("W-in");
        writerLeave.wait();
        log.add("W-out");
        lock.writeUnlock();
    });
    ASSERT_TRUE(eventually([&] { return writer.blockedOrDone(); }));
    EXPECT_FALSE(log.contains("W-in")) << "a writer waits while readers are inside";

    std::vector<std::unique_ptr<Actor>> lateReaders;
    for (int i = 0; i < 2; ++i) {
        lateReaders.push_back(std::make_unique<Actor>([&] {
            lock.readLock();
            log.add("R-in");
            lock.readUnlock();
        }));
    }
    // Only readers hold the lock at this point, yet new readers block because a writer is queued.
    // Were they let in, a steady flow of readers could keep the writer out for good.
    for (auto& r : lateReaders) {
        ASSERT_TRUE(eventually([&] { return r->blockedOrDone(); }));
    }
    EXPECT_FALSE(log.contains("R-in")) << "readers arriving behind a waiting writer wait";

    // Both readers have to leave before the writer gets in: this thread directly, the other
    // through its gate.
    lock.readUnlock();
    secondReaderLeave.open();
    ASSERT_TRUE(eventually([&] { return log.contains("W-in"); }));
    // The writer is parked at its gate inside the lock, so a reader's entry in the log would mean
    // the two overlapped.
    EXPECT_FALSE(log.contains("R-in"));
    writerLeave.open();
    writer.join();
    for (auto& r : lateReaders) {
        r->join();
    }
    secondReader.join();
    // The late readers log the same text because their order between themselves is not fixed.
    std::vector<std::string> expected = {"R0-in", "W-in", "W-out", "R-in", "R-in"};
    EXPECT_EQ(log.events(), expected);
}

TEST(ReaderWriterLock, QueuedWritersAreServedOneAfterTheOtherBeforeReaders) {
    ReaderWriterLock lock;
    EventLog log;
    std::atomic<int> writersInside{0};
    lock.readLock();
    std::vector<std::unique_ptr<Actor>> writers;
    for (int i = 0; i < 2; ++i) {
        writers.push_back(std::make_unique<Actor>([&] {
            lock.writeLock();
            // A non-zero previous value means the other writer is still inside. The extra event
            // then makes the final comparison fail.
            if (writersInside.fetch_add(1) != 0) {
                log.add("two writers inside");
            }
            log.add("W-in");
            std::this_thread::yield();
            log.add("W-out");
            writersInside.fetch_sub(1);
            lock.writeUnlock();
        }));
    }
    // Both writers must be queued before the reader arrives, or the test would not show that
    // writers go first.
    for (auto& w : writers) {
        ASSERT_TRUE(eventually([&] { return w->blockedOrDone(); }));
    }
    Actor reader([&] {
        lock.readLock();
        log.add("R-in");
        lock.readUnlock();
    });
    ASSERT_TRUE(eventually([&] { return reader.blockedOrDone(); }));
    EXPECT_TRUE(log.events().empty()) << "nobody enters while a reader holds the lock";

    lock.readUnlock();
    for (auto& w : writers) {
        w->join();
    }
    reader.join();
    // Which writer goes first is left open, so both use the same text; what counts is that each
    // one's in and out stay together and the reader comes last.
    std::vector<std::string> expected = {"W-in", "W-out", "W-in", "W-out", "R-in"};
    EXPECT_EQ(log.events(), expected);
}

TEST(ReaderWriterLock, WritersKeepACounterExactWhileReadersSeeWholeUpdates) {
    ReaderWriterLock lock;
    long a = 0;
    long b = 0;  // always equal to a outside the write lock
    std::atomic<long> tornReads{0};
    constexpr int kWriters = 4;
    constexpr int kRounds = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                lock.writeLock();
                ++a;
                // Gives up the processor while a is one ahead of b, so a reader let in too early
                // has a real chance to see the difference.
                std::this_thread::yield();
                ++b;
                lock.writeUnlock();
            }
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                lock.readLock();
                if (a != b) {
                    tornReads.fetch_add(1);
                }
                lock.readUnlock();
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // 4 writers times 5000 rounds: 20000.
    EXPECT_EQ(a, static_cast<long>(kWriters) * kRounds);
    EXPECT_EQ(b, a);
    EXPECT_EQ(tornReads.load(), 0);
}

TEST(WKCountedReaderWriterLock, CountsUsersAndNeverDeletesItself) {
    auto* entry = new WKCountedReaderWriterLock();
    EXPECT_EQ(entry->getCount(), 0);
    EXPECT_EQ(entry->addRef(), 1);
    EXPECT_EQ(entry->addRef(), 2);
    // Taking and freeing the lock must leave the user count alone: it was 2, and the release()
    // below returns 1.
    entry->writeLock();
    entry->writeUnlock();
    entry->readLock();
    entry->readUnlock();
    EXPECT_EQ(entry->release(), 1);
    EXPECT_EQ(entry->release(), 0);
    // Still alive at 0: the storage that owns the entry deletes it.
    EXPECT_EQ(entry->getCount(), 0);
    delete entry;
}

TEST(WKSystemSyncMgr, OneManagerServesEveryThreadsConversions) {
    constexpr int kThreads = 6;
    // Sized up front so each thread writes its own element and the vector never grows while they
    // run.
    std::vector<WKSystemSyncMgr*> seen(kThreads, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop variable changes while the thread runs.
        threads.emplace_back([&, t] {
            seen[t] = WKSystemSyncMgr::getSystemSyncMgr();
            for (int i = 0; i < 2000; ++i) {
                // Each thread converts its own day, so a result buffer shared between threads
                // would show another thread's date. i stays under 2000 seconds and never leaves
                // the day: for t = 0 the value starts at 86400, which is 1970-01-02, hence t + 2
                // below.
                time_t when = 86400 * (t + 1) + i;
                struct tm tm {};
                // The result must be the caller's own struct, not storage inside the manager.
                if (WKSystemSyncMgr::gmtime(&when, &tm) != &tm) {
                    wrong.fetch_add(1);
                }
                char text[32];
                WKSystemSyncMgr::strftime(text, sizeof text, "%Y-%m-%d", &tm);
                char expected[32];
                snprintf(expected, sizeof expected, "1970-01-%02d", t + 2);
                if (std::string(text) != expected || WKSystemSyncMgr::mktime(&tm) == -1) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    for (WKSystemSyncMgr* mgr : seen) {
        EXPECT_EQ(mgr, WKSystemSyncMgr::getSystemSyncMgr());
    }
    time_t zero = 0;
    char buffer[64];
    ASSERT_NE(WKSystemSyncMgr::ctime(&zero, buffer), nullptr);
    EXPECT_NE(std::string(buffer).find("1970"), std::string::npos);
}
