// Spooled copies of input and command files: where they go, what they hold,
// who may touch them, and their removal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/submit/spoolFiles.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/VyqSettings.h"
#include "batchlib/xdr/parameterInfo.h"
#include "vqmaster/VqmServer.h"

namespace {

class SpoolCopyTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        unsetenv("VYQ_NTRIES");
        setenv("VIRTUAL_HOSTNAME", "hosta", 1);
        m_lim = &serve("127.0.0.1", 0, "local");
        configure(m_lim->port(), "");
        resetMasterName_();
        resetMasterCall_();
        m_master = std::make_unique<VqmServer>(VqmServer::Options{});
        std::string error;
        ASSERT_TRUE(m_master->start(&error)) << error;
        m_settings.set(VYQ_VQM_PORT, std::to_string(m_master->port()).c_str());
        _vyq_conntimeout = 1;
        spoolDir(m_spool.path());
        ASSERT_EQ(getcwd(m_cwd, sizeof m_cwd), m_cwd);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(m_cwd), 0);
        resetMasterName_();
        resetMasterCall_();
        m_master.reset();
        unsetenv("VIRTUAL_HOSTNAME");
        LimFixture::TearDown();
    }
    void spoolDir(const std::string& value) {
        m_master->setParameters(
            {[value](parameterInfo* info) { info->jobSpoolDir = strdup(value.c_str()); }, {}});
    }
    LimServer* m_lim = nullptr;
    std::unique_ptr<VqmServer> m_master;
    VyqSettings m_settings;
    TempDir m_spool;
    TempDir m_work;
    char m_cwd[4096];
};

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace

TEST_F(SpoolCopyTest, ARelativeInputFileIsCopiedIntoItsOwnClosedFolder) {
    m_work.write("W/data.txt", "line one\nline two\n");
    ASSERT_EQ(chdir(m_work.file("W").c_str()), 0);
    const char* result = chUserCopySpoolFile("data.txt", 0);
    ASSERT_NE(result, nullptr) << vyqerrno;
    EXPECT_STREQ(result, m_work.file("W/data.txt").c_str());
    std::string spoolPath = result + 4096;
    std::string prefix = m_spool.path() + "/vyr_indir/hosta.hosta.";
    ASSERT_EQ(spoolPath.compare(0, prefix.size(), prefix), 0) << spoolPath;
    // The time and the copying process's id end the folder's name.
    std::string folderName = spoolPath.substr(prefix.size());
    EXPECT_EQ(folderName.find_first_not_of("0123456789."), folderName.find("/data.txt"))
        << folderName;
    EXPECT_EQ(folderName.substr(folderName.find('/')), "/data.txt");
    EXPECT_EQ(readFile(spoolPath), "line one\nline two\n");
    // Others may not swap the copy: the shared folder is sticky, the copy's
    // folder the user's alone.
    EXPECT_EQ(modeOf(m_spool.path() + "/vyr_indir"), 01777u);
    std::string folder = spoolPath.substr(0, spoolPath.rfind('/'));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_STREQ(getSpoolHostBySpoolFile(spoolPath.c_str()), "hosta");

    // Taking the copy back removes its whole folder.
    ASSERT_EQ(chUserRemoveSpoolFile("hosta", spoolPath.c_str()), 0);
    EXPECT_NE(access(folder.c_str(), F_OK), 0);
    EXPECT_EQ(access((m_spool.path() + "/vyr_indir").c_str(), F_OK), 0);
}

TEST_F(SpoolCopyTest, TwoCopiesInOneSecondLandASecondApart) {
    std::string file = m_work.write("job.sh", "#!/bin/sh\necho hi\n");
    std::string first = copySpoolFile(file.c_str(), 1) + 4096;
    std::string second = copySpoolFile(file.c_str(), 1) + 4096;
    ASSERT_NE(first, second);
    auto timeOf = [](const std::string& path) {
        std::string folder = path.substr(0, path.rfind('/'));
        folder.erase(folder.rfind('.'));
        return std::stol(folder.substr(folder.rfind('.') + 1));
    };
    EXPECT_GE(timeOf(second), timeOf(first) + 1);
    EXPECT_NE(first.find("/vyr_cmddir/"), std::string::npos);
    EXPECT_EQ(readFile(second), "#!/bin/sh\necho hi\n");
}

TEST_F(SpoolCopyTest, WhatCannotBeSpooled) {
    // A folder fails in the child; the caller sees 54.
    EXPECT_EQ(chUserCopySpoolFile(m_work.path().c_str(), 0), nullptr);
    EXPECT_EQ(vyqerrno, 54);
    EXPECT_EQ(copySpoolFile(m_work.path().c_str(), 0), nullptr);
    EXPECT_EQ(vyqerrno, 152);
    EXPECT_EQ(copySpoolFile(m_work.file("missing").c_str(), 0), nullptr);
    EXPECT_EQ(vyqerrno, 150);
    EXPECT_EQ(copySpoolFile("", 0), nullptr);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(copySpoolFile("x", 2), nullptr);
    EXPECT_EQ(vyqerrno, 35);

    // 4,094 characters of folder, "/" and name are taken, 4,095 refused.
    // The folders above the copy's two levels are made first.
    std::string file = m_work.write("f", "data");
    std::string above = m_spool.path();
    while (above.size() < 4094 - 2 - 220) {
        above += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(above.c_str(), 0755), 0);
    }
    const size_t last = 4094 - above.size() - 2 - 2 - 10;
    std::string longest = above + "/" + std::string(10, 's') + "/" + std::string(last, 'c');
    ASSERT_EQ(longest.size() + 2, 4094u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(copyFileToHost(file.c_str(), "hosta", longest.c_str(), "f"), 0);
    EXPECT_EQ(copyFileToHost(file.c_str(), "hosta", (longest + "e").c_str(), "f"), -1);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Spool file name too long. The MAX length is 4094\n");
    EXPECT_EQ(vyqerrno, 152);
}

// A copy's folder that another user made first, open to all, is not written
// into: that user could swap the file after the check.
TEST_F(SpoolCopyTest, AFolderMadeByAnotherUserIsNeverUsed) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder of another user";
    }
    std::string file = m_work.write("f", "data");
    std::string shared = m_spool.path() + "/vyr_indir";
    std::string planted = shared + "/hosta.hosta.1.2";
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0777), 0);
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    EXPECT_EQ(copyFileToHost(file.c_str(), "hosta", planted.c_str(), "f"), -1);
    EXPECT_EQ(vyqerrno, 152);
    EXPECT_NE(access((planted + "/f").c_str(), F_OK), 0);
    // A link planted where the copy goes in the user's own folder is not
    // followed: the name is taken.
    std::string own = shared + "/hosta.hosta.3.4";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    std::string target = m_work.write("target", "untouched");
    ASSERT_EQ(symlink(target.c_str(), (own + "/f").c_str()), 0);
    EXPECT_EQ(copyFileToHost(file.c_str(), "hosta", own.c_str(), "f"), 1);
    EXPECT_EQ(readFile(target), "untouched");
}

TEST_F(SpoolCopyTest, TheMastersSpoolDirectoryBeforeItsBarWithoutBlanks) {
    spoolDir("  /s | \\\\srv\\x");
    EXPECT_STREQ(findSpoolDir("hosta"), "/s");
    vyqerrno = 0;
    EXPECT_STREQ(findSpoolDir(nullptr), "/s") << "the last one found";
    EXPECT_EQ(vyqerrno, 35);
}

// Removal on another host goes through the remote execution server; the
// remote shell is tried only for a path of the spool layout.
TEST_F(SpoolCopyTest, ARemoteRemovalOfAPathOutsideTheLayoutRunsNothing) {
    std::string victim = m_work.write("keep", "kept");
    vyqerrno = 0;
    EXPECT_EQ(removeSpoolFile("no-such-host.invalid", victim.c_str()), -1);
    EXPECT_EQ(vyqerrno, 158);
    EXPECT_EQ(removeSpoolFile("no-such-host.invalid", "/s/vyr_indir/x'; touch /tmp/y; '"), -1);
    EXPECT_EQ(readFile(victim), "kept");
}
