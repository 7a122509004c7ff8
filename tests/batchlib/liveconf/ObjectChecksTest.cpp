// The object checks of hosts, host groups, limits and guaranteed resource
// pools over key lists read from key-value strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/keyValues.h"
#include "batchlib/liveconf/objectOps.h"

namespace {

struct Case {
    int action;
    const char* identity;
    const char* keyValues;  // null: no key list at all
    int result;
    const char* messages;
};

// The check's result and messages for the key-value string read into a fresh
// key list of the object type.
template <typename Check>
void runCases(LiC_keyListEntry* (*build)(void), int objectType, Check check,
              std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        char buffer[VY_CONF_MSG_SIZE] = "";
        LiC_keyListEntry* list = nullptr;
        if (c.keyValues != nullptr) {
            list = build();
            LiC_readKeyValueString(list, c.keyValues, buffer);
            ASSERT_EQ(vyqerrno, 0) << c.keyValues << ": " << buffer;
        }
        liveConfRequest req{c.action, objectType, const_cast<char*>(c.identity),
                            nullptr,  nullptr,    0};
        EXPECT_EQ(check(&req, list, buffer, 1), c.result) << (c.keyValues ? c.keyValues : "");
        EXPECT_STREQ(buffer, c.messages) << (c.keyValues ? c.keyValues : "");
        LiC_freeKeyList(list);
    }
}

TEST(ObjectChecks, Hosts) {
    std::string name63(63, 'h'), name64(64, 'h'), type40(40, 't');
    std::string longType = "type=" + type40 + "; model=" + type40;
    runCases(
        LiC_init_host_keylist, LIC_OBJ_HOST, LiC_parseCheckKeyValues4Host,
        {
            {LIC_CREATE, name63.c_str(), nullptr, 0, ""},
            {LIC_CREATE, name64.c_str(), nullptr, -1,
             "Host name longer than the maximum allowed length 63"},
            {LIC_UPDATE, "h1", "r1m=1.0/2.0", 0, ""},
            {LIC_UPDATE, "h1", "r1m=1.0 / 2.0", -1,
             "You must specify \"loadSched[/loadStop]\" for load threshold"},
            {LIC_UPDATE, "h1", "ut=1.0", -1,
             "Value <1.0> of loadSched <ut> is not a float number between 0.0 and 1.0"},
            {LIC_UPDATE, "h1", "ut=0.5/", 0, ""},
            {LIC_UPDATE, "h1", "io=-1/x", -1,
             "Value <-1/x> of loadSched <io> is not a float number between 0.0 and "
             "2147483648.0; Value <-1/x> of loadStop <io> is not a float number between 0.0 "
             "and 2147483648.0"},
            {LIC_UPDATE, "h1", "MXJ=!", 0, ""},
            {LIC_UPDATE, "h1", "MXJ=10; JL/U=!", -1, "<!> is not a valid value for the key <JL/U>"},
            {LIC_UPDATE, "h1", "MXJ=2147483647", -1,
             "<2147483647> is not a valid value for the key <MXJ>"},
            {LIC_UPDATE, "h1", "EXIT_RATE=2.5", 0, ""},
            {LIC_UPDATE, "h1", "EXIT_RATE=0", -1,
             "<0> is not a valid value for the key <EXIT_RATE>"},
            {LIC_CREATE, name64.c_str(), longType.c_str(), -1,
             "Host name longer than the maximum allowed length 63; Host type longer than the "
             "maximum allowed length 39; Host model longer than the maximum allowed length "
             "39"},
        });
}

TEST(ObjectChecks, HostGroupMembers) {
    const char* special =
        "Cannot specify a group member with special character \"[\", \"]\", \"*\" or \"@\"";
    const char* at = "Cannot specify a group member with special character \"@\"";
    std::string both = std::string(special) + "; " + at;
    runCases(LiC_init_hostgroup_keylist, LIC_OBJ_HOSTGROUP, LiC_checkHostGroupMember,
             {
                 {LIC_ADDMEMBER, "hg1", "GROUP_MEMBER=h* h2", -1, special},
                 {LIC_RMMEMBER, "hg1", "GROUP_MEMBER=h[1-3] h4@c", -1, both.c_str()},
                 {LIC_UPDATE, "hg1", "GROUP_MEMBER=h* h2", 0, ""},
                 {LIC_UPDATE, "hg1", "GROUP_MEMBER=h1@c", -1, at},
                 {LIC_CREATE, "hg1", "GROUP_MEMBER=h1@c", 0, ""},
                 {LIC_UPDATE, "hg1", "GROUP_MEMBER=h1 h2 h1 h2", -1,
                  "<hg1> contains duplicate items <h1>"},
                 {LIC_UPDATE, "hg1", "CONDENSE=Y", -1, ""},
             });
}

TEST(ObjectChecks, Limits) {
    const char* notInt = "%s value <%s> is not an integer between 0 and 2147483646";
    auto intMessage = [&](const char* key, const char* value) {
        char text[256];
        snprintf(text, sizeof text, notInt, key, value);
        return std::string(text);
    };
    std::string slotsMax = intMessage("SLOTS", "2147483647");
    std::string memWord = intMessage("MEM", "abc");
    std::string jobs = intMessage("JOBS", "-1");
    runCases(LiC_init_limit_keylist, LIC_OBJ_LIMIT, LiC_parseCheckKeyValues4Limit,
             {
                 {LIC_UPDATE, "l1", "MEM=50%", 0, ""},
                 {LIC_UPDATE, "l1", "MEM=150%", -1, "MEM value <150%> exceeds 100%"},
                 {LIC_UPDATE, "l1", "TMP=100%; SWP=2147483646", 0, ""},
                 {LIC_UPDATE, "l1", "MEM=abc", -1, memWord.c_str()},
                 {LIC_SET, "l1", "MEM_PERCENTAGE=101", -1, "<MEM_PERCENTAGE> value exceeds 100%"},
                 {LIC_SET, "l1", "SWP_PERCENTAGE=100", 0, ""},
                 {LIC_UPDATE, "l1", "FWD_SLOTS=500", 0, ""},
                 {LIC_UPDATE, "l1", "SLOTS=!", -1,
                  "<!> is not a valid value for the keyword <SLOTS> in limit Live Reconfig"},
                 {LIC_UPDATE, "l1", "SLOTS=2147483647", -1, slotsMax.c_str()},
                 {LIC_UPDATE, "l1", "JOBS=-1", -1, jobs.c_str()},
                 {LIC_UPDATE, "l1", "SLOTS_PER_PROCESSOR=!", 0, ""},
                 {LIC_UPDATE, "l1", "SLOTS_PER_PROCESSOR=0.5", 0, ""},
                 {LIC_UPDATE, "l1", "SLOTS_PER_PROCESSOR=abc", -1,
                  "SLOTS_PER_PROCESSOR value <abc> is not a float between 0.00 and "
                  "2147483647.00"},
                 {LIC_UPDATE, "l1", "LICENSE=[x, 1]; USERS=u1", 0, ""},
             });
}

TEST(ObjectChecks, AnEmptyLimitAmountCountsOnlyInAnUpdate) {
    char buffer[VY_CONF_MSG_SIZE] = "";
    for (int action : {LIC_CREATE, LIC_UPDATE}) {
        LiC_keyListEntry* list = LiC_init_limit_keylist();
        LiC_readKeyValueString(list, "SLOTS=-; USERS=u1", buffer);
        ASSERT_STREQ(list[LIC_LIMIT_SLOTS].value, "");
        char name[] = "l1";
        liveConfRequest req{action, LIC_OBJ_LIMIT, name, nullptr, nullptr, 0};
        EXPECT_EQ(LiC_parseCheckKeyValues4Limit(&req, list, buffer, 1), 0);
        if (action == LIC_CREATE) {
            EXPECT_EQ(list[LIC_LIMIT_SLOTS].value, nullptr);
        } else {
            EXPECT_STREQ(list[LIC_LIMIT_SLOTS].value, "");
        }
        EXPECT_STREQ(list[LIC_LIMIT_NAME].value, "l1");
        LiC_freeKeyList(list);
    }
    EXPECT_STREQ(buffer, "");
}

TEST(ObjectChecks, GuaranteedPools) {
    runCases(LiC_init_guarpool_keylist, LIC_OBJ_GPOOL, LiC_parseCheckKeyValues4GuarPool,
             {
                 {LIC_UPDATE, "p", "DISTRIBUTION=[g1, 30%] [g2, 5]", 0, ""},
                 {LIC_UPDATE, "p", "DISTRIBUTION=[g1, 120%]", -1,
                  "<[g1, 120%]> in <DISTRIBUTION> cannot exceed 100%"},
                 {LIC_UPDATE, "p", "DISTRIBUTION=[g1 30]", -1,
                  "<[g1 30]> in <DISTRIBUTION> is missing a comma"},
                 {LIC_UPDATE, "p", "DISTRIBUTION=[g1, x]", -1,
                  "<[g1, x]> is not a valid value for <DISTRIBUTION>"},
                 {LIC_UPDATE, "p", "DISTRIBUTION=[g1, 3", -1,
                  "<[g1, 3> in <DISTRIBUTION> has missing or mismatched square brackets"},
                 {LIC_UPDATE, "p", "DISTRIBUTION=-", -1,
                  "Key-value string <DISTRIBUTION> cannot be empty"},
                 {LIC_UPDATE, "p", "ADMINISTRATORS=a1", -1, ""},
                 {LIC_UPDATE, "", "DISTRIBUTION=[g1, 5]", -1,
                  "<NULL> is not a valid guaranteed resource pool name"},
             });
}

TEST(ObjectChecks, APoolDistributionGivesItsEntries) {
    LiC_keyListEntry* list = LiC_init_guarpool_keylist();
    char buffer[VY_CONF_MSG_SIZE] = "";
    LiC_readKeyValueString(list, "DISTRIBUTION=[g1, 30%] [ g2 , 5 ]", buffer);
    int count = -1;
    LiC_distributionEntry* entries = LiC_checkGuarPoolDistribution(list, buffer, &count);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(entries[0].name, "g1");
    EXPECT_EQ(entries[0].share, 30);
    EXPECT_EQ(entries[0].kind, LIC_SHARE_PERCENT);
    EXPECT_STREQ(entries[1].name, "g2");
    EXPECT_EQ(entries[1].share, 5);
    EXPECT_EQ(entries[1].kind, LIC_SHARE_NUMBER);
    for (int i = 0; i < count; ++i) {
        free(entries[i].name);
    }
    free(entries);
    LiC_clearKeyValue(list, LIC_GPOOL_DISTRIBUTION);
    EXPECT_EQ(LiC_checkGuarPoolDistribution(list, buffer, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(buffer, "");
    LiC_freeKeyList(list);
}

}  // namespace
