/*
 * Checks the operations on named items: delete, value queries, update, listing names and the table
 * of supported actions. Each test loads text into the shared fixture model, calls an operation
 * with a request or a type and name, and then looks at the return value, the written text or both.
 * Some results also travel through globals, such as LiC_OnlyParenthesesValue and
 * LiC_setItemMissing, so the order of calls matters when they are read.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "ModelFixture.h"
#include "batchlib/liveconf/itemQueries.h"
#include "batchlib/support/LibLog.h"

namespace {

class ItemQueries : public ModelFixture {
  protected:
    // The fields not set here are null or zero through the empty initializer. The name is
    // borrowed, not copied, so it must outlive the request. The action stays LIC_UPDATE even for
    // requests given to LiC_Delete, which the tests call directly.
    static liveConfRequest request(int type, const char* name) {
        liveConfRequest req{};
        req.action = LIC_UPDATE;
        req.objectType = type;
        req.objectName = const_cast<char*>(name);
        return req;
    }
    // A null result is turned into a visible text, so that a failed comparison prints it and it
    // differs from an empty value. Freeing null does nothing.
    static std::string query(int type, const char* name, const char* key) {
        char* value = LiC_queryItemAttrValue(type, name, key);
        std::string out = value != nullptr ? value : "<null>";
        free(value);
        return out;
    }
    LibLog m_log;
};

const char kQueues[] =
    "Begin Queue\nQUEUE_NAME = q1\nPRIORITY = 3\nEnd Queue\n"
    "Begin Queue\nQUEUE_NAME = q1001\nEnd Queue\n"
    "Begin Queue\nQUEUE_NAME = q1003\nEnd Queue\n"
    "Begin Queue\nQUEUE_NAME = q2\nUSERS = (a b)\nHOSTS = ( )\n"
    "FAIRSHARE = USER_SHARES[[u1, 2]]\nEnd Queue\n";

TEST_F(ItemQueries, DeleteTakesNumberedTwinsUpToTheFirstGapAndEmptySections) {
    load(QUEUES, kQueues);
    liveConfRequest q1 = request(5, "q1");
    // Deleting q1 also takes q1001, then looks for q1002 and stops there. The sections left
    // without an item go too, with their Begin and End lines.
    ASSERT_EQ(LiC_Delete(nullptr, &q1), 0);
    // q1002 is missing, so q1003 is no twin of q1 and stays.
    EXPECT_EQ(written(QUEUES),
              "Begin Queue\nQUEUE_NAME = q1003\nEnd Queue\n"
              "Begin Queue\nQUEUE_NAME = q2\nUSERS = (a b)\nHOSTS = ( )\n"
              "FAIRSHARE = USER_SHARES[[u1, 2]]\nEnd Queue\n");
    EXPECT_EQ(itemKeys(), (std::vector<std::string>{"q1003@Queue", "q2@Queue"}));
    EXPECT_EQ(LiC_itemExists(&q1), -1);

    // One row of several goes alone; the last one takes its section.
    load(USERS, "Begin User\nUSER_NAME MAX_JOBS\nu1 1\nu2 2\nEnd User\n# tail\n");
    liveConfRequest u1 = request(0, "u1");
    liveConfRequest u2 = request(0, "u2");
    // The table still has the row of u2, so its header stays. Deleting u2 next removes the
    // section, but not the remark below it.
    ASSERT_EQ(LiC_Delete(nullptr, &u1), 0);
    EXPECT_EQ(written(USERS), "Begin User\nUSER_NAME MAX_JOBS\nu2 2\nEnd User\n# tail\n");
    ASSERT_EQ(LiC_Delete(nullptr, &u2), 0);
    EXPECT_EQ(written(USERS), "# tail\n");
    liveConfRequest odd = request(12, "x");
    // An object type that cannot be deleted this way gives -1.
    EXPECT_EQ(LiC_Delete(nullptr, &odd), -1);
}

TEST_F(ItemQueries, ValuesComeBackWithoutTheirBrackets) {
    load(QUEUES, kQueues);
    EXPECT_EQ(query(5, "q2", "USERS"), "a b");
    // A null result has two meanings, and this flag tells them apart: it is 1 after HOSTS, whose
    // brackets are empty, and 0 after PRIORITY, which q2 does not have. Each query sets it anew,
    // so it must be read before the next one.
    EXPECT_EQ(LiC_OnlyParenthesesValue, 0);
    EXPECT_EQ(query(5, "q2", "HOSTS"), "<null>");
    EXPECT_EQ(LiC_OnlyParenthesesValue, 1);
    EXPECT_EQ(query(5, "q2", "PRIORITY"), "<null>");
    EXPECT_EQ(LiC_OnlyParenthesesValue, 0);
    EXPECT_EQ(query(5, "q2", "FAIRSHARE"), "USER_SHARES[[u1, 2]]");
    EXPECT_EQ(query(5, "q1", "PRIORITY"), "3");
    EXPECT_EQ(query(5, "nosuch", "PRIORITY"), "<null>");

    liveConfRequest q2 = request(5, "q2");
    // Success is 0 and absence is -1. The key must match in case here, unlike in
    // LiC_findEntryFromItem.
    EXPECT_EQ(LiC_keyExistInItem(&q2, "USERS"), 0);
    EXPECT_EQ(LiC_keyExistInItem(&q2, "users"), -1);
    // H is the answer for a section with one key per line, V for a table with a header row, and 0
    // for an unknown item.
    EXPECT_EQ(LiC_getItemSectionType("q2", 5), 'H');
    EXPECT_EQ(LiC_getItemSectionType("q9", 5), 0);

    load(USERS, "Begin User\nUSER_NAME MAX_JOBS\nu1 (4)\nEnd User\n");
    liveConfRequest u1 = request(0, "u1");
    EXPECT_EQ(LiC_keyExistInItem(&u1, "MAX_JOBS"), 0);
    EXPECT_EQ(LiC_getItemSectionType("u1", 0), 'V');
    EXPECT_EQ(query(0, "u1", "MAX_JOBS"), "4");
}

TEST_F(ItemQueries, UpdateSkipsNamesAndReordersGroups) {
    load(USERS,
         "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\nA (u1)\nB (u2)\nEnd UserGroup\n");
    liveConfRequest a = request(1, "A");
    char nameKey[] = "GROUP_NAME";
    char memberKey[] = "GROUP_MEMBER";
    char newName[] = "Z";
    LiC_keyListEntry onlyName[] = {{nameKey, newName, 0}, {nullptr, nullptr, 0}};
    const std::string before = written(USERS);
    // A list that holds nothing but the name key succeeds and changes nothing: the group is not
    // renamed to Z.
    ASSERT_EQ(LiC_Update(onlyName, &a), 0);
    EXPECT_EQ(written(USERS), before);

    char members[] = "u1 B";
    LiC_keyListEntry list[] = {{nameKey, newName, 0}, {memberKey, members, 0}, {nullptr, nullptr, 0}};
    // A now has B as a member, so its row moves below that of B and a group is defined before it
    // is used. The name entry is skipped again.
    ASSERT_EQ(LiC_Update(list, &a), 0);
    EXPECT_EQ(written(USERS),
              "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\nB (u2)\nA (u1 B)\nEnd UserGroup\n");

    LiC_keyListEntry empty[] = {{nullptr, nullptr, 0}};
    EXPECT_EQ(LiC_Update(empty, &a), -1);
    EXPECT_TRUE(m_log.has("LiC_Update: nothing in keylist"));

    // A set request that finds no object is told so, to create it.
    liveConfRequest missing = request(1, "C");
    // Both globals outlast the test, so they are put back to 0 at its end; otherwise later updates
    // would run in set mode.
    LiC_setMode = 1;
    LiC_setItemMissing = 0;
    EXPECT_EQ(LiC_Update(list, &missing), -1);
    EXPECT_EQ(LiC_setItemMissing, 1);
    LiC_setMode = 0;
    LiC_setItemMissing = 0;
}

TEST_F(ItemQueries, NamesOfATypeInFileOrder) {
    load(QUEUES, kQueues);
    int count = -1;
    // The caller owns the array and each name in it, so the names are freed first and the array
    // last.
    char** names = LiC_getKeyList4LinesOfObjectSection(5, &count);
    ASSERT_EQ(count, 4);
    std::string joined;
    for (int i = 0; i < count; ++i) {
        joined += std::string(names[i]) + ",";
        free(names[i]);
    }
    free(names);
    EXPECT_EQ(joined, "q1,q1001,q1003,q2,");
    // Only queues are loaded, so asking for type 0 gives null instead of an empty array.
    EXPECT_EQ(LiC_getKeyList4LinesOfObjectSection(0, &count), nullptr);
}

TEST_F(ItemQueries, ActionMatrix) {
    char* matrix = LiC_getActionMatrix(nullptr);
    ASSERT_NE(matrix, nullptr);
    std::string text = matrix;
    free(matrix);
    // Six action names padded to 10 characters each, plus the newline, make 61.
    EXPECT_EQ(text.substr(0, 61),
              "addmember rmmember  update    create    delete    set       \n");
    EXPECT_NE(text.find("\t#usergroup\n"), std::string::npos);
    EXPECT_NE(text.find("\n\naddmember rmmember  update    add       "), std::string::npos);
    EXPECT_EQ(LiC_isActionSupported(1, 0), LiC_getActionSupport(1, 0));
}

}  // namespace
