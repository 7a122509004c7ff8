// What the other readers and the live reconfiguration ask of the state the
// users and hosts readers leave.
#include "batchlib/conf/readerState.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ClusterFixture.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confPreproc.h"
#include "batchlib/conf/usersReader.h"
#include "batchlib/support/LibLog.h"

namespace {

// The users file, then the hosts file, as a daemon reads them.
struct Readers : ClusterFixture {
    // Reads through the two global results, usersConf and hostsConf, which the tests then look
    // into. The checks here are EXPECT because the ASSERT macros return from the function and
    // cannot be used in a constructor.
    Readers() {
        // The temporary path lives until the end of the whole statement, so its text is still
        // valid while vy_getconf runs.
        users = vy_getconf(dir.write("vyq.users",
                                     "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng (u1 u2)\n"
                                     "End UserGroup\n")
                               .c_str());
        // The default line carries the exit rate 4.5 that the look-up test expects, and the three
        // sections give one host group and one host partition, each at index 0 of its array.
        hosts = vy_getconf(dir.write("vyq.hosts",
                                     "Begin Host\nHOST_NAME MXJ EXIT_RATE\ndefault 2 4.5\n"
                                     "hostA 1 ()\nEnd Host\n"
                                     "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg (hostA hostB)\n"
                                     "End HostGroup\n"
                                     "Begin HostPartition\nHPART_NAME = hp\nHOSTS = hostC\n"
                                     "USER_SHARES = [default, 1]\nEnd HostPartition\n")
                               .c_str());
        EXPECT_NE(vyq_readuser(users, 1, cConf), nullptr);
        EXPECT_NE(vyq_readhost(hosts, shared->lsinfo, 1, cConf), nullptr);
    }
    // This body runs before the base class is torn down, so the fixture's directory and shared
    // data still exist while the results and handles are released.
    ~Readers() {
        freeHostsConf(hostsConf, 0);
        freeUsersConf(usersConf, 0);
        freeConfHandle_(users);
        freeConfHandle_(hosts);
    }
    confHandle* users = nullptr;
    confHandle* hosts = nullptr;
};

TEST(ReaderState, LookUpsOverTheLastReads) {
    Readers r;
    EXPECT_EQ(getNumUserGroups(), 1);
    // The addresses are compared, not the texts: the look-up answers with the entry inside the
    // result, so a change made through it is seen by other users of usersConf.
    EXPECT_EQ(findUserGroupEntry("g"), &usersConf->ugroups[0]);
    EXPECT_EQ(findUserGroupEntry("nog"), nullptr);
    // With this flag set, findUserGroupInConf passes the group over although it is still in the
    // array.
    usersConf->ugroups[0].flags |= GROUP_FLAG_NOT_SHARE_GROUP;
    EXPECT_EQ(findUserGroupInConf("g"), nullptr);
    EXPECT_EQ(findHostGroupEntry("hg"), &hostsConf->hgroups[0]);
    EXPECT_NE(findHostGroup("hg"), nullptr);
    EXPECT_EQ(findHostPartEntry("hp"), &hostsConf->hparts[0]);
    EXPECT_NE(findHostPartitionName("hp"), nullptr);
    EXPECT_EQ(findHostPartitionName("nohp"), nullptr);
    // The users file has no User section, so the default limit is INT_MAX, and a default still
    // counts as present.
    EXPECT_EQ(getDefaultUserJobLimit(), INT_MAX);
    EXPECT_EQ(hasDefaultUserJobLimit(), 1);
    EXPECT_FLOAT_EQ(getDefaultExitRate(), 4.5f);
    EXPECT_EQ(isCondenseConfigured(), 0);
    // The cluster after the @ decides: clB is remote, while clA is taken as the local one.
    EXPECT_EQ(isRemoteClusterName("u1@clB"), 1);
    EXPECT_EQ(isRemoteClusterName("u1@clA"), 0);
    EXPECT_EQ(getAbsoluteRunLimit(), 0);
}

TEST(ReaderState, WordsAndBracketLists) {
    // A leading ~ and a trailing +number are ignored on either side, so hostA matches both hostA+2
    // and ~hostA. The rest must match as a whole word, which is why hostAB does not count.
    EXPECT_EQ(isWordInList("hostA", "hostB hostA+2"), 1);
    EXPECT_EQ(isWordInList("hostA", "hostB ~hostA"), 1);
    EXPECT_EQ(isWordInList("~hostA+1", "hostA"), 1);
    EXPECT_EQ(isWordInList("hostA", "hostAB hostB"), 0);
    EXPECT_EQ(isWordInList(nullptr, "hostA"), 0);
    EXPECT_EQ(isWordInList("hostA", nullptr), 0);
    // Each item between the commas gets its own bracket with the text before and after it, so
    // p[1,2]s becomes p[1]s and p[2]s. A space precedes every word, and the caller frees the
    // result.
    char* split = expandBracketListIfAny("p[1,2]s", 2);
    ASSERT_NE(split, nullptr);
    EXPECT_STREQ(split, " p[1]s p[2]s");
    free(split);
    // Null means there was nothing to expand, so a caller has to go on with its own text.
    EXPECT_EQ(expandBracketListIfAny("", 2), nullptr);
    EXPECT_EQ(expandBracketListIfAny("plain", 2), nullptr);
    EXPECT_EQ(convertToRegExpIfAny(""), nullptr);
}

TEST(ReaderState, LiveAdditions) {
    Readers r;
    LibLog log;
    // A group the result holds: returned, nothing added, a share group again.
    usersConf->ugroups[0].flags |= GROUP_FLAG_NOT_SHARE_GROUP;
    EXPECT_EQ(LiC_addGroupInfoEnt("g"), &usersConf->ugroups[0]);
    EXPECT_EQ(usersConf->numUgroups, 1);
    EXPECT_EQ(numofugroups, 1);
    EXPECT_EQ(usersConf->ugroups[0].flags & GROUP_FLAG_NOT_SHARE_GROUP, 0);
    groupConfEnt* added = LiC_addGroupInfoEnt("ng");
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->group, "ng");
    EXPECT_EQ(usersConf->numUgroups, 2);
    // The new group must be in the working table as well as in the result; kind 1 selects the user
    // groups, 2 the host groups.
    EXPECT_NE(findGroup("ng", 1), nullptr);

    int before = hostsConf->numHosts;
    EXPECT_EQ(LiC_updateNewHost("hostA"), 1);  // there already
    // An unknown host and a host newly added both return 0. The return value cannot tell them
    // apart, so the number of hosts is checked each time.
    EXPECT_EQ(LiC_updateNewHost("nosuchhost"), 0);
    EXPECT_EQ(hostsConf->numHosts, before);
    // hostE is in the cluster but no server: the default line passed it by.
    EXPECT_EQ(LiC_updateNewHost("hostE"), 0);
    // ASSERT, because the next line reads the place just past the old end and must not run if
    // nothing was added.
    ASSERT_EQ(hostsConf->numHosts, before + 1);
    EXPECT_STRCASEEQ(hostsConf->hosts[before].host, "hostE");
}

TEST(ReaderState, HostGroupMembersFollowTheTable) {
    Readers r;
    // The update and the set call are both expected to change the table and the result together.
    // If one kept the old text, the two would disagree about the group's members.
    EXPECT_EQ(updateHostGroupMembers("hg", "hostC "), 1);
    EXPECT_STREQ(findGroup("hg", 2)->memberList, "hostC ");
    // The result shared the old text: it shares the new one.
    EXPECT_STREQ(hostsConf->hgroups[0].memberList, "hostC ");
    EXPECT_EQ(setHostGroupMembers("hg", "hostD "), 1);
    EXPECT_STREQ(hostsConf->hgroups[0].memberList, "hostD ");
}

TEST(ReaderState, AHostGroupRecordReplacesTheEntryOfItsName) {
    Readers r;
    groupConfEnt* entry = findGroup("hg", 2);
    ASSERT_NE(entry, nullptr);
    // The replaced texts are the caller's: kept here to be freed below.
    groupConfEnt old = *entry;
    groupConfEnt record{};
    // The three texts are allocated because the table takes them over: the check after the call
    // compares the pointer itself, so they are not freed through the record here.
    record.group = strdup("hg");
    record.memberList = strdup("hostC hostD");
    record.memberExpr = strdup("hostC hostD ");
    EXPECT_EQ(replaceHostGroupRecord(&record), 0);
    EXPECT_EQ(findGroup("hg", 2)->memberList, record.memberList);
    // The hosts result follows the table, as for member texts.
    EXPECT_STREQ(hostsConf->hgroups[0].memberList, "hostC hostD");
    // A null record and a name the table lacks return 0 too, just like a replacement. Only the
    // entry shows whether anything changed.
    EXPECT_EQ(replaceHostGroupRecord(nullptr), 0);
    groupConfEnt other{};
    // A literal will do here, since no entry has this name and the record is not taken over.
    other.group = const_cast<char*>("nohg");
    EXPECT_EQ(replaceHostGroupRecord(&other), 0);
    EXPECT_STREQ(findGroup("hg", 2)->memberList, "hostC hostD");
    freeGroupRecord(&old);
}

TEST(ReaderState, QueueTextsAndTheKeptJobSizes) {
    LibLog log;
    queuesFileConf conf{};
    queueInfoEnt queues[2];
    for (queueInfoEnt& q : queues) {
        // The array lies on the stack with undefined contents, so each entry must be initialised
        // before a field is set or the entry is freed.
        initQueueInfoEnt(&q);
    }
    queues[0].queue = strdup("normal");
    queues[1].queue = strdup("night");
    conf.numQueues = 2;
    conf.queues = queues;
    queuesFileConf* kept = qConf;
    // The calls below find their queues through the global qConf. The former value is put back
    // before these local queues go out of scope.
    qConf = &conf;
    EXPECT_EQ(setQueueEntryText("night", QUEUE_TEXT_DESCRIPTION, "runs at night"), 0);
    EXPECT_STREQ(queues[1].description, "runs at night");
    EXPECT_EQ(queues[0].description, nullptr);
    EXPECT_EQ(setQueueEntryText("night", QUEUE_TEXT_HOSTS, "hostA hostB"), 0);
    EXPECT_STREQ(queues[1].hostList, "hostA hostB");
    // A null text clears the field instead of being refused.
    EXPECT_EQ(setQueueEntryText("night", QUEUE_TEXT_DESCRIPTION, nullptr), 0);
    EXPECT_EQ(queues[1].description, nullptr);
    // An unknown queue, an unknown field and a null queue name each give -1.
    EXPECT_EQ(setQueueEntryText("day", QUEUE_TEXT_USERS, "u1"), -1);
    EXPECT_EQ(setQueueEntryText("night", static_cast<queueTextField>(99), "x"), -1);
    EXPECT_EQ(setQueueEntryText(nullptr, QUEUE_TEXT_USERS, "u1"), -1);

    // Starts at -1 so that the 0 expected below must have been written by the call.
    int count = -1;
    EXPECT_EQ(saveIntList(nullptr), 0);
    EXPECT_EQ(saveIntList(&queues[0]), 0);  // no job sizes
    EXPECT_EQ(getSavedIntList(&count), nullptr);
    EXPECT_EQ(count, 0);
    queues[0].jobSizeList = static_cast<int*>(malloc(3 * sizeof(int)));
    queues[0].jobSizeList[0] = 2;
    queues[0].jobSizeList[1] = 4;
    queues[0].jobSizeList[2] = 8;
    queues[0].numJobSizes = 3;
    EXPECT_EQ(saveIntList(&queues[0]), 3);
    // A copy of its own: the queue's list may go.
    free(queues[0].jobSizeList);
    // Cleared along with the count, or freeQueueInfoEnt at the end would be handed a list already
    // freed.
    queues[0].jobSizeList = nullptr;
    queues[0].numJobSizes = 0;
    const int* saved = getSavedIntList(&count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(saved[0], 2);
    EXPECT_EQ(saved[2], 8);
    qConf = kept;
    for (queueInfoEnt& q : queues) {
        freeQueueInfoEnt(&q);
    }
}

TEST(ReaderState, CopiesAndCells) {
    Readers r;
    // Both blocks and the name come from the heap because releaseUsersConf frees the copy, then
    // points the caller's pointer at the reader's own result.
    auto* copy = static_cast<usersFileConf*>(calloc(1, sizeof(usersFileConf)));
    copy->users = static_cast<userInfoEnt*>(calloc(1, sizeof(userInfoEnt)));
    copy->users[0].user = strdup("u9");
    copy->numUsers = 1;
    releaseUsersConf(&copy);
    EXPECT_EQ(copy, usersConf);
    freeUsersConfIfCopy(&copy);  // the reader's own stays
    EXPECT_EQ(copy, nullptr);
    EXPECT_NE(usersConf, nullptr);

    // The member array ends with a null pointer, as in the system's struct group; the duplicate
    // must end the same way.
    char* members[] = {const_cast<char*>("u1"), const_cast<char*>("u2"), nullptr};
    struct group entry {};
    entry.gr_name = const_cast<char*>("grp");
    entry.gr_gid = 42;
    entry.gr_mem = members;
    struct group* dup = dupUnixGrp(&entry);
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup->gr_name, "grp");
    // The entry's password is null from its initialisation, and the duplicate holds an empty text
    // in its place.
    EXPECT_STREQ(dup->gr_passwd, "");
    EXPECT_EQ(dup->gr_gid, 42u);
    EXPECT_STREQ(dup->gr_mem[1], "u2");
    EXPECT_EQ(dup->gr_mem[2], nullptr);
    freeUnixGrp(dup);

    auto* cell = static_cast<textCell*>(calloc(1, sizeof(textCell)));
    // The result counts the bytes of both texts with their terminators: 5 + 1 for hostA and 1 + 1
    // for "3" make 8. Without a suffix, hostB alone gives 6.
    EXPECT_EQ(fillCell(cell, "hostA", "3"), 8);
    EXPECT_STREQ(cell->name, "hostA");
    EXPECT_STREQ(cell->suffix, "3");
    free(cell->name);
    EXPECT_EQ(fillCell(cell, "hostB", nullptr), 6);
    EXPECT_EQ(cell->suffix, nullptr);
    freeCell(cell);
}

}  // namespace
