#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ClusterFixture.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/userGroups.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/ResolverHook.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> sortedWords(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* at = text != nullptr ? text : "";; ++at) {
        if (*at == ' ' || *at == '\0') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            if (*at == '\0') {
                break;
            }
        } else {
            word += *at;
        }
    }
    std::sort(words.begin(), words.end());
    return words;
}

TEST(GroupMembers, TheClusterFixtureHoldsItsHosts) {
    LibLog log;
    ClusterFixture f;
    ASSERT_NE(cConf, nullptr) << log.text();
    ASSERT_EQ(cConf->numHosts, 5) << log.text();
    EXPECT_EQ(cConf->hosts[4].isServer, 0);
}

TEST(GroupMembers, AUserNamedTwiceAndAnUnknownNameEachComeOnce) {
    ClusterFixture f;
    LibLog log;
    groupConfEnt* ug = f.group("ug1", 1);
    ASSERT_EQ(collectGroupMembers(ug, "u1 nosuch u1", "users.conf", &f.line, 1, 0x2, 0, 0), 0);
    EXPECT_EQ(sortedWords(ug->memberList), (std::vector<std::string>{"nosuch", "u1"}));
    EXPECT_EQ(log.count("Unknown user <nosuch> in group <ug1>; Maybe a windows user or of "
                        "another domain."),
              1);
    EXPECT_EQ(log.count("Unknown user"), 1);
}

// A member text grown over many words, and again by a later call, holds
// each word once, whatever room the text was given on the way.
TEST(GroupMembers, AGroupOfManyMembersKeepsEachOnceOverSeveralCalls) {
    ClusterFixture f;
    LibLog log;
    groupConfEnt* ug = f.group("ugmany", 1);
    std::string first;
    std::vector<std::string> expected;
    for (int i = 0; i < 600; ++i) {
        first += "user" + std::to_string(i) + " ";
        expected.push_back("user" + std::to_string(i));
    }
    first += "user0 user599";
    ASSERT_EQ(collectGroupMembers(ug, first.c_str(), "users.conf", &f.line, 1, 0, 0, 0), 0)
        << log.text();
    std::string second = "late1 user5 late2";
    ASSERT_EQ(collectGroupMembers(ug, second.c_str(), "users.conf", &f.line, 1, 0, 0, 0), 0)
        << log.text();
    expected.push_back("late1");
    expected.push_back("late2");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedWords(ug->memberList), expected);
    // One blank between words, none at either end.
    std::string text = ug->memberList;
    EXPECT_EQ(text.find("  "), std::string::npos);
    EXPECT_NE(text.front(), ' ');
    EXPECT_NE(text.back(), ' ');
}

TEST(GroupMembers, AGroupReachingItselfIsNoMemberOfItself) {
    ClusterFixture f;
    {
        LibLog log;
        groupConfEnt* hg = f.group("hg1", 2);
        ASSERT_EQ(collectGroupMembers(hg, "hostA hg1", "hosts.conf", &f.line, 2, 0x1, 0, 0), 0);
        EXPECT_STREQ(hg->memberList, "hostA");
        EXPECT_TRUE(log.has("Recursive member in Unix group <hg1>; ignored"));
    }
    {
        // Through another group: hgY holds hgX, so hgX may not hold hgY.
        LibLog log;
        groupConfEnt* y = f.group("hgY", 2);
        y->memberList = strdup("hostC hgX");
        groupConfEnt* x = f.group("hgX", 2);
        ASSERT_EQ(collectGroupMembers(x, "hostB hgY", "hosts.conf", &f.line, 2, 0x1, 0, 0), 0);
        EXPECT_STREQ(x->memberList, "hostB");
        EXPECT_TRUE(log.has("Recursive member in Unix group <hgY>; ignored"));
    }
    {
        LibLog log;
        groupConfEnt* a = f.group("ugA", 1);
        a->memberList = strdup("u1 ugB");
        groupConfEnt* b = f.group("ugB", 1);
        ASSERT_EQ(collectGroupMembers(b, "u2 ugA", "users.conf", &f.line, 1, 0x1, 0, 0), 0);
        EXPECT_STREQ(b->memberList, "u2");
        EXPECT_TRUE(log.has("Recursive member in Unix group <ugA>; ignored"));
    }
}

TEST(GroupMembers, AllremoteComesAheadOfAll) {
    ClusterFixture f;
    for (const char* text : {"all allremote", "allremote all"}) {
        groupConfEnt* hg = f.group(text[0] == 'a' && text[3] == ' ' ? "hgAll1" : "hgAll2", 2);
        ASSERT_EQ(collectGroupMembers(hg, text, "hosts.conf", &f.line, 2, 0x1, 0, 0), 0);
        EXPECT_STREQ(hg->memberList, "allremote all") << text;
        EXPECT_STREQ(hg->memberExpr, "all allremote ") << text;
    }
}

TEST(GroupMembers, HostChecksApplyToLocalNamesOnly) {
    ClusterFixture f;
    LibLog log;
    groupConfEnt* hg = f.group("hgR", 2);
    ASSERT_EQ(collectGroupMembers(hg, "hostQ@clB hostZ@clA hostE hostB", "hosts.conf", &f.line, 2,
                                  0x1, 0, 0),
              0);
    EXPECT_EQ(sortedWords(hg->memberList), (std::vector<std::string>{"hostB", "hostQ@clB"}));
    EXPECT_TRUE(
        log.has("File hosts.conf at line 7: Bad host/group name <hostZ@clA> in group "
                "<hgR>; entry <hostZ@clA> ignored"));
    EXPECT_TRUE(log.has("Host <hostE> is not a static server; ignored"));
    EXPECT_FALSE(log.has("hostQ@clB"));
}

TEST(GroupMembers, HostsMustBeThoseTheHostSectionGave) {
    ClusterFixture f;
    LibLog log;
    hostEntries = static_cast<hostConfEnt**>(calloc(1, sizeof(hostConfEnt*)));
    hostEntries[0] = static_cast<hostConfEnt*>(malloc(sizeof(hostConfEnt)));
    initHostConf(hostEntries[0]);
    hostEntries[0]->host = strdup("hostA");
    numofhosts = 1;
    groupConfEnt* hg = f.group("hgH", 2);
    ASSERT_EQ(collectGroupMembers(hg, "hostA hostD", "hosts.conf", &f.line, 2, 0x1, 0, 0), 0);
    EXPECT_STREQ(hg->memberList, "hostA");
    EXPECT_TRUE(log.has("Host <hostD> is not used by the batch system; ignored"));
}

TEST(GroupMembers, TheGroupDatabaseIsReadOnceAndMergesANameListedTwice) {
    ClusterFixture f;
    struct group* g1 = getgrnamCached("g1");
    ASSERT_NE(g1, nullptr);
    std::vector<std::string> members;
    for (char** m = g1->gr_mem; *m != nullptr; ++m) {
        members.emplace_back(*m);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"u1", "u2", "u3"}));
    EXPECT_EQ(getgrnamCached("g1"), g1);
    EXPECT_EQ(AccountDb::s_byName, 0);
    EXPECT_EQ(getgrnamCached("absent"), nullptr);
    EXPECT_GT(AccountDb::s_byName, 0);
}

TEST(GroupMembers, OperatingSystemGroupsBecomeUserGroupsWhenAsked) {
    ClusterFixture f;
    LibLog log;
    groupConfEnt* first = f.group("ugFirst", 1);
    first->memberList = strdup("u3");
    groupConfEnt* ug = f.group("ugOs", 1);
    ASSERT_EQ(collectGroupMembers(ug, "g1 gbad", "users.conf", &f.line, 1, 0x2, 0, 0), 0);
    EXPECT_STREQ(ug->memberList, "g1");
    EXPECT_TRUE(log.has("No valid users defined in Unix group <gbad>; ignored"));
    EXPECT_TRUE(log.has("Bad user name <x1> in group <gbad>; ignored"));
    // g1 was added ahead of the group being read, which stays last; gbad
    // left nothing behind.
    ASSERT_EQ(numofugroups, 3);
    EXPECT_STREQ(usergroups[0]->group, "ugFirst");
    EXPECT_STREQ(usergroups[1]->group, "g1");
    EXPECT_EQ(sortedWords(usergroups[1]->memberList), (std::vector<std::string>{"u1", "u2", "u3"}));
    EXPECT_STREQ(usergroups[2]->group, "ugOs");
}

TEST(GroupMembers, UserMapColumnsKeepOnlyKnownUsersAndClusters) {
    ClusterFixture f;
    LibLog log;
    char* remote = strdup("u1@clB u2@clX u3@ u4@clB");
    int line = 12;
    ASSERT_EQ(checkUMapUserEntry(&remote, "users.conf", &line, 1, 0, 1), 0);
    EXPECT_STREQ(remote, "u1@clB ");
    EXPECT_TRUE(
        log.has("File users.conf UserMap at line 12: clX is not a recognizable cluster "
                "name"));
    EXPECT_TRUE(log.has("File users.conf at line 12: invalid entry: u3@"));
    EXPECT_TRUE(log.has("invalid user or user group name: u4; ignoring entry"));
    free(remote);
    char* local = strdup("u1 all nobodyhere");
    ASSERT_EQ(checkUMapUserEntry(&local, "users.conf", &line, 1, 1, 0), 0);
    EXPECT_STREQ(local, "u1 all ");
    free(local);
}

TEST(GroupMembers, RemoteClustersAreTheKnownOnesButTheLocal) {
    ClusterFixture f;
    EXPECT_EQ(findCluster("allremote"), 1);
    EXPECT_EQ(findCluster("h@clB"), 1);
    EXPECT_EQ(findCluster("h@clA"), 0);
    EXPECT_EQ(findCluster("h@clZ"), 0);
    EXPECT_EQ(findCluster("hostA"), 0);
}

TEST(GroupMembers, ExclusionsAndWordListsCompareHostsAndBareWords) {
    ClusterFixture f;
    groupConfEnt* hg = f.group("hgBC", 2);
    hg->memberList = strdup("hostB hostC");
    struct Case {
        const char* members;
        const char* host;
        int excluded;
    } cases[] = {
        {"all ~hostB", "hostB", 1}, {"all ~hgBC", "hostC", 1}, {"all ~hgBC", "hostA", 0},
        {"all ~host*", "hostA", 0}, {"hostA", "hostA", 0},     {"all ~hosta", "hostA", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isHostExcluded(c.members, c.host), c.excluded) << c.members << " " << c.host;
    }
    char* words[] = {const_cast<char*>("hostA+2"), nullptr, const_cast<char*>("~hostB")};
    EXPECT_EQ(findWordIndex(words, 3, "hostB", 0), 2);
    EXPECT_EQ(findWordIndex(words, 3, "~hostA+5", 0), 0);
    EXPECT_EQ(findWordIndex(words, 3, "hostC", 1), -1);
    char* list = strdup("hostA");
    addWordOnce(&list, "hostB", 0);
    addWordOnce(&list, "~hostB", 0);
    EXPECT_STREQ(list, "hostA hostB ");
    joinWords(&list, words, 3);
    EXPECT_STREQ(list, "hostA+2 ~hostB ");
    free(list);
}

}  // namespace
