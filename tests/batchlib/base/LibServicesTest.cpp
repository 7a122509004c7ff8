#include "batchlib/comm/libServices.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/hostLookup.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/LimFixture.h"
#include "support/TempDir.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LibServices, TimeTextsOfEachKind) {
    setenv("TZ", "UTC", 1);
    tzset();
    const time_t when = 1700000599;  // Tue Nov 14 22:23:19 2023 UTC
    EXPECT_STREQ(timeText_(0, 0, when), "Tue Nov 14 22:23:19 2023\n");
    EXPECT_STREQ(timeText_(0, 4, when), "Nov 14 22:23");
    EXPECT_STREQ(timeText_(0, 5, when), "11/14/2023");
    EXPECT_STREQ(timeText_(0, 6, when), "22:23:19");
    EXPECT_STREQ(timeText_(0, 99, when), "Tue Nov 14 22:23:19 2023\n");
    // Each thread has its own text.
    const char* mine = timeText_(0, 4, when);
    std::string other;
    std::thread([&] { other = timeText_(0, 5, when); }).join();
    EXPECT_STREQ(mine, "Nov 14 22:23");
    EXPECT_EQ(other, "11/14/2023");
    const char* formatted = formatText_("%s-%d", "a", 7);
    std::thread([] { formatText_("%s", "from another thread"); }).join();
    EXPECT_STREQ(formatted, "a-7");
}

TEST(LibServices, VersionAsTheSecondArgumentPrintsTheBannerAndExits) {
    char program[] = "/usr/bin/vqcmd";
    char version[] = "-V";
    char other[] = "-x";
    char* second[] = {program, version, nullptr};
    EXPECT_EXIT(cmdStartup_(2, second, "banner of the command\n"), testing::ExitedWithCode(0),
                "banner of the command");
    char* third[] = {program, other, version, nullptr};
    testing::internal::CaptureStderr();
    cmdStartup_(3, third, "banner of the command\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(getenv("VYR_INVOKE_CMD"), "vqcmd");
}

TEST(LibServices, PluginLibraryIsTheFirstExistingTrimmedPath) {
    TempDir dir;
    std::string plugin = dir.write("plugin.so", "x");
    std::string list = dir.file("missing.so") + ":  " + plugin + "  :";
    char buffer[4096];
    ASSERT_EQ(getPluginLib(list.c_str(), buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), plugin);
    char small[5];
    ASSERT_EQ(getPluginLib(list.c_str(), small, sizeof small), 0);
    EXPECT_EQ(std::string(small), plugin.substr(0, 4));
    EXPECT_EQ(getPluginLib(dir.file("missing.so").c_str(), buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(getPluginLib(nullptr, buffer, sizeof buffer), -1);
}

// A shared library of the system copied into a folder of the test's.
std::string systemLibrary() {
    for (const char* path :
         {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
          "/lib64/libm.so.6", "/lib/aarch64-linux-gnu/libm.so.6"}) {
        if (access(path, R_OK) == 0) {
            return path;
        }
    }
    return "";
}

TEST(LibServices, ALibraryOthersCanChangeIsNotLoaded) {
    std::string source = systemLibrary();
    if (source.empty()) {
        GTEST_SKIP() << "no system library to copy";
    }
    LibLog log;
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string copy = dir.write("libplug.so", readAll(source));
    ASSERT_EQ(chmod(copy.c_str(), 0644), 0);
    void* handle = loadLib_(copy.c_str());
    EXPECT_NE(handle, nullptr) << getLibError_();
    unloadLib_(handle);
    // Writable by others: absent, and said so.
    ASSERT_EQ(chmod(copy.c_str(), 0666), 0);
    EXPECT_EQ(loadLib_(copy.c_str()), nullptr);
    EXPECT_TRUE(log.has("library " + copy + " or its folder")) << log.text();
    // In a folder others can write to: the same.
    ASSERT_EQ(chmod(copy.c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    EXPECT_EQ(loadLib_(copy.c_str()), nullptr);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(loadLib_(dir.file("missing.so").c_str()), nullptr);
}

TEST(LibServices, TheDefaultHeaderCarriesVersionAndProcess) {
    VYRHeader header{};
    header.opcode = 9;
    header.length = 40;
    defaultVYRHeader_(&header);
    EXPECT_EQ(header.opcode, 0);
    EXPECT_EQ(header.version, 34);
    EXPECT_EQ(header.length, 0u);
    EXPECT_EQ(header.reserved2, static_cast<uint32_t>(getpid()));
}

TEST(LibServices, RepeatedOptionsAreRemovedAfterTheProgramName) {
    char prog[] = "A";
    char a1[] = "A";
    char b[] = "B";
    char a2[] = "A";
    char* argv[] = {prog, a1, b, a2, nullptr};
    int argc = 4;
    EXPECT_EQ(handleMultiCharOptWithoutArg(&argc, argv, "A"), 1);
    ASSERT_EQ(argc, 2);
    EXPECT_STREQ(argv[0], "A");
    EXPECT_STREQ(argv[1], "B");
    EXPECT_EQ(argv[2], nullptr);
    EXPECT_EQ(handleMultiCharOptWithoutArg(&argc, argv, "C"), 0);
    EXPECT_EQ(handleMultiCharOptWithoutArg(&argc, argv, nullptr), -1);
    int one = 1;
    EXPECT_EQ(handleMultiCharOptWithoutArg(&one, argv, "A"), 0);
}

std::string usage(int id, long time, long long energy, int smAvg, int smMax, int smMin,
                  long long memory, const char* extra = nullptr) {
    char text[1024];
    snprintf(text, sizeof text,
             "GPU ID: %d#Total Execution Time: %ld seconds!Energy Consumed: %lld Joules!SM "
             "Utilization(%%): Avg %d, Max %d, Min %d!Memory Utilization(%%): Avg %d, Max %d, Min "
             "%d!Max GPU Memory Used: %lld bytes%s%s",
             id, time, energy, smAvg, smMax, smMin, smAvg, smMax, smMin, memory,
             extra != nullptr ? "!" : "", extra != nullptr ? extra : "");
    return text;
}

TEST(LibServices, GpuUsageMergesRecordByRecord) {
    char* current = strdup(usage(0, 10, 500, 40, 80, 5, 1000).c_str());
    std::string fresh = usage(0, 30, 200, 50, 70, 2, 3000, "note");
    ASSERT_NE(mergeGPUUsage(&current, fresh.c_str(), 0), nullptr);
    EXPECT_EQ(std::string(current), usage(0, 30, 500, 50, 80, 2, 3000, "note"));
    // Summed: times, energies and memories add up.
    ASSERT_NE(mergeGPUUsage(&current, usage(0, 5, 5, 50, 80, 2, 5).c_str(), 1), nullptr);
    EXPECT_EQ(std::string(current), usage(0, 35, 505, 50, 80, 2, 3005, "note"));
    // Different record counts: nothing merged.
    std::string before = current;
    std::string two = usage(0, 1, 1, 1, 1, 1, 1) + ";" + usage(1, 1, 1, 1, 1, 1, 1);
    mergeGPUUsage(&current, two.c_str(), 0);
    EXPECT_EQ(std::string(current), before);
    // A detected error is not merged here; a malformed text neither.
    mergeGPUUsage(&current, "GPU Detected an error", 0);
    mergeGPUUsage(&current, "GPU ID: x#nothing", 0);
    EXPECT_EQ(std::string(current), before);
    EXPECT_EQ(mergeGPUUsage(nullptr, two.c_str(), 0), nullptr);
    free(current);
}

TEST(LibServices, GpuErrorsAreFoundByHost) {
    paramEntry bad[] = {
        {0, const_cast<char*>("HOST_GPU_USAGE"), const_cast<char*>("Detected x"), nullptr}};
    paramEntry good[] = {
        {0, const_cast<char*>("HOST_GPU_USAGE"), const_cast<char*>("fine"), nullptr}};
    hRusage records[2] = {};
    records[0].host = const_cast<char*>("h1");
    records[0].hostExtendInfo = {1, nullptr, good};
    records[1].host = const_cast<char*>("h2");
    records[1].hostExtendInfo = {1, nullptr, bad};
    char* hosts[2] = {};
    int found = -1;
    EXPECT_EQ(isDetectGPUError(records, 2, hosts, &found), 1);
    ASSERT_EQ(found, 1);
    EXPECT_STREQ(hosts[0], "h2");
    free(hosts[0]);
    found = -1;
    EXPECT_EQ(isDetectGPUError(records, 0, hosts, &found), 0);
    EXPECT_EQ(found, -1);
}

TEST(LibServices, PortRanges) {
    EXPECT_EQ(isValidPortRange_("1023-2000"), 0);
    EXPECT_EQ(isValidPortRange_("2000-1999"), 0);
    EXPECT_EQ(isValidPortRange_("2000-2000"), 1);
    EXPECT_EQ(isValidPortRange_("2000-0"), 0);
    EXPECT_EQ(isValidPortRange_(nullptr), 1);
}

TEST(LibServices, HostUsageDumpsNameEveryValue) {
    LibLog log;
    paramEntry entries[] = {{0, const_cast<char*>("k"), const_cast<char*>("v"), nullptr},
                            {0, const_cast<char*>("k2"), nullptr, nullptr}};
    hRusage record{};
    record.mem = 5;
    record.hostExtendInfo = {2, nullptr, entries};
    dumpHostRusage(1, &record, nullptr);
    EXPECT_TRUE(log.has("------dumpHostRusage in Unknown caller: Begin dumping host rusage -----"));
    EXPECT_TRUE(log.has("Rusage on host NULL mem=5 swap=0 utime=0 stime=0"));
    EXPECT_TRUE(log.has("host extended info[0] <k=v>"));
    EXPECT_TRUE(log.has("host extended info[1] unknown"));
    EXPECT_TRUE(log.has("------dumpHostRusage in Unknown caller: End dumping host rusage ------"));
}

class HostWordsTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        m_dns.add("shorta", "127.0.0.2", "a.example");
        LimServer& lim = serve("127.0.0.1", 0, "local");
        configure(lim.port(), "");
    }
};

TEST_F(HostWordsTest, UnresolvableWordsAreKeptAndTheFirstIsNamed) {
    char** words = nullptr;
    int count = 0;
    int bad = -1;
    EXPECT_EQ(hostWordListShared_("shorta nosuchhost h[1-3] wkcluster", &words, &count, &bad, 1),
              -1);
    EXPECT_EQ(vyerrno, 46);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(bad, 1);
    EXPECT_STREQ(words[0], "a.example");
    EXPECT_STREQ(words[1], "nosuchhost");
    EXPECT_STREQ(words[2], "h[1-3]");
    EXPECT_STREQ(words[3], "wkcluster");
    // Given away: the caller's to free; long words are cut to 64.
    std::string longWord(80, 'w');
    ASSERT_EQ(hostWordListCopy_(longWord.c_str(), &words, &count, &bad, 0), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(strlen(words[0]), 64u);
    free(words[0]);
    free(words);
    ASSERT_EQ(wordList_("one  two", &words, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(words[1], "two");
}

TEST_F(HostWordsTest, VirtualClusterDaemonsAreStartedFromAVectorWithoutAShell) {
    // The daemon program records its arguments, one a line.
    std::string record = m_dir.file("args");
    std::string program = m_dir.write(
        "vdaemon", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + record + "'; done\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    m_dir.write("hostmap", "# virtual hosts\nother 3\nlocal 1\n");
    std::string marker = m_dir.file("marker");
    char first[] = "vdaemon";
    std::string unsafe = "; touch " + marker;
    char* arguments[] = {first, unsafe.data()};
    virtualCluster = 0;
    startVirtualClusterDaemons("vdaemon", arguments, 2, 0);
    EXPECT_EQ(virtualCluster, 1);
    ASSERT_NE(myVirtualHostname, nullptr);
    std::string port = std::to_string(m_servers.back()->port());
    EXPECT_EQ(std::string(myVirtualHostname), "local:" + port);
    std::string expected = unsafe + "\n-m\nlocal:" + std::to_string(std::stoi(port) + 10) + "\n";
    for (int i = 0; i < 300 && readAll(record) != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(readAll(record), expected);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    virtualCluster = 0;
}

}  // namespace

namespace {

TEST(LibServices, DebugMasksAndTheDynamicOverrides) {
    char* mask = strdup("LOG_WARNING");
    setDebugLogMask_(2, &mask);
    EXPECT_STREQ(mask, "LOG_DEBUG2");
    setDebugLogMask_(7, &mask);
    EXPECT_STREQ(mask, "LOG_DEBUG2");
    TempDir dir;
    setenv("VIRTUAL_HOSTNAME", "h1", 1);
    setenv("DYN_DBG_LOGLEVEL", "3", 1);
    setenv("DYN_DBG_LOGFILENAME", "dyn", 1);
    setenv("DYN_DBG_LOGDIR", dir.path().c_str(), 1);
    openLogDynDebug_("vqcmd", "/nonexistent", 0, &mask);
    EXPECT_STREQ(mask, "LOG_DEBUG3");
    EXPECT_STREQ(getLogVersion_(), "10.1");
    vy_syslog(LOG_DEBUG3, "a line at the third debug level");
    // "c" is added to the name of every log but the remote execution server's.
    EXPECT_NE(readAll(dir.file("dync.log.h1")).find("a line at the third debug level"),
              std::string::npos);
    for (const char* name : {"DYN_DBG_LOGLEVEL", "DYN_DBG_LOGFILENAME", "DYN_DBG_LOGDIR"}) {
        unsetenv(name);
    }
    free(mask);
}

TEST(LibServices, VnodeHostsByFlagOrResource) {
    hostInfoEnt host{};
    EXPECT_EQ(isVnodeHost_(nullptr), 0);
    EXPECT_EQ(isVnodeHost_(&host), 0);
    char vnode[] = "vnode";
    char other[] = "fs";
    char* resources[] = {other, vnode};
    host.nRes = 2;
    host.resources = resources;
    EXPECT_EQ(isVnodeHost_(&host), 1);
    host.nRes = 1;
    EXPECT_EQ(isVnodeHost_(&host), 0);
    host.flag16 = 1;
    EXPECT_EQ(isVnodeHost_(&host), 1);
}

}  // namespace
