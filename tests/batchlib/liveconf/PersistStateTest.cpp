#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "batchlib/liveconf/persistState.h"
#include "support/TempDir.h"

namespace {

class PersistState : public ::testing::Test {
  protected:
    void TearDown() override {
        LiC_setPersistFailFlag(0, nullptr);
        LiC_Psis_daemonType = 0;
        LiC_freeConfCheckSumTable();
        LiC_Psis_confWorkingDir = nullptr;
        LiC_enablePersist();
    }
};

TEST_F(PersistState, FirstFailureStaysUntilClearedAndDirectoryTroubleGivesWay) {
    LiC_Psis_daemonType = 2;
    LiC_setPersistFailFlag(5, "/etc/vyq.users");
    LiC_setPersistFailFlag(8, "/etc/vyq.users");
    EXPECT_EQ(LiC_getPersistFailFlag(), 5);
    EXPECT_EQ(std::string(LiC_getPersistFailMsg())
                  .rfind("Live reconfiguration disabled due to "
                         "error writing configuration file",
                         0),
              0u);
    EXPECT_EQ(LiC_isPersistOff(), 1);

    LiC_setPersistFailFlag(0, nullptr);
    EXPECT_EQ(LiC_getPersistFailFlag(), 0);
    EXPECT_STREQ(LiC_getPersistFailMsg(), "\n");
    EXPECT_EQ(LiC_isPersistOff(), 0);

    LiC_setPersistFailFlag(3, nullptr);
    EXPECT_EQ(LiC_isPersistOff(), 0);
    LiC_setPersistFailFlag(8, nullptr);
    EXPECT_EQ(LiC_getPersistFailFlag(), 8);
}

TEST_F(PersistState, MessagesNamePathAndAdviceOfTheDaemon) {
    struct Case {
        int daemonType;
        int code;
        const char* path;
        const char* message;
    } cases[] = {
        {2, 4, "/work/live",
         "Live reconfiguration cannot access </work/live>.\nYou must make VYR_LIVE_CONFDIR "
         "accessible and run vqadmin vqmrestart or vqadmin reconfig to use vqconf."},
        {1, 11, nullptr,
         "Live reconfiguration disabled because request was made to reorder user group, but "
         "vyq.users contains time-based configuration.\n"},
        {1, 2, nullptr,
         "Live reconfiguration disabled because VYR_LIVE_CONFDIR parameter is not defined in "
         "vyr.conf.\nYou must configure VYR_LIVE_CONFDIR and run vyadmin limrestart or vyadmin "
         "reconfig to use vqconf."},
        {3, 9, nullptr, "Live reconfiguration disabled by incomplete operation.\n"},
        {2, 13, nullptr, "\n"},
    };
    for (const Case& c : cases) {
        LiC_setPersistFailFlag(0, nullptr);
        LiC_Psis_daemonType = c.daemonType;
        LiC_setPersistFailFlag(c.code, c.path);
        EXPECT_STREQ(LiC_getPersistFailMsg(), c.message) << c.code;
        char copy[LIC_FAIL_MSG_SIZE];
        EXPECT_EQ(LiC_copyPersistFailState(copy, sizeof copy), c.code);
        EXPECT_STREQ(copy, c.message);
    }
}

TEST_F(PersistState, DisabledPersistenceIsOffWithoutACode) {
    LiC_disablePersist();
    EXPECT_EQ(LiC_isPersistOff(), 1);
    LiC_setPersistFailFlag(4, nullptr);
    EXPECT_EQ(LiC_getPersistFailFlag(), 0);
}

// Two threads failing at once: whatever code wins, the message read with it
// is that code's own.
TEST_F(PersistState, CodeAndMessageChangeTogether) {
    LiC_Psis_daemonType = 2;
    LiC_setPersistFailFlag(0, nullptr);
    auto fail = [](int code) {
        for (int i = 0; i < 2000; ++i) {
            LiC_setPersistFailFlag(0, nullptr);
            LiC_setPersistFailFlag(code, nullptr);
        }
    };
    std::thread a(fail, 3);
    std::thread b(fail, 7);
    for (int i = 0; i < 2000; ++i) {
        char message[LIC_FAIL_MSG_SIZE];
        int code = LiC_copyPersistFailState(message, sizeof message);
        std::string text(message);
        if (code == 3) {
            EXPECT_NE(text.find("directory does not exist"), std::string::npos) << text;
        } else if (code == 7) {
            EXPECT_EQ(text.rfind("Live reconfiguration cannot create", 0), 0u) << text;
        } else {
            EXPECT_EQ(text, "\n");
        }
    }
    a.join();
    b.join();
}

TEST_F(PersistState, ControlSumsAreRecordedOncePerPath) {
    TempDir dir;
    std::string inside = dir.write("live/vyq.users", "Begin User\nEnd User\n");
    std::string outside = dir.write("etc/vyq.users", "Begin User\nUSER_NAME\nEnd User\n");
    std::string work = dir.file("live");
    LiC_Psis_confWorkingDir = const_cast<char*>(work.c_str());
    ASSERT_EQ(LiC_createConfCheckSumTable(), 0);

    LiC_confControlSum* first = LiC_CreateAConfControlSum(outside.c_str(), "vyq.users", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->fileName, "vyq.users");
    EXPECT_EQ(first->statSnapshot.st_size, 30);
    EXPECT_EQ(first->inWorkingDir, 0);
    writeFile(outside, "changed by hand\n");
    EXPECT_EQ(LiC_CreateAConfControlSum(outside.c_str(), "vyq.users", 1), nullptr);
    EXPECT_EQ(static_cast<LiC_confControlSum*>(h_getEnt_(LiC_ConfCheckSum, outside.c_str())->hData)
                  ->statSnapshot.st_size,
              30);

    LiC_confControlSum* live = LiC_CreateAConfControlSum(inside.c_str(), "vyq.users", 0);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->inWorkingDir, 1);
    LiC_confControlSum* copied = LiC_CreateAConfControlSum("/nonexistent/x", "x", 1);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->inWorkingDir, 1);
    EXPECT_EQ(copied->statSnapshot.st_size, 0);
}

}  // namespace
