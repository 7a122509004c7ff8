#include "batchlib/calls/groupQuery.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/support/MasterFixture.h"
#include "vqmaster/VqmServer.h"

namespace {

// The stand-in master knows wkgrp (administered by ann) and a group whose
// member list begins with its default owner.
class GroupQueryTest : public MasterFixture {
  protected:
    void SetUp() override {
        MasterFixture::SetUp();
        std::string error;
        std::string path = m_dir.write("vqmaster.groups",
                                       "# name|options|members|administrators\n"
                                       "wkgrp|0|bob carol|ann\n"
                                       "owned|0x8000|ann bob carol|\n");
        std::vector<VqmServer::Group> groups;
        ASSERT_TRUE(VqmServer::readGroups(path, &groups, &error)) << error;
        m_master->setGroups(groups);
    }
};

TEST_F(GroupQueryTest, AllUserGroupsTravelAsTheDaemonAsksThem) {
    int count = 0;
    groupInfoEnt* groups = vyq_usergrpinfo(nullptr, &count, 0x2018);
    ASSERT_NE(groups, nullptr) << vyqerrno;
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(groups[0].group, "wkgrp");
    EXPECT_STREQ(groups[0].memberList, "bob carol");
    EXPECT_STREQ(groups[0].adminList, "ann");
    EXPECT_EQ(groups[1].options & GRP_OPT_DEFAULT_OWNER, GRP_OPT_DEFAULT_OWNER);
    EXPECT_EQ(vyqerrno, 0);
    VqmServer::GroupAsk ask = m_master->lastGroupAsk();
    EXPECT_EQ(ask.options, 0x2019 | GRP_ALL);
    EXPECT_TRUE(ask.names.empty());
    EXPECT_EQ(ask.resReq, "");
    struct passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(ask.user, me->pw_name);
    std::vector<VqmServer::Seen> seen = m_master->seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().code, 7);
    EXPECT_EQ(seen.back().headerWord & 1, 1);
}

TEST_F(GroupQueryTest, NamedGroupsAndTheOnesTheMasterDoesNotKnow) {
    char* names[] = {const_cast<char*>("wkgrp"), const_cast<char*>("nosuchgrp")};
    int count = 2;
    groupInfoEnt* groups = vyq_usergrpinfo(names, &count, 0);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(vyqerrno, 28);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(groups[0].group, "wkgrp");
    EXPECT_EQ(m_master->lastGroupAsk().names, (std::vector<std::string>{"wkgrp", "nosuchgrp"}));
    EXPECT_EQ(m_master->lastGroupAsk().options, GRP_USER);
    // A user-group query sends a cluster's name as a group name.
    char* cluster[] = {const_cast<char*>("wkcluster")};
    count = 1;
    vyq_usergrpinfo(cluster, &count, 0);
    EXPECT_EQ(m_master->lastGroupAsk().names, (std::vector<std::string>{"wkcluster"}));
}

TEST_F(GroupQueryTest, AtMost4096Names) {
    std::vector<std::string> texts(4097, "g");
    std::vector<char*> names;
    for (std::string& t : texts) {
        names.push_back(t.data());
    }
    int count = 4097;
    vyqerrno = 0;
    EXPECT_EQ(vyq_usergrpinfo(names.data(), &count, 0), nullptr);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(count, 4097);
    EXPECT_EQ(m_master->count(7), 0);
    // 4096 short names fit the request; the master knows none of them.
    count = 4096;
    EXPECT_EQ(vyq_usergrpinfo(names.data(), &count, 0), nullptr);
    EXPECT_NE(vyqerrno, 35);
    EXPECT_EQ(m_master->count(7), 1);
    EXPECT_EQ(m_master->lastGroupAsk().names.size(), 4096u);
}

TEST_F(GroupQueryTest, AFailureAfterASuccessGivesNullAndCountZero) {
    int count = 0;
    ASSERT_NE(vyq_usergrpinfo(nullptr, &count, 0), nullptr);
    EXPECT_EQ(count, 2);
    VqmServer::Step refused;
    refused.code = 3;
    m_master->requestSteps(7, {refused});
    EXPECT_EQ(vyq_usergrpinfo(nullptr, &count, 0), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vyqerrno, 3);
    // The compute-unit form with an empty text gives no groups; without a
    // place for its text, a bad argument.
    char* text = nullptr;
    count = 3;
    EXPECT_EQ(vyq_hostgrpinfo_ext(nullptr, &count, GRP_COMPUTE_UNIT, &text), nullptr);
    EXPECT_EQ(vyqerrno, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(vyq_hostgrpinfo_ext(nullptr, &count, GRP_COMPUTE_UNIT, nullptr), nullptr);
    EXPECT_EQ(vyqerrno, 35);
    // The master gone: null and 0 again.
    m_master.reset();
    setenv("VYQ_NTRIES", "1", 1);
    resetMasterName_();
    count = 5;
    EXPECT_EQ(vyq_usergrpinfo(nullptr, &count, 0), nullptr);
    EXPECT_EQ(count, 0);
    unsetenv("VYQ_NTRIES");
}

}  // namespace
