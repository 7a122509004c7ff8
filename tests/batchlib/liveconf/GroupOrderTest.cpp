#include <gtest/gtest.h>

#include <string>

#include "ModelFixture.h"
#include "batchlib/liveconf/groupOrder.h"
#include "batchlib/liveconf/itemQueries.h"
#include "batchlib/support/LibLog.h"

namespace {

class GroupOrder : public ModelFixture {
  protected:
    LibLog m_log;
};

const char kUsers[] =
    "Begin UserGroup\n"
    "GROUP_NAME   GROUP_MEMBER\n"
    "A            (u1 u2)\n"
    "# between\n"
    "C            (u3)\n"
    "B            (C u4)\n"
    "D            (u5)\n"
    "End UserGroup\n";

TEST_F(GroupOrder, LaterGroupAndItsLaterMembersMoveAheadOfTheUser) {
    load(USERS, kUsers);
    // B is defined after A and names C, itself after A: both go before A;
    // the comment line stays where it was.
    ASSERT_EQ(LiC_orderGroup("A", "u1 B", 1, 0), 0);
    EXPECT_EQ(written(USERS),
              "Begin UserGroup\nGROUP_NAME   GROUP_MEMBER\nC            (u3)\n# between\n"
              "B            (C u4)\nA            (u1 u2)\nD            (u5)\nEnd UserGroup\n");
    // The items follow their lines, so a later delete still finds its line.
    EXPECT_STREQ(static_cast<char*>(item("A@UserGroup")->lineEntry->data), "A@UserGroup");
    liveConfRequest req{};
    req.objectType = 1;
    req.objectName = const_cast<char*>("A");
    ASSERT_EQ(LiC_Delete(nullptr, &req), 0);
    EXPECT_EQ(written(USERS).find("A  "), std::string::npos);
}

TEST_F(GroupOrder, PlainNamesEarlierGroupsAndQuietChecksChangeNothing) {
    load(USERS, kUsers);
    const std::string before = written(USERS);
    for (const char* value : {"u9 u8", "C", "A", ""}) {
        EXPECT_EQ(LiC_orderGroup("B", value, 1, 0), 0) << value;
    }
    EXPECT_EQ(LiC_checkGroupOrder("A", "B D", 'U'), 0);
    EXPECT_EQ(written(USERS), before);
}

TEST_F(GroupOrder, RingsFailAndLeaveTheOrder) {
    load(USERS, kUsers);
    const std::string before = written(USERS);
    // B names C; making C name B closes a ring.
    EXPECT_EQ(LiC_orderGroup("C", "B", 1, 0), -1);
    EXPECT_TRUE(m_log.has("group<C@UserGroup> is in a ring"));
    EXPECT_EQ(LiC_checkGroupOrder("C", "B", 'U'), -1);
    EXPECT_EQ(written(USERS), before);
}

TEST_F(GroupOrder, ExcludedHostGroupCountsAndTimeBasedFilesRefuseReorders) {
    const std::string hosts =
        "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg1 (hostA)\nhg2 (hostB)\nEnd HostGroup\n";
    load(HOSTS, hosts);
    ASSERT_EQ(LiC_orderGroup("hg1", "all ~hg2", 3, 0), 0);
    EXPECT_EQ(written(HOSTS),
              "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg2 (hostB)\nhg1 (hostA)\nEnd HostGroup\n");

    LiC_markOutOfTimeLines(HOSTS);
    // hg1 is now after hg2: naming hg2 needs no move and is allowed.
    EXPECT_EQ(LiC_orderGroup("hg1", "hg2", 3, 0), 0);
    EXPECT_EQ(LiC_getPersistFailFlag(), 0);
    // The quiet check already refuses and marks persistence off.
    EXPECT_EQ(LiC_checkGroupOrder("hg2", "hg1", 'H'), -1);
    EXPECT_EQ(LiC_getPersistFailFlag(), 12);
    EXPECT_TRUE(m_log.has("hostgroup need to be reordered to handle the request but vyq.hosts "
                          "file with time-based configuration does not support reorder."));
    EXPECT_EQ(written(HOSTS),
              "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg2 (hostB)\nhg1 (hostA)\nEnd HostGroup\n");
}

TEST_F(GroupOrder, UnknownTypeOrGroupFails) {
    load(USERS, kUsers);
    EXPECT_EQ(LiC_orderGroup("A", "B", 12, 0), -1);
    EXPECT_TRUE(m_log.has("object type <12> of liveReq is wrong"));
    EXPECT_EQ(LiC_orderGroup("nosuch", "B", 1, 0), -1);
    EXPECT_EQ(LiC_checkGroupOrder("A", "B", 'x'), -1);
}

}  // namespace
