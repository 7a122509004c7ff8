// The file-system steps the storages share: running the writes of many files
// side by side, and telling whether a file's sync also keeps its rename.
#include "common/WKStorageFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

// Only a journal of the device itself counts: an ext4 without one (a
// journal of a device whose name merely starts alike, or none at all) needs
// the folder's sync for a rename to last.
TEST(FileSyncKeepsItsName, OnlyAJournalOfTheDeviceCounts) {
    TempDir dir;
    const std::string journals = dir.path() + "/jbd2";
    ASSERT_EQ(mkdir(journals.c_str(), 0755), 0);
    for (const char* name : {"vda1-8", "sdb-8", "nvme0n1p2-12"}) {
        ASSERT_EQ(mkdir((journals + "/" + name).c_str(), 0755), 0);
    }
    const struct {
        const char* device;
        bool journal;
    } cases[] = {{"vda1", true}, {"sdb", true},    {"nvme0n1p2", true}, {"vda", false},
                 {"sd", false},  {"sdb-8", false}, {"nvme0n1", false},  {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(hasJournal(c.device, journals), c.journal) << c.device;
    }
    EXPECT_FALSE(hasJournal("vda1", dir.path() + "/none"));
}

// Every item runs exactly once, whatever the number of items and threads.
TEST(RunSideBySide, EveryItemRunsOnce) {
    for (size_t count : {0U, 1U, 3U, 200U}) {
        for (size_t threads : {0U, 1U, 8U, 500U}) {
            std::vector<std::atomic<int>> runs(count);
            runSideBySide(count, threads, [&runs](size_t n) { ++runs[n]; });
            for (size_t n = 0; n < count; ++n) {
                EXPECT_EQ(runs[n].load(), 1) << count << " items, " << threads << " threads, " << n;
            }
        }
    }
}

// An item that fails leaves the others their run; the first failure comes
// back to the caller once all have run.
TEST(RunSideBySide, AFailureLeavesTheOthersTheirRunAndIsThrownAtTheEnd) {
    for (size_t threads : {1U, 8U}) {
        std::vector<std::atomic<int>> runs(50);
        try {
            runSideBySide(runs.size(), threads, [&runs](size_t n) {
                ++runs[n];
                if (n % 10 == 3) {
                    throw std::runtime_error("item " + std::to_string(n));
                }
            });
            ADD_FAILURE() << "no failure came back";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("item ", 0), 0U) << e.what();
        }
        for (size_t n = 0; n < runs.size(); ++n) {
            EXPECT_EQ(runs[n].load(), 1) << threads << " threads, " << n;
        }
    }
}

}  // namespace
