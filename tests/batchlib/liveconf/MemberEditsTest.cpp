/*
 * Adds, removes and replaces members in configuration lists held in memory, then compares the text
 * the model would write back. Most tests load a small file, call the library through add and rm,
 * and check the whole output, so blanks, brackets and continuation lines count as much as the
 * members. Edits change the one global model, and later steps in a test build on the earlier ones.
 * The random test keeps a set of expected members beside the model and parses the written file
 * again after each step.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>

#include <strings.h>

#include "ModelFixture.h"
#include "batchlib/liveconf/itemQueries.h"
#include "batchlib/liveconf/memberEdits.h"

namespace {

class MemberEdits : public ModelFixture {
  protected:
    // Builds the smallest request an edit needs, with its settings left null, and passes the key
    // and value as a list closed by a null entry. k and v are local copies because the list takes
    // mutable text; they last only for this call. An action other than LIC_ADDMEMBER removes.
    static int edit(int action, int type, const char* name, const char* key, const char* value) {
        liveConfRequest req{};
        req.action = action;
        req.objectType = type;
        req.objectName = const_cast<char*>(name);
        std::string k = key;
        std::string v = value;
        LiC_keyListEntry list[] = {{k.data(), v.data(), 0}, {nullptr, nullptr, 0}};
        return action == LIC_ADDMEMBER ? LiC_addMember(list, &req) : LiC_RmMember(list, &req);
    }
    static int add(int type, const char* name, const char* key, const char* value) {
        return edit(LIC_ADDMEMBER, type, name, key, value);
    }
    static int rm(int type, const char* name, const char* key, const char* value) {
        return edit(LIC_RMMEMBER, type, name, key, value);
    }
};

TEST_F(MemberEdits, NewMembersGoBeforeTheBracketAndOldOnesStay) {
    load(USERS, "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng1 (u1 u2)\nEnd UserGroup\n");
    const std::string before = written(USERS);
    // Adding a member that is already there succeeds and must leave the file unchanged byte for
    // byte.
    ASSERT_EQ(add(1, "g1", "GROUP_MEMBER", "u1"), 0);
    EXPECT_EQ(written(USERS), before);
    ASSERT_EQ(add(1, "g1", "GROUP_MEMBER", "u3"), 0);
    EXPECT_EQ(written(USERS),
              "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng1 (u1 u2 u3)\nEnd UserGroup\n");
}

TEST_F(MemberEdits, FullLastLineStartsANewOneIndentedAlike) {
    load(QUEUES,
         "Begin Queue\nQUEUE_NAME = q\nUSERS = a b c d \\\n      e f g h \\\n      i j k l\n"
         "End Queue\n");
    // The last line already holds four words like the lines above it, so m does not join it. That
    // line gains a backslash, and m starts a new one behind the same six blanks.
    ASSERT_EQ(add(5, "q", "USERS", "m"), 0);
    EXPECT_EQ(written(QUEUES),
              "Begin Queue\nQUEUE_NAME = q\nUSERS = a b c d \\\n      e f g h \\\n      i j k l \\\n"
              "      m\nEnd Queue\n");
    // Taken out again, the new line goes with the backslash before it.
    ASSERT_EQ(rm(5, "q", "USERS", "m"), 0);
    EXPECT_EQ(written(QUEUES),
              "Begin Queue\nQUEUE_NAME = q\nUSERS = a b c d \\\n      e f g h \\\n      i j k l \n"
              "End Queue\n");
    // An emptied middle line goes whole.
    ASSERT_EQ(rm(5, "q", "USERS", "e f g h"), 0);
    EXPECT_EQ(written(QUEUES),
              "Begin Queue\nQUEUE_NAME = q\nUSERS = a b c d \\\n      i j k l \nEnd Queue\n");
}

TEST_F(MemberEdits, ASharesAssignmentIsReplacedInPlace) {
    load(QUEUES,
         "Begin Queue\nQUEUE_NAME = q\nFAIRSHARE = USER_SHARES[[u1, 2] [u2, 3]]\nEnd Queue\n");
    // An assignment is matched by its name and not by its whole text: [u1, 7] finds [u1, 2] and
    // takes its place in front of u2, so u1 never has two shares.
    ASSERT_EQ(add(5, "q", "FAIRSHARE", "[u1, 7]"), 0);
    EXPECT_EQ(written(QUEUES),
              "Begin Queue\nQUEUE_NAME = q\nFAIRSHARE = USER_SHARES[[u1, 7] [u2, 3]]\nEnd Queue\n");
    ASSERT_EQ(rm(5, "q", "FAIRSHARE", "[u1, 7]"), 0);
    // With the last assignment gone the USER_SHARES[] wrapper remains, unlike a plain USERS line,
    // which disappears once it is empty.
    ASSERT_EQ(rm(5, "q", "FAIRSHARE", "[u2, 3]"), 0);
    EXPECT_EQ(written(QUEUES),
              "Begin Queue\nQUEUE_NAME = q\nFAIRSHARE = USER_SHARES[]\nEnd Queue\n");
}

TEST_F(MemberEdits, EmptiedValuesByKind) {
    load(USERS,
         "Begin UserGroup\nGROUP_NAME GROUP_MEMBER GROUP_ADMIN\ng1 (u1) -\ng2 u2 -\n"
         "End UserGroup\n");
    load(QUEUES, "Begin Queue\nQUEUE_NAME = q\nUSERS = u1\nPRIORITY = 3\nEnd Queue\n");
    // A table column keeps its place with the empty mark.
    ASSERT_EQ(rm(1, "g1", "GROUP_MEMBER", "u1"), 0);
    // A word the column does not hold: the column still becomes a list.
    ASSERT_EQ(rm(1, "g2", "GROUP_MEMBER", "u9"), 0);
    // Here the column held only the empty mark, so turning it into a list leaves bare brackets; g1
    // above went the other way, from (u1) to the mark.
    ASSERT_EQ(rm(1, "g2", "GROUP_ADMIN", "u9"), 0);
    EXPECT_EQ(written(USERS),
              "Begin UserGroup\nGROUP_NAME GROUP_MEMBER GROUP_ADMIN\ng1 - -\ng2 (u2) ()\n"
              "End UserGroup\n");
    // A key = value line goes whole.
    ASSERT_EQ(rm(5, "q", "USERS", "u1"), 0);
    EXPECT_EQ(written(QUEUES), "Begin Queue\nQUEUE_NAME = q\nPRIORITY = 3\nEnd Queue\n");
    // A placeholder column takes its first member after one blank.
    ASSERT_EQ(add(1, "g1", "GROUP_ADMIN", "a1"), 0);
    EXPECT_EQ(written(USERS),
              "Begin UserGroup\nGROUP_NAME GROUP_MEMBER GROUP_ADMIN\ng1 - ( a1)\ng2 (u2) ()\n"
              "End UserGroup\n");
    // A missing key is added.
    ASSERT_EQ(add(5, "q", "USERS", "u7"), 0);
    // The query returns heap text that the caller has to free.
    char* users = LiC_queryItemAttrValue(5, "q", "USERS");
    EXPECT_STREQ(users, "u7");
    free(users);
}

TEST_F(MemberEdits, AHostNameDoesNotMatchItsRange) {
    load(HOSTS, "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg (h h[1-3] x)\nEnd HostGroup\n");
    // Members are compared as whole words, so h takes out the plain h and leaves h[1-3]. The
    // second removal finds nothing, still returns 0 and changes nothing.
    ASSERT_EQ(rm(3, "hg", "GROUP_MEMBER", "h"), 0);
    EXPECT_EQ(written(HOSTS), "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg (h[1-3] x)\nEnd HostGroup\n");
    ASSERT_EQ(rm(3, "hg", "GROUP_MEMBER", "h"), 0);
    EXPECT_EQ(written(HOSTS), "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg (h[1-3] x)\nEnd HostGroup\n");
}

TEST_F(MemberEdits, FailuresAndComparisons) {
    load(USERS, "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng1 (u1)\nEnd UserGroup\n");
    EXPECT_EQ(add(1, "nosuch", "GROUP_MEMBER", "u1"), -1);
    EXPECT_EQ(LiC_addMember(nullptr, nullptr), -1);
    // A registered comparison decides for its key.
    LiC_registerAttrCmpFunc(1, "GROUP_MEMBER",
                            [](const char* a, const char* b) { return strcasecmp(a, b) == 0 ? 1 : 0; });
    ASSERT_EQ(add(1, "g1", "GROUP_MEMBER", "U1"), 0);
    EXPECT_EQ(written(USERS), "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng1 (U1)\nEnd UserGroup\n");
    // The list of comparisons is a global that the fixture does not reset. It is destroyed and set
    // to null here, or this comparison would go on deciding for GROUP_MEMBER in later tests.
    listDestroy(LiC_attrCmpFuncList, LiC_freeAttrCmpFunc);
    LiC_attrCmpFuncList = nullptr;
}

// Random edits of one list, each checked by reading the rebuilt file.
TEST_F(MemberEdits, RandomSequencesKeepTheMemberSet) {
    // Both layouts run the same 150 steps, because the generator is seeded afresh for each: one
    // list is continued with a backslash, the other stands in brackets. With twelve possible
    // names, adds and removals hit both present and absent members.
    for (const char* layout : {"USERS = u0 u1 \\\n        u2 u3\n", "USERS = (u0 u1 u2 u3)\n"}) {
        std::string text = std::string("Begin Queue\nQUEUE_NAME = q\n") + layout +
                           "PRIORITY = 3  # keep\nEnd Queue\n";
        load(QUEUES, text);
        std::set<std::string> expected = {"u0", "u1", "u2", "u3"};
        std::mt19937 random(117);
        for (int step = 0; step < 150; ++step) {
            int action = static_cast<int>(random() % 3);
            std::string who = "u" + std::to_string(random() % 12);
            std::string current;
            for (const std::string& m : expected) {
                current += m + " ";
            }
            if (action == 0) {
                ASSERT_EQ(add(5, "q", "USERS", who.c_str()), 0);
                expected.insert(who);
            } else if (action == 1) {
                ASSERT_EQ(rm(5, "q", "USERS", who.c_str()), 0);
                expected.erase(who);
            } else {
                liveConfRequest req{};
                req.objectType = 5;
                req.objectName = const_cast<char*>("q");
                std::string k = "USERS";
                // An update replaces the whole list. When who is itself u11 the value names it
                // twice, and the set still expects it once.
                std::string v = who + " u11";
                LiC_keyListEntry list[] = {{k.data(), v.data(), 0}, {nullptr, nullptr, 0}};
                ASSERT_EQ(LiC_Update(list, &req), 0);
                expected = {who, "u11"};
            }
            // The file as written, read again, holds the expected members.
            std::string file = written(QUEUES);
            // A new model is filled from the written text, so the check sees what a later reader
            // would see and not the edited memory. The new model knows no object types, so Queue
            // has to be registered before the load.
            LiC_destroyConfMappingFile(LiC_Psis_confMappingFile);
            LiC_Psis_confMappingFile = LiC_createConfMappingFile();
            addType(5, "Queue", QUEUES, "vyq.queues");
            load(QUEUES, file);
            ASSERT_NE(file.find("PRIORITY = 3  # keep\n"), std::string::npos) << file;
            char* value = LiC_queryItemAttrValue(5, "q", "USERS");
            std::set<std::string> got;
            // A null value means the key is gone, which is how an emptied list looks; it counts as
            // no members. The stream keeps its own copy, so value can be freed before the words
            // are read.
            std::istringstream words(value != nullptr ? value : "");
            free(value);
            for (std::string w; words >> w;) {
                // The value can still carry the backslashes of continued lines; they are not
                // members.
                if (w != "\\") {
                    got.insert(w);
                }
            }
            ASSERT_EQ(got, expected) << "step " << step << " action " << action << " " << who
                                     << "\n" << file;
            // An emptied list gets u0 back, so the next step starts again from a list with a
            // member.
            if (expected.empty()) {
                expected = {"u0"};
                ASSERT_EQ(add(5, "q", "USERS", "u0"), 0);
            }
        }
        // load appends to a line list that is already registered, so the second layout needs a
        // fresh model or its file would hold two queues.
        LiC_destroyConfMappingFile(LiC_Psis_confMappingFile);
        LiC_Psis_confMappingFile = LiC_createConfMappingFile();
        addType(5, "Queue", QUEUES, "vyq.queues");
    }
}

}  // namespace
