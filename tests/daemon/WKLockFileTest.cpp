// The lock file of the work directory, as root, on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "batchlib/base/timeSource.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKLockFile.h"
#include "support/LogCapture.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace {

// The time source is a plain function pointer and cannot carry state, so the clock is a global. It
// is atomic so that any thread may read it while a test moves it on.
std::atomic<time_t> g_now{0};
// Follows the contract of time(): the value is returned and also stored if a pointer is given.
time_t fakeTime(time_t* out) {
    if (out != nullptr) {
        *out = g_now.load();
    }
    return g_now.load();
}

std::string hostName() {
    char host[64] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// A missing file gives -1, which is older than any time a test waits for.
time_t modificationTime(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// The assertion can only leave this helper, not the calling test, but it still marks the test as
// failed.
void setModificationTime(const std::string& path, time_t when) {
    struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

class LockFile : public ::testing::Test {
  protected:
    // A skip leaves before the settings are made. TearDown runs all the same, and cleanup accepts
    // that no lock file was set up.
    void SetUp() override {
        if (getuid() != 0) {
            GTEST_SKIP() << "the lock file is kept only by a daemon running as root";
        }
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", work.path());
        path = work.file("lock/#wksrv.lock");
    }
    void TearDown() override {
        WKLockFile::cleanup();
        // Puts back the clock mode that the test with the fake time changes, so later tests run on
        // real time.
        setTimeMode(0);
    }
    // init must come first, as getInstance throws without it. Tests that call this in a loop run
    // cleanup before the next round.
    WKLockFile* make() {
        WKLockFile::init();
        return WKLockFile::getInstance();
    }

    LogCapture log;
    TempDir work;
    std::string path;
};

}  // namespace

TEST_F(LockFile, AFreshWorkDirectoryIsLockedWithTheHostName) {
    // The lock file lives in a directory called lock. A plain file of that name is moved to
    // lock.bak, so its content is kept.
    work.write("lock", "a plain file in the way");
    WKLockFile* lock = make();
    EXPECT_EQ(lock->getLockFilePath(), path);
    EXPECT_EQ(work.read("lock.bak"), "a plain file in the way");
    EXPECT_TRUE(lock->getLockAtStartup());
    EXPECT_TRUE(lock->isOwned());
    EXPECT_TRUE(lock->isWritten());
    EXPECT_EQ(readFile(path), hostName());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(log.has(5, "WKLockFile:::getLock: This daemon owns the lock file " + path + "."));
    WKLockFile::cleanup();
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(log.has(7, "WKLockFile::releaseLock: succeed to release lock file <" + path + ">"));
}

// The domain is ignored if only one side has one, so "vm" equals "vm.example.com", but "vm.a" and
// "vm.b" differ. "localhost" stands for this host on either side, and an empty name does not match
// it.
TEST_F(LockFile, HostNamesCompareWithoutCaseAndDomain) {
    WKLockFile* lock = make();
    const std::string me = hostName();
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"vm", "vm.example.com", true}, {"VM.example.com", "vm", true},
        {"vm", "vmx", false},           {"vm.a", "vm.b", false},
        {"localhost", me, true},        {me, "LOCALHOST", true},
        {"localhost", me + "x", false}, {me, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lock->isSameHost(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

// The name in the file is this host's and no process holds the advisory lock, so there is nothing
// to wait for. Whatever the spelling was, a line end or a domain included, the file then holds the
// bare host name.
TEST_F(LockFile, ALockOfThisHostIsTakenOverAtOnce) {
    const std::string me = hostName();
    for (const std::string& content : {me + "\n", std::string("localhost"), me + ".some.domain"}) {
        work.write("lock/#wksrv.lock", content);
        WKLockFile* lock = make();
        EXPECT_TRUE(lock->getLock()) << content;
        EXPECT_EQ(readFile(path), me);
        WKLockFile::cleanup();
    }
}

TEST_F(LockFile, ALockHeldByARunningDaemonOfThisHostIsNotTaken) {
    work.write("lock/#wksrv.lock", hostName());
    // The running owner holds its advisory lock on the file.
    int owner = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(owner, 0);
    // An flock belongs to the open file, not to the process. This separate open therefore
    // conflicts with the one WKLockFile makes, and the test can play the other daemon itself.
    ASSERT_EQ(flock(owner, LOCK_EX | LOCK_NB), 0);
    // An old time makes any write by the refused attempt visible, even one that leaves the same
    // content.
    setModificationTime(path, 1000);
    WKLockFile* lock = make();
    EXPECT_FALSE(lock->getLock());
    EXPECT_FALSE(lock->isWritten());
    EXPECT_EQ(readFile(path), hostName());
    EXPECT_EQ(modificationTime(path), 1000);
    EXPECT_TRUE(
        log.has(7, "WKLockFile:::getLock: lock file <" + path + "> is held by a running daemon"));
    // Once that daemon is gone the lock is taken.
    close(owner);
    EXPECT_TRUE(lock->getLock());
    WKLockFile::cleanup();
    EXPECT_FALSE(exists(path));
}

// The wait is counted from what this daemon has seen, not from the age of the file: at 5000 a file
// dated 100 is still refused. The new file time seen at 5100 starts the wait again, so 5250,
// exactly 150 seconds later, is too early and 5251 succeeds. An empty file is treated like one of
// another host.
TEST_F(LockFile, AForeignLockIsTakenOnlyAfterItsRenewalsStoppedFor150Seconds) {
    g_now = 5000;
    setTimeSource(&fakeTime);
    setTimeMode(1);
    for (const std::string& content : {std::string("otherhost"), std::string("")}) {
        SCOPED_TRACE(content);
        work.write("lock/#wksrv.lock", content);
        setModificationTime(path, 100);
        WKLockFile* lock = make();
        EXPECT_FALSE(lock->getLock());
        // Renewed: the wait starts again.
        g_now += 100;
        setModificationTime(path, 200);
        EXPECT_FALSE(lock->getLock());
        g_now += 150;
        EXPECT_FALSE(lock->getLock());
        EXPECT_EQ(readFile(path), content);
        g_now += 1;
        EXPECT_TRUE(lock->getLock());
        EXPECT_EQ(readFile(path), hostName());
        WKLockFile::cleanup();
    }
}

// A start that finds the work directory in use says so once, at a level an
// operator sees, and a stop signal ends the wait instead of the attempts.
TEST_F(LockFile, AStartupWaitIsReportedOnceAndEndsOnAStop) {
    const std::string me = hostName();
    struct Case {
        const char* name;
        std::string content;
        bool heldByRunningDaemon;
        bool stopBeforeTheWait;
        std::string holder;
    };
    const Case cases[] = {
        {"foreign host", "otherhost", false, false, "a daemon on host otherhost"},
        {"running daemon here", me, true, false, "a running daemon on this host (" + me + ")"},
        {"stopped before the wait", "otherhost", false, true, "a daemon on host otherhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        work.write("lock/#wksrv.lock", c.content);
        int owner = -1;
        if (c.heldByRunningDaemon) {
            owner = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(owner, 0);
            ASSERT_EQ(flock(owner, LOCK_EX | LOCK_NB), 0);
        }
        const std::string report = "WKLockFile::getLockAtStartup: the work directory " +
                                   work.path() + " is in use: its lock file " + path +
                                   " is held by " + c.holder +
                                   ". This daemon tries again every 30 seconds and ends after "
                                   "210 seconds unless the lock is given up; SIGINT (Ctrl-C) "
                                   "or SIGTERM ends it now.";
        // The log keeps growing over the cases, and the first and third produce the same report,
        // so only the increase can be checked.
        const int reportsBefore = log.count(report);
        WKLockFile* lock = make();
        // A stop that comes after init but before the wait must not be lost. The report is still
        // written once.
        if (c.stopBeforeTheWait) {
            WKLockFile::stopStartupWait();
        }
        // getLockAtStartup blocks this thread, so the stop has to come from another. It waits for
        // the report first, so that the stop arrives during the wait.
        std::thread signal([&] {
            if (!c.stopBeforeTheWait) {
                EXPECT_TRUE(eventually([&] { return log.count(report) > reportsBefore; }));
                WKLockFile::stopStartupWait();
            }
        });
        EXPECT_FALSE(lock->getLockAtStartup());
        signal.join();
        EXPECT_EQ(log.count(report), reportsBefore + 1) << log.text();
        EXPECT_TRUE(log.has(5,
                            "WKLockFile::getLockAtStartup: a stop signal ended the wait for "
                            "the lock file; the daemon ends without having used the work "
                            "directory " +
                                work.path() + "."));
        EXPECT_FALSE(lock->isOwned());
        EXPECT_EQ(readFile(path), c.content);
        // This daemon never wrote the file, so cleanup must leave it to its holder.
        WKLockFile::cleanup();
        EXPECT_EQ(readFile(path), c.content);
        // Closing the descriptor gives up the advisory lock, so that the next case starts without
        // a holder.
        if (owner >= 0) {
            close(owner);
        }
    }
}

TEST_F(LockFile, TheUpdateThreadRenewsTheFileAndCleanupRemovesIt) {
    WKLockFile* lock = make();
    ASSERT_TRUE(lock->getLockAtStartup());
    // Set far back so that a renewal shows: only the update thread can bring the time close to the
    // present.
    setModificationTime(path, 1000);
    WKLockFile::startup();
    // The thread renews at its own pace, so the time is polled. A margin of 60 seconds is ample
    // against the year 1970.
    EXPECT_TRUE(eventually([&] { return modificationTime(path) > time(nullptr) - 60; }));
    EXPECT_EQ(readFile(path), hostName());
    WKLockFile::cleanup();
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(log.has(8, "WKLockFile::cleanup(): Finished..."));
    // A second cleanup finds nothing to do and only logs it, so callers may repeat it.
    WKLockFile::cleanup();
    EXPECT_TRUE(log.has(8, "WKLockFile::cleanup: Finished: not initialized"));
}

// Removal depends on having written the file, not on having tried for the lock. Otherwise a daemon
// that was refused would delete the lock of the running one.
TEST_F(LockFile, ALockNotWrittenByThisDaemonStays) {
    work.write("lock/#wksrv.lock", "otherhost");
    WKLockFile* lock = make();
    EXPECT_FALSE(lock->getLock());
    WKLockFile::cleanup();
    EXPECT_EQ(readFile(path), "otherhost");
}

TEST_F(LockFile, AWorkDirectoryThatCannotBeUsedStopsTheStart) {
    struct Case {
        std::string workDir;
        const char* line;
    };
    std::string file = work.write("file", "x");
    const Case cases[] = {
        {work.file("missing"), "does not exist"},
        {file, "is not a directory"},
    };
    for (const Case& c : cases) {
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", c.workDir);
        try {
            WKLockFile::init();
            // Records the failure without leaving the test, so the other case is still tried.
            ADD_FAILURE() << c.workDir;
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 3);
        }
        EXPECT_NE(log.text().find(c.workDir + " " + c.line), std::string::npos) << log.text();
    }
    // A failed init leaves no instance behind, so a caller that ignored the exception cannot go on
    // with a half-made lock.
    EXPECT_THROW(WKLockFile::getInstance(), WKCommonException);
}
