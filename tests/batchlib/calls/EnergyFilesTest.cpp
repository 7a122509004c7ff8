// The energy, counter and CPU accounting files of a job on its execution
// host, the power meter reader, and the counter arrays and job energy
// summary built on them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/calls/energyFiles.h"
#include "batchlib/calls/hwCounterArrays.h"
#include "support/TempDir.h"

namespace {

int64_t element(int job, int index) {
    return static_cast<int64_t>((static_cast<uint64_t>(index) << 32) | static_cast<uint32_t>(job));
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A host name of this test process, so that parallel runs never share files.
std::string ownHost() {
    return "wktest" + std::to_string(getpid());
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(EnergyFile, WrittenUnderTheHostJobElementAndKeyAndReadBack) {
    const std::string path = VY_ENERGY_DIR "/h1.1234[5].99.energy";
    unlink(path.c_str());
    ASSERT_EQ(updateCurrentPowerUsageFile(element(1234, 5), 99, "h1", 77, 12.5), 0);
    EXPECT_EQ(slurp(path), "12.500000 77\n");
    struct stat st {};
    ASSERT_EQ(lstat(VY_ENERGY_DIR, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(st.st_mode & S_ISVTX, 0u);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    double energy = 0;
    uint64_t raw = 0;
    ASSERT_EQ(readPowerUsageFromFile(element(1234, 5), 99, "h1", &energy, &raw), 0);
    EXPECT_EQ(energy, 12.5);
    EXPECT_EQ(raw, 77u);
    EXPECT_EQ(removeCurrentPowerUsageFile(element(1234, 5), 99, "h1"), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(readPowerUsageFromFile(element(1234, 5), 99, "h1", &energy, &raw), -1);
    EXPECT_EQ(updateCurrentPowerUsageFile(1, 1, nullptr, 0, 0), -1);
    EXPECT_EQ(updateCurrentPowerUsageFile(1, 1, "../etc", 0, 0), -1);
}

TEST(EnergyFile, NoNumberIsMinusTwoAndAnEmptyFileLeavesTheOutputs) {
    const std::string host = ownHost();
    ASSERT_EQ(updateCurrentPowerUsageFile(3, 1, host.c_str(), 0, 0), 0);
    const std::string path = VY_ENERGY_DIR "/" + host + ".3.1.energy";
    writeText(path, "none here\n");
    double energy = 4.0;
    uint64_t raw = 9;
    EXPECT_EQ(readPowerUsageFromFile(3, 1, host.c_str(), &energy, &raw), -2);
    writeText(path, "");
    EXPECT_EQ(readPowerUsageFromFile(3, 1, host.c_str(), &energy, &raw), 0);
    EXPECT_EQ(energy, 4.0);
    EXPECT_EQ(raw, 9u);
    removeCurrentPowerUsageFile(3, 1, host.c_str());
}

TEST(EnergyFile, APlantedLinkIsNeverWrittenThrough) {
    const std::string host = ownHost();
    TempDir dir;
    const std::string target = dir.file("victim");
    writeText(target, "keep\n");
    const std::string path = VY_ENERGY_DIR "/" + host + ".8.2.energy";
    ASSERT_EQ(updateCurrentPowerUsageFile(8, 2, host.c_str(), 0, 0), 0);
    unlink(path.c_str());
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(updateCurrentPowerUsageFile(8, 2, host.c_str(), 1, 1.0), -1);
    EXPECT_EQ(slurp(target), "keep\n");
    unlink(path.c_str());
}

TEST(CounterFile, NullArraysWriteFiveLinesOfZerosAndShortFilesReadWhatTheyHold) {
    const std::string host = ownHost();
    const std::string path = VY_ENERGY_DIR "/" + host + ".4.7.hwcounters";
    ASSERT_EQ(updateHardwareCounterFile(4, 7, host.c_str(), nullptr, nullptr), 0);
    std::string zero = "0.000000 0\n";
    EXPECT_EQ(slurp(path), zero + zero + zero + zero + zero);

    double values[5] = {1, 2, 3, 4, 5};
    uint64_t raw[5] = {10, 20, 30, 40, 50};
    ASSERT_EQ(updateHardwareCounterFile(4, 7, host.c_str(), values, raw), 0);
    double got[5] = {};
    uint64_t gotRaw[5] = {};
    ASSERT_EQ(readHardwareCounterFromFile(4, 7, host.c_str(), got, gotRaw), 0);
    EXPECT_EQ(got[4], 5);
    EXPECT_EQ(gotRaw[2], 30u);

    writeText(path, "1.5 11\n2.5 22\n3.5 33\n");
    double three[5] = {-1, -1, -1, -1, -1};
    uint64_t threeRaw[5] = {};
    ASSERT_EQ(readHardwareCounterFromFile(4, 7, host.c_str(), three, threeRaw), 0);
    EXPECT_EQ(three[2], 3.5);
    EXPECT_EQ(threeRaw[1], 22u);
    EXPECT_EQ(three[3], -1);
    EXPECT_EQ(removeHardwareCounterFile(4, 7, host.c_str()), 0);
    EXPECT_EQ(readHardwareCounterFromFile(4, 7, host.c_str(), three, threeRaw), -1);
}

TEST(CpuAccountingFile, WrittenByBaseNameReadByPieces) {
    TempDir dir;
    char* saved = vyTmpDir_;
    vyTmpDir_ = strdup(dir.path().c_str());
    ASSERT_EQ(writeResourceUsageFile("h1", "job.12[3].4.5", 100, 200), 0);
    struct stat st {};
    ASSERT_EQ(stat(dir.file(".h1.resource").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(slurp(dir.file(".h1.resource/job.12[3].4.5.cpuacct")), "100 200\n");
    uint64_t first = 0;
    uint64_t second = 0;
    ASSERT_EQ(readResourceUsageFromFile("h1", "12[3]", 4, 5, &first, &second), 0);
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(second, 200u);
    writeText(dir.file(".h1.resource/job.12[3].4.5.cpuacct"), "100\n");
    EXPECT_EQ(readResourceUsageFromFile("h1", "12[3]", 4, 5, &first, &second), -2);
    EXPECT_EQ(removeResourceUsageFile("h1", "12[3]", 4, 5), 0);
    EXPECT_EQ(readResourceUsageFromFile("h1", "12[3]", 4, 5, &first, &second), -1);
    EXPECT_EQ(writeResourceUsageFile("h1", "../x", 1, 2), -1);
    free(vyTmpDir_);
    vyTmpDir_ = saved;
}

TEST(PowerMeter, WithoutTheDeviceEveryValueIsZero) {
    if (access("/sys/devices/platform/aem.1", F_OK) == 0 ||
        access("/sys/devices/platform/aem.0", F_OK) == 0) {
        GTEST_SKIP() << "this host has a power meter";
    }
    char buffer[64];
    EXPECT_EQ(readAemFile_("energy1_input", buffer, sizeof buffer), 0);
    for (int i = 0; i <= 14; ++i) {
        EXPECT_EQ(readAemValue_(i), 0.0f);
    }
    EXPECT_EQ(readAemEnergy_(), 0u);
}

TEST(CounterArrays, CompareCopyClearAndAccumulate) {
    double a[5] = {1, 2, 3, 4, 5};
    double b[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(compareHardwareCounters(a, b), 0);
    a[0] = 9;
    EXPECT_EQ(compareHardwareCounters(a, b), 0);
    a[4] = 6;
    EXPECT_EQ(compareHardwareCounters(a, b), 1);
    double up[5] = {1, 3, 1, 4, 5};
    EXPECT_EQ(compareHardwareCounters(up, b), -2);
    EXPECT_EQ(compareHardwareCounters(nullptr, b), -1);

    ASSERT_EQ(getLargerHardwareCounters(up, a), 0);
    EXPECT_EQ(up[0], 9);
    EXPECT_EQ(up[1], 3);

    uint64_t raw[5] = {1, 2, 3, 4, 5};
    uint64_t other[5] = {};
    ASSERT_EQ(copyHardwareCounters(other, raw, 2), 0);
    EXPECT_EQ(other[0], 0u);
    EXPECT_EQ(other[2], 3u);
    ASSERT_EQ(clearHardwareCounters(raw, 1), 0);
    EXPECT_EQ(raw[0], 0u);
    EXPECT_EQ(raw[4], 0u);
    EXPECT_EQ(raw[3], 4u);

    double acc[5] = {10, 10, 10, 10, 10};
    uint64_t current[5] = {5, 50, 5, 5, 5};
    uint64_t last[5] = {10, 20, 5, 5, 5};
    ASSERT_EQ(calculateAccumulateHardwareCounters(acc, current, last), 0);
    EXPECT_EQ(acc[0], 10);
    EXPECT_EQ(acc[1], 40);
}

TEST(JobEnergySummary, OwnEnergyCountsOtherHostsOnlyAndRatesNeedARunTime) {
    paramEntry execEntries[] = {
        {0, const_cast<char*>("HOST_ENERGY_CONSUMPTION"), const_cast<char*>("30"), nullptr},
        {0, const_cast<char*>("HOST_INSTRUCTIONS_RETIRED"), const_cast<char*>("2000000000"),
         nullptr}};
    paramEntry otherEntries[] = {
        {0, const_cast<char*>("HOST_ENERGY_CONSUMPTION"), const_cast<char*>("20"), nullptr},
        {0, const_cast<char*>("HOST_UNHALTED_CORE_CYCLES"), const_cast<char*>("4000000000"),
         nullptr},
        {0, const_cast<char*>("SOMETHING_ELSE"), const_cast<char*>("7"), nullptr}};
    hostRusageRecord records[] = {{const_cast<char*>("hostA"), {2, nullptr, execEntries}},
                                  {const_cast<char*>("hostB"), {3, nullptr, otherEntries}}};
    jRusage usage{};
    usage.energy = 100;
    double energy = 0, cpi = 0, inst = 0, miss = 0, flop = 0;
    ASSERT_EQ(calculateZIDJobRusage("hostA@east", 2, 2, records, &usage, 4, &energy, &cpi, &inst,
                                    &miss, &flop),
              0);
    EXPECT_EQ(energy, 120);
    EXPECT_EQ(cpi, 2);
    EXPECT_DOUBLE_EQ(inst, 0.5);
    EXPECT_EQ(miss, 0);
    ASSERT_EQ(calculateZIDJobRusage("hostA", 2, 2, records, &usage, 0, &energy, &cpi, &inst, &miss,
                                    &flop),
              0);
    EXPECT_EQ(cpi, 2);
    EXPECT_EQ(inst, 0);
    EXPECT_EQ(flop, 0);
    EXPECT_EQ(calculateZIDJobRusage(nullptr, 2, 2, records, &usage, 0, &energy, &cpi, &inst, &miss,
                                    &flop),
              -1);
}

}  // namespace
