/*
 * Checks that the program's time() can be switched from the system clock to an installed source.
 * The source takes effect only while the mode is 1 and a source is set; in the other combinations
 * tested the real clock shows through. Mode, source and g_sourceCalls belong to the whole process:
 * the first test expects mode 0 and the last expects no source, so each relies on running where no
 * other test has changed them.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "batchlib/base/timeSource.h"
#include "common/WKFile.h"
#include "support/TempDir.h"

namespace {

constexpr time_t kSimulated = 1000000000;  // 2001-09-09 01:46:40 UTC
int g_sourceCalls = 0;

time_t simulatedClock(time_t* out) {
    ++g_sourceCalls;
    if (out != nullptr) {
        *out = kSimulated;
    }
    return kSimulated;
}

// Reads the clock without going through time(), which is the function under test and cannot be its
// own reference.
time_t realtimeSeconds() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

// The time() that a shared library or a dynamic lookup of the name reaches.
using TimeFn = time_t (*)(time_t*);
// Looks the name up at run time in the default search order, so it finds the definition that
// shared libraries would be bound to.
TimeFn dynamicTime() {
    return reinterpret_cast<TimeFn>(dlsym(RTLD_DEFAULT, "time"));
}

}  // namespace

TEST(TimeSource, DefaultModeGivesTheSystemClockAndStoresIt) {
    EXPECT_EQ(getTimeMode(), 0);
    time_t stored = -1;
    // The reading is bracketed by two independent ones, so the check holds even if the second
    // changes in between.
    time_t before = realtimeSeconds();
    time_t now = time(&stored);
    time_t after = realtimeSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_LE(after - before, 1);
    EXPECT_EQ(stored, now);
    EXPECT_LE(std::llabs(static_cast<long long>(time(nullptr) - realtimeSeconds())), 1);

    // Installing a source changes nothing while the mode is not 1.
    setTimeSource(simulatedClock);
    // A source is installed, yet any mode other than 1 must ignore it; the call counter proves it
    // was not even asked.
    setTimeMode(2);
    EXPECT_NE(time(nullptr), kSimulated);
    EXPECT_EQ(g_sourceCalls, 0);
}

TEST(TimeSource, ModeOneWithASourceDrivesEveryCallerOfTime) {
    setTimeSource(simulatedClock);
    setTimeMode(1);
    EXPECT_EQ(getTimeMode(), 1);
    time_t stored = 0;
    EXPECT_EQ(time(&stored), kSimulated);
    EXPECT_EQ(stored, kSimulated);
    EXPECT_EQ(time(nullptr), kSimulated);
    EXPECT_EQ(std::time(nullptr), kSimulated);
    TimeFn viaName = dynamicTime();
    ASSERT_NE(viaName, nullptr);
    EXPECT_EQ(viaName(nullptr), kSimulated);

    // The daemon's own code stamps its backups with the library's time.
    setenv("TZ", "UTC0", 1);
    tzset();
    TempDir dir;
    std::string source = dir.write("state.update", "new");
    std::string target = dir.write("state", "old");
    // The target already exists, so its old content is kept under a name that ends in the
    // simulated time.
    ASSERT_EQ(WKFile::renameFile(source, target, true), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("state.old.20010909014640")));
    EXPECT_GT(g_sourceCalls, 0);
}

TEST(TimeSource, ModeOneWithoutASourceStillGivesTheSystemClock) {
    setTimeMode(1);
    time_t stored = -1;
    time_t before = realtimeSeconds();
    time_t now = time(&stored);
    time_t after = realtimeSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(stored, now);
    time_t direct = -1;
    // systemTime_ is checked both for its return value and for what it stores through the pointer.
    EXPECT_LE(std::llabs(static_cast<long long>(systemTime_(&direct) - realtimeSeconds())), 1);
    EXPECT_LE(std::llabs(static_cast<long long>(direct - realtimeSeconds())), 1);
}
