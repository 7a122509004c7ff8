#include "batchlib/comm/procHelpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/connTable.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/support/ResolverHook.h"
#include "support/TempDir.h"

TEST(ProcHelpers, RequestSerialsStartFromTheProcessIdAndWrap) {
    resetReqSerial_(1640);
    EXPECT_EQ(nextReqSerial_(), 41);
    EXPECT_EQ(nextReqSerial_(), 42);
    // 1637 * 20 + 1 = 32741: the serial runs up to 32759 and wraps to 1.
    resetReqSerial_(1637);
    int serial = nextReqSerial_();
    EXPECT_EQ(serial, 32741);
    while (serial < 32759) {
        serial = nextReqSerial_();
    }
    EXPECT_EQ(nextReqSerial_(), 1);
    EXPECT_EQ(nextReqSerial_(), 2);

    int stamped = 0x1234;
    int next = stampReqSerial_(&stamped);
    EXPECT_EQ(stamped, 0x10000 | 0x1234);
    EXPECT_EQ(next, 2);
}

TEST(ProcHelpers, ReservedSocketsTakeFreeDescriptorsFromTwentyOnly) {
    for (int wanted : {0, 300}) {
        ASSERT_EQ(opensocks_(wanted), 15) << wanted;
        EXPECT_EQ(currentsocket_, 20);
        for (int fd = 20; fd <= 34; ++fd) {
            struct stat st {};
            ASSERT_EQ(fstat(fd, &st), 0) << fd;
            EXPECT_TRUE(S_ISSOCK(st.st_mode)) << fd;
            EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << fd;
        }
        EXPECT_EQ(fcntl(35, F_GETFD), -1);
        for (int fd = 20; fd <= 34; ++fd) {
            close(fd);
        }
    }
    // A descriptor the process holds is never taken over: the reservation
    // stops before it.
    int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(fcntl(file, F_DUPFD_CLOEXEC, 25), 25);
    close(file);
    vyerrno = 0;
    EXPECT_EQ(opensocks_(10), 5);
    EXPECT_EQ(vyerrno, 7);
    EXPECT_EQ(totsockets_, 5);
    struct stat st {};
    ASSERT_EQ(fstat(25, &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    for (int fd = 20; fd <= 25; ++fd) {
        close(fd);
    }
}

TEST(ProcHelpers, VersionOption) {
    char program[] = "/usr/local/bin/vqsub";
    char versionFlag[] = "-V";
    char longer[] = "-Verbose";
    char* withV[] = {program, versionFlag, nullptr};
    EXPECT_EXIT(handleVersionOption_(2, withV), testing::ExitedWithCode(0), "VYR 10\\.1");
    char* withLonger[] = {program, longer, nullptr};
    handleVersionOption_(2, withLonger);
    EXPECT_STREQ(getenv("VYR_INVOKE_CMD"), "vqsub");
    char* third[] = {program, longer, versionFlag, nullptr};
    handleVersionOption_(3, third);
}

TEST(ProcHelpers, DisplayEntryForTheLocalHost) {
    setenv("VIRTUAL_HOSTNAME", "h1", 1);
    struct Case {
        const char* entry;
        const char* result;
    } cases[] = {
        {"DISPLAY=:0.0", "DISPLAY=h1:0.0"},
        {"DISPLAY=unix:1", "DISPLAY=h1:1"},
        {"DISPLAY=localhost:10.0", "DISPLAY=h1:10.0"},
        {"DISPLAY=host2:0", "DISPLAY=host2:0"},
    };
    for (const Case& c : cases) {
        std::string entry = c.entry;
        EXPECT_STREQ(fixDisplayVar_(entry.data()), c.result) << c.entry;
    }
}

TEST(ProcHelpers, OutOfMemoryProtectionFiles) {
    EXPECT_EQ(kernelVersionOf_("2.6.10"), 132618);
    EXPECT_LT(kernelVersionOf_("2.6.10"), 132619);
    EXPECT_EQ(kernelVersionOf_("3.10.0-1160.el7.x86_64"), 3 * 65536 + 10 * 256);
    EXPECT_EQ(kernelVersionOf_("garbage"), 0);
    TempDir proc;
    std::string own = std::to_string(getpid());
    std::string adj = proc.write(own + "/oom_score_adj", "0\n");
    std::string old = proc.write(own + "/oom_adj", "0\n");
    setOomProcDir_(proc.path().c_str());
    setOomProtect(0);
    EXPECT_EQ(readFile(adj), "-1000");
    EXPECT_EQ(readFile(old), "0\n");
    CancelOomProtect();
    EXPECT_EQ(readFile(adj), "0");
    ASSERT_EQ(unlink(adj.c_str()), 0);
    setOomProtect(0);
    EXPECT_EQ(readFile(old), "-17");
    setOomProcDir_(nullptr);
}

TEST(ProcHelpers, HeaderDefaultsKeepOpcode) {
    VYRHeader header{};
    header.opcode = 9;
    header.refcode = 4;
    header.version = 20;
    header.length = 100;
    header.reserved2 = 77;
    clearVYRHeader_(&header);
    EXPECT_EQ(header.opcode, 9);
    EXPECT_EQ(header.refcode, 0);
    EXPECT_EQ(header.version, 34);
    EXPECT_EQ(header.length, 0u);
    EXPECT_EQ(header.reserved2, 77u);
}

TEST(ConnTable, ConnectionsByHostAndDescriptor) {
    ResolverHook dns;
    dns.add("hosta.example", "10.0.0.1", "hosta.example");
    dns.add("alias-a", "10.0.0.1", "hosta.example");
    dns.add("hostb.example", "10.0.0.2", "hostb.example");
    TempDir conf;
    NameServiceSetup setup{};
    setup.confDir = conf.path().c_str();
    ASSERT_EQ(initNameService_(&setup), 0);
    freeConnTable_();
    initConnTable_();
    EXPECT_EQ(setConnected_("hosta.example", 5, -1, -1), 0);
    int socks[2] = {0, 0};
    ASSERT_EQ(getConnSocks_("hosta.example", socks), 1);
    EXPECT_EQ(socks[0], 5);
    EXPECT_EQ(socks[1], -1);
    EXPECT_EQ(getConnStatus_("hosta.example"), -1);
    EXPECT_EQ(setConnected_("hosta.example", -1, 7, 2), 0);
    ASSERT_EQ(getConnSocks_("alias-a", socks), 1);
    EXPECT_EQ(socks[0], 5);
    EXPECT_EQ(socks[1], 7);
    EXPECT_EQ(getConnStatus_("alias-a"), 2);
    // The status word is the host's last request serial.
    setConnStatus_("hosta.example", 41);
    EXPECT_EQ(getConnSerial_("alias-a"), 41);
    EXPECT_EQ(getConnSerial_("nowhere.example"), -1);
    EXPECT_EQ(isLibraryFd_(7), 1);
    char host[1024];
    EXPECT_EQ(getSockHost_(5, host), 0);
    EXPECT_STREQ(host, "hosta.example");
    EXPECT_EQ(getSockHost_(9, host), -1);
    EXPECT_STREQ(host, "VYR_HOST_NULL");
    EXPECT_EQ(setConnected_("hostb.example", 8, 9, 0), 0);
    connEntry_* list = nullptr;
    EXPECT_EQ(getConnList_(&list), 2);
    char** names = getConnHostNames_();
    ASSERT_NE(names[0], nullptr);
    ASSERT_NE(names[1], nullptr);
    EXPECT_EQ(names[2], nullptr);
    EXPECT_EQ(isConnected_("nowhere.example"), 0);
    EXPECT_EQ(delConn_("nowhere.example"), -1);
    // Removing by an alias finds the entry recorded under the official name;
    // the descriptor's node goes with it, and only once.
    EXPECT_EQ(delConn_("alias-a"), 5);
    EXPECT_EQ(isConnected_("hosta.example"), 0);
    EXPECT_EQ(delSockHost_(5), -1);
    EXPECT_EQ(delSockHost_(8), 0);
    EXPECT_EQ(delSockHost_(8), -1);
    // Emptying the socket index leaves the connections.
    EXPECT_EQ(setConnected_("hosta.example", 5, -1, -1), 0);
    clearHostIndex_();
    EXPECT_EQ(getSockHost_(5, host), -1);
    EXPECT_EQ(isConnected_("hosta.example"), 1);
    freeConnTable_();
}
