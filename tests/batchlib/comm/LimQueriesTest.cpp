#include "batchlib/comm/limQueries.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/comm/hostTopology.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/xdr/nameLists.h"

namespace {

// The cluster of these tests: "local" (LINUX64, a server with the resource
// "fs"), "a" of a type and "b" of a model the shared file does not define.
LimServer::Tables clusterTables() {
    LimServer::Tables tables;
    tables.types = {"LINUX64", "NTX86"};
    tables.models = {{"X86_64", 1.0f}, {"FAST", 2.5f}};
    tables.resources = {"fs", "cs"};
    tables.manager = "nosuch_manager_x";
    tables.admins = {{"nosuch_admin_x", 901}};
    LimServer::Host local{"local", "LINUX64", "FAST", true, {"fs"}, 0};
    LimServer::Host a{"a", "NOTYPE", "X86_64", false, {}, 2};
    LimServer::Host b{"b", "LINUX64", "NOMODEL", true, {"fs", "cs"}, 0};
    tables.hosts = {local, a, b};
    return tables;
}

std::string currentUser() {
    struct passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "";
}

class LimQueriesTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        m_dns.add("ntmaster", "127.0.0.1", "ntmaster");
        m_lim = &serve("127.0.0.1", 0, "local");
        m_lim->setTables(clusterTables());
        configure(m_lim->port(), "");
        resetCrossPlatform_();
    }
    LimServer* m_lim = nullptr;
};

TEST_F(LimQueriesTest, MasterAndClusterNamesAndTheKnownClusters) {
    const char* master = vy_getmastername();
    ASSERT_NE(master, nullptr) << vyerrno;
    EXPECT_STREQ(master, "local");
    const char* cluster = vy_getclustername();
    ASSERT_NE(cluster, nullptr) << vyerrno;
    EXPECT_STREQ(cluster, "wkcluster");
    // Asked once per process.
    EXPECT_STREQ(vy_getclustername(), "wkcluster");
    EXPECT_EQ(m_lim->count(4), 1);
    EXPECT_EQ(isKnownCluster_("wkcluster"), 1);
    EXPECT_EQ(isKnownCluster_("nosuch"), 0);
    EXPECT_EQ(isKnownCluster_(nullptr), 0);
    // The list is fetched once.
    EXPECT_EQ(m_lim->count(12), 1);
}

TEST_F(LimQueriesTest, ClusterInformationListsTheAdministrators) {
    LimServer::Tables tables = clusterTables();
    tables.admins = {{"ann", 501}, {"bob", 502}};
    m_lim->setTables(tables);
    int count = 0;
    clusterInfoEnt* clusters = vy_clusterinfo(nullptr, &count, nullptr, 0, 0);
    ASSERT_NE(clusters, nullptr) << vyerrno;
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(clusters[0].clusterName, "wkcluster");
    EXPECT_STREQ(clusters[0].masterName, "local");
    EXPECT_STREQ(clusters[0].managerName, "nosuch_manager_x");
    ASSERT_EQ(clusters[0].nAdmins, 2);
    EXPECT_STREQ(clusters[0].admins[0], "ann");
    EXPECT_STREQ(clusters[0].admins[1], "bob");
    EXPECT_EQ(clusters[0].adminIds[1], 502);
    ASSERT_EQ(clusters[0].nTypes, 2);
    EXPECT_STREQ(clusters[0].hostTypes[1], "NTX86");
    ASSERT_EQ(clusters[0].nModels, 2);
    ASSERT_EQ(clusters[0].nRes, 2);
    // A name the daemon does not list is refused before anything is asked.
    char* nosuch[] = {const_cast<char*>("nosuch")};
    EXPECT_EQ(vy_clusterinfo(nullptr, &count, nosuch, 1, 0), nullptr);
    EXPECT_EQ(vyerrno, 51);
    EXPECT_EQ(m_lim->count(9), 1);
}

// isAdmin of a user that is not root: as root, in a child that became
// "nobody"; otherwise as the user running the test.
std::string plainUser() {
    return getuid() == 0 ? "nobody" : currentUser();
}

int isAdminAsPlainUser() {
    if (getuid() != 0) {
        return isAdmin();
    }
    struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        return -2;
    }
    uid_t uid = nobody->pw_uid;
    gid_t gid = nobody->pw_gid;
    pid_t child = fork();
    if (child == 0) {
        if (setgid(gid) != 0 || setuid(uid) != 0) {
            _exit(100);
        }
        _exit(isAdmin() + 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) - 1 : -3;
}

TEST_F(LimQueriesTest, AdministratorsAreAcceptedAndOthersRefused) {
    std::string me = plainUser();
    ASSERT_FALSE(me.empty());
    vyUidName_ admin{1000, "ann"};
    vyUidName_ other{1000, "carol"};
    vyUidName_ root{0, "carol"};
    LimServer::Tables tables = clusterTables();
    tables.admins = {{"ann", 501}};
    m_lim->setTables(tables);
    EXPECT_EQ(isRootOrClusterAdmin_(&admin), 1);
    EXPECT_EQ(isRootOrClusterAdmin_(&other), 0);
    EXPECT_EQ(isRootOrClusterAdmin_(&root), 1);
    // isAdmin asks for the user running it.
    EXPECT_EQ(isAdminAsPlainUser(), 0);
    tables.admins = {{"ann", 501}, {me, 65534}};
    m_lim->setTables(tables);
    EXPECT_EQ(isAdminAsPlainUser(), 1);
    // The list is taken afresh: a removed administrator is refused at once.
    tables.admins = {{me, 65534}};
    m_lim->setTables(tables);
    EXPECT_EQ(isRootOrClusterAdmin_(&admin), 0);
    // A daemon that cannot be asked: -1, as before the cluster was known.
    m_servers.clear();
    EXPECT_EQ(isAdminAsPlainUser(), -1);
}

TEST_F(LimQueriesTest, AnNtMasterWithALinuxLocalHostIsCrossPlatform) {
    struct Case {
        const char* masterType;
        const char* localType;
        int expected;
    };
    const Case cases[] = {
        {"NTX86", "LINUX64", 1},
        {"NTX86", "NTX64", 0},
        {"LINUX64", "LINUX64", 0},
        {"LINUX64", "ntx64", 1},
    };
    for (const Case& c : cases) {
        LimServer::Options options;
        options.masterName = "ntmaster";
        options.masterAddress = "127.0.0.1";
        LimServer::Tables tables = clusterTables();
        tables.types = {"LINUX64", "NTX86", "NTX64", "ntx64"};
        tables.hosts = {{"ntmaster", c.masterType, "X86_64", true, {}, 0},
                        {"local", c.localType, "X86_64", true, {}, 0}};
        options.tables = tables;
        m_servers.clear();
        m_servers.push_back(std::make_unique<LimServer>(options));
        std::string error;
        ASSERT_TRUE(m_servers.back()->start(&error)) << error;
        configure(m_servers.back()->port(), "");
        resetCrossPlatform_();
        EXPECT_EQ(isMasterCrossPlatform(), c.expected) << c.masterType << " " << c.localType;
        // Remembered: no more questions.
        int asked = m_servers.back()->count(6);
        EXPECT_EQ(isMasterCrossPlatform(), c.expected);
        EXPECT_EQ(m_servers.back()->count(6), asked);
    }
    // Without a daemon the question has no answer, and nothing is remembered.
    m_servers.clear();
    resetCrossPlatform_();
    EXPECT_EQ(isMasterCrossPlatform(), 0);
}

TEST_F(LimQueriesTest, LocalOnlyHostInformationAsksTheLocalDaemonForTheLocalHostAlone) {
    char* self[] = {const_cast<char*>("local")};
    int count = 0;
    hostInfoEnt* hosts = vy_gethostinfo(nullptr, &count, self, 1, VY_LOCAL_ONLY);
    ASSERT_NE(hosts, nullptr) << vyerrno;
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(hosts[0].hostName, "local");
    std::vector<LimServer::Seen> seen = m_lim->seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().code, 6);
    EXPECT_FALSE(seen.back().tcp);  // the local daemon over UDP
    // The bit is taken off before the request goes.
    EXPECT_EQ(m_lim->lastDecision().options & VY_LOCAL_ONLY, 0);

    // Any other list: refused, and nothing sent.
    int before = m_lim->count(6);
    char* other[] = {const_cast<char*>("a")};
    char* two[] = {const_cast<char*>("local"), const_cast<char*>("a")};
    EXPECT_EQ(vy_gethostinfo(nullptr, &count, other, 1, VY_LOCAL_ONLY), nullptr);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(vy_gethostinfo(nullptr, &count, two, 2, VY_LOCAL_ONLY), nullptr);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(vy_gethostinfo(nullptr, &count, nullptr, 0, VY_LOCAL_ONLY), nullptr);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(m_lim->count(6), before);
}

TEST_F(LimQueriesTest, UnknownHostsAreSkippedAndPrintedOnlyWhenAsked) {
    char* mixed[] = {const_cast<char*>("a"), const_cast<char*>("nosuchhost")};
    int count = 0;
    testing::internal::CaptureStderr();
    hostInfoEnt* hosts = vy_gethostinfo(nullptr, &count, mixed, 2, VY_SKIP_UNKNOWN);
    std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_NE(hosts, nullptr) << vyerrno;
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(hosts[0].hostName, "a");
    EXPECT_EQ(printed, "nosuchhost: unknown host name.\n");
    EXPECT_EQ(m_lim->lastDecision().names, (std::vector<std::string>{"local", "a"}));

    // Without the option the unknown name fails the query.
    EXPECT_EQ(vy_gethostinfo(nullptr, &count, mixed, 2, 0), nullptr);
    EXPECT_EQ(vyerrno, 46);
    // Only unknown names: 46 even with the option.
    char* unknown[] = {const_cast<char*>("nosuchhost"), const_cast<char*>("nosuch2")};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vy_gethostinfo(nullptr, &count, unknown, 2, VY_SKIP_UNKNOWN), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(vyerrno, 46);
    // The previous result stays readable after the failures.
    EXPECT_STREQ(hosts[0].hostName, "a");
}

TEST_F(LimQueriesTest, HostRecordsNameTypesModelsAndResources) {
    int count = 0;
    hostInfoEnt* hosts = vy_gethostinfo(nullptr, &count, nullptr, 0, 0);
    ASSERT_NE(hosts, nullptr) << vyerrno;
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(hosts[0].hostType, "LINUX64");
    EXPECT_STREQ(hosts[0].hostModel, "FAST");
    EXPECT_FLOAT_EQ(hosts[0].cpuFactor, 2.5f);
    ASSERT_EQ(hosts[0].nRes, 1);
    EXPECT_STREQ(hosts[0].resources[0], "fs");
    EXPECT_EQ(hosts[0].isServer, 1);
    // Type index 128: "unknown".
    EXPECT_STREQ(hosts[1].hostType, "unknown");
    EXPECT_EQ(hosts[1].isServer, 0);
    EXPECT_EQ(hosts[1].nRes, 0);
    // Model index 1026: "unknown" with the factor 1.0.
    EXPECT_STREQ(hosts[2].hostModel, "unknown");
    EXPECT_FLOAT_EQ(hosts[2].cpuFactor, 1.0f);
    EXPECT_EQ(hosts[2].nRes, 2);
    EXPECT_EQ(hosts[2].topology, nullptr);
    EXPECT_EQ(m_lim->lastDecision().ofWhat, 0);

    float factor = 0;
    EXPECT_EQ(hostCpuFactorInto_("local", &factor), 0);
    EXPECT_FLOAT_EQ(factor, 2.5f);
    ASSERT_NE(vy_hostcpufactor(nullptr), nullptr);
    EXPECT_FLOAT_EQ(*vy_hostcpufactor(nullptr), 2.5f);
    EXPECT_STREQ(vy_hostmodelname("b"), "unknown");
    EXPECT_STREQ(vy_gethosttype(nullptr), "LINUX64");
    ASSERT_NE(vy_modelcpufactor("FAST"), nullptr) << vyerrno;
    EXPECT_FLOAT_EQ(*vy_modelcpufactor("FAST"), 2.5f);
    EXPECT_EQ(vy_modelcpufactor("NOMODEL"), nullptr);
}

TEST_F(LimQueriesTest, ACpuFactorOfAReplyNamingTwoHostsIsMinusTwo) {
    m_lim->answerEveryHost(true);
    float factor = -1;
    EXPECT_EQ(hostCpuFactorInto_("local", &factor), -2);
    EXPECT_FLOAT_EQ(factor, -1);
    EXPECT_EQ(vy_hostcpufactor("local"), nullptr);
}

TEST_F(LimQueriesTest, LoadOfAllHostsAsksFor99999) {
    int wanted = 0;
    char** indices = nullptr;
    hostLoad* loads = vy_loadinfo(nullptr, &wanted, VY_EXACT, nullptr, nullptr, 0, &indices);
    ASSERT_NE(loads, nullptr) << vyerrno;
    EXPECT_EQ(wanted, 3);
    EXPECT_EQ(m_lim->lastDecision().numHosts, 99999);
    EXPECT_EQ(m_lim->lastDecision().options & VY_EXACT, 0);
    EXPECT_EQ(m_lim->lastDecision().ofWhat, 0);
    ASSERT_NE(indices, nullptr);
    EXPECT_STREQ(indices[0], "r15s");

    // Index names given: the requirement carries them as a filter.
    const char* names[] = {"r15s", "ut", nullptr};
    char** selection = const_cast<char**>(names);
    wanted = 0;
    ASSERT_NE(vy_loadinfo("type==any", &wanted, 0, nullptr, nullptr, 0, &selection), nullptr);
    EXPECT_EQ(m_lim->lastDecision().resReq, "type==any filter[r15s:ut:]");

    // More hosts wanted than listed with the exact option: 10.
    char* listed[] = {const_cast<char*>("a")};
    wanted = 2;
    indices = nullptr;
    EXPECT_EQ(vy_loadinfo(nullptr, &wanted, VY_EXACT, nullptr, listed, 1, &indices), nullptr);
    EXPECT_EQ(vyerrno, 10);
    EXPECT_EQ(vy_loadinfo(nullptr, &wanted, 0, nullptr, listed, 1, nullptr), nullptr);
    EXPECT_EQ(vyerrno, 3);
}

TEST_F(LimQueriesTest, ASharedResourceNameOfFortyCharactersIsRefusedAtItsIndex) {
    std::string longName(40, 'r');
    char* names[] = {const_cast<char*>("lic"), const_cast<char*>(longName.c_str())};
    int count = 2;
    EXPECT_EQ(vy_sharedresourceinfo(names, &count, nullptr, 0), nullptr);
    EXPECT_EQ(vyerrno, 90);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(m_lim->count(14), 0);

    LimServer::Tables tables = clusterTables();
    tables.shared = {{"lic", "4", {"local", "a"}}, {"other", "1", {"b"}}};
    m_lim->setTables(tables);
    count = 1;
    resourceEntry* entries = vy_sharedresourceinfo(names, &count, nullptr, 0);
    ASSERT_NE(entries, nullptr) << vyerrno;
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(entries[0].resourceName, "lic");
    ASSERT_EQ(entries[0].nInstances, 1);
    EXPECT_STREQ(entries[0].instances[0].value, "4");
    EXPECT_EQ(entries[0].instances[0].nHosts, 2);
    count = 0;
    ASSERT_NE(vy_sharedresourceinfo(nullptr, &count, "local", 0), nullptr);
    EXPECT_EQ(count, 2);
    count = 0;
    EXPECT_EQ(vy_sharedresourceinfo(nullptr, &count, "nosuchhost", 0), nullptr);
    EXPECT_EQ(vyerrno, 46);
}

TEST_F(LimQueriesTest, TheConfigurationTablesAndTheReportingRequests) {
    vyInfo* info = vy_confinfo();
    ASSERT_NE(info, nullptr) << vyerrno;
    EXPECT_EQ(info->nRes, 2);
    EXPECT_EQ(info->nTypes, 2);
    EXPECT_STREQ(info->hostModels[1], "FAST");
    EXPECT_FLOAT_EQ(info->cpuFactor[1], 2.5f);
    EXPECT_EQ(checkResReqByLim_("select[fs]"), 0);
    m_lim->replyCodes(11, {3});
    EXPECT_EQ(checkResReqByLim_("select[bad"), -1);
    hostCount placements[] = {{"a", 2}, {"local", -1}};
    EXPECT_EQ(vy_sendjobxfer(nullptr, placements, 2), 0);
    EXPECT_EQ(placements[1].count, 0);
    EXPECT_EQ(m_lim->count(3), 1);
    EXPECT_EQ(vy_sendjobxfer(nullptr, placements, 0), -1);
    EXPECT_EQ(vyerrno, 3);
}

TEST_F(LimQueriesTest, NamesOfBitArraysAndMasks) {
    char* names[] = {const_cast<char*>("r0"), const_cast<char*>("r1"), const_cast<char*>("r2"),
                     const_cast<char*>("r3")};
    char** out = nullptr;
    int bits = 0b1010;
    ASSERT_EQ(bitArrayToNames_(&out, 4, &bits, names), 2);
    EXPECT_STREQ(out[0], "r1");
    EXPECT_STREQ(out[1], "r3");
    free(out);
    int none = 0;
    EXPECT_EQ(bitArrayToNames_(&out, 4, &none, names), 0);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
