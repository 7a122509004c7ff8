// The daemon's generator of batch job events: made at start-up, recovered with
// the other generators, its proxy storage in the work directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/DaemonRunner.h"

TEST(BatchJobEvents, TheBatchGeneratorIsRecoveredAtStartUp) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_TRUE(daemon.waitForLog(
        "WKEventGeneratorBase::recoverAll(): Recovered event generator <WKVYRJobEventGenerator>."))
        << daemon.log();
    struct stat info {};
    ASSERT_EQ(stat((daemon.workDir() + "/proxy_storage/job").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}
