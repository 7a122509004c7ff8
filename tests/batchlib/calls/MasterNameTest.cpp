#include "batchlib/calls/masterName.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/VyqSettings.h"

namespace {

// The batch layer's settings as the test gives them, forgotten afterwards.
class MasterNameTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        unsetenv("VYQ_NTRIES");
        unsetenv("WK_SIM_MNAME");
        _vyq_conntimeout = 1;
        resetMasterName_();
    }
    void TearDown() override {
        unsetenv("VYQ_NTRIES");
        unsetenv("WK_SIM_MNAME");
        resetMasterName_();
        LimFixture::TearDown();
    }
    void set(int row, const char* value) { m_settings.set(row, value); }
    VyqSettings m_settings;
};

TEST_F(MasterNameTest, PortsFromTheSettings) {
    struct Case {
        const char* vqmPort;
        const char* debug;
        const char* queryPort;
        int vqm;
        int query;
        int error;
    };
    const Case cases[] = {
        {"65536", nullptr, nullptr, 0, 0, 56},
        {nullptr, "1", nullptr, 40000, 40000, 0},
        {nullptr, "1", "6890", 40000, 6890, 0},
        {"6881", "1", nullptr, 6881, 6881, 0},
        {"70000", nullptr, nullptr, 70000 & 0xFFFF, 70000 & 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        resetMasterName_();
        set(VYQ_VQM_PORT, c.vqmPort);
        set(VYQ_DEBUG, c.debug);
        set(VYQ_QUERY_PORT, c.queryPort);
        vyqerrno = 0;
        EXPECT_EQ(ntohs(getVqmPort_()), c.vqm) << (c.vqmPort ? c.vqmPort : "-");
        EXPECT_EQ(vyqerrno, c.error);
        if (c.error == 0) {
            EXPECT_EQ(ntohs(getQueryPort_()), c.query);
        }
    }
    // A value that is no number falls through to VYQ_DEBUG.
    resetMasterName_();
    set(VYQ_VQM_PORT, "port");
    set(VYQ_DEBUG, "y");
    EXPECT_EQ(ntohs(getVqmPort_()), 40000);

    set(VYQ_VQH_PORT, "0");
    vyqerrno = 0;
    EXPECT_EQ(getVqhPort_(), 0);
    EXPECT_EQ(vyqerrno, 56);
    set(VYQ_VQH_PORT, "6882");
    EXPECT_EQ(ntohs(getVqhPort_()), 6882);
    set(VYQ_GPD_PORT, nullptr);
    vyqerrno = 0;
    EXPECT_EQ(getGpdPort_(), 0);
    EXPECT_EQ(vyqerrno, 0);
    set(VYQ_GPD_PORT, "65536");
    EXPECT_EQ(getGpdPort_(), 0);
    EXPECT_EQ(vyqerrno, 56);
}

TEST_F(MasterNameTest, TheJobBrokerHostIsTheMasterUnlessNamed) {
    LimServer& lim = serve("127.0.0.1", 0, "local");
    configure(lim.port(), "");
    set(VYQ_JOBBROKER_HOST, nullptr);
    EXPECT_STREQ(getJbHost(), "local");
    set(VYQ_JOBBROKER_HOST, "VYQ_MASTER");
    EXPECT_STREQ(getJbHost(), "local");
    set(VYQ_JOBBROKER_HOST, "VYQ_MASTERx");
    EXPECT_STREQ(getJbHost(), "VYQ_MASTERx");
}

TEST_F(MasterNameTest, ALoadDaemonThatDoesNotAnswerIsAskedAsOftenAsVyqNtriesSays) {
    LimServer& lim = serve("127.0.0.1", 0, "local");
    configure(lim.port(), "VYR_API_RECVTIMEOUT=1\n");
    lim.silent(true);
    setenv("VYQ_NTRIES", "2", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(getMasterName(), nullptr);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "VYR daemon (LIM) not responding ... still trying\n");
    EXPECT_EQ(vyqerrno, 53);
    // Quiet when VYQ_API_VERBOSE says so.
    set(VYQ_API_VERBOSE, "N");
    testing::internal::CaptureStderr();
    EXPECT_EQ(getMasterName(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(MasterNameTest, APluginAnsweringNullFallsBackToTheLoadDaemonInTheSameCall) {
    LimServer& lim = serve("127.0.0.1", 0, "local");
    configure(lim.port(), "");
    set(VYR_LIBDIR, WK_SIM_BIN_DIR "/mname");
    EXPECT_STREQ(getMasterName(), "local");
    EXPECT_EQ(lim.count(5), 1);
    // The plug-in's own answer is taken without asking the daemon.
    setenv("WK_SIM_MNAME", "pluginmaster", 1);
    EXPECT_STREQ(getMasterName(), "pluginmaster");
    EXPECT_EQ(lim.count(5), 1);
    // Cached: the name stays until it is cleared.
    EXPECT_STREQ(getMasterNameCaching(), "pluginmaster");
    setenv("WK_SIM_MNAME", "other", 1);
    EXPECT_STREQ(getMasterName(), "pluginmaster");
    clearCachedMasterName();
    EXPECT_STREQ(getMasterName(), "other");

    // A folder without the library: the plug-in is given up for good.
    resetMasterName_();
    set(VYR_LIBDIR, m_dir.path().c_str());
    EXPECT_STREQ(getMasterName(), "local");
}

TEST_F(MasterNameTest, CpuFactorsOfHostsAndModels) {
    LimServer& lim = serve("127.0.0.1", 0, "local");
    LimServer::Tables tables;
    tables.models = {{"X86_64", 1.0f}, {"FAST", 3.0f}};
    tables.hosts = {{"local", "LINUX64", "FAST", true, {}, 0}};
    lim.setTables(tables);
    configure(lim.port(), "");
    float* factor = cpuFactorRetry_("local", 1);
    ASSERT_NE(factor, nullptr);
    EXPECT_FLOAT_EQ(*factor, 3.0f);
    factor = cpuFactorRetry_("X86_64", 2);
    ASSERT_NE(factor, nullptr);
    EXPECT_FLOAT_EQ(*factor, 1.0f);
    EXPECT_EQ(cpuFactorRetry_("NOMODEL", 2), nullptr);
    EXPECT_EQ(vyqerrno, 53);
}

}  // namespace
