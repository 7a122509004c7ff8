// Counters that survive restarts, on real files in a temporary work directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKPersistentCounter.h"
#include "support/TempDir.h"

namespace {

// The value line of a counter file: the line after the archive's first line.
std::string storedValue(const std::string& path) {
    // The reader is a second, independent archive on the same path, so it sees what is in the file
    // and not what a live counter holds in memory. The start value of -1 matches no count expected
    // in these tests.
    WKArchive archive(path, WKArchive::READ);
    long value = -1;
    archive >> value;
    return std::to_string(value);
}

// Points the shared configuration at a work directory inside this test's own TempDir. SetUp only
// names that directory and does not create it, and a counter must be built after SetUp has run.
class PersistentCounter : public ::testing::Test {
  protected:
    void SetUp() override {
        work = dir.file("work");
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", work);
    }
    TempDir dir;
    std::string work;
};

}  // namespace

TEST_F(PersistentCounter, FreshWorkDirectoryStartsAtZeroAndStoresIt) {
    WKPersistentCounter counter;
    EXPECT_EQ(counter(), 0);
    // No increment has happened, so the zero on disk was written by the construction itself. The
    // default constructor uses the file name persistent_counter.
    EXPECT_EQ(storedValue(work + "/storage/persistent_counter"), "0");
}

TEST_F(PersistentCounter, ThreeIncrementsFrom41Give44AfterReloading) {
    {
        WKPersistentCounter counter("duplicate_flow_cnt");
        for (int i = 0; i < 41; ++i) {
            ++counter;
        }
    }
    WKPersistentCounter reloaded("duplicate_flow_cnt");
    EXPECT_EQ(reloaded(), 41);
    EXPECT_EQ(++reloaded, 42);
    EXPECT_EQ(++reloaded, 43);
    EXPECT_EQ(++reloaded, 44);
    EXPECT_EQ(storedValue(work + "/storage/duplicate_flow_cnt"), "44");
    // The counter named reloaded is still alive here, so reading 44 shows that each increment
    // reaches the file at once and not when the counter is destroyed. The 43 read below shows the
    // same for the decrement.
    WKPersistentCounter again("duplicate_flow_cnt");
    EXPECT_EQ(again(), 44);
    EXPECT_EQ(--again, 43);
    EXPECT_EQ(WKPersistentCounter("duplicate_flow_cnt")(), 43);
    // No temporary file is left behind.
    struct stat st {};
    EXPECT_NE(stat((work + "/storage/duplicate_flow_cnt.update").c_str(), &st), 0);
}

TEST_F(PersistentCounter, DamagedFileStartsAtZeroAndIsRewritten) {
    // The second line holds a readable 17, yet the counter must start at 0: a bad first line
    // discards the value with it.
    dir.write("work/storage/calendar_cnt", "garbage first line\n17\n");
    WKPersistentCounter counter("calendar_cnt");
    EXPECT_EQ(counter(), 0);
    EXPECT_EQ(storedValue(work + "/storage/calendar_cnt"), "0");
}

TEST_F(PersistentCounter, AFileWhereTheStorageDirectoryBelongsIsRefused) {
    dir.write("work/storage", "not a directory");
    try {
        WKPersistentCounter counter;
        FAIL() << "constructed";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6101);
        // The code 6101 is shared with the missing-key case below; only the parameter tells them
        // apart, a path here and the name of the key there.
        EXPECT_EQ(e.getParameters(), std::vector<std::string>{work + "/storage"});
    }
}

TEST_F(PersistentCounter, MissingWorkDirectoryKeyIsRefused) {
    // Replaces the manager that SetUp filled, so QN_WORK_DIR is no longer set.
    WKCfgMgr::cleanup();
    WKCfgMgr::init();
    try {
        WKPersistentCounter counter;
        FAIL() << "constructed";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6101);
        EXPECT_EQ(e.getSeverity(), 1);
        EXPECT_EQ(e.getParameters(), std::vector<std::string>{"QN_WORK_DIR"});
    }
}

TEST_F(PersistentCounter, ConcurrentIncrementsAreUniqueAndStored) {
    WKPersistentCounter counter;
    // Sized before the threads start, and each thread appends only to its own element, so the
    // lists need no lock.
    std::vector<std::vector<int64_t>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                seen[t].push_back(++counter);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::vector<int64_t> all;
    for (const auto& s : seen) {
        all.insert(all.end(), s.begin(), s.end());
    }
    std::sort(all.begin(), all.end());
    // Four threads of 50 increments must yield exactly 1 to 200. Had two threads both received 7,
    // the sorted list would hold 7 at index 7, where 8 is expected.
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], static_cast<int64_t>(i + 1));
    }
    EXPECT_EQ(storedValue(work + "/storage/persistent_counter"), "200");
}

TEST_F(PersistentCounter, FailedStoreKeepsTheOldFile) {
    WKPersistentCounter counter("c");
    // Puts a 1 in the file while the path for the temporary file is still free; the last check
    // looks for that 1 after the failed second increment.
    ++counter;
    // A directory standing where the temporary file goes makes the write fail.
    ASSERT_EQ(mkdir((work + "/storage/c.update").c_str(), 0755), 0);
    try {
        ++counter;
        FAIL() << "stored";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6111);
    }
    EXPECT_EQ(storedValue(work + "/storage/c"), "1");
}
