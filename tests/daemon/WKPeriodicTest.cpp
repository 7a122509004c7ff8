// The daemon's house-keeping: at debug level 2 it ends the process group once
// the parent has gone; it does its work at most once in 30 seconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

#include "batchlib/base/timeSource.h"
#include "common/WKCfgMgr.h"
#include "daemon/WKPeriodic.h"
#include "support/LogCapture.h"
#include "support/Poll.h"

namespace {
std::atomic<time_t> g_now{1000000};
time_t fakeTime(time_t* out) {
    if (out != nullptr) {
        *out = g_now.load();
    }
    return g_now.load();
}
}  // namespace

TEST(WKPeriodic, WorksAtMostOnceIn30SecondsAndOnlyAtDebugLevelTwo) {
    LogCapture log;
    setTimeSource(&fakeTime);
    setTimeMode(1);
    const std::string checking = "WKPeriodic::houseKeeping: checking FOD ...";
    WKCfgMgr::getCfgMgr()->setParam("QN_DEBUG_LEVEL", "2");
    WKPeriodic houseKeeping;
    houseKeeping.houseKeeping();
    EXPECT_EQ(log.count(checking), 1);
    g_now += 29;
    houseKeeping.houseKeeping();
    EXPECT_EQ(log.count(checking), 1);
    g_now += 1;
    houseKeeping.houseKeeping();
    EXPECT_EQ(log.count(checking), 2);
    // Our parent lives on: nothing was signalled.
    EXPECT_EQ(log.count("The parent process of the daemon has gone"), 0);
    WKCfgMgr::getCfgMgr()->setParam("QN_DEBUG_LEVEL", "3");
    g_now += 60;
    houseKeeping.houseKeeping();
    EXPECT_EQ(log.count(checking), 2);
    setTimeMode(0);
}

TEST(WKPeriodic, AtDebugLevelTwoAnOrphanEndsItsProcessGroup) {
    LogCapture log;
    WKCfgMgr::getCfgMgr()->setParam("QN_DEBUG_LEVEL", "2");
    int ready[2];
    int report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t parent = fork();
    if (parent == 0) {
        // The parent of the "daemon", in a group of its own with it.
        setpgid(0, 0);
        pid_t daemon = fork();
        if (daemon == 0) {
            close(ready[0]);
            pid_t myParent = getppid();
            WKPeriodic houseKeeping;
            char byte = 'r';
            if (write(ready[1], &byte, 1) != 1) {
                _exit(3);
            }
            // Once the parent has gone (and been reaped), the house-keeping notices.
            while (kill(myParent, 0) == 0) {
                usleep(1000);
            }
            houseKeeping.houseKeeping();
            byte = 's';
            if (write(report[1], &byte, 1) != 1) {
                _exit(3);
            }
            _exit(0);
        }
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1) {
            _exit(3);
        }
        _exit(0);
    }
    close(ready[0]);
    close(ready[1]);
    close(report[1]);
    int status = 0;
    waitpid(parent, &status, 0);
    // The "daemon" ends by the group's SIGTERM and so never reports surviving.
    char byte = 0;
    EXPECT_EQ(read(report[0], &byte, 1), 0) << byte;
    close(report[0]);
    EXPECT_TRUE(eventually([&] {
        return log.count("The parent process of the daemon has gone") == 1;
    })) << log.text();
}
