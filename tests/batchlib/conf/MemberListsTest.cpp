/*
 * Checks how host, user and partition lists are parsed and how nested group membership is
 * resolved, comparing both the returned text and the messages logged on the way. Each test builds
 * its own ClusterFixture, and those that check messages also hold a LibLog and search it after the
 * call. The parsers hand back heap strings that the caller frees. Some tests also touch library
 * globals such as vyqerrno and the host partition table, so these are set just before the call
 * that depends on them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ClusterFixture.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/memberLists.h"
#include "batchlib/support/LibLog.h"

namespace {

std::string queueHosts(const char* list, int options = 1) {
    int line = 9;
    char* result = parseGroups(list, "queues.conf", &line, "", 2, options, nullptr);
    // A std::string can't be built from a null pointer, so a null result becomes a marker that the
    // case table can compare like any other text.
    std::string out = result != nullptr ? result : "<null>";
    free(result);
    return out;
}

// A refused word normally drops out while its neighbours stay: "hostA hostQ" gives "hostA ". When
// nothing is left, the result is null rather than empty, as for "hostE" alone.
TEST(MemberLists, QueueHostListsKeepWhatTheyAccept) {
    ClusterFixture f;
    groupConfEnt* hg = f.group("hgAll", 2);
    hg->memberList = strdup("all");
    struct Case {
        const char* list;
        // Accepted words each carry a trailing space, while "none" comes back bare.
        const char* result;
        const char* logged;  // null: no refusal
    } cases[] = {
        {"hostA+2", "hostA+2 ", nullptr},
        {"hostA+2 hostB", "hostA+2 hostB ", nullptr},
        // The bare host is what is checked: hostE serves no jobs.
        {"hostE+2 hostB", "hostB ", nullptr},
        {"hostQ+2 hostB", "hostB ", "Unknown host, host group or host partition <hostQ>"},
        {"hostA++2", "<null>",
         "File queues.conf at line 9: Host <hostA++2> is specified with bad host preference "
         "expression; ignored"},
        {"hostA++22", "hostA++22 ", nullptr},
        {"hostA+x", "<null>", "Host <hostA+x> is specified with bad host preference"},
        {"none hostA", "none",
         "host names <hostA > should not be specified together with \"none\""},
        {"none", "none", nullptr},
        {"others", "<null>", nullptr},
        {"hostA others", "hostA others ", nullptr},
        {"hostE", "<null>", nullptr},
        {"hostA hostQ", "hostA ", "Unknown host, host group or host partition <hostQ>; ignored"},
        {"hostA others hgAll", "hostA others ",
         "More than one host group with <all> as its members or <others> specified; <hgAll> is "
         "ignored"},
        {"hostB! hostA", "hostB! hostA ", nullptr},
        {"others! hostA", "hostA ", "\"others\" specified as first execution host; ignored."},
        {"hgAll! hostA", "hostA ",
         "host group <hgAll> with only \"all\" or \"allremote\" specified as first execution host"},
        {"hostA hostA", "hostA ", "hostA is repeatedly specified in queue's HOSTS list"},
    };
    for (const Case& c : cases) {
        // Created per case, so a message logged for one list can't satisfy the check of a later
        // one.
        LibLog log;
        EXPECT_EQ(queueHosts(c.list), c.result) << c.list;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.has(c.logged)) << c.list << "\n" << log.text();
        }
    }
    // Cleared first, so the 23 below must come from this call. The name is 71 characters long.
    vyqerrno = 0;
    EXPECT_EQ(queueHosts((std::string("h") + std::string(70, 'x')).c_str()), "<null>");
    EXPECT_EQ(vyqerrno, 23);
}

TEST(MemberLists, RefusedWordsLeaveTheConfiguredText) {
    ClusterFixture f;
    // Must be heap memory: the parser receives the pointer's address and may replace the text, and
    // the test frees whatever it points to afterwards.
    char* configured = strdup("hostA hostQ hostB++2 hostC");
    int line = 3;
    char* result = parseGroups(configured, "queues.conf", &line, "", 2, 1, &configured);
    EXPECT_STREQ(result, "hostA hostC ");
    // The rewritten text has no trailing space, unlike the returned list, which is a separate
    // allocation.
    EXPECT_STREQ(configured, "hostA hostC");
    free(result);
    free(configured);
}

TEST(MemberLists, UserListsReportUnknownNamesAndKeepThem) {
    ClusterFixture f;
    LibLog log;
    int line = 5;
    char* result = parseGroups("u1 nosuch", "queues.conf", &line, "", 1, 1, nullptr);
    // Stops the test on null, which the std::string below could not take.
    ASSERT_NE(result, nullptr);
    std::string text = result;
    free(result);
    EXPECT_NE(text.find("u1"), std::string::npos);
    EXPECT_NE(text.find("nosuch"), std::string::npos);
    EXPECT_TRUE(
        log.has("Unknown user or user group <nosuch>; Maybe a windows user or of another "
                "domain"));
}

// With "all" present, only the "~" names remain: "all ~u1 u2 ~all" loses "all", "u2" and "~all",
// leaving " ~u1" with its leading space. Without "all", plain names are kept.
TEST(MemberLists, QueueUsersSplitIntoIncludedAndExcluded) {
    ClusterFixture f;
    // One log spans all the cases; both messages checked after the loop stem from the third list.
    LibLog log;
    int line = 6;
    struct Case {
        const char* users;
        const char* result;
    } cases[] = {
        {"all ~a ~b", " ~a ~b"},
        {"u1 ~u2", "u1 ~u2"},
        {"all ~u1 u2 ~all", " ~u1"},
        {"u2", "u2 "},
    };
    for (const Case& c : cases) {
        char* result = extractUserList(c.users, "queues.conf", &line, 1);
        ASSERT_NE(result, nullptr) << c.users;
        EXPECT_STREQ(result, c.result) << c.users;
        free(result);
    }
    EXPECT_TRUE(
        log.has("Expect an exclusive user/user group '~u2' in queue user list, but with "
                "'u2'"));
    EXPECT_TRUE(log.has("extractUserList: ~all is not allowed as a queue user"));
}

TEST(MemberLists, PartitionsTakeEachHostOnce) {
    ClusterFixture f;
    LibLog log;
    hostPartitions = static_cast<hostPartition*>(calloc(1, sizeof(hostPartition)));
    strcpy(hostPartitions[0].name, "hp1");
    hostPartitions[0].members = strdup("hostA hostB");
    // The count has to match the array, since the two globals together describe the table.
    numofHostPartitions = 1;
    int line = 8;
    char* result = parseGroups("hostB hostC", "hosts.conf", &line,
                               " in section Hostpartition ending", 4, 1, nullptr);
    EXPECT_STREQ(result, "hostC");
    EXPECT_TRUE(log.has("Host /Host group <hostB> is defined in more than one host partition"));
    free(result);
    // Next to a partition over "all", only "allremote" is admitted.
    free(hostPartitions[0].members);
    hostPartitions[0].members = strdup("all");
    result = parseGroups("allremote hostC", "hosts.conf", &line, "", 4, 1, nullptr);
    EXPECT_STREQ(result, "allremote");
    free(result);
    free(hostPartitions[0].members);
    free(hostPartitions);
    // Both globals are reset once the memory is freed, so later tests in this process don't follow
    // a dangling pointer.
    hostPartitions = nullptr;
    numofHostPartitions = 0;
}

TEST(MemberLists, MembershipFollowsNestedGroups) {
    ClusterFixture f;
    groupConfEnt* inner = f.group("inner", 2);
    // The two groups name each other, so the search has to end despite the cycle; looking for
    // hostC, which neither lists, walks it without a match.
    inner->memberList = strdup("hostB outer");
    groupConfEnt* outer = f.group("outer", 2);
    outer->memberList = strdup("hostA inner allremote");
    EXPECT_EQ(isGroupMemberDeep("hostB", outer, 2, 1), 1);
    EXPECT_EQ(isGroupMemberDeep("hostC", outer, 2, 1), 0);
    // No group lists this name; "allremote" in outer accounts for it, and the result 2 sets it
    // apart from a listed member's 1.
    EXPECT_EQ(isGroupMemberDeep("h@clB", outer, 2, 1), 2);
    EXPECT_EQ(isGroupMemberDeep("~hostA", outer, 2, 1), 0);
}

}  // namespace
