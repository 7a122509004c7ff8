// Key-value strings read into the key list of an object type: the settings
// stored, and the first bad setting refused with its message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/keyValues.h"

namespace {

using Values = std::map<std::string, std::string>;

// What one call leaves behind: the error number, the collected message and the settings that were
// stored.
struct Read {
    int error;
    std::string messages;
    Values values;
};

// Builds a fresh list, reads the string into it and gathers the results, so that no case sees the
// values of another.
Read read(LiC_keyListEntry* (*build)(void), const char* keyValues) {
    LiC_keyListEntry* list = build();
    char buffer[VY_CONF_MSG_SIZE] = "";
    // Starts from a number no case expects, so an error of 0 afterwards proves that the call
    // itself cleared it.
    vyqerrno = 99;
    LiC_readKeyValueString(list, keyValues, buffer);
    Read out{vyqerrno, buffer, {}};
    for (int i = 0; list[i].key != nullptr; ++i) {
        // A null value means the key was not set and is left out; an empty string is a stored
        // value and is kept.
        if (list[i].value != nullptr) {
            out.values[list[i].key] = list[i].value;
        }
    }
    LiC_freeKeyList(list);
    vyqerrno = 0;
    return out;
}

TEST(KeyValues, SettingsAreStoredOrTheFirstBadOneIsRefused) {
    auto* limit = LiC_init_limit_keylist;
    auto* user = LiC_init_user_keylist;
    // The expected values are those stored when reading ends, also after an error: SLOTS=4;
    // USERS=u1 (u2) is refused at USERS but keeps SLOTS as 4. A dash or a pair of empty brackets
    // stores an empty string, while blanks alone after the equals sign are an error.
    struct Case {
        LiC_keyListEntry* (*build)(void);
        const char* keyValues;
        int error;
        const char* messages;
        Values values;
    } cases[] = {
        {limit, "  USERS =  u1 u2 ;SLOTS= 5;  ", 0, "", {{"USERS", "u1 u2"}, {"SLOTS", "5"}}},
        {limit, "USERS=u1 u2;SLOTS=5", 0, "", {{"USERS", "u1 u2"}, {"SLOTS", "5"}}},
        {limit, "users=u1;;;slots=5", 0, "", {{"USERS", "u1"}, {"SLOTS", "5"}}},
        {limit, "USERS=(u1 u2)", 0, "", {{"USERS", "u1 u2"}}},
        {limit, "USERS=( u1 )", 0, "", {{"USERS", "u1"}}},
        {limit, "SLOTS=-", 0, "", {{"SLOTS", ""}}},
        {limit, "SLOTS=()", 0, "", {{"SLOTS", ""}}},
        {limit, "; ;", 0, "", {}},
        {limit,
         "USERS=(u1",
         35,
         "'(' or ')' mismatched or used inside the value for keyword <USERS>",
         {}},
        {limit,
         "USERS=(",
         35,
         "'(' or ')' mismatched or used inside the value for keyword <USERS>",
         {}},
        {limit,
         "SLOTS=4; USERS=u1 (u2)",
         35,
         "'(' or ')' mismatched or used inside the value for keyword <USERS>",
         {{"SLOTS", "4"}}},
        {limit,
         "USERS=u1)",
         35,
         "'(' or ')' mismatched or used inside the value for keyword <USERS>",
         {}},
        {limit,
         "USERS=u1; users=u2",
         35,
         "Key-value string contains duplicate keyword <users>",
         {{"USERS", "u1"}}},
        {limit, "=u1", 35, "Key-value string missing keyword ", {}},
        {limit, "BOGUS=1", 35, "Key-value string contains unknown keyword <BOGUS>", {}},
        {limit, "USERS", 35, "Key-value string missing '=' after keyword <USERS>", {}},
        {limit,
         "USERS=a=b",
         35,
         "Key-value string contains more than one '=' after keyword <USERS>",
         {}},
        {limit, "USERS=  ", 35, "Key-value string missing value after keyword <USERS>", {}},
        {limit, "USERS=u1#x", 35, "Key-value string contains special character \"#\" ", {}},
        {user,
         "MAX_JOBS=10; GROUP_NAME=g",
         35,
         "Key-value string contains unknown keyword <GROUP_NAME>",
         {{"MAX_JOBS", "10"}}},
    };
    // Keys given in lower case are expected under the list's own spelling, but messages quote them
    // as typed, as with the duplicate <users>.
    for (const Case& c : cases) {
        Read got = read(c.build, c.keyValues);
        EXPECT_EQ(got.error, c.error) << c.keyValues;
        EXPECT_EQ(got.messages, c.messages) << c.keyValues;
        EXPECT_EQ(got.values, c.values) << c.keyValues;
    }
}

TEST(KeyValues, AMissingListIsAParameterError) {
    char buffer[VY_CONF_MSG_SIZE] = "";
    // Without a list the error goes to both the number and the buffer.
    LiC_readKeyValueString(nullptr, "USERS=u1", buffer);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_STREQ(buffer, "Parameters error at checking key-vaule string");
    LiC_keyListEntry* list = LiC_init_limit_keylist();
    // Without a buffer only the number can report the error. The string itself is good, yet USERS
    // must not be stored.
    LiC_readKeyValueString(list, "USERS=u1", nullptr);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(LiC_keyHasValue(list, "USERS"), 0);
    LiC_freeKeyList(list);
    vyqerrno = 0;
}

TEST(KeyValues, KeysAreFoundInAnyCaseAndCleared) {
    LiC_keyListEntry* list = LiC_init_queue_keylist();
    // The key is found although its case differs, and the spelling in the list is the one asked
    // for next.
    EXPECT_EQ(LiC_setKeyValue_(list, "ujob_limit", "4"), 0);
    EXPECT_EQ(LiC_keyHasValue(list, "UJOB_LIMIT"), 1);
    EXPECT_EQ(LiC_keyHasValue(list, "QJOB_LIMIT"), 0);
    // An unknown key and a known one without a value both give 0; only the setter tells them
    // apart, with -1.
    EXPECT_EQ(LiC_keyHasValue(list, "NOPE"), 0);
    EXPECT_EQ(LiC_setKeyValue_(list, "NOPE", "4"), -1);
    // Clearing goes by the key's position, not its name, and leaves the key in the list.
    LiC_clearKeyValue(list, LIC_QUEUE_UJOB_LIMIT);
    EXPECT_EQ(LiC_keyHasValue(list, "UJOB_LIMIT"), 0);
    LiC_freeKeyList(list);

    // Trimming removes blanks, tabs and semicolons before the first key and leaves those between
    // settings. It works in place, hence the writable array.
    char text[] = " ;; ;\tKEY=v; x";
    LiC_trimKeyValueString(text);
    EXPECT_STREQ(text, "KEY=v; x");
}

}  // namespace
