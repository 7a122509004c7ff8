// The file-system steps the storages share: running the writes of many files
// side by side.
#include "common/WKStorageFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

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
