// The batch host query against the stand-in master, its group summary, and
// the host-list helpers: host files, word files and the host-name order.
#include "batchlib/calls/hostQuery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/groupQuery.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/VyqSettings.h"
#include "vqmaster/VqmServer.h"

namespace {

// The stand-in master knows three hosts, two of them in the host group hgrp,
// and the user group ugrp; the load daemon knows the cluster eastcluster.
class HostQueryTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        unsetenv("VYQ_NTRIES");
        m_lim = &serve("127.0.0.1", 0, "local");
        // A second cluster the load daemon knows, managed by the same master.
        LimServer::Tables tables;
        tables.remoteClusters = {"eastcluster"};
        m_lim->setTables(tables);
        configure(m_lim->port(), "");
        resetMasterName_();
        resetMasterCall_();
        m_master = std::make_unique<VqmServer>(VqmServer::Options{});
        std::string error;
        ASSERT_TRUE(m_master->start(&error)) << error;
        std::string groups = m_dir.write("vqmaster.groups",
                                         "hgrp|2|hostA hostB|ann\n"
                                         "ugrp|1|ann bob|\n");
        std::string hosts = m_dir.write("vqmaster.hosts",
                                        "# name|status|maxJobs|numJobs\n"
                                        "hostA|1|4|1\n"
                                        "hostB|0x20|-1|2\n"
                                        "hostC|0|8|0\n");
        std::vector<VqmServer::Group> groupList;
        ASSERT_TRUE(VqmServer::readGroups(groups, &groupList, &error)) << error;
        std::vector<VqmServer::Host> hostList;
        ASSERT_TRUE(VqmServer::readHosts(hosts, &hostList, &error)) << error;
        m_master->setGroups(groupList);
        m_master->setHosts(hostList);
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

TEST_F(HostQueryTest, NamedHostsComeBackInTheirOrder) {
    char* names[] = {const_cast<char*>("hostC"), const_cast<char*>("hostA")};
    int count = 2;
    batchHostInfoEnt* hosts = vyq_queryhosts(names, &count, nullptr, 0);
    ASSERT_NE(hosts, nullptr) << vyqerrno;
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(hosts[0].host, "hostC");
    EXPECT_STREQ(hosts[1].host, "hostA");
    EXPECT_EQ(hosts[1].integers1to6[1], 4);
    EXPECT_EQ(hosts[1].nIdx, 2);
    EXPECT_EQ(m_master->lastHostAsk().names, (std::vector<std::string>{"hostC", "hostA"}));
    EXPECT_EQ(m_master->lastHostAsk().options, 0);
}

TEST_F(HostQueryTest, AKnownClusterAmongTheNamesAsksItsMasterForAllHosts) {
    char* names[] = {const_cast<char*>("eastcluster"), const_cast<char*>("hostA")};
    int count = 2;
    batchHostInfoEnt* hosts = vyq_queryhosts(names, &count, nullptr, 0);
    ASSERT_NE(hosts, nullptr) << vyqerrno;
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(m_master->lastHostAsk().names.empty());
    EXPECT_EQ(m_master->count(5), 1);
}

TEST_F(HostQueryTest, ANameTheMasterDoesNotKnowIsPrintedAndTheCountIsMinusOne) {
    char* names[] = {const_cast<char*>("hostA"), const_cast<char*>("nosuchhost")};
    int count = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(vyq_queryhosts(names, &count, nullptr, 0), nullptr);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, -1);
    EXPECT_EQ(vyqerrno, 23);
    EXPECT_EQ(said.rfind("nosuchhost: ", 0), 0u) << said;
    // A host group's name where a host belongs: 251.
    char* group[] = {const_cast<char*>("hgrp")};
    count = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(vyq_queryhosts(group, &count, nullptr, 0), nullptr);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(vyqerrno, 251);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(said.rfind("hgrp: ", 0), 0u) << said;
    // A name too long for a request never reaches the master.
    std::string longName(63, 'n');
    char* tooLong[] = {const_cast<char*>("hostA"), longName.data()};
    count = 2;
    int asked = m_master->count(5);
    EXPECT_EQ(vyq_queryhosts(tooLong, &count, nullptr, 0), nullptr);
    EXPECT_EQ(vyqerrno, 23);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(m_master->count(5), asked);
}

TEST_F(HostQueryTest, TheSummaryCountsGroupMembersAndGivesLoneHostsTheirOwnRecord) {
    int count = 0;
    auto* records = static_cast<hostGroupSummary*>(
        hostInfoQuery_(nullptr, &count, nullptr, HOST_QUERY_SUMMARY));
    ASSERT_NE(records, nullptr) << vyqerrno;
    ASSERT_EQ(count, 2);
    EXPECT_EQ(m_master->lastHostAsk().options & HOST_QUERY_SUMMARY, HOST_QUERY_SUMMARY);
    const hostGroupSummary* group = nullptr;
    const hostGroupSummary* lone = nullptr;
    for (int i = 0; i < count; ++i) {
        (records[i].group != nullptr ? group : lone) = &records[i];
    }
    ASSERT_NE(group, nullptr);
    ASSERT_NE(lone, nullptr);
    EXPECT_STREQ(group->group, "hgrp");
    EXPECT_STREQ(group->host.host, "hgrp");
    int total = 0;
    for (int c : group->counters) {
        total += c;
    }
    EXPECT_EQ(total, 2);
    EXPECT_EQ(group->counters[1], 1);  // hostA is ok
    EXPECT_EQ(group->counters[4], 1);  // hostB is unreachable
    // The job limits sum, a negative sum meaning no limit; the jobs add up.
    EXPECT_EQ(group->host.integers1to6[1], 3);
    EXPECT_EQ(group->host.integers1to6[2], 3);
    EXPECT_STREQ(lone->host.host, "hostC");
    EXPECT_EQ(lone->counters[0], 1);
    freeHostGroupSummaries(records, count);
}

TEST_F(HostQueryTest, TheComputeUnitFormHandsItsTextToTheCaller) {
    char* text = nullptr;
    int count = 5;
    EXPECT_EQ(vyq_hostgrpinfo_ext(nullptr, &count, GRP_COMPUTE_UNIT, &text), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_NE(m_master->lastGroupAsk().options & GRP_COMPUTE_UNIT, 0);
    m_master->setGroupText("rack1 rack2");
    count = 0;
    groupInfoEnt* groups = vyq_hostgrpinfo_ext(nullptr, &count, GRP_COMPUTE_UNIT, &text);
    ASSERT_NE(groups, nullptr) << vyqerrno;
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "rack1 rack2");
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(groups[0].group, "hgrp");
    free(text);
}

TEST_F(HostQueryTest, HostSelectionsExpandToHostsOrNameTheirCluster) {
    char* cluster = nullptr;
    char* hosts = nullptr;
    int options = 0x8001;
    expandHostSelection("a[1-2] b", &options, &cluster, &hosts);
    ASSERT_NE(hosts, nullptr) << vyqerrno;
    EXPECT_EQ(cluster, nullptr);
    EXPECT_STREQ(hosts, "a1 a2 b ");
    EXPECT_EQ(options, 0x1);
    free(hosts);
    hosts = nullptr;
    expandHostSelection("b eastcluster", &options, &cluster, &hosts);
    ASSERT_NE(cluster, nullptr);
    EXPECT_STREQ(cluster, "eastcluster");
    EXPECT_STREQ(hosts, "");
    free(cluster);
    free(hosts);
    cluster = hosts = nullptr;
    vyqerrno = 0;
    expandHostSelection("b h[]", &options, &cluster, &hosts);
    EXPECT_EQ(hosts, nullptr);
    EXPECT_EQ(vyqerrno, 341);
}

TEST(HostOrder, NamesWithoutAClusterSortFirstThenByCluster) {
    const char* names[] = {"b@east", "zeta", "a@west", "a@east", "alpha"};
    qsort(names, 5, sizeof names[0], compareHostAtCluster_);
    std::vector<std::string> sorted(names, names + 5);
    EXPECT_EQ(sorted, (std::vector<std::string>{"alpha", "zeta", "a@east", "b@east", "a@west"}));
}

struct HostFileCase {
    const char* text;
    int result;
    int error;
    int line;
};

TEST(HostFiles, SlotsAddUpAndBadLinesAreRefusedWithTheirNumber) {
    TempDir dir;
    const HostFileCase cases[] = {
        {"A\nA 2\nB\n", 4, 0, -1},
        {"# comment\n\nnode1 3\n", 3, 0, -1},
        {"A 0\nB\n", -1, 654, 1},
        {"A\nB 2 extra\n", -1, 654, 2},
        {"A\n-B\n", -1, 654, 2},
        {"A 3x\n", -1, 654, 1},
        {"# only comments\n# here\n", -1, 654, -1},
        {"A 2147483647\nB 1\n", -1, 654, 2},
    };
    for (const HostFileCase& k : cases) {
        SCOPED_TRACE(k.text);
        std::string path = dir.write("hosts", k.text);
        allocHostInfo* info = nullptr;
        int line = 99;
        vyqerrno = 0;
        EXPECT_EQ(readHostFile(path.c_str(), &info, &line), k.result);
        EXPECT_EQ(line, k.line);
        if (k.result < 0) {
            EXPECT_EQ(vyqerrno, k.error);
            EXPECT_EQ(info, nullptr);
            continue;
        }
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(allocHostSlotTotal_(info), k.result);
        if (std::string(k.text) == "A\nA 2\nB\n") {
            ASSERT_EQ(info->numHosts, 2);
            EXPECT_STREQ(info->hostNames[0], "A");
            EXPECT_EQ(info->numSlots[0], 3);
            EXPECT_EQ(info->numSlots[1], 1);
        }
        freeAllocHostInfo(&info);
    }
    vyqerrno = 0;
    EXPECT_EQ(readHostFile(dir.file("absent").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(vyqerrno, 653);
    EXPECT_EQ(readHostFile("", nullptr, nullptr), -1);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(allocHostSlotTotal_(nullptr), -1);
}

TEST(WordFiles, TheFirstWordOfEachLineIsTakenWhole) {
    TempDir dir;
    std::string longWord(2000, 'w');
    std::string path = dir.write("words", "first second\n\n   " + longWord + " tail\nlast\n");
    char** words = nullptr;
    ASSERT_EQ(readWordFile_(&words, path.c_str()), 3);
    EXPECT_STREQ(words[0], "first");
    EXPECT_EQ(std::string(words[1]), longWord);
    EXPECT_STREQ(words[2], "last");
    for (int i = 0; i < 3; ++i) {
        free(words[i]);
    }
    free(words);
    std::string blank = dir.write("blank", "\n  \n");
    EXPECT_EQ(readWordFile_(&words, blank.c_str()), -1);
    EXPECT_EQ(vyqerrno, 52);
    EXPECT_EQ(readWordFile_(&words, dir.file("absent").c_str()), -1);
    EXPECT_EQ(vyqerrno, 54);
}

}  // namespace
