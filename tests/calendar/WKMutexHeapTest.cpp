// The named lock table of the calendar files: names choose their lock by a
// hash, names equal modulo the table size share one, and the guard takes and
// gives back one side for a scope.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "calendar/WKMutexHeap.h"
#include "calendar/WKMutexHeapGuard.h"
#include "common/Gate.h"
#include "support/Actor.h"
#include "support/Poll.h"

namespace {

class Events {
  public:
    void add(const std::string& e) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.push_back(e);
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The stored hash: h = h * 2 xor the byte as a signed char, modulo the size.
unsigned long storedHash(const std::string& name, unsigned long size) {
    unsigned long h = 0;
    for (char c : name) {
        h = (h * 2) ^ static_cast<unsigned long>(static_cast<long>(static_cast<signed char>(c)));
    }
    return h % size;
}

}  // namespace

TEST(WKMutexHeap, NamesChooseTheirLockByTheStoredHash) {
    WKMutexHeap heap(100);
    // "a" is 97; "Pe" is 80 * 2 xor 101 = 197; a byte above 127 counts negative.
    const struct {
        const char* name;
        int index;
    } cases[] = {{"a", 97},        {"Pe", 97}, {"b", 98}, {"", 0}, {"weekdays_____1@ann", -1},
                 {"\xe9t\xe9", -1}};
    for (const auto& c : cases) {
        int expected = c.index >= 0 ? c.index : static_cast<int>(storedHash(c.name, 100));
        EXPECT_EQ(heap.indexOf(c.name), expected) << c.name;
    }
}

TEST(WKMutexHeap, TableOfReaderAndWriterSides) {
    // (first holder, second asker, whether the second waits for the first)
    const struct {
        const char* firstName;
        int firstMode;
        const char* secondName;
        int secondMode;
        bool waits;
    } cases[] = {
        {"cal_____1@ann", WKMutexHeap::READER, "cal_____1@ann", WKMutexHeap::READER, false},
        {"cal_____1@ann", WKMutexHeap::READER, "cal_____1@ann", WKMutexHeap::WRITER, true},
        {"cal_____1@ann", WKMutexHeap::WRITER, "cal_____1@ann", WKMutexHeap::WRITER, true},
        {"cal_____1@ann", WKMutexHeap::WRITER, "cal_____1@ann", WKMutexHeap::READER, true},
        // Names equal modulo 100 share a lock.
        {"a", WKMutexHeap::READER, "Pe", WKMutexHeap::WRITER, true},
        {"a", WKMutexHeap::READER, "b", WKMutexHeap::WRITER, false},
        // Any other mode takes nothing.
        {"a", 7, "a", WKMutexHeap::WRITER, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.firstName) + " then " + c.secondName);
        WKMutexHeap heap(100);
        Events events;
        Gate leave;
        Actor first([&] {
            WKMutexHeapGuard guard(&heap, c.firstName, c.firstMode);
            events.add("first-in");
            leave.wait();
            events.add("first-out");
        });
        ASSERT_TRUE(eventually([&] { return !events.all().empty(); }));
        Actor second([&] {
            WKMutexHeapGuard guard(&heap, c.secondName, c.secondMode);
            events.add("second-in");
        });
        if (c.waits) {
            ASSERT_TRUE(eventually([&] { return second.blockedOrDone(); }));
            leave.open();
            second.join();
            first.join();
            EXPECT_EQ(events.all(),
                      (std::vector<std::string>{"first-in", "first-out", "second-in"}));
        } else {
            second.join();
            leave.open();
            first.join();
            EXPECT_EQ(events.all(),
                      (std::vector<std::string>{"first-in", "second-in", "first-out"}));
        }
    }
}

TEST(WKMutexHeap, WritersOfOneNameTakeTurnsAndAWaitingReaderComesAfterBoth) {
    WKMutexHeap heap(100);
    Events events;
    Gate firstLeave;
    Actor first([&] {
        WKMutexHeapGuard guard(&heap, "x", WKMutexHeap::WRITER);
        events.add("W1-in");
        firstLeave.wait();
        events.add("W1-out");
    });
    ASSERT_TRUE(eventually([&] { return !events.all().empty(); }));
    Actor second([&] {
        WKMutexHeapGuard guard(&heap, "x", WKMutexHeap::WRITER);
        events.add("W2-in");
        events.add("W2-out");
    });
    ASSERT_TRUE(eventually([&] { return second.blockedOrDone(); }));
    Actor reader([&] {
        WKMutexHeapGuard guard(&heap, "x", WKMutexHeap::READER);
        events.add("R-in");
    });
    ASSERT_TRUE(eventually([&] { return reader.blockedOrDone(); }));
    firstLeave.open();
    first.join();
    second.join();
    reader.join();
    EXPECT_EQ(events.all(),
              (std::vector<std::string>{"W1-in", "W1-out", "W2-in", "W2-out", "R-in"}));
}

TEST(WKMutexHeapGuard, NullHeapNeitherLocksNorUnlocks) {
    WKMutexHeap heap(100);
    {
        WKMutexHeapGuard none(nullptr, "x", WKMutexHeap::WRITER);
        // A real writer on the same name is not held up by the null guard.
        WKMutexHeapGuard writer(&heap, "x", WKMutexHeap::WRITER);
    }
    // And the null guard's end gave nothing back: the lock is free again.
    WKMutexHeapGuard again(&heap, "x", WKMutexHeap::WRITER);
    SUCCEED();
}
