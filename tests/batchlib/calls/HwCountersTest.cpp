#include "batchlib/calls/hwCounters.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

namespace {

// A processor description of two sockets with two cores each.
std::string cpuinfo(const std::string& vendor, int model) {
    std::string text;
    for (int cpu = 0; cpu < 4; ++cpu) {
        text += "processor\t: " + std::to_string(cpu) + "\n";
        text += "vendor_id\t: " + vendor + "\n";
        text += "cpu family\t: 6\n";
        text += "model\t\t: " + std::to_string(model) + "\n";
        text += "model name\t: Test CPU\n";
        text += "physical id\t: " + std::to_string(cpu / 2) + "\n";
        text += "core id\t\t: " + std::to_string(cpu % 2) + "\n\n";
    }
    return text;
}

struct FakeCpu {
    FakeCpu(const std::string& vendor, int model) {
        writeFile(dir.file("cpuinfo"), cpuinfo(vendor, model));
        setHwCpuinfoPath_(dir.file("cpuinfo").c_str());
    }
    ~FakeCpu() {
        resetCurrentInstHardwareCounters(0, VY_HWC_CORE | VY_HWC_UNCORE);
        setHwCpuinfoPath_(nullptr);
    }
    TempDir dir;
};

}  // namespace

TEST(HwCounters, UnsupportedHostsAndBadArgumentsGiveNothing) {
    LibLog log;
    uint64_t counters[VY_HWC_COUNT] = {1, 1, 1, 1, 1};
    EXPECT_EQ(getCurrentInstHardwareCounters(-1, counters, VY_HWC_CORE), -1);

    struct Case {
        const char* vendor;
        int model;
    };
    for (const Case& c :
         {Case{"AuthenticAMD", 26}, Case{"GenuineIntel", 85}, Case{"GenuineIntel", 23}}) {
        FakeCpu cpu(c.vendor, c.model);
        for (uint64_t& value : counters) {
            value = 7;
        }
        EXPECT_EQ(getCurrentInstHardwareCounters(getpid(), counters, VY_HWC_CORE), -1)
            << c.vendor << " " << c.model;
        for (uint64_t value : counters) {
            EXPECT_EQ(value, 0u);
        }
    }
    EXPECT_TRUE(
        log.has("getCurrentInstHardwareCounters: Node does not support hardware counters "
                "collection"));
}

TEST(HwCounters, CountersOfASupportedModelOrTheReasonTheyCannotBeHad) {
    LibLog log;
    FakeCpu cpu("GenuineIntel", 30);
    uint64_t counters[VY_HWC_COUNT] = {9, 9, 9, 9, 9};
    int result = getCurrentInstHardwareCounters(getpid(), counters, VY_HWC_UNCORE);
    if (access("/dev/cpu/0/msr", R_OK | W_OK) != 0) {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(log.has("fail to initialize uncore hardware counters collection"));
    }
    // Only the memory traffic can be non-zero when the core counters were not asked for.
    EXPECT_EQ(counters[0], 0u);
    EXPECT_EQ(counters[1], 0u);
    EXPECT_EQ(counters[3], 0u);
    EXPECT_EQ(counters[4], 0u);
    resetCurrentInstHardwareCounters(getpid(), VY_HWC_UNCORE);

    result = getCurrentInstHardwareCounters(getpid(), counters, VY_HWC_CORE);
    if (result == 0) {
        volatile double sink = 0;
        for (int i = 0; i < 100000; ++i) {
            sink += i * 0.5;
        }
        ASSERT_EQ(getCurrentInstHardwareCounters(getpid(), counters, VY_HWC_CORE), 0);
        EXPECT_GT(counters[1], 0u);
    } else {
        EXPECT_TRUE(log.has("perf_event_open failed for collecting counter("));
        EXPECT_TRUE(log.has("fail to initialize core hardware counters collection"));
    }
}

TEST(HwCounters, MultiplexedCountersAreScaledToTheWholeTime) {
    struct Case {
        uint64_t value, enabled, running, scaled;
    };
    for (const Case& c : {Case{100, 10, 10, 100}, Case{100, 10, 5, 200}, Case{100, 10, 0, 0},
                          Case{10, 3, 2, 15}, Case{7, 3, 2, 11}}) {
        EXPECT_EQ(scaleHwCounter_(c.value, c.enabled, c.running), c.scaled)
            << c.value << " " << c.enabled << " " << c.running;
    }
}
