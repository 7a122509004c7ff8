/*
 * Checks what the library learns about a host's hardware: CPU bindings and their environment
 * variables, the topology tree, GPU records and the seed texts. The two CpuBinding tests work on
 * lists built in memory, while the HostHardwareTest ones ask a local server that the fixture
 * starts and fills with tables. Changing those tables or scripting reply codes lets one test go
 * through success, absence and failure. LibLog captures the log where a message is part of the
 * result.
 */
#include "batchlib/comm/hostHardware.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/calls/md5.h"
#include "batchlib/comm/hostTopology.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/LimFixture.h"

namespace {

// The entry points into the vector and copies nothing, so the vector must outlive it and must not
// grow in between.
cpuBindInfo entry(int daemon, int tag, std::vector<int>& cpus) {
    return {daemon, tag, static_cast<int>(cpus.size()), cpus.data()};
}

// Tells a variable that is set but empty from one that is missing, and keeps a null pointer out of
// EXPECT_STREQ.
const char* envOr(const char* name, const char* missing) {
    const char* value = getenv(name);
    return value != nullptr ? value : missing;
}

TEST(CpuBinding, EveryKnownPartIsPublishedAndAnUnknownTagLogged) {
    LibLog log;
    for (const char* name : {"VQMASTER_MAIN", "VQSCHED_CONN", "LIM_UDP", "LIM_OTHER",
                             "VYR_INTELLIGENT_CPU_BIND_ENABLED"}) {
        // Clears what the environment already had, so that only cpuBindInfo2Env can have set the
        // values checked below.
        unsetenv(name);
    }
    std::vector<int> main = {0, 1, 8};
    std::vector<int> sched = {3};
    std::vector<int> none;
    std::vector<int> other = {12, 13};
    std::vector<cpuBindInfo> entries = {entry(1, 0, main), entry(2, 2, sched), entry(3, 5, none),
                                        entry(3, 6, other), entry(9, 0, main)};
    cpuBindInfoList list{static_cast<int>(entries.size()), entries.data()};
    // Neither the unknown tag of daemon 2 nor the unknown daemon 9 makes the call fail; the known
    // entries between them are still published.
    EXPECT_EQ(cpuBindInfo2Env(&list), 0);
    EXPECT_STREQ(envOr("VQMASTER_MAIN", "<unset>"), "0 1 8");
    // An entry without CPUs still sets its variable, to an empty text.
    EXPECT_STREQ(envOr("LIM_UDP", "<unset>"), "");
    EXPECT_STREQ(envOr("LIM_OTHER", "<unset>"), "12 13");
    EXPECT_STREQ(envOr("VYR_INTELLIGENT_CPU_BIND_ENABLED", "<unset>"), "Y");
    EXPECT_TRUE(log.has("cpuBindInfo2Env: Unknown thread/process tag <2>")) << log.text();
    // The unknown daemon 9 sets nothing and logs nothing.
    EXPECT_EQ(log.count("Unknown thread/process tag"), 1);
}

TEST(CpuBinding, AListLongerThanTheVariableIsCutAfterItsLastWholeId) {
    LibLog log;
    std::vector<int> many;
    for (int id = 1000; id < 1200; ++id) {
        many.push_back(id);  // five characters each with the blank
    }
    cpuBindInfo bound = entry(3, 0, many);
    char text[512];
    // The size counts the terminating null, so 512 bytes leave room for 511 characters, while all
    // 200 ids would need 200 * 5 - 1 = 999.
    cpuBindText_(&bound, text, sizeof text);
    std::string value = text;
    EXPECT_LE(value.size(), 511u);
    // 102 ids take 509 characters; the 103rd would pass 511.
    EXPECT_EQ(value.size(), 509u);
    // The ids start at 1000, so the 102nd is 1101, and it is whole, with no blank after it.
    EXPECT_EQ(value.substr(value.size() - 4), "1101");
    EXPECT_TRUE(log.has("cut after 102 of 200 ids")) << log.text();
}

class HostHardwareTest : public LimFixture {
  protected:
    // The server has to run first, because its port is chosen at start (0 asks for a free one) and
    // configure then passes that port to the library.
    void SetUp() override {
        LimFixture::SetUp();
        m_lim = &serve("127.0.0.1", 0, "local");
        LimServer::Tables tables;
        tables.hosts = {{"local", "LINUX64", "X86_64", true, {}, 0},
                        {"a", "LINUX64", "X86_64", true, {}, 2}};
        tables.cpuBind = {{1, 0, {0, 1, 8}}, {3, 5, {2}}};
        m_lim->setTables(tables);
        configure(m_lim->port(), "");
    }
    // Points at a server the base fixture keeps in m_servers; once that is cleared, the pointer
    // must not be used.
    LimServer* m_lim = nullptr;
};

TEST_F(HostHardwareTest, TheLocalTopologyOrNoTreeWhenTheDaemonHasNone) {
    xtreeNode* tree = nullptr;
    // The stand-in has no GPU topology: reply 48.
    EXPECT_EQ(getHostTopologyFromLim_(&tree), 0);
    EXPECT_EQ(tree, nullptr);
    // Exactly one request reached the daemon, so the missing tree is its answer and not a shortcut
    // in the library. 41 is the request code that is counted here and scripted below.
    EXPECT_EQ(m_lim->count(41), 1);
    // A daemon that predates the request answers a protocol error: the same.
    m_lim->replyCodes(41, {7});
    EXPECT_EQ(getHostTopologyFromLim_(&tree), 0);
    EXPECT_EQ(tree, nullptr);
    // Anything else fails.
    m_lim->replyCodes(41, {5});
    EXPECT_EQ(getHostTopologyFromLim_(&tree), -1);
    EXPECT_EQ(getHostTopologyFromLim_(nullptr), -1);

    // A host with a topology: the tree is the caller's.
    LimServer::Tables tables;
    tables.topologyPUs = 4;
    m_lim->setTables(tables);
    ASSERT_EQ(getHostTopologyFromLim_(&tree), 0) << vyerrno;
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->kind, XTREE_HOST);
    // Matches the 4 set in topologyPUs, which shows that the tree was built from the server's
    // reply.
    EXPECT_EQ(xtreeCountKind_(tree, XTREE_PU), 4);
    freeHostTopology_(tree);
}

TEST_F(HostHardwareTest, TheBindingListComesFromThisHostsDaemon) {
    cpuBindInfoList list{};
    VYRHeader hdr{};
    // The result of 2 fits the two bindings in the fixture's table, {1, 0} and {3, 5}.
    ASSERT_EQ(getCpuBindInfo_(0, &list, &hdr), 2) << vyerrno;
    EXPECT_EQ(list.entries[0].daemon, 1);
    ASSERT_EQ(list.entries[0].numCpus, 3);
    EXPECT_EQ(list.entries[0].cpus[2], 8);
    EXPECT_EQ(hdr.opcode, 1);
    // The caller owns the list. The CPU arrays are freed before the entries, since the entries
    // hold the only pointers to them.
    for (int i = 0; i < list.numEntries; ++i) {
        free(list.entries[i].cpus);
    }
    free(list.entries);
    EXPECT_EQ(getCpuBindInfo_(0, nullptr, nullptr), -1);
}

TEST_F(HostHardwareTest, AHostWithoutGpusGivesARecordWithItsNameOnly) {
    // The call takes char* names, hence the casts from literals. The records come back in the
    // order of these names.
    char* names[] = {const_cast<char*>("local"), const_cast<char*>("a")};
    int count = 0;
    hostGpuInfo* gpus = vy_gethostgpuinfo(nullptr, &count, names, 2, 0);
    ASSERT_NE(gpus, nullptr) << vyerrno;
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(gpus[0].hostName, "local");
    EXPECT_EQ(gpus[0].numGpus, 0);
    // For a host without GPUs the text is empty but not null, while the arrays and the topology
    // are null; code that loops up to numGpus never touches them.
    EXPECT_STREQ(gpus[0].secondName, "");
    EXPECT_EQ(gpus[0].devices, nullptr);
    EXPECT_EQ(gpus[0].states, nullptr);
    EXPECT_EQ(gpus[0].topology, nullptr);
    EXPECT_STREQ(gpus[1].hostName, "a");
    ASSERT_EQ(gpus[1].numGpus, 2);
    EXPECT_STREQ(gpus[1].devices[1].model, "StandInGPU");
    EXPECT_EQ(gpus[1].states[1].id, 1);
    // The local-only option follows the host query's rule.
    EXPECT_EQ(vy_gethostgpuinfo(nullptr, &count, names, 2, VY_LOCAL_ONLY), nullptr);
    EXPECT_EQ(vyerrno, 3);
    ASSERT_NE(vy_gethostgpuinfo(nullptr, &count, names, 1, VY_LOCAL_ONLY), nullptr) << vyerrno;
    EXPECT_EQ(count, 1);
}

// Kind 1 and kind 2 give two different seeds, and repeated calls give the same one. An unknown
// kind succeeds with the default text, whereas a failure returns -1 and still fills in the
// default, so the buffer holds a usable text in all the cases here.
TEST_F(HostHardwareTest, SeedsAreTwoStableTextsOfTheClustersFacts) {
    char first[SEED_RECORD_SIZE];
    char second[SEED_RECORD_SIZE];
    ASSERT_EQ(generateSeed(first, 1), 0);
    ASSERT_EQ(generateSeed(second, 2), 0);
    EXPECT_EQ(strlen(first), 16u);
    EXPECT_EQ(strlen(second), 16u);
    EXPECT_STRNE(first, second);
    EXPECT_STRNE(first, defaultSeed_);
    for (int i = 0; i < 3; ++i) {
        // Left uninitialised on purpose of the comparison: memcmp covers the whole record, so
        // generateSeed must fill the bytes after the text as well.
        char again[SEED_RECORD_SIZE];
        ASSERT_EQ(generateSeed(again, 1), 0);
        EXPECT_EQ(memcmp(again, first, SEED_RECORD_SIZE), 0);
    }
    // The 8 bytes after the seed are zero.
    EXPECT_EQ(std::string(first + 16, 8), std::string(8, '\0'));

    char other[SEED_RECORD_SIZE];
    EXPECT_EQ(generateSeed(other, 3), 0);
    EXPECT_STREQ(other, defaultSeed_);

    // Without VYR_ENVDIR, and without the daemon: -1 and the default.
    unsetenv("VYR_ENVDIR");
    // The buffer still holds the default from the call before. Overwriting it proves that the
    // failing call writes the text itself.
    memset(other, 'x', sizeof other);
    EXPECT_EQ(generateSeed(other, 1), -1);
    EXPECT_STREQ(other, defaultSeed_);
    // Puts the settings back, so that the next failure comes from the absent server alone. The
    // port is read before m_servers is cleared.
    configure(m_lim->port(), "");
    m_servers.clear();
    memset(other, 'x', sizeof other);
    EXPECT_EQ(generateSeed(other, 1), -1);
    EXPECT_STREQ(other, defaultSeed_);
}

}  // namespace
