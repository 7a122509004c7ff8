// The object checks of live requests for users, user groups and queues, the
// FAIRSHARE bracket check and the share holder look-up.
#include <gtest/gtest.h>

#include <grp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../conf/AccountDb.h"
#include "batchlib/base/funcProfile.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/conf/shareChecks.h"
#include "batchlib/liveconf/keyLists.h"
#include "batchlib/liveconf/objectOps.h"
#include "batchlib/liveconf/userQueueChecks.h"
#include "batchlib/support/ProfileCapture.h"

namespace {

using Pairs = std::vector<std::pair<const char*, const char*>>;

// A request of the object type and action whose key list holds the values.
struct Request {
    Request(int objectType, int action, const Pairs& values) {
        req.action = action;
        req.objectType = objectType;
        req.objectName = const_cast<char*>("obj");
        keys = objectType == LIC_OBJ_USER        ? LiC_init_user_keylist()
               : objectType == LIC_OBJ_USERGROUP ? LiC_init_usergroup_keylist()
                                                 : LiC_init_queue_keylist();
        for (const auto& [key, value] : values) {
            int i = 0;
            while (keys[i].key != nullptr && strcmp(keys[i].key, key) != 0) {
                ++i;
            }
            EXPECT_NE(keys[i].key, nullptr) << key;
            if (keys[i].key != nullptr) {
                keys[i].value = strdup(value);
            }
        }
    }
    ~Request() { LiC_freeKeyList(keys); }
    int check(int mode = 1) {
        auto* checkOf = req.objectType == LIC_OBJ_USER        ? LiC_parseCheckKeyValues4User
                        : req.objectType == LIC_OBJ_USERGROUP ? LiC_parseCheckKeyValues4UserGrp
                                                              : LiC_parseCheckKeyValues4Queue;
        return checkOf(&req, keys, messages, mode);
    }
    liveConfRequest req{};
    LiC_keyListEntry* keys = nullptr;
    char messages[VY_CONF_MSG_SIZE] = {0};
};

TEST(UserQueueChecks, ObjectChecksTakeOrRefuseTheRequest) {
    AccountDb accounts;
    struct Case {
        int object;
        int action;
        Pairs values;
        int mode;
        int result;
        const char* messages;
    } cases[] = {
        {LIC_OBJ_USER,
         LIC_UPDATE,
         {{"MAX_JOBS", "2147483647"}},
         1,
         -1,
         "<2147483647> for keyword <MAX_JOBS> must be a valid value between 0 and 2147483646"},
        {LIC_OBJ_USER, LIC_UPDATE, {{"MAX_JOBS", "2147483646"}, {"JL/P", "1.5"}}, 1, 0, ""},
        {LIC_OBJ_USER, LIC_UPDATE, {{"MAX_PEND_SLOTS", "0"}, {"PRIORITY", "7"}}, 1, 0, ""},
        {LIC_OBJ_USER,
         LIC_UPDATE,
         {{"MAX_PEND_JOBS", "-1"}, {"JL/P", "2147483648"}},
         1,
         -1,
         "<-1> for keyword <MAX_PEND_JOBS> must be a valid value between 0 and 2147483646; "
         "<2147483648> is not a valid value for keyword <JL/P>"},
        {LIC_OBJ_USER,
         LIC_UPDATE,
         {{"PRIORITY", "high"}},
         1,
         -1,
         "<high> for keyword <PRIORITY> must be an greater between 0 and 2147483646"},
        // A user group's GROUP_NAME is a name, its PRIORITY a number.
        {LIC_OBJ_USERGROUP,
         LIC_UPDATE,
         {{"GROUP_NAME", "g1"}, {"PRIORITY", "-4"}},
         1,
         -1,
         "<-4> for keyword <PRIORITY> must be an greater between 0 and 2147483646"},
        {LIC_OBJ_USERGROUP,
         LIC_UPDATE,
         {{"USER_SHARES", "[g1@, 10]"}},
         1,
         -1,
         "Cannot change user shares for a user or usergroup with the suffix \"@\""},
        {LIC_OBJ_USERGROUP,
         LIC_CREATE,
         {{"USER_SHARES", "[g1@, 10]"}},
         1,
         -1,
         "Cannot specify user shares for a user or usergroup with the suffix \"@\""},
        {LIC_OBJ_USERGROUP, LIC_UPDATE, {{"USER_SHARES", "[u1, 10] [u2, 3]"}}, 1, 0, ""},
        {LIC_OBJ_USERGROUP, LIC_ADDMEMBER, {{"USER_SHARES", "[u1, 10]"}}, 0, 0, ""},
        {LIC_OBJ_USERGROUP,
         LIC_UPDATE,
         {{"USER_SHARES", "[u1]"}},
         1,
         -1,
         "USER_SHARES syntax not valid"},
        // No item at all is a fault only where names are checked too.
        {LIC_OBJ_USERGROUP, LIC_UPDATE, {{"USER_SHARES", "u1 10"}}, 1, 0, ""},
        {LIC_OBJ_USERGROUP,
         LIC_UPDATE,
         {{"USER_SHARES", "u1 10"}},
         0,
         -1,
         "USER_SHARES syntax not valid"},
        {LIC_OBJ_USERGROUP,
         LIC_UPDATE,
         {{"MAX_JOBS", "x"}, {"USER_SHARES", "[u1, 0]"}},
         1,
         -1,
         "<x> for keyword <MAX_JOBS> must be a valid value between 0 and 2147483646"},
        {LIC_OBJ_QUEUE,
         LIC_UPDATE,
         {{"PJOB_LIMIT", "2147483648"}},
         1,
         -1,
         "PJOB_LIMIT value <2147483648> is not a non-negative float number between 0.00 and "
         "2147483648.00"},
        {LIC_OBJ_QUEUE,
         LIC_UPDATE,
         {{"UJOB_LIMIT", "0"},
          {"PJOB_LIMIT", "2.5"},
          {"QJOB_LIMIT", "2147483646"},
          {"HJOB_LIMIT", "1"}},
         1,
         0,
         ""},
        {LIC_OBJ_QUEUE,
         LIC_UPDATE,
         {{"UJOB_LIMIT", "-1"}, {"QJOB_LIMIT", "2147483647"}, {"HJOB_LIMIT", "1.5"}},
         1,
         -1,
         "UJOB_LIMIT value <-1> is not a non-negative integer between 0 and 2147483646; "
         "QJOB_LIMIT value <2147483647> is not a non-negative integer between 0 and 2147483646; "
         "HJOB_LIMIT value <1.5> is not a non-negative integer between 0 and 2147483646"},
        {LIC_OBJ_QUEUE,
         LIC_ADDMEMBER,
         {{"FAIRSHARE", "[u1, 10]"}},
         1,
         -1,
         "FAIRSHARE key-value <[u1, 10]> not valid"},
        {LIC_OBJ_QUEUE,
         LIC_ADDMEMBER,
         {{"FAIRSHARE", "USER_SHARES u1"}},
         1,
         -1,
         "FAIRSHARE key-value <USER_SHARES u1> not valid"},
        {LIC_OBJ_QUEUE, LIC_ADDMEMBER, {{"FAIRSHARE", "USER_SHARES[[u1, 10]]"}}, 1, 0, ""},
        {LIC_OBJ_QUEUE, LIC_UPDATE, {{"FAIRSHARE", "USER_SHARES[[u1, 10] [others, 2]]"}}, 0, 0, ""},
        {LIC_OBJ_QUEUE,
         LIC_RMMEMBER,
         {{"FAIRSHARE", "USER_SHARES[[u1, ten]]"}},
         1,
         -1,
         "FAIRSHARE syntax not valid"},
    };
    for (const Case& c : cases) {
        Request request(c.object, c.action, c.values);
        SCOPED_TRACE(std::to_string(c.object) + "/" + std::to_string(c.action) + " " +
                     c.values[0].first + "=" + c.values[0].second);
        EXPECT_EQ(request.check(c.mode), c.result);
        EXPECT_STREQ(request.messages, c.messages);
    }

    // Without a list or a buffer there is nothing to check against.
    char buffer[VY_CONF_MSG_SIZE] = {0};
    EXPECT_EQ(LiC_checkULimits(nullptr, buffer), -1);
    Request user(LIC_OBJ_USER, LIC_UPDATE, {});
    EXPECT_EQ(LiC_checkULimits(user.keys, nullptr), -1);
    EXPECT_EQ(LiC_checkULimits(user.keys, buffer), 0);
}

TEST(UserQueueChecks, FairShareBrackets) {
    struct Case {
        const char* value;
        int result;
        int code;
    } cases[] = {
        {"USER_SHARES[[u1, 10] [u2, 20]]", 1, 1},
        {"USER_SHARES  [ [u1, 10] ]  ", 1, 1},
        {nullptr, 1, 1},
        {"USER_SHARES u1", 0, -1},
        {"USER_SHARES", 0, -1},
        {"USER_SHARES[[u1, 10] [u2, 20]] x", 0, -2},
        {"USER_SHARES[[u1, 10]] [u2, 20]", 0, -2},
        {"USER_SHARES[[u1, 10] x [u2, 20]]", 0, -3},
        {"USER_SHARES[[u1, 10] x]", 0, -3},
        {"USER_SHARES[[u1, 10] [u2, 20]", 0, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(null)");
        int code = 99;
        EXPECT_EQ(LiC_checkQueueFairShare(c.value, nullptr, &code), c.result);
        EXPECT_EQ(code, c.code);
        // With a buffer the reason is a message and the code stays.
        char buffer[VY_CONF_MSG_SIZE] = {0};
        code = 99;
        EXPECT_EQ(LiC_checkQueueFairShare(c.value, buffer, &code), c.result);
        EXPECT_EQ(code, 99);
        std::string expected;
        if (c.result == 0) {
            expected = std::string(c.code == -4 ? " <" : "<") + c.value +
                       "> in FAIRSHARE has missing or mismatched square brackets";
        }
        EXPECT_EQ(buffer, expected);
    }

    struct Strip {
        const char* text;
        int result;
        const char* left;
    } strips[] = {
        {"USER_SHARES[[a, 1] [b, 2]]", 1, "[a, 1] [b, 2]"},
        {"[ x ]", 1, "x"},
        {"USER_SHARES", 0, nullptr},
        {"USER_SHARES[a", 0, nullptr},
    };
    for (const Strip& s : strips) {
        char* text = strdup(s.text);
        EXPECT_EQ(stripSquareBrackets(&text), s.result) << s.text;
        EXPECT_STREQ(text, s.left) << s.text;
        free(text);
    }
    char* none = nullptr;
    EXPECT_EQ(stripSquareBrackets(&none), 1);
}

TEST(UserQueueChecks, GroupNamesAndShareHolders) {
    AccountDb accounts;
    struct Case {
        const char* name;
        int valid;
        const char* message;
    } cases[] = {
        {"newgroup", 1, ""},
        {"default", 0, "Group name <default> conflicts with reserved word"},
        {"others", 0, "Group name <others> conflicts with reserved word"},
        {"g2@", 0, "User group name <g2@> is not valid"},
        {"g*", 0, "User group name <g*> is not valid"},
        {"u1", 0, "Group name <u1> conflicts with user login name"},
    };
    for (const Case& c : cases) {
        char buffer[VY_CONF_MSG_SIZE] = {0};
        EXPECT_EQ(LiC_checkUGnameValid(c.name, buffer), c.valid) << c.name;
        EXPECT_STREQ(buffer, c.message);
    }

    EXPECT_EQ(classifyShareHolder("u1"), nullptr);
    EXPECT_EQ(classifyShareHolder("default"), nullptr);
    EXPECT_EQ(classifyShareHolder("nosuch"), nullptr);
    struct group* slashed = classifyShareHolder("g1/");
    ASSERT_NE(slashed, nullptr);
    EXPECT_STREQ(slashed->gr_name, "g1");
    struct group* plain = classifyShareHolder("gbad");
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->gr_name, "gbad");
}

// Profile lines of the entry of that name.
int profiled(const std::string& name) {
    return profileLinesWith("PROFILE \"" + name + "\": ");
}

// With function profiling on, each kind of look-up is an entry of the
// profile under its own name, counted once per call.
TEST(UserQueueChecks, ShareHolderLookUpsAreProfiled) {
    AccountDb accounts;
    funcProfileConf conf{
        FP_ENABLE | FP_INTERVAL | FP_THRESHOLD | FP_LOG_FUNC, 0, 3600, 0.0f, 0, captureProfile};
    ASSERT_EQ(funcProfile_init(&conf), 0);
    ASSERT_EQ(funcProfile_isOn(2), 1);
    EXPECT_EQ(classifyShareHolder("u1"), nullptr);
    EXPECT_NE(classifyShareHolder("g1/"), nullptr);
    EXPECT_NE(classifyShareHolder("gbad"), nullptr);
    profileLines().clear();
    ASSERT_EQ(funcProfile_dump(), 0);
    EXPECT_EQ(profiled("parseShares_getpwnam"), 1);
    EXPECT_EQ(profiled("parseShares_getprnam"), 1);
    EXPECT_EQ(profiled("parseShares_getgrnam"), 1);
    for (const std::string& line : profileLines()) {
        if (line.find("parseShares_getpwnam") != std::string::npos) {
            // Three calls, the user look-up of each: its count is 3.
            EXPECT_NE(line.find("\": 3 "), std::string::npos) << line;
        }
    }
}

}  // namespace
