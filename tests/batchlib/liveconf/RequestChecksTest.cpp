// Whole live reconfiguration requests checked before they are sent: the
// result, the batch error number and the messages the user would see.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/keyValues.h"
#include "batchlib/liveconf/objectOps.h"

namespace {

struct Checked {
    int result;
    int error;
    std::string messages;
    int action;  // the request's action afterwards
};

Checked checkRequest(int objectType, int action, const char* identity, const char* keyValues,
                     LiC_keyListEntry** keyList = nullptr) {
    liveConfRequest req{action,
                        objectType,
                        identity ? strdup(identity) : nullptr,
                        keyValues ? strdup(keyValues) : nullptr,
                        nullptr,
                        0};
    char buffer[VY_CONF_MSG_SIZE] = "";
    vyqerrno = 0;
    LiC_keyListEntry* list = nullptr;
    Checked out{LiC_parseCheckKeyValues(&req, &list, 1, buffer), vyqerrno, buffer, req.action};
    if (keyList != nullptr) {
        *keyList = list;
    } else {
        LiC_freeKeyList(list);
    }
    LiC_freeLiveConfReqFields(&req);
    vyqerrno = 0;
    return out;
}

TEST(RequestChecks, RequestsGiveTheirResultErrorAndMessages) {
    const int U = LIC_OBJ_USER, G = LIC_OBJ_USERGROUP, H = LIC_OBJ_HOST, HG = LIC_OBJ_HOSTGROUP,
              Q = LIC_OBJ_QUEUE, L = LIC_OBJ_LIMIT, P = LIC_OBJ_GPOOL;
    std::string name63(63, 'h'), name64(64, 'h');
    struct Case {
        int objectType;
        int action;
        const char* identity;
        const char* keyValues;
        int result;
        int error;
        const char* messages;
    } cases[] = {
        {U, LIC_UPDATE, "u1", "MAX_JOBS=1; JL/P=1.5", 0, 0, ""},
        {U, LIC_UPDATE, "u1", "MAX_JOBS=10; GROUP_NAME=g", -1, 431,
         "Key-value string contains unknown keyword <GROUP_NAME>"},
        {U, LIC_UPDATE, "u1", " max_jobs = 3 ;", 0, 0, ""},
        {U, LIC_UPDATE, "u1", "MAX_JOBS=abc", -1, 431,
         "<abc> is not valid value for the key <MAX_JOBS>"},
        {U, LIC_UPDATE, "u1", "MAX_JOBS=2147483647", -1, 431,
         "<2147483647> for keyword <MAX_JOBS> must be a valid value between 0 and 2147483646"},
        {U, LIC_UPDATE, "u1", "", -1, 431, "Key-value string required."},
        {U, 9, "u1", "MAX_JOBS=1", -1, 431, "Invalid keyword checking"},
        {Q, LIC_ADDMEMBER, "q1", "UJOB_LIMIT=3", -1, 431,
         "Live reconfiguration does not support <addmember> for the key <UJOB_LIMIT>"},
        {Q, LIC_UPDATE, "q1", "UJOB_LIMIT=3; USERS=u1", -1, 431,
         "Live reconfiguration does not support <update> for the key <USERS>"},
        {Q, LIC_DELETE, "q1", "no = such ; = keys", 0, 0, ""},
        {L, LIC_DELETE, "l1", nullptr, 0, 0, ""},
        {G, LIC_UPDATE, "g1", "", 0, 0, ""},
        {HG, LIC_UPDATE, "hg1", nullptr, 0, 0, ""},
        {HG, LIC_ADDMEMBER, "hg1", "GROUP_MEMBER=h* h2", -1, 431,
         "Cannot specify a group member with special character \"[\", \"]\", \"*\" or \"@\""},
        {HG, LIC_ADDMEMBER, "hg1", "GROUP_MEMBER=h1 all", -1, 431,
         "<GROUP_MEMBER> cannot contain \"all\" with <addmember>"},
        {H, LIC_CREATE, "h#1", "MXJ=1", -1, 431,
         "Cannot create or add an object with special character \"#\" "},
        {H, LIC_CREATE, name63.c_str(), nullptr, 0, 0, ""},
        {H, LIC_CREATE, name64.c_str(), "", -1, 431,
         "Host name longer than the maximum allowed length 63"},
        {H, LIC_UPDATE, "h1", "r1m=1.0/2.0; ut=0.5", 0, 0, ""},
        {H, LIC_UPDATE, "h1", "r1m=1.0 / 2.0", -1, 431,
         "You must specify \"loadSched[/loadStop]\" for load threshold"},
        {H, LIC_UPDATE, "h1", "ut=1.0", -1, 431,
         "Value <1.0> of loadSched <ut> is not a float number between 0.0 and 1.0"},
        {H, LIC_UPDATE, "h1", "model=m1", -1, 431,
         "Live reconfiguration does not support <update> for the key <model>"},
        {L, LIC_CREATE, "l1", "", 0, 0, ""},
        {L, LIC_UPDATE, "l1", "", -1, 431, "Key-value string required."},
        {L, LIC_UPDATE, "l1", "MEM=150%", -1, 431, "MEM value <150%> exceeds 100%"},
        {L, LIC_UPDATE, "l1", "MEM_PERCENTAGE=5", -1, 431,
         "Live reconfiguration does not support <update> for the key <MEM_PERCENTAGE>"},
        {L, LIC_DELETE_OLD, "l1", "MEM_PERCENTAGE=5; NAME=l1", 0, 0, ""},
        {P, LIC_UPDATE, "p1", "DISTRIBUTION=[g1, 30%] [g2, 5]", 0, 0, ""},
        {P, LIC_UPDATE, "p1", "DISTRIBUTION=[g1, 120%]", -1, 431,
         "<[g1, 120%]> in <DISTRIBUTION> cannot exceed 100%"},
        {LIC_OBJ_APPLICATION, LIC_UPDATE, "a1", "X=1", -1, 431,
         "Parameters error at checking key-vaule string"},
    };
    for (const Case& c : cases) {
        Checked got = checkRequest(c.objectType, c.action, c.identity, c.keyValues);
        std::string what = std::to_string(c.objectType) + "/" + std::to_string(c.action) + " " +
                           (c.keyValues ? c.keyValues : "(null)");
        EXPECT_EQ(got.result, c.result) << what;
        EXPECT_EQ(got.error, c.error) << what;
        EXPECT_EQ(got.messages, c.messages) << what;
    }
}

TEST(RequestChecks, TheCheckedKeyListCarriesTheValuesThatPassed) {
    LiC_keyListEntry* list = nullptr;
    // The older delete is checked as, and becomes, a delete.
    EXPECT_EQ(checkRequest(LIC_OBJ_LIMIT, LIC_DELETE_OLD, "l1", "NAME=l1", &list).action,
              LIC_DELETE);
    LiC_freeKeyList(list);

    // Memory written with a unit is kept as a number of the configured unit.
    resetUnifiedUnit_();
    ASSERT_EQ(
        checkRequest(LIC_OBJ_LIMIT, LIC_CREATE, "l1", "MEM=2G; TMP=1G; SWP=30%", &list).result, 0);
    EXPECT_STREQ(list[LIC_LIMIT_MEM].value, "2097152");
    EXPECT_STREQ(list[LIC_LIMIT_TMP].value, "1024");
    EXPECT_STREQ(list[LIC_LIMIT_SWP].value, "30%");
    EXPECT_STREQ(list[LIC_LIMIT_NAME].value, "l1");
    LiC_freeKeyList(list);

    // A refused value is dropped with its key; the others stay.
    checkRequest(LIC_OBJ_USER, LIC_UPDATE, "u1", "MAX_JOBS=abc; PRIORITY=4", &list);
    EXPECT_EQ(list[LIC_USER_MAX_JOBS].value, nullptr);
    EXPECT_STREQ(list[LIC_USER_PRIORITY].value, "4");
    LiC_freeKeyList(list);

    checkRequest(LIC_OBJ_QUEUE, LIC_UPDATE, "q1", "FAIRSHARE=user_Shares[[u1, 10]]", &list);
    EXPECT_STREQ(list[LIC_QUEUE_FAIRSHARE].value, "USER_SHARES[[u1, 10]]");
    LiC_freeKeyList(list);

    char buffer[VY_CONF_MSG_SIZE] = "";
    EXPECT_EQ(LiC_parseCheckKeyValues(nullptr, &list, 1, buffer), -1);
    liveConfRequest req{LIC_UPDATE, LIC_OBJ_USER, nullptr, nullptr, nullptr, 0};
    vyqerrno = 7;
    EXPECT_EQ(LiC_parseCheckKeyValues(&req, &list, 1, nullptr), -1);
    EXPECT_EQ(vyqerrno, 7);
    vyqerrno = 0;
}

TEST(RequestChecks, OnlySevenObjectTypesHaveKeyLists) {
    const LiC_objectOps* ops = LiC_getObjectOps();
    for (int type = 0; type < LIC_NUM_OBJECT_TYPES; ++type) {
        bool listed = type <= 3 || type == 5 || type == 6 || type == 9;
        EXPECT_EQ(ops[type].buildKeyList != nullptr, listed) << type;
        EXPECT_EQ(ops[type].keyActions != nullptr, listed) << type;
        EXPECT_EQ(ops[type].check != nullptr, listed) << type;
    }
}

TEST(RequestChecks, FinishingSettlesTheErrorFromTheMessages) {
    struct Case {
        int before;
        bool withValue;
        const char* messages;
        int after;
    } cases[] = {
        {0, true, "bad value", 430}, {0, false, "bad value", 431}, {0, true, "", 0},
        {0, true, nullptr, 0},       {453, true, "bad", 453},      {431, true, "bad", 431},
        {432, false, "bad", 432},    {430, false, "bad", 430},
    };
    for (const Case& c : cases) {
        LiC_keyListEntry* list = LiC_init_user_keylist();
        if (c.withValue) {
            list[LIC_USER_PRIORITY].value = strdup("3");
        }
        vyqerrno = c.before;
        LiC_finishKeyList(list, c.messages);
        EXPECT_EQ(vyqerrno, c.after) << c.before << " " << (c.messages ? c.messages : "(null)");
    }
    vyqerrno = 0;
    LiC_finishKeyList(nullptr, "bad");
    EXPECT_EQ(vyqerrno, 0);
}

}  // namespace
