// The keys each object type takes, the kinds of their values and the
// actions under which a key may carry a value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/liveconf/keyLists.h"

namespace {

// One row per object type: the function that builds its key list, the one that returns its action
// table, and the number of keys both must have.
struct Built {
    LiC_keyListEntry* (*build)(void);
    const LiC_keyActionRow* (*actions)(int*);
    int keys;
};

// The counts leave out the null entry that ends each list. A key added to a type needs its count
// raised here, and a row in the action table as well.
const Built lists[] = {
    {LiC_init_user_keylist, LiC_getUserKeyActions, 6},
    {LiC_init_usergroup_keylist, LiC_getUserGroupKeyActions, 10},
    {LiC_init_host_keylist, LiC_getHostKeyActions, 20},
    {LiC_init_hostgroup_keylist, LiC_getHostGroupKeyActions, 5},
    {LiC_init_queue_keylist, LiC_getQueueKeyActions, 9},
    {LiC_init_limit_keylist, LiC_getLimitKeyActions, 27},
    {LiC_init_guarpool_keylist, LiC_getGuarPoolKeyActions, 3},
};

// Returns the position of a key, compared with its case, or -1 when the null key is reached first.
// The position also serves as the row number in the action table.
int indexOf(const LiC_keyListEntry* list, const char* key) {
    for (int i = 0; list[i].key != nullptr; ++i) {
        if (strcmp(list[i].key, key) == 0) {
            return i;
        }
    }
    return -1;
}

TEST(KeyLists, EachListHasItsKeysWithoutValuesAndANullEnd) {
    for (const Built& b : lists) {
        LiC_keyListEntry* list = b.build();
        ASSERT_NE(list, nullptr);
        int rows = 0;
        ASSERT_NE(b.actions(&rows), nullptr);
        // The action table has exactly one row per key. Other tests use a key's position as its
        // row, so a list and a table of different lengths would pair keys with the wrong
        // permissions.
        EXPECT_EQ(rows, b.keys);
        for (int i = 0; i < b.keys; ++i) {
            ASSERT_NE(list[i].key, nullptr) << b.keys << ":" << i;
            EXPECT_EQ(list[i].value, nullptr);
        }
        // The entry after the last key must have a null key, since the loops over these lists have
        // no other way to find the end.
        EXPECT_EQ(list[b.keys].key, nullptr);
        LiC_freeKeyList(list);
    }
    // The order is part of the contract, because code also addresses keys by their position; a
    // mere count would not notice two keys that changed places.
    LiC_keyListEntry* user = LiC_init_user_keylist();
    std::vector<std::string> keys;
    for (int i = 0; user[i].key != nullptr; ++i) {
        keys.push_back(user[i].key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"USER_NAME", "MAX_JOBS", "JL/P", "MAX_PEND_JOBS",
                                              "MAX_PEND_SLOTS", "PRIORITY"}));
    LiC_freeKeyList(user);
}

// The lists outside the dispatch table: their keys in order, the kinds of
// their values, no value, and the null end.
TEST(KeyLists, FurtherListsHaveTheirKeysAndKinds) {
    // Each expected pair is a key and the flags stored with it. These types have no row in the
    // table of lists above, so their length is checked through the pairs.
    struct Further {
        LiC_keyListEntry* (*build)(void);
        std::vector<std::pair<std::string, int>> keys;
    } further[] = {
        {LiC_init_serviceclass_keylist,
         {{"NAME", 0}, {"ACCESS_CONTROL", 0}, {"AUTO_ATTACH", 0}, {"USER_GROUP", 0}}},
        {LiC_init_jobgroup_keylist, {{"NAME", 0}, {"-g", 0}}},
        {LiC_init_advrsv_keylist, {{"NAME", 0}, {"USERS", 0}, {"HOSTS", 0}, {"TIME_WINDOW", 0}}},
        {LiC_init_hostpartition_keylist, {{"HPART_NAME", 0}, {"USER_SHARES", 0x5}}},
        {LiC_init_computeunit_keylist,
         {{"GROUP_NAME", 0},
          {"GROUP_MEMBER", 0},
          {"CONDENSE", 0},
          {"GROUP_TYPE", 0},
          {"ADMIN", 0x40}}},
    };
    for (const Further& f : further) {
        LiC_keyListEntry* list = f.build();
        ASSERT_NE(list, nullptr);
        std::vector<std::pair<std::string, int>> got;
        // Collects the pairs up to the null key and compares them in one go, so that a missing,
        // extra or misplaced key fails as surely as a wrong flag.
        for (int i = 0; list[i].key != nullptr; ++i) {
            EXPECT_EQ(list[i].value, nullptr);
            got.emplace_back(list[i].key, list[i].flags);
        }
        EXPECT_EQ(got, f.keys);
        // Each call gives a list of its own: a value set in one is not in
        // the next.
        list[0].value = strdup("x");
        LiC_keyListEntry* again = f.build();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again[0].value, nullptr);
        LiC_freeKeyList(again);
        LiC_freeKeyList(list);
    }
}

TEST(KeyLists, KeysCarryTheKindsOfTheirValues) {
    // Ties a key to its position and its flags. The flags are compared as a whole number, so one
    // bit too many fails too. The same key may differ between types: GROUP_ADMIN has 0x8050 in a
    // user group and 0x8040 in a host group, which lacks the bit 0x10.
    struct Case {
        LiC_keyListEntry* (*build)(void);
        const char* key;
        int position;
        int kinds;
    } cases[] = {
        {LiC_init_user_keylist, "MAX_JOBS", 1, 0x10},
        {LiC_init_usergroup_keylist, "GROUP_MEMBER", 6, 0},
        {LiC_init_usergroup_keylist, "USER_SHARES", 7, 0x96},
        {LiC_init_usergroup_keylist, "GROUP_ADMIN", 8, 0x8050},
        {LiC_init_host_keylist, "EXIT_RATE", 3, 0},
        {LiC_init_host_keylist, "io", 4, 0},
        {LiC_init_host_keylist, "ut", 14, 0},
        {LiC_init_host_keylist, "model", 16, 0},
        {LiC_init_host_keylist, "type", 17, 0},
        {LiC_init_hostgroup_keylist, "GROUP_ADMIN", 4, 0x8040},
        {LiC_init_queue_keylist, "FAIRSHARE", 5, 0x95},
        {LiC_init_limit_keylist, "SLOTS", 13, 0x10},
        {LiC_init_limit_keylist, "MEM", 15, 0x30},
        {LiC_init_limit_keylist, "JOBS_PER_SCHED_CYCLE", 24, 0x10},
        {LiC_init_limit_keylist, "RESOURCE", 26, 0x6},
        {LiC_init_guarpool_keylist, "DISTRIBUTION", 1, 0x1e},
    };
    for (const Case& c : cases) {
        LiC_keyListEntry* list = c.build();
        // The flags below are read at the expected position, not at the one found, so a key that
        // has moved usually shows up in both checks.
        EXPECT_EQ(indexOf(list, c.key), c.position) << c.key;
        EXPECT_EQ(list[c.position].flags, c.kinds) << c.key;
        LiC_freeKeyList(list);
    }
}

TEST(KeyLists, ActionsAllowTheirKeys) {
    // Each case names a type, an action and a key, and says whether that action may carry a value
    // for the key. The cases come in contrasts, such as UJOB_LIMIT, which a queue takes under
    // update but not under addmember.
    struct Case {
        LiC_keyListEntry* (*build)(void);
        const LiC_keyActionRow* (*actions)(int*);
        int action;
        const char* key;
        bool allowed;
    } cases[] = {
        {LiC_init_limit_keylist, LiC_getLimitKeyActions, LIC_UPDATE, "SLOTS", true},
        {LiC_init_limit_keylist, LiC_getLimitKeyActions, LIC_UPDATE, "MEM_PERCENTAGE", false},
        {LiC_init_limit_keylist, LiC_getLimitKeyActions, LIC_DELETE_OLD, "MEM_PERCENTAGE", true},
        {LiC_init_limit_keylist, LiC_getLimitKeyActions, LIC_DELETE_OLD, "NAME", true},
        {LiC_init_limit_keylist, LiC_getLimitKeyActions, LIC_ADDMEMBER, "USERS", true},
        {LiC_init_queue_keylist, LiC_getQueueKeyActions, LIC_UPDATE, "UJOB_LIMIT", true},
        {LiC_init_queue_keylist, LiC_getQueueKeyActions, LIC_ADDMEMBER, "UJOB_LIMIT", false},
        {LiC_init_queue_keylist, LiC_getQueueKeyActions, LIC_ADDMEMBER, "FAIRSHARE", true},
        {LiC_init_queue_keylist, LiC_getQueueKeyActions, LIC_UPDATE, "USERS", false},
        {LiC_init_usergroup_keylist, LiC_getUserGroupKeyActions, LIC_CREATE, "GROUP_MEMBER", true},
        {LiC_init_usergroup_keylist, LiC_getUserGroupKeyActions, LIC_CREATE, "GROUP_ADMIN", true},
        {LiC_init_usergroup_keylist, LiC_getUserGroupKeyActions, LIC_UPDATE, "GROUP_ADMIN", false},
        {LiC_init_usergroup_keylist, LiC_getUserGroupKeyActions, LIC_SET, "GROUP_NAME", true},
        {LiC_init_usergroup_keylist, LiC_getUserGroupKeyActions, LIC_DISABLE, "MAX_JOBS", false},
        {LiC_init_user_keylist, LiC_getUserKeyActions, LIC_SET, "PRIORITY", true},
        {LiC_init_user_keylist, LiC_getUserKeyActions, LIC_UPDATE, "USER_NAME", false},
        {LiC_init_host_keylist, LiC_getHostKeyActions, LIC_CREATE, "RESOURCES", true},
        {LiC_init_host_keylist, LiC_getHostKeyActions, LIC_UPDATE, "RESOURCES", false},
        {LiC_init_host_keylist, LiC_getHostKeyActions, LIC_UPDATE, "r15m", true},
        {LiC_init_host_keylist, LiC_getHostKeyActions, LIC_CREATE, "server", false},
        {LiC_init_hostgroup_keylist, LiC_getHostGroupKeyActions, LIC_RMMEMBER, "GROUP_MEMBER",
         true},
        {LiC_init_hostgroup_keylist, LiC_getHostGroupKeyActions, LIC_UPDATE, "CONDENSE", false},
        {LiC_init_guarpool_keylist, LiC_getGuarPoolKeyActions, LIC_UPDATE, "DISTRIBUTION", true},
        {LiC_init_guarpool_keylist, LiC_getGuarPoolKeyActions, LIC_UPDATE, "ADMINISTRATORS", false},
    };
    for (const Case& c : cases) {
        LiC_keyListEntry* list = c.build();
        int rows = 0;
        const LiC_keyActionRow* table = c.actions(&rows);
        // The row comes from the key's position in the list and the column from the action. Both
        // are checked for -1 before they index the table.
        int at = indexOf(list, c.key);
        ASSERT_GE(at, 0) << c.key;
        // The action is translated and not used as the index itself. Set needs this: PRIORITY is
        // allowed under it, while columns 6 and 7 hold only zeros in the tables checked below.
        int column = LiC_keyActionColumn(c.action);
        ASSERT_GE(column, 0);
        // Entries are numbers, not plain flags, so anything other than 0 counts as allowed; the 2
        // checked below passes as well.
        EXPECT_EQ(table[at].allowed[column] != 0, c.allowed) << c.key << " " << c.action;
        LiC_freeKeyList(list);
    }
    // The create entry of a user group's members is the 2 that marks them.
    int rows = 0;
    // Here the enum constants index the table directly: the key constant gives the row and the
    // action constant the column. Code that compares an entry with 1 would miss this one.
    EXPECT_EQ(LiC_getUserGroupKeyActions(&rows)[LIC_UGRP_GROUP_MEMBER].allowed[LIC_CREATE], 2);
    // No table allows a key under disable or in its spare column.
    for (const Built& b : lists) {
        // The row count is fetched again with each table, so the inner loop stays within the rows
        // of that type.
        const LiC_keyActionRow* table = b.actions(&rows);
        for (int i = 0; i < rows; ++i) {
            EXPECT_EQ(table[i].allowed[6], 0);
            EXPECT_EQ(table[i].allowed[7], 0);
        }
    }
}

TEST(KeyLists, DeleteRequestsAndOutcomes) {
    // Only the action and the object type matter to these checks, so the name and the texts stay
    // null.
    liveConfRequest groupDelete{LIC_DELETE, LIC_OBJ_USERGROUP, nullptr, nullptr, nullptr, 0};
    liveConfRequest hostDelete{LIC_DELETE, LIC_OBJ_HOST, nullptr, nullptr, nullptr, 0};
    liveConfRequest hostUpdate{LIC_UPDATE, LIC_OBJ_HOST, nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(LiC_isDeleteUserGroupReq(&groupDelete), 1);
    EXPECT_EQ(LiC_isDeleteHostReq(&groupDelete), 0);
    EXPECT_EQ(LiC_isDeleteHostReq(&hostDelete), 1);
    // The combined check is true for either type, but only when the action is a delete: the same
    // host under update gives 0, and so does a null request.
    EXPECT_EQ(LiC_isDeleteUGroupOrHostReq(&hostDelete), 1);
    EXPECT_EQ(LiC_isDeleteUGroupOrHostReq(&hostUpdate), 0);
    EXPECT_EQ(LiC_isDeleteUGroupOrHostReq(nullptr), 0);

    EXPECT_EQ(LiC_getOutcomeMode(), 0);
    // The outcome depends on this global as well as on the message, so it has to start at 0 for
    // the first three checks.
    vyqerrno = 0;
    // No message, whether empty or null, together with error 0 gives 1, and any text gives 2.
    EXPECT_EQ(LiC_getReqOutcome(""), 1);
    EXPECT_EQ(LiC_getReqOutcome(nullptr), 1);
    EXPECT_EQ(LiC_getReqOutcome("bad value"), 2);
    vyqerrno = 430;
    // An error number alone is enough for 2, even when the message is empty.
    EXPECT_EQ(LiC_getReqOutcome(""), 2);
    // In mode 1 the answer is 0 although both a message and error 430 are present. Mode and error
    // number are global, so both are reset for the tests that follow.
    LiC_setOutcomeMode(1);
    EXPECT_EQ(LiC_getReqOutcome("bad value"), 0);
    LiC_setOutcomeMode(0);
    vyqerrno = 0;
}

}  // namespace
