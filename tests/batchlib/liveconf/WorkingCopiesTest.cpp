#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ModelFixture.h"
#include "batchlib/liveconf/workingCopies.h"

namespace {

std::string g_sourceDir;

// The daemon reads the file of the source folder.
char* readingFrom(const char* name) {
    static std::string path;
    if (name == nullptr) {
        return nullptr;
    }
    path = g_sourceDir + "/" + name;
    return path.data();
}

class WorkingCopies : public ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        g_sourceDir = m_dir.file("conf");
        m_live = m_dir.file("live");
        LiC_Psis_confWorkingDir = m_live.data();
        ASSERT_EQ(LiC_createConfCheckSumTable(), 0);
        ASSERT_EQ(LiC_registerWhichFileReading(readingFrom), 0);
        m_source = m_dir.write("conf/vyq.queues", kQueues);
        // An old time, so that a rewrite within the same second still shows.
        struct timespec old[2] = {{1000000000, 5}, {1000000000, 7}};
        ASSERT_EQ(utimensat(AT_FDCWD, m_source.c_str(), old, 0), 0);
        load(QUEUES, readFile(m_source));
    }
    void TearDown() override {
        LiC_freeConfCheckSumTable();
        LiC_Psis_confWorkingDir = nullptr;
        LiC_Psis_whichFileReading = nullptr;
        ModelFixture::TearDown();
    }
    static LiC_operationTable* queues() { return LiC_getOperationTable4Type(5); }

    static constexpr const char* kQueues =
        "# queues\nBegin Queue\nQUEUE_NAME = q\nPRIORITY = 3\nEnd Queue\n";
    TempDir m_dir;
    std::string m_live;
    std::string m_source;
};

TEST_F(WorkingCopies, TheBackupIsMadeOnceWithTheSourcesTimes) {
    ASSERT_EQ(LiC_checkWorkingDir(m_live.c_str()), 0);
    LiC_createConfControlSums();
    // The times as the copy finds them, and the backup's before anything
    // reads it: a read may move a file's access time.
    struct stat source;
    struct stat saved;
    ASSERT_EQ(stat(m_source.c_str(), &source), 0);
    ASSERT_EQ(LiC_dumpObjectConfFile(queues()), 0);
    const std::string backup = m_live + "/vyq.queues.bak";
    ASSERT_EQ(stat(backup.c_str(), &saved), 0);
    EXPECT_EQ(readFile(backup), kQueues);
    EXPECT_EQ(saved.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(saved.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    EXPECT_EQ(saved.st_atim.tv_sec, source.st_atim.tv_sec);

    // The second write replaces the copy and makes no new backup.
    ASSERT_EQ(unlink(backup.c_str()), 0);
    ModelFixture::TearDown();
    ModelFixture::SetUp();
    load(QUEUES, std::string(kQueues) + "# second\n");
    ASSERT_EQ(LiC_dumpObjectConfFile(queues()), 0);
    EXPECT_FALSE(LiC_fileExists(backup.c_str()));
    EXPECT_EQ(readFile(m_live + "/vyq.queues"), std::string(kQueues) + "# second\n");
    // Only the copy is left: no temporary files.
    EXPECT_EQ(entryNames(m_live), std::vector<std::string>{"vyq.queues"});
    EXPECT_EQ(LiC_CheckObjectConfControlSum(), 0);
    EXPECT_EQ(LiC_getPersistFailFlag(), 0);
}

TEST_F(WorkingCopies, NoRecordedSumNoBackup) {
    ASSERT_EQ(LiC_checkWorkingDir(m_live.c_str()), 0);
    ASSERT_EQ(LiC_dumpObjectConfFile(queues()), 0);
    EXPECT_EQ(entryNames(m_live), std::vector<std::string>{"vyq.queues"});
}

TEST_F(WorkingCopies, HandEditsAndTouchesAreNoticed) {
    ASSERT_EQ(LiC_checkWorkingDir(m_live.c_str()), 0);
    LiC_createConfControlSums();
    EXPECT_EQ(LiC_CheckObjectConfControlSum(), 0);

    writeFile(m_source, std::string(kQueues) + "# by hand\n");
    EXPECT_EQ(LiC_CheckObjectConfControlSum(), -1);
    EXPECT_EQ(LiC_getPersistFailFlag(), 8);
    EXPECT_NE(std::string(LiC_getPersistFailMsg()).find("<" + m_source + ">"), std::string::npos);

    // Same content, new modification time.
    LiC_setPersistFailFlag(0, nullptr);
    LiC_freeConfCheckSumTable();
    ASSERT_EQ(LiC_createConfCheckSumTable(), 0);
    LiC_createConfControlSums();
    EXPECT_EQ(LiC_CheckObjectConfControlSum(), 0);
    struct timespec later[2] = {{1000000100, 0}, {1000000100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, m_source.c_str(), later, 0), 0);
    EXPECT_EQ(LiC_CheckObjectConfControlSum(), -1);
    EXPECT_EQ(LiC_getPersistFailFlag(), 8);

    // A working copy the daemon has not read yet.
    LiC_setPersistFailFlag(0, nullptr);
    LiC_freeConfCheckSumTable();
    ASSERT_EQ(LiC_createConfCheckSumTable(), 0);
    LiC_createConfControlSums();
    writeFile(m_live + "/vyq.queues", "x\n");
    EXPECT_EQ(LiC_CheckObjectConfControlSum(), -1);
    EXPECT_EQ(LiC_getPersistFailFlag(), 8);
    EXPECT_NE(std::string(LiC_getPersistFailMsg()).find(m_live + "/vyq.queues"), std::string::npos);
    LiC_setPersistFailFlag(0, nullptr);

    // An empty file that is gone passes.
    std::string empty = m_dir.write("conf/empty", "");
    ASSERT_NE(LiC_CreateAConfControlSum(empty.c_str(), "empty", 1), nullptr);
    unlink((m_live + "/vyq.queues").c_str());
    unlink(empty.c_str());
    LiC_freeConfCheckSumTable();
    ASSERT_EQ(LiC_createConfCheckSumTable(), 0);
    ASSERT_NE(LiC_CreateAConfControlSum(empty.c_str(), "empty", 1), nullptr);
    EXPECT_EQ(LiC_CheckObjectConfControlSum(), 0);
}

TEST_F(WorkingCopies, DirectoryChecks) {
    // A path below a plain file: it can neither be made nor written, even by root.
    std::string plain = m_dir.write("plain", "x");
    EXPECT_EQ(LiC_checkWorkingDir(plain.c_str()), -1);
    EXPECT_EQ(LiC_getPersistFailFlag(), 4);
    EXPECT_EQ(LiC_checkWorkingDir((plain + "/a/b").c_str()), -1);
    EXPECT_EQ(LiC_getPersistFailFlag(), 7);
    if (geteuid() != 0) {
        std::string closed = m_dir.file("closed");
        ASSERT_EQ(mkdir(closed.c_str(), 0500), 0);
        EXPECT_EQ(LiC_checkWorkingDir(closed.c_str()), -1);
        EXPECT_EQ(LiC_getPersistFailFlag(), 4);
    }
    // Parents are made; a planted probe link is removed, not followed.
    std::string deep = m_dir.file("x/y/z");
    ASSERT_EQ(LiC_checkWorkingDir(deep.c_str()), 0);
    EXPECT_EQ(LiC_getPersistFailFlag(), 0);
    std::string victim = m_dir.write("victim", "keep");
    ASSERT_EQ(symlink(victim.c_str(), (deep + "/.test").c_str()), 0);
    EXPECT_EQ(LiC_dirWritable(deep.c_str()), 1);
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_EQ(entryNames(deep), std::vector<std::string>{});
    // Check mode touches nothing.
    LiC_Psis_persistCheckMode = 1;
    EXPECT_EQ(LiC_checkWorkingDir(plain.c_str()), 0);
}

TEST_F(WorkingCopies, CopyFileReplacesTheTargetWhole) {
    std::string big(100000, 'a');
    for (size_t i = 0; i < big.size(); i += 97) {
        big[i] = static_cast<char>('0' + i % 10);
    }
    std::string from = m_dir.write("big", big);
    std::string to = m_dir.write("out/target", "old");
    std::string victim = m_dir.write("victim", "keep");
    ASSERT_EQ(symlink(victim.c_str(), (to + "2").c_str()), 0);
    ASSERT_EQ(LiC_copyFile(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(readFile(to), big);
    // A link at the target is replaced, not written through.
    ASSERT_EQ(LiC_copyFile(from.c_str(), (to + "2").c_str()), 0);
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_EQ(LiC_copyFile(m_dir.file("none").c_str(), to.c_str()), -1);
    EXPECT_EQ(readFile(to), big);
    EXPECT_EQ(LiC_copyFile(nullptr, to.c_str()), -1);
}

}  // namespace
