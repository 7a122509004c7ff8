#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelFixture.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/liveconf/memberEdits.h"
#include "batchlib/liveconf/resultSet.h"

namespace {

struct Handed {
    std::string identity;
    std::string caller;
    long stamp;
    std::string tag;
    std::vector<std::string> results;  // "type identity action file | pairs"
    int status;
};

std::vector<Handed> g_handed;
int g_failOnCall = -1;

int writer(liveConfRequest* req, const char* caller, long stamp, const char* tag,
           LiC_result* results, int numResults, int status) {
    if (static_cast<int>(g_handed.size()) == g_failOnCall) {
        g_failOnCall = -1;
        return -1;
    }
    Handed h{req->objectName, caller != nullptr ? caller : "", stamp, tag, {}, status};
    for (int i = 0; i < numResults; ++i) {
        h.results.push_back(std::to_string(results[i].objectType) + " " + results[i].identity +
                            " " + std::to_string(results[i].action) + " " +
                            results[i].impactedFile + " | " + results[i].keyValues);
    }
    g_handed.push_back(h);
    return 0;
}

class ResultSet : public ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_EQ(LiC_createResultSet("resultSet"), 0);
        ASSERT_EQ(LiC_registerHistCallback(writer), 0);
        LiC_setHistTag("vqconf");
        g_handed.clear();
        g_failOnCall = -1;
    }
    void TearDown() override {
        LiC_createResultSet("resultSet");
        LiC_setHistFailFlag(0);
        ModelFixture::TearDown();
    }
    static liveConfRequest request(int action, int type, const char* name) {
        liveConfRequest req{};
        req.action = action;
        req.objectType = type;
        req.objectName = const_cast<char*>(name);
        return req;
    }
};

TEST_F(ResultSet, EditsAreRecordedAsTheObjectNowStands) {
    load(QUEUES,
         "Begin Queue\nQUEUE_NAME = q\nUSERS = u1 u2 \\\n        u3\nHOSTS = h1\nEnd Queue\n");
    liveConfRequest add = request(LIC_ADDMEMBER, 5, "q");
    LiC_resultSetEntry* entry = LiC_recordReq(&add);
    ASSERT_NE(entry, nullptr);
    char users[] = "USERS";
    char hosts[] = "HOSTS";
    char name[] = "QUEUE_NAME";
    char u4[] = "u4";
    char h1[] = "h1";
    char q[] = "q";
    LiC_keyListEntry addList[] = {{name, q, 0}, {users, u4, 0}, {nullptr, nullptr, 0}};
    ASSERT_EQ(LiC_addMember(addList, &add), 0);
    ASSERT_EQ(LiC_collectResults(nullptr, &add, addList, 7, "admin"), 0);
    liveConfRequest rm = request(LIC_RMMEMBER, 5, "q");
    LiC_keyListEntry rmList[] = {{hosts, h1, 0}, {nullptr, nullptr, 0}};
    ASSERT_EQ(LiC_RmMember(rmList, &rm), 0);
    ASSERT_EQ(LiC_collectResults(entry, &rm, rmList, 3, "other"), 0);
    entry->flags |= LIC_RESULT_BATCH_DONE;
    ASSERT_EQ(LiC_flushResults(1), 0);
    ASSERT_EQ(g_handed.size(), 1u);
    EXPECT_EQ(g_handed[0].caller, "admin");
    EXPECT_EQ(g_handed[0].stamp, 7);
    EXPECT_EQ(g_handed[0].tag, "vqconf");
    EXPECT_EQ(g_handed[0].status, -1);
    EXPECT_EQ(g_handed[0].results, (std::vector<std::string>{"5 q 2 vyq.queues | USERS=u1 u2 u3 u4",
                                                             "5 q 2 vyq.queues | HOSTS=-"}));
    EXPECT_EQ(LiC_Psis_ResultSet->numEnts, 0);
}

TEST_F(ResultSet, AFailingWriterKeepsTheRestForLater) {
    load(QUEUES, "Begin Queue\nQUEUE_NAME = q\nEnd Queue\n");
    const char* names[] = {"a", "b", "c"};
    for (const char* n : names) {
        liveConfRequest req = request(LIC_UPDATE, 5, n);
        LiC_resultSetEntry* e = LiC_recordReq(&req);
        ASSERT_NE(e, nullptr);
        e->flags = n[0] == 'b' ? LIC_RESULT_BATCH_FAILED : LIC_RESULT_BATCH_DONE;
    }
    // A recorded request dropped again never reaches the writer.
    liveConfRequest dropped = request(LIC_UPDATE, 5, "d");
    ASSERT_NE(LiC_recordReq(&dropped), nullptr);
    LiC_dropLastRecordedReq();

    g_failOnCall = 1;
    EXPECT_EQ(LiC_flushResults(1), -1);
    EXPECT_EQ(LiC_getHistFailFlag(), 1);
    ASSERT_EQ(g_handed.size(), 1u);
    EXPECT_EQ(g_handed[0].identity, "a");
    ASSERT_EQ(LiC_Psis_ResultSet->numEnts, 2);
    char message[128];
    LiC_getHistFailMsg(message, sizeof message, "/h");
    EXPECT_STREQ(message, "Live reconfiguration disabled because of history recording failure.");

    LiC_setHistFailFlag(0);
    EXPECT_EQ(LiC_flushResults(1), 0);
    ASSERT_EQ(g_handed.size(), 3u);
    EXPECT_EQ(g_handed[1].identity, "b");
    EXPECT_EQ(g_handed[1].status, 2);
    EXPECT_EQ(g_handed[2].identity, "c");
}

TEST_F(ResultSet, UnfinishedEntriesWaitAndInternalFailuresAreDropped) {
    liveConfRequest req = request(LIC_UPDATE, 5, "a");
    LiC_resultSetEntry* open = LiC_recordReq(&req);
    LiC_resultSetEntry* broken = LiC_recordReq(&req);
    broken->flags = LIC_RESULT_INTERNAL_FAIL;
    EXPECT_EQ(LiC_flushResults(1), 0);
    EXPECT_TRUE(g_handed.empty());
    ASSERT_EQ(LiC_Psis_ResultSet->numEnts, 1);
    EXPECT_EQ(LiC_firstResultSetEntry(), open);
    // A collection for an object type without file marks the entry.
    liveConfRequest odd = request(LIC_UPDATE, 12, "x");
    EXPECT_EQ(LiC_collectResults(open, &odd, nullptr, 0, nullptr), -1);
    EXPECT_EQ(open->flags, LIC_RESULT_INTERNAL_FAIL);
    EXPECT_EQ(LiC_getPersistFailFlag(), 1);
}

}  // namespace

namespace {

// The dump shows every entry and its results at the log's lowest level.
TEST_F(ResultSet, DumpListsEveryEntryAndResult) {
    TempDir logDir;
    setenv("VIRTUAL_HOSTNAME", "h1", 1);
    openLogFiles_("/usr/bin/vqconf", logDir.path().c_str(), 0, "LOG_DEBUG3");
    const std::string log = logDir.file("vqconf.log.h1");

    // No set at all: one line says so.
    vyList* kept = LiC_Psis_ResultSet;
    LiC_Psis_ResultSet = nullptr;
    dumpLiCPsis_ResultSet(nullptr);
    LiC_Psis_ResultSet = kept;
    EXPECT_NE(readFile(log).find("dumpLiCPsis_ResultSet: LiC_Psis_ResultSet is empty"),
              std::string::npos);

    load(QUEUES, "Begin Queue\nQUEUE_NAME = q\nUSERS = u1\nEnd Queue\n");
    liveConfRequest add = request(LIC_ADDMEMBER, 5, "q");
    char settings[] = "USERS=u2";
    add.settings = settings;
    LiC_resultSetEntry* entry = LiC_recordReq(&add);
    ASSERT_NE(entry, nullptr);
    char users[] = "USERS";
    char u2[] = "u2";
    LiC_keyListEntry list[] = {{users, u2, 0}, {nullptr, nullptr, 0}};
    ASSERT_EQ(LiC_addMember(list, &add), 0);
    ASSERT_EQ(LiC_collectResults(entry, &add, list, 7, "admin"), 0);
    liveConfRequest other = request(LIC_UPDATE, 0, "u9");
    ASSERT_NE(LiC_recordReq(&other), nullptr);

    dumpLiCPsis_ResultSet("tester");
    std::string text = readFile(log);
    EXPECT_NE(text.find("dumpLiCPsis_ResultSet by tester: Begin ..."), std::string::npos) << text;
    EXPECT_NE(text.find("i=0 caller=admin action=0 identity=q obj_type=5 key_value=USERS=u2 "
                        "comments=NULL numResul=1"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("result[0] object=5 identify=q action=2 keyvalues=USERS=u1 u2 "
                        "impactedFile=vyq.queues"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("i=1 caller=NULL action=2 identity=u9 obj_type=0 key_value=NULL "
                        "comments=NULL numResul=0"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("dumpLiCPsis_ResultSet by tester: End ..."), std::string::npos);
    // The collection dumps the set before and after it adds a result.
    EXPECT_NE(text.find("dumpLiCPsis_ResultSet by After LiC_collectResults: End ..."),
              std::string::npos);
    closeSyslog_();
}

}  // namespace
