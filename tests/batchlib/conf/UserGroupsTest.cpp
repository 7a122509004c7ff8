#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/userGroups.h"
#include "batchlib/support/LibLog.h"

namespace {

// Empties every table the test filled, so each test starts clean.
struct Tables {
    Tables() { clear(); }
    ~Tables() { clear(); }
    static void clear() {
        if (usersConf != nullptr) {
            // The result and the working table share the user names.
            freeUsersConf(usersConf, 1);
            freeUserTables(0);
            free(usersConf);
            usersConf = nullptr;
        }
        freeUserTables(1);
        // The library's own release of the host tables: it also empties the
        // host group index that a hosts file read earlier in this process
        // left on, which would otherwise answer with freed groups.
        freeHostTables(1);
        if (uGroupDataTab != nullptr) {
            h_freeTabWith_(uGroupDataTab,
                           [](void* value) { freeUserInfo_(static_cast<userInfoEnt*>(value)); });
            free(uGroupDataTab);
            uGroupDataTab = nullptr;
        }
    }
    groupConfEnt* user(const char* name, const char* members) {
        groupConfEnt* group = addGroup(usergroups, name, &numofugroups, 0);
        group->memberList = strdup(members);
        return group;
    }
    groupConfEnt* host(const char* name, const char* members) {
        groupConfEnt* group = addGroup(hostgroups, name, &numofhgroups, 0);
        group->memberList = strdup(members);
        return group;
    }
};

std::vector<std::string> expand(const char* name, int kind, int* count) {
    std::vector<std::string> out;
    char** names = expandGrp(name, count, kind);
    for (int i = 0; names != nullptr && i < *count; ++i) {
        out.emplace_back(names[i]);
        free(names[i]);
    }
    free(names);
    return out;
}

}  // namespace

TEST(UserGroups, AddUserKeepsOrReplaces) {
    LibLog log;
    Tables tables;
    EXPECT_EQ(addUser("u1", 5, 6, 7, "lsb.users", 0, 2.5f, 3), 1);
    userInfoEnt* u1 = userEntries[0];
    u1->unused[2] = 42;
    vyqerrno = 0;
    // Present, no replace, no file name: 0 and nothing logged.
    EXPECT_EQ(addUser("u1", 1, 1, 1, nullptr, 0, 1.0f, 1), 0);
    EXPECT_EQ(log.count("addUser"), 0);
    EXPECT_EQ(vyqerrno, 0);
    // With a file name the kept definition is reported.
    EXPECT_EQ(addUser("u1", 1, 1, 1, "lsb.users", 0, 1.0f, 1), 0);
    EXPECT_TRUE(
        log.has("addUser: lsb.users: User <u1> is multiply defined; retaining old "
                "definition"));
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_EQ(u1->maxJobs, 5);
    // Replacing resets the seven further fields.
    EXPECT_EQ(addUser("u1", 9, 8, 7, nullptr, 1, 1.5f, 2), 1);
    EXPECT_EQ(numofusers, 1);
    EXPECT_EQ(u1->maxJobs, 9);
    EXPECT_EQ(u1->maxPendJobs, 8);
    EXPECT_EQ(u1->maxPendSlots, 7);
    EXPECT_FLOAT_EQ(u1->procJobLimit, 1.5f);
    EXPECT_EQ(u1->priority, 2);
    for (int field : u1->unused) {
        EXPECT_EQ(field, INT_MAX);
    }
    EXPECT_EQ(addUser(nullptr, 1, 1, 1, nullptr, 1, 1.0f, 1), 0);
    // The table grows past its first five places.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(addUser(("v" + std::to_string(i)).c_str(), 1, 1, 1, nullptr, 0, 1.0f, 0), 1);
    }
    EXPECT_EQ(numofusers, 13);
    EXPECT_STREQ(userEntries[12]->user, "v11");
}

TEST(UserGroups, DefaultUserAlone) {
    Tables tables;
    addUser("u1", 1, 1, 1, nullptr, 0, 1.0f, 1);
    addUser("u2", 1, 1, 1, nullptr, 0, 1.0f, 1);
    freeUserTables(1);
    ASSERT_EQ(setDefaultUser(), 0);
    ASSERT_EQ(numofusers, 1);
    ASSERT_NE(usersConf, nullptr);
    ASSERT_EQ(usersConf->numUsers, 1);
    const userInfoEnt& user = usersConf->users[0];
    EXPECT_STREQ(user.user, "default");
    EXPECT_EQ(user.maxJobs, INT_MAX);
    EXPECT_EQ(user.maxPendJobs, INT_MAX);
    EXPECT_EQ(user.maxPendSlots, INT_MAX);
    EXPECT_FLOAT_EQ(user.procJobLimit, 2147483648.0f);
    EXPECT_EQ(user.priority, 0);
    // A second reset reuses the result and still holds one entry.
    ASSERT_EQ(setDefaultUser(), 0);
    EXPECT_EQ(usersConf->numUsers, 1);
    EXPECT_EQ(numofusers, 1);
}

TEST(UserGroups, GroupLimitsAreKeptByName) {
    Tables tables;
    addGroupInfo("g1", 10, 20, 30, 4, 1.5f);
    addGroupInfo("g1", 11, 21, 31, 5, 2.5f);
    addGroupInfo(nullptr, 1, 1, 1, 1, 1.0f);
    ASSERT_NE(uGroupDataTab, nullptr);
    EXPECT_EQ(uGroupDataTab->numEnts, 1);
    auto* limits = static_cast<userInfoEnt*>(h_getEnt_(uGroupDataTab, "g1")->hData);
    EXPECT_STREQ(limits->user, "g1");
    EXPECT_EQ(limits->maxJobs, 11);
    EXPECT_EQ(limits->maxPendJobs, 21);
    EXPECT_EQ(limits->maxPendSlots, 31);
    EXPECT_EQ(limits->priority, 5);
    EXPECT_EQ(limits->unused[0], 0);
}

TEST(UserGroups, AddGroupBeforeLastKeepsTheLastRecordLast) {
    Tables tables;
    tables.user("a", "u1");
    tables.user("b", "u2");
    tables.user("last", "u3");
    addGroup(usergroups, "inserted", &numofugroups, 1);
    ASSERT_EQ(numofugroups, 4);
    EXPECT_STREQ(usergroups[2]->group, "inserted");
    EXPECT_STREQ(usergroups[3]->group, "last");
    EXPECT_EQ(findGroup("inserted", 1), usergroups[2]);
    EXPECT_EQ(findGroup("inserted", 2), nullptr);
    EXPECT_EQ(addGroup(nullptr, "x", &numofugroups, 0), nullptr);
}

TEST(UserGroups, ExpandGroups) {
    Tables tables;
    tables.user("g2", "all");
    tables.user("g1", "u1 g2");
    tables.user("g3", "u1 g4 u2");
    tables.user("g4", "u3 u1");
    int count = 0;
    EXPECT_EQ(expand("nobody", 1, &count), std::vector<std::string>{"nobody"});
    EXPECT_EQ(count, 1);
    EXPECT_EQ(expand("g2", 1, &count), std::vector<std::string>{"all"});
    EXPECT_EQ(expand("g1", 1, &count), std::vector<std::string>{"all"});
    EXPECT_EQ(count, 1);
    // Members in order, duplicates kept.
    EXPECT_EQ(expand("g3", 1, &count), (std::vector<std::string>{"u1", "u3", "u1", "u2"}));
    EXPECT_EQ(count, 4);
    // A user group is no host group.
    EXPECT_EQ(expand("g3", 2, &count), std::vector<std::string>{"g3"});

    hostPartitions = static_cast<hostPartition*>(calloc(1, sizeof(hostPartition)));
    strcpy(hostPartitions[0].name, "part1");
    hostPartitions[0].members = strdup("");
    numofHostPartitions = 1;
    count = 77;
    EXPECT_EQ(expandGrp("part1", &count, 2), nullptr);
    EXPECT_EQ(count, 77);
    tables.host("hg", "h1 part1");
    free(hostPartitions[0].members);
    hostPartitions[0].members = strdup("h2 h3");
    EXPECT_EQ(expand("hg", 2, &count), (std::vector<std::string>{"h1", "h2", "h3"}));
}

TEST(UserGroups, ReleasedHostGroupsAreFoundNoMore) {
    // As after a hosts file was read: the host groups are indexed by name.
    const bool wasOn = hostGroupIndex != nullptr;
    hostGroupIndexOn();
    {
        Tables tables;
        tables.host("hgone", "h1 h2");
        ASSERT_NE(findGroup("hgone", 2), nullptr);
    }
    EXPECT_EQ(findGroup("hgone", 2), nullptr);
    EXPECT_EQ(hostGroupReachesAllremote("hgone"), 0);
    if (!wasOn) {
        nameIndexOff();
    }
}

TEST(UserGroups, SelfNamingGroups) {
    LibLog log;
    Tables tables;
    tables.user("g1", "g1");
    EXPECT_EQ(groupReachesAll("g1", 1, nullptr), -1);
    EXPECT_EQ(groupReachesStar("g1", 1, nullptr), -1);
    // Through another group, and the expansion stops there instead of
    // running out of stack.
    tables.user("ga", "u1 gb");
    tables.user("gb", "u2 ga");
    EXPECT_EQ(groupReachesAll("ga", 1, nullptr), -1);
    EXPECT_EQ(groupReachesStar("gb", 1, nullptr), -1);
    int count = 0;
    vyqerrno = 0;
    EXPECT_EQ(expandGrp("ga", &count, 1), nullptr);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(log.has("expandGrp: group <ga> reaches itself through its members; not expanded"))
        << log.text();
    // A host group cycle does not loop the allremote tests either.
    tables.host("h1", "hx h2");
    tables.host("h2", "h1");
    EXPECT_EQ(groupReachesAllremote("h1", 2), 0);
    EXPECT_EQ(hostGroupReachesAllremote("h1"), 0);
}

TEST(UserGroups, ReachesTests) {
    Tables tables;
    tables.user("gall", "u1 all");
    tables.user("gtop", "u2 gall");
    tables.user("gstar", "u3 *");
    tables.user("gplain", "u4 u5");
    EXPECT_EQ(groupReachesAll("all", 1, nullptr), 1);
    EXPECT_EQ(groupReachesAll("~gall", 1, nullptr), 0);
    EXPECT_EQ(groupReachesAll("gtop", 1, nullptr), 1);
    EXPECT_EQ(groupReachesAll("gplain", 1, nullptr), 0);
    EXPECT_EQ(groupReachesAll("u9", 1, nullptr), 0);
    EXPECT_EQ(groupReachesStar("~u1 ~u2", 1, nullptr), 1);
    EXPECT_EQ(groupReachesStar("u1 gstar", 1, nullptr), 1);
    EXPECT_EQ(groupReachesStar("u1 gplain", 1, nullptr), 0);
    // A caller's visited table is left as it was given.
    hTable visited;
    h_initTab(&visited, 11);
    EXPECT_EQ(groupReachesAll("gtop", 1, &visited), 1);
    EXPECT_EQ(groupReachesStar("gplain", 1, &visited), 0);
    h_freeTabWith_(&visited, H_KEEP_VALUES);

    tables.host("remote", "allremote");
    tables.host("outer", "h1 remote");
    EXPECT_EQ(groupReachesAllremote("h1 outer", 2), 1);
    EXPECT_EQ(groupReachesAllremote("h1 outer", 1), 0);
    EXPECT_EQ(hostGroupReachesAllremote("outer"), 1);
    EXPECT_EQ(hostGroupReachesAllremote("allremote"), 0);  // only through a named group
    EXPECT_EQ(hasAllremoteWord("a allremote"), 1);
    EXPECT_EQ(hasStarWord("a *b"), 0);
}

TEST(UserGroups, TextHelpers) {
    LibLog log;
    char* split = splitBracketList("h[1,,3]", 4);
    EXPECT_STREQ(split, " h[1] h[3]");
    free(split);
    split = splitBracketList("a[1-2,5]x", 1);  // the result is not bound by the factor
    EXPECT_STREQ(split, " a[1-2]x a[5]x");
    free(split);
    EXPECT_EQ(splitBracketList("h]1[", 4), nullptr);

    char** words = nullptr;
    EXPECT_EQ(Str2ArrayList("   ", &words), 0);
    EXPECT_EQ(words, nullptr);
    EXPECT_EQ(Str2ArrayList(" a  bb c ", &words), 3);
    EXPECT_STREQ(words[1], "bb");
    for (int i = 0; i < 3; ++i) {
        free(words[i]);
    }
    free(words);

    EXPECT_TRUE(isHostPattern("h*"));
    EXPECT_TRUE(isHostPattern("h[1-3]"));
    EXPECT_FALSE(isHostPattern("h]1["));

    char* list = nullptr;
    int capacity = 0;
    for (const char* word : {"q1@c1", "q2@c2", "q1@c1"}) {
        putIntoList(&list, &capacity, word, "in queue's SEND_TO or RCV_FROM list");
    }
    EXPECT_STREQ(list, "q1@c1 q2@c2 ");
    EXPECT_TRUE(
        log.has("putIntoList: q1@c1 is repeatedly specified in queue's SEND_TO or RCV_FROM "
                "list; ignoring"));
    std::string longWord(300, 'w');
    EXPECT_NE(putIntoList(&list, &capacity, longWord.c_str(), ""), nullptr);
    EXPECT_EQ(strlen(list), 12 + 301u);
    EXPECT_GT(capacity, 313);
    free(list);

    char* text = mycat(nullptr, "ab", "caller");
    text = mycat(text, "cd", "caller");
    EXPECT_STREQ(text, "abcd");
    free(text);
}

TEST(UserGroups, NameIndexMode) {
    Tables tables;
    addUser("early", 1, 1, 1, nullptr, 0, 1.0f, 0);  // made before the index
    nameIndexOn(0);
    ASSERT_EQ(nameIndexIsOn(), 1);
    EXPECT_EQ(userNameIndex->numEnts, 0);
    // Found by the array search, the user is entered in the index.
    EXPECT_EQ(addUser("early", 2, 2, 2, nullptr, 1, 1.0f, 0), 1);
    EXPECT_EQ(userNameIndex->numEnts, 1);
    EXPECT_EQ(addUser("late", 1, 1, 1, nullptr, 0, 1.0f, 0), 1);
    EXPECT_EQ(userNameIndex->numEnts, 2);
    EXPECT_EQ(addUser("late", 1, 1, 1, nullptr, 0, 1.0f, 0), 0);
    EXPECT_EQ(numofusers, 2);

    groupConfEnt* group = tables.host("hg1", "h1 h2");
    EXPECT_TRUE(group->flags & GROUP_FLAG_HG_INDEXED);
    EXPECT_EQ(findGroup("hg1", 2), group);
    EXPECT_EQ(findGroup("hg2", 2), nullptr);
    // Emptying the user table empties its index: no look-up answers a freed
    // entry.
    freeUserTables(1);
    EXPECT_EQ(userNameIndex->numEnts, 0);
    EXPECT_EQ(addUser("early", 1, 1, 1, nullptr, 0, 1.0f, 0), 1);

    addGroupInfo("ug", 1, 1, 1, 1, 1.0f);
    nameIndexOn(1);  // already on: nothing changes
    EXPECT_EQ(uGroupDataTab->numEnts, 1);
    nameIndexOff();
    EXPECT_EQ(nameIndexIsOn(), 0);
    EXPECT_EQ(hostGroupIndex, nullptr);
    EXPECT_EQ(findGroup("hg1", 2), group);  // the record stays, found in the array
    nameIndexOn(1);                         // a rebuild starts a new group-limits table
    EXPECT_EQ(uGroupDataTab->numEnts, 0);
    nameIndexOff();
}
