// The batch layer's start-up from a real vyr.conf in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/support/BatchConf.h"
#include "support/TempDir.h"

namespace {

std::string localHost() {
    const char* name = vy_getmyhostname2();
    return name != nullptr ? name : "";
}

}  // namespace

TEST(BatchInit, SettingsFromTheConfiguration) {
    BatchConf conf(
        "VYQ_API_CONNTIMEOUT=-5\nVYQ_API_RECVTIMEOUT=-5\nVYQ_MAX_ASKED_HOSTS_NUMBER=0\n"
        "VYQ_COMM_INTEGRITY_CHECK=YES\nVYQ_DISPLAY_YEAR=yes\nVYQ_MODE=Batch_QN\n"
        "VYQ_MAX_PACK_JOBS=word\nVYQ_PACK_MESUB=n\n");
    // The pack keys come from vyr.conf only.
    setenv("VYQ_PACK_MESUB", "Y", 1);
    EXPECT_EQ(vyq_init("wksrv"), 0);
    unsetenv("VYQ_PACK_MESUB");
    EXPECT_EQ(_vyq_conntimeout, 10);
    EXPECT_EQ(_vyq_recvtimeout, 0);
    EXPECT_EQ(_vyq_maxAskedHosts, 512);
    EXPECT_EQ(vyqCommIntegrityCheck, 1);
    EXPECT_EQ(vyqDisplayYear, 0);
    EXPECT_EQ(vyqMode_, 3);
    EXPECT_EQ(maxJobsPerPack, 0);
    EXPECT_EQ(enableMesub, 0);
    EXPECT_STREQ(vyqParams[VYQ_VQJOBS_EXPAND_JOBID].paramValue, "Y");
    EXPECT_EQ(getenv("VYQ_INTERNAL_DISABLE_PACK_ENV"), nullptr);
    EXPECT_EQ(vyqerrno, 0);
}

TEST(BatchInit, ASecondCallChangesNothing) {
    BatchConf conf("VYQ_API_CONNTIMEOUT=30\n");
    ASSERT_EQ(vyq_init("wksrv"), 0);
    conf.write("VYQ_API_CONNTIMEOUT=40\n", true);
    EXPECT_EQ(vyq_init(""), 0);
    EXPECT_EQ(_vyq_conntimeout, 30);
}

TEST(BatchInit, WithoutTheShareDirectoryTheNextCallReadsAgain) {
    BatchConf conf("", false);
    EXPECT_EQ(vyq_init("wksrv"), -1);
    EXPECT_EQ(vyqerrno, 57);
    conf.write("VYQ_API_RECVTIMEOUT=7\n", true);
    EXPECT_EQ(vyq_init("wksrv"), 0);
    EXPECT_EQ(_vyq_recvtimeout, 7);
}

TEST(BatchInit, AMissingConfigurationFails) {
    BatchConf conf("");
    unlink(conf.dir().file("vyr.conf").c_str());
    EXPECT_EQ(vyq_init("wksrv"), -1);
    EXPECT_EQ(vyqerrno, 53);
}

TEST(BatchInit, CommandLogsByName) {
    TempDir logs;
    BatchConf conf("VYQ_CMD_LOGDIR=" + logs.path() + "\n");
    ASSERT_EQ(vyq_init("kexa"), 0);
    EXPECT_TRUE(entryNames(logs.path()).empty());
    std::string host = localHost();
    ASSERT_FALSE(host.empty());

    BatchConf longer("VYQ_CMD_LOGDIR=" + logs.path() + "\n");
    ASSERT_EQ(vyq_init("kexa2"), 0);
    BatchConf unnamed("VYQ_CMD_LOGDIR=" + logs.path() + "\n");
    ASSERT_EQ(vyq_init(nullptr), 0);
    std::vector<std::string> names = entryNames(logs.path());
    EXPECT_NE(std::find(names.begin(), names.end(), "kexa2.log." + host), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "vqcmd.log." + host), names.end());
}

TEST(BatchInit, AFailureAfterTheChecksIsReportedAgain) {
    BatchConf conf("VYR_XL=xlcluster\n");
    setenv("VYR_XL_CLUSTER", "xlcluster", 1);
    // Without a load daemon the local cluster is unknown: the embedded
    // commands then run, as on the XL cluster itself.
    int first = vyq_init("/usr/bin/vqadmin");
    int firstError = vyqerrno;
    int second = vyq_init("/usr/bin/vqadmin");
    unsetenv("VYR_XL_CLUSTER");
    EXPECT_EQ(second, first);
    EXPECT_EQ(vyqerrno, firstError);
}

TEST(BatchInit, PrivilegedPortsUnlessCantrel) {
    BatchConf conf("");
    ASSERT_EQ(vyq_init("CANTREL_agent"), 0);
    EXPECT_EQ(_vyq_nonPriviledgePort, 1);
}
