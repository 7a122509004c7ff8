#include "batchlib/res/resLimits.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "batchlib/comm/hostName.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/support/ResolverHook.h"

namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char pattern[] = "/tmp/reslimitsXXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

struct MountTable {
    explicit MountTable(const std::string& file) { setMountTable_(file.c_str()); }
    ~MountTable() { setMountTable_(nullptr); }
};

}  // namespace

TEST(ResLimits, PortableErrorNumbers) {
    EXPECT_EQ(errnoToPortable_(EAGAIN), 11);
    EXPECT_EQ(portableToErrno_(11), EAGAIN);
    EXPECT_EQ(portableToErrno_(35), EAGAIN);
    EXPECT_EQ(errnoToPortable_(ECONNREFUSED), 61);
    EXPECT_EQ(portableToErrno_(61), ECONNREFUSED);
    EXPECT_EQ(errnoToPortable_(ENOSYS), 71);
    // Linux numbers up to 71 that have no place (ENOSTR, ENODATA) give 0.
    EXPECT_EQ(errnoToPortable_(ENOSTR), 0);
    EXPECT_EQ(errnoToPortable_(ENODATA), 0);
    EXPECT_EQ(errnoToPortable_(200), 200);
    EXPECT_EQ(errnoToPortable_(-4), -4);
    EXPECT_EQ(portableToErrno_(200), 200);
    EXPECT_EQ(portableToErrno_(-1), -1);
    for (int portable = 1; portable <= 71; ++portable) {
        if (portable != 35) {
            EXPECT_EQ(errnoToPortable_(portableToErrno_(portable)), portable) << portable;
        }
    }
}

TEST(ResLimits, CapturedLimitsKeepUnusedSlotsUnlimited) {
    vyrLimit limits[VY_RLIMIT_COUNT];
    ASSERT_EQ(getProcessRLimits(limits), 0);
    const struct rlimit64 infinite = {RLIM64_INFINITY, RLIM64_INFINITY};
    for (int slot : {7, 9, 11}) {
        vyrLimit unlimited{};
        rlimitEncode64_(&unlimited, &infinite, slot);
        EXPECT_EQ(memcmp(&limits[slot], &unlimited, sizeof unlimited), 0) << slot;
    }
    struct rlimit64 nofile {};
    ASSERT_EQ(getrlimit64(RLIMIT_NOFILE, &nofile), 0);
    struct rlimit64 back {};
    rlimitDecode64_(&limits[VY_RLIMIT_NOFILE], &back, VY_RLIMIT_NOFILE);
    EXPECT_EQ(back.rlim_cur, nofile.rlim_cur);

    int priority = 99;
    ASSERT_EQ(getMyPriority_(&priority), 1);
    EXPECT_EQ(priority, getpriority(PRIO_PROCESS, 0));
}

TEST(ResLimits, MountHostOfRemoteAndLocalFileSystems) {
    ResolverHook hook;
    hook.add("hostA", "127.0.0.1", "hostA");
    hook.add("hosta", "127.0.0.1", "hostA");
    char self[256] = {};
    ASSERT_EQ(gethostname(self, sizeof self - 1), 0);
    hook.add(self, "127.0.0.1", self);
    TempDir dir;
    NameServiceSetup setup{};
    std::string confDir = dir.path.string();
    setup.confDir = confDir.c_str();
    ASSERT_EQ(initNameService_(&setup), 0);
    std::string file = (dir.path / "data").string();
    std::ofstream(file) << "x";
    std::string table = (dir.path / "mtab").string();

    // Entries that must be passed over come first.
    std::ofstream(table) << "none /nonexistent/mount tmpfs rw 0 0\n"
                         << "/dev/sdz " << dir.path.string() << " swap sw 0 0\n"
                         << "hostA:/exp " << dir.path.string() << " nfs rw 0 0\n";
    {
        MountTable hookTable(table);
        const char* host = vy_getmnthost(file.c_str());
        ASSERT_NE(host, nullptr);
        EXPECT_STRCASEEQ(host, "hostA");
        EXPECT_EQ(vy_getmnthost((dir.path / "missing").c_str()), nullptr);
        EXPECT_EQ(vy_getmnthost("/dev/null"), nullptr) << "a character device has no mount";
    }

    std::ofstream(table) << "/dev/sda1 " << dir.path.string() << " ext4 rw 0 0\n";
    {
        MountTable hookTable(table);
        const char* host = vy_getmnthost(file.c_str());
        ASSERT_NE(host, nullptr);
        EXPECT_STREQ(host, vy_getmyhostname2());
    }

    std::ofstream(table) << "unknownhost.invalid:/x " << dir.path.string() << " nfs rw 0 0\n";
    {
        MountTable hookTable(table);
        EXPECT_EQ(vy_getmnthost(file.c_str()), nullptr);
    }
    MountTable missing((dir.path / "no-mtab").string());
    EXPECT_EQ(vy_getmnthost(file.c_str()), nullptr);
}

TEST(ResLimits, PriorityIncrementIsClampedToForty) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In a child of its own: the change of priority cannot be undone.
        int before = 0;
        if (getMyPriority_(&before) != 1 || setMyPriority_(100) != 1) {
            _exit(2);
        }
        int after = 0;
        getMyPriority_(&after);
        int expected = before + 40 > 19 ? 19 : before + 40;
        _exit(after == expected ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
