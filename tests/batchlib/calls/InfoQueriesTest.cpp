// The parameter, cluster and pool queries against the stand-in master daemon.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/calls/infoQueries.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/VyqSettings.h"
#include "batchlib/xdr/guarPools.h"
#include "vqmaster/VqmServer.h"

namespace {

class ParameterQueryTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        unsetenv("VYQ_NTRIES");
        m_lim = &serve("127.0.0.1", 0, "local");
        configure(m_lim->port(), "");
        resetMasterName_();
        resetMasterCall_();
        m_master = std::make_unique<VqmServer>(VqmServer::Options{});
        std::string error;
        ASSERT_TRUE(m_master->start(&error)) << error;
        m_settings.set(VYQ_VQM_PORT, std::to_string(m_master->port()).c_str());
        _vyq_conntimeout = 1;
    }
    void TearDown() override {
        resetMasterName_();
        resetMasterCall_();
        m_master.reset();
        LimFixture::TearDown();
    }
    LimServer* m_lim = nullptr;
    std::unique_ptr<VqmServer> m_master;
    VyqSettings m_settings;
};

TEST_F(ParameterQueryTest, TheMastersParametersArriveWithTheNewerOnesByKey) {
    VqmServer::Parameters parameters;
    parameters.fill = [](parameterInfo* info) {
        info->jobSpoolDir = strdup("/var/spool/batch");
        info->maxProtocolInstances = 4;
        info->maxPendSlots = 500;
    };
    m_master->setParameters(parameters);
    parameterInfo* info = vyq_parameterinfo(nullptr, nullptr, 0);
    ASSERT_NE(info, nullptr) << vyqerrno;
    EXPECT_EQ(vyqerrno, 0);
    EXPECT_STREQ(info->defaultQueue, "normal");
    EXPECT_STREQ(info->jobSpoolDir, "/var/spool/batch");
    EXPECT_EQ(info->maxProtocolInstances, 4);
    EXPECT_EQ(info->maxPendSlots, 500);
    EXPECT_EQ(info->rcMaxRequests, 300);
    ASSERT_EQ(m_master->count(20), 1);
    // A query that names nothing sends one empty name.
    std::vector<VqmServer::Seen> kept = m_master->kept();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back().code, 20);
}

TEST_F(ParameterQueryTest, AnUnknownUserStillGetsTheParametersAndItsCode) {
    m_master->requestSteps(20, {{VqmServer::Step::Reply, 16}});
    parameterInfo* info = vyq_parameterinfo(nullptr, nullptr, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(vyqerrno, 16);
    EXPECT_STREQ(info->defaultQueue, "normal");
}

TEST_F(ParameterQueryTest, AListWithoutThePendingSlotLimitLeavesNoLimit) {
    VqmServer::Parameters parameters;
    parameters.omit = {"MAX_PEND_SLOTS"};
    m_master->setParameters(parameters);
    // A first answer that carries the limit, then one that does not: the
    // second call starts afresh.
    m_master->setParameters({[](parameterInfo* info) { info->maxPendSlots = 9; }, {}});
    ASSERT_NE(vyq_parameterinfo(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(vyq_parameterinfo(nullptr, nullptr, 0)->maxPendSlots, 9);
    m_master->setParameters(parameters);
    parameterInfo* info = vyq_parameterinfo(nullptr, nullptr, 0);
    ASSERT_NE(info, nullptr) << vyqerrno;
    EXPECT_EQ(info->maxPendSlots, INT_MAX);
}

TEST_F(ParameterQueryTest, ARefusalOrABrokenReplyGivesNoParameters) {
    m_master->requestSteps(20, {{VqmServer::Step::Reply, 5}, {VqmServer::Step::Reply, 0, 12}});
    EXPECT_EQ(vyq_parameterinfo(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(vyqerrno, 5);
    EXPECT_EQ(vyq_parameterinfo(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(vyqerrno, 61);
}

}  // namespace

namespace {

using ClusterQueryTest = ParameterQueryTest;

VqmServer::Clusters twoClusters() {
    VqmServer::Clusters clusters;
    clusters.clusters = {{"east", {{"normal", "east_normal"}}, {"blast"}}, {"west", {}, {}}};
    clusters.number = 3;
    clusters.first = {{"alpha", 1}};
    return clusters;
}

TEST_F(ClusterQueryTest, TheRemoteClustersArriveInBothForms) {
    m_master->setClusters(twoClusters());
    int count = -1;
    rmbCluInfoEnt* clusters = vyq_clusterQuery(&count, nullptr, 0);
    ASSERT_NE(clusters, nullptr) << vyqerrno;
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(clusters[0].cluster, "east");
    ASSERT_EQ(clusters[0].numQueuePairs, 1);
    EXPECT_STREQ(clusters[0].queuePairs[0].secondQueue, "east_normal");
    ASSERT_EQ(clusters[0].numApps, 1);
    EXPECT_STREQ(clusters[0].apps[0].name, "blast");

    char* names[] = {const_cast<char*>("west")};
    rmbCluInfoExt* ext = vyq_clusterQueryExt(&count, names, 1, 0x2);
    ASSERT_NE(ext, nullptr) << vyqerrno;
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(ext->clusters[0].cluster, "west");
    EXPECT_EQ(ext->number, 3);
    ASSERT_EQ(ext->numFirst, 1);
    EXPECT_STREQ(ext->first[0].name, "alpha");
    EXPECT_EQ(ext->numSecond, 0);
    freeRmbCluInfoExt(ext);
}

TEST_F(ClusterQueryTest, NamesWithoutAListOrARefusalGiveNothing) {
    int count = 5;
    vyerrno = 0;
    EXPECT_EQ(vyq_clusterQuery(&count, nullptr, 2), nullptr);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(m_master->count(24), 0);
    m_master->requestSteps(24, {{VqmServer::Step::Reply, 7}});
    EXPECT_EQ(vyq_clusterQueryExtDefault(&count, nullptr, 0), nullptr);
    EXPECT_EQ(vyqerrno, 7);
    EXPECT_EQ(count, 0);
}

}  // namespace

namespace {

using PoolQueryTest = ParameterQueryTest;

TEST_F(PoolQueryTest, ThePoolsNamedArriveWithTheirConsumersHostsAndAdministrators) {
    m_master->setPools({{"gpool1", {"sla1", "sla2"}, {"hostA"}, "admin1"}, {"gpool2", {}, {}, ""}});
    char* names[] = {const_cast<char*>("gpool1")};
    guaranteedResourcePoolInfoReq req{1, names, const_cast<char*>("")};
    guaranteedResourcePoolEnt* pools = nullptr;
    int count = -1;
    ASSERT_EQ(vyq_guaranteedResourcePoolInfo(&req, &pools, &count), 0) << vyqerrno;
    ASSERT_EQ(count, 1);
    ASSERT_NE(pools, nullptr);
    EXPECT_STREQ(pools[0].name, "gpool1");
    ASSERT_EQ(pools[0].numConsumers, 2);
    EXPECT_STREQ(pools[0].consumers[1].name, "sla2");
    ASSERT_EQ(pools[0].numHosts, 1);
    EXPECT_STREQ(pools[0].hosts[0].name, "hostA");
    EXPECT_STREQ(pools[0].extension.admins, "admin1");
    freeGuaranteedPoolEnts(pools, count);
}

TEST_F(PoolQueryTest, EmptyAnswersRefusalsAndBadArguments) {
    guaranteedResourcePoolInfoReq req{0, nullptr, const_cast<char*>("")};
    guaranteedResourcePoolEnt* pools = reinterpret_cast<guaranteedResourcePoolEnt*>(0x1);
    int count = 7;
    // Code 0 with no body leaves the outputs as they were.
    m_master->requestSteps(135, {{VqmServer::Step::Reply, 0, 0, 0}});
    ASSERT_EQ(vyq_guaranteedResourcePoolInfo(&req, &pools, &count), 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(pools, reinterpret_cast<guaranteedResourcePoolEnt*>(0x1));
    m_master->requestSteps(135, {{VqmServer::Step::Reply, 8}});
    EXPECT_EQ(vyq_guaranteedResourcePoolInfo(&req, &pools, &count), -1);
    EXPECT_EQ(vyqerrno, 8);
    EXPECT_EQ(vyq_guaranteedResourcePoolInfo(nullptr, &pools, &count), -1);
    EXPECT_EQ(vyqerrno, 35);
}

}  // namespace
