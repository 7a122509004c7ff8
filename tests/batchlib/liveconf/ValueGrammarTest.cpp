// The grammar of live reconfiguration values: the kinds and items a value
// shows, and the checks of a key's value with the rules of its action and
// object type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/valueGrammar.h"

namespace {

struct Parsed {
    int result;
    int kinds;
    int form;
    std::vector<std::string> items;  // "text" or "text*count" when named again
};

Parsed parse(const char* value, int flags) {
    LiC_parsedValue parsed;
    Parsed out;
    out.result = LiC_parseValue(value, flags, &parsed);
    out.kinds = parsed.kinds;
    out.form = parsed.form;
    for (int i = 0; i < parsed.numItems; ++i) {
        std::string item = parsed.items[i].text;
        if (parsed.items[i].count > 1) {
            item += "*" + std::to_string(parsed.items[i].count);
        }
        out.items.push_back(item);
    }
    LiC_freeParsedValue(&parsed);
    return out;
}

using Items = std::vector<std::string>;

TEST(ValueGrammar, ValuesShowTheirKindsAndItems) {
    const int ok = LIC_VALUE_OK, bad = LIC_VALUE_SYNTAX;
    struct Case {
        const char* value;
        int flags;
        int result;
        int kinds;
        Items items;
    } cases[] = {
        {"10", 0, ok, 0x10, {"10"}},
        {"10%", 0, ok, 0x20, {"10%"}},
        {"u1 u2", 0, ok, 0, {"u1", "u2"}},
        {"u1[full]", 0, ok, 0x40, {"u1"}},
        {"u1[full, usershares] ~u2", 0, ok, 0x40, {"u1", "~u2"}},
        {"[u1, 10] [u2, 20%]", 0, ok, 0x2 | 0x4 | 0x8, {"u1", "u2"}},
        {"USER_SHARES[[default, 1]]", 0x95, ok, 0x1 | 0x4, {"default"}},
        {"USER_SHARES[]", 0x95, ok, 0x1, {}},
        {"[]", 0, ok, 0x2, {}},
        {"USER_SHARES[[u1, 0]]", 0x95, bad, 0, {}},
        {"USER_SHARES[[u1, 0]]", 0, ok, 0x1 | 0x4, {"u1"}},
        {"USER_SHARES[[u1, 10%]]", 0x95, ok, 0x1 | 0x8, {"u1"}},
        {"h[1-3] h[5-7]", 0, ok, 0, {"h*2"}},
        {"h[1-3,5,7-9]", 0, ok, 0, {"h"}},
        {"-", 0x10, ok, 0x10, {}},
        {"!", 0x10, ok, 0x10, {}},
        {"-5", 0x10, ok, 0, {"-5"}},
        {"00", 0, ok, 0, {"00"}},
        {"1e5", 0, ok, 0, {"1e5"}},
        {"1 - 3", 0, ok, 0, {"1 - 3"}},
        {"1-3", 0, ok, 0, {"1-3"}},
        {"1.5", 0, ok, 0x10, {"1.5"}},
        {".", 0, ok, 0x10, {"."}},
        {"1.0/2.0", 0, ok, 0, {"1.0/2.0"}},
        {"all allremote others * !h1", 0, ok, 0, {"all", "allremote", "others", "*", "!h1"}},
        {"others@ All", 0, ok, 0, {"others@", "All"}},
        {"(a b)", 0, ok, 0, {"a", "b"}},
        {"()", 0, ok, 0, {}},
        {"a\tb\nc", 0, ok, 0, {"a", "b", "c"}},
        {"a;b", 0, bad, 0, {}},
        {"a=b", 0, bad, 0, {}},
        {"@a", 0, bad, 0, {}},
        {"1.0 / 2.0", 0, ok, 0x10, {"1.0", "/", "2.0"}},
        {"/a", 0, ok, 0, {"/", "a"}},
        {"a/b", 0, ok, 0, {"a/b"}},
        {"5 %", 0, bad, 0, {}},
        {"~", 0, bad, 0, {}},
        {"\"a\"", 0, bad, 0, {}},
        {"a\xc3\xa9", 0, bad, 0, {}},
        {"- a", 0, bad, 0, {}},
        {"(a", 0, bad, 0, {}},
        {"a)", 0, bad, 0, {}},
        {"[u1, 10", 0, bad, 0, {}},
        {"[u1 10]", 0, bad, 0, {}},
        {"[u1, 1.5]", 0, bad, 0, {}},
        {"u1[bogus]", 0, bad, 0, {}},
        {"USER_SHARES[u1, 1]", 0, bad, 0, {}},
        {"[u1, 1] []", 0, bad, 0, {}},
    };
    for (const Case& c : cases) {
        Parsed got = parse(c.value, c.flags);
        EXPECT_EQ(got.result, c.result) << c.value;
        if (c.result == ok) {
            EXPECT_EQ(got.kinds, c.kinds) << c.value;
            EXPECT_EQ(got.items, c.items) << c.value;
        }
    }
    EXPECT_EQ(parse("a b", 0).form, LIC_FORM_LIST);
    EXPECT_EQ(parse("[a, 1]", 0).form, LIC_FORM_SHARE);
    EXPECT_EQ(parse("-", 0).form, LIC_FORM_NONE);
}

TEST(ValueGrammar, LongValuesAreReadWhole) {
    // Range lists and item lists of any length are read without a parser
    // stack to overflow; the items are counted however many there are.
    std::string ranges = "h[";
    std::string names;
    for (int i = 0; i < 20000; ++i) {
        ranges += std::to_string(i) + ",";
        if (i < 4000) {
            names += "u" + std::to_string(i % 1000) + " ";
        }
    }
    ranges += "1-2]";
    Parsed got = parse(ranges.c_str(), 0);
    EXPECT_EQ(got.result, LIC_VALUE_OK);
    EXPECT_EQ(got.items, Items{"h"});
    got = parse(names.c_str(), 0);
    EXPECT_EQ(got.result, LIC_VALUE_OK);
    ASSERT_EQ(got.items.size(), 1000U);
    EXPECT_EQ(got.items[999], "u999*4");
    EXPECT_EQ(parse((names + "%").c_str(), 0).result, LIC_VALUE_SYNTAX);
}

TEST(ValueGrammar, TheTracePrintsEachRuleAsItApplies) {
    // Only "Y" itself turns the trace on.
    setenv("VYQ_LIVCONF_SYNTAX_DEBUG", "y", 1);
    testing::internal::CaptureStdout();
    parse("10", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    setenv("VYQ_LIVCONF_SYNTAX_DEBUG", "Y", 1);
    testing::internal::CaptureStdout();
    parse("10", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "num_value:INTVAL\nnormal_item:num_value\nnormal_def_string:normal_item\n"
              "def_string:normal_def_string\nvalue:def_string\n");
    // Once seen, the trace stays on.
    unsetenv("VYQ_LIVCONF_SYNTAX_DEBUG");
    testing::internal::CaptureStdout();
    parse("h[1,2-3] u[full]", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "str_value:NORMALWORD\nnormal_item:str_value\nrang: INTVAL\nrang: RANGE\n"
              "rang: recursion\nrang_value\nnormal_item:rang_value\n"
              "normal_def_string:normal_item\nstr_value:NORMALWORD\nnormal_item:str_value\n"
              "grp_admin_rights:single_right\ngroup_admin\nnormal_item:group_admin\n"
              "normal_def_string:recursion\ndef_string:normal_def_string\nvalue:def_string\n");
    testing::internal::CaptureStdout();
    parse("USER_SHARES[[a, 1] [b, 2%]]", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "str_value:NORMALWORD\nnormal_item:str_value\nencap_item:INT\n"
              "encap_item_list: encap_item\nstr_value:NORMALWORD\nnormal_item:str_value\n"
              "encap_item:PERC\nencap_item_list: recursion\n"
              "normal_encap_def_string: encap_item_list\nq_encap_def_string:unempty\n"
              "encap_def_string:q_encap_def_string\ndef_string:encap_def_string\n"
              "value:def_string\n");
}

// One key of a fresh list of the object type carries the value.
struct Checked {
    int result;
    std::string messages;
};

Checked check(int objectType, int action, const char* key, const char* value) {
    static LiC_keyListEntry* (*const builders[])(void) = {LiC_init_user_keylist,
                                                          LiC_init_usergroup_keylist,
                                                          LiC_init_host_keylist,
                                                          LiC_init_hostgroup_keylist,
                                                          nullptr,
                                                          LiC_init_queue_keylist,
                                                          LiC_init_limit_keylist,
                                                          nullptr,
                                                          nullptr,
                                                          LiC_init_guarpool_keylist};
    LiC_keyListEntry* list = builders[objectType]();
    int at = 0;
    while (list[at].key != nullptr && strcmp(list[at].key, key) != 0) {
        ++at;
    }
    EXPECT_NE(list[at].key, nullptr) << key;
    list[at].value = strdup(value);
    liveConfRequest req{action, objectType, nullptr, nullptr, nullptr, 0};
    char buffer[VY_CONF_MSG_SIZE] = "";
    Checked out{LiC_checkValue(list, at, &req, buffer), buffer};
    LiC_freeKeyList(list);
    return out;
}

TEST(ValueGrammar, KeysJudgeTheirValues) {
    const int U = LIC_OBJ_USER, G = LIC_OBJ_USERGROUP, HG = LIC_OBJ_HOSTGROUP, Q = LIC_OBJ_QUEUE,
              L = LIC_OBJ_LIMIT, P = LIC_OBJ_GPOOL;
    const int add = LIC_ADDMEMBER, rm = LIC_RMMEMBER, upd = LIC_UPDATE, cre = LIC_CREATE;
    struct Case {
        int objectType;
        int action;
        const char* key;
        const char* value;
        int result;
        const char* messages;
    } cases[] = {
        {U, upd, "MAX_JOBS", "10", 1, ""},
        {U, upd, "MAX_JOBS", "-", 1, ""},
        {U, upd, "MAX_JOBS", "!", 1, ""},
        {U, upd, "MAX_JOBS", "-5", 0, "<-5> is not valid value for the key <MAX_JOBS>"},
        {U, upd, "MAX_JOBS", "10%", 0, "<10%> is not valid value for the key <MAX_JOBS>"},
        {U, upd, "MAX_JOBS", "a;b", 0, "<a;b> is not valid value for the key <MAX_JOBS>"},
        {U, upd, "MAX_JOBS", "", 1, ""},
        {L, add, "USERS", "", 0, "Missing a valid value for the key <USERS>"},
        {L, upd, "MEM", "50%", 1, ""},
        {L, upd, "MEM", "50", 1, ""},
        {L, upd, "USERS", "u1 u2 u1", 0, "<USERS> contains duplicate items <u1>"},
        {L, upd, "HOSTS", "h[1-3] h[5-7] x x", 0, "<HOSTS> contains duplicate items <h x>"},
        {HG, upd, "GROUP_MEMBER", "h1 h1", 1, ""},
        {Q, upd, "FAIRSHARE", "USER_SHARES[[u1, 0]]", 0,
         "<USER_SHARES[[u1, 0]]> is not valid value for the key <FAIRSHARE>"},
        {Q, upd, "FAIRSHARE", "USER_SHARES[[u1, 10%]]", 0,
         "<USER_SHARES[[u1, 10%]]> is not valid value for the key <FAIRSHARE>"},
        {Q, upd, "FAIRSHARE", "USER_SHARES[[u1, 10]]", 1, ""},
        {Q, upd, "FAIRSHARE", "USER_SHARES[[others, 1] [default, 2]]", 0,
         "Cannot define both <others> and <default> in user shares"},
        {Q, upd, "FAIRSHARE", "USER_SHARES[[others, 1]]", 0,
         "Cannot define shares only for <others> in <FAIRSHARE>"},
        {Q, add, "FAIRSHARE", "USER_SHARES[[others, 1]]", 1, ""},
        {Q, add, "FAIRSHARE", "USER_SHARES[[g1@, 1]]", 1, ""},
        {Q, add, "FAIRSHARE", "USER_SHARES[[default@, 1]]", 0,
         "Cannot change user shares with <default@>"},
        {G, upd, "USER_SHARES", "[u1, 0]", 0,
         "<[u1, 0]> is not valid value for the key <USER_SHARES>"},
        {G, upd, "USER_SHARES", "[others@, 1] [default, 2]", 0,
         "Cannot define both <others> and <default> in user shares"},
        {G, upd, "USER_SHARES", "[u1, 2] [u2, 3]", 1, ""},
        {G, add, "GROUP_MEMBER", "all", 0,
         "<GROUP_MEMBER> cannot contain \"all\" with <addmember>"},
        {G, rm, "GROUP_MEMBER", "~u1 allremote !u2", 0,
         "<GROUP_MEMBER> cannot contain member with prefixed '~' with <rmmember>; "
         "<GROUP_MEMBER> cannot contain \"allremote\" with <rmmember>; "
         "<GROUP_MEMBER> cannot contain member with prefixed '!' with <rmmember>"},
        {G, upd, "GROUP_MEMBER", "u1 ~u2", 0, "User group members cannot be excluded with \"~\""},
        {G, upd, "GROUP_MEMBER", "u1 g2@", 0,
         "Cannot change usergroup member with the suffix \"@\""},
        {G, cre, "GROUP_ADMIN", "u1[full] ~u2", 0,
         "User group admin cannot be excluded with \"~\""},
        {G, cre, "GROUP_ADMIN", "u1 u2", 1, ""},
        {G, upd, "USER_SHARES", "10 u1@", 0,
         "Cannot change user shares for a user or usergroup with the suffix \"@\""},
        {G, upd, "USER_SHARES", "10 all", 0, "Unknown user name <all>"},
        {P, upd, "DISTRIBUTION", "[p1, 30%] [p2, 5]", 1, ""},
        {P, upd, "DISTRIBUTION", "p1", 0, "<p1> is not valid value for the key <DISTRIBUTION>"},
    };
    for (const Case& c : cases) {
        Checked got = check(c.objectType, c.action, c.key, c.value);
        EXPECT_EQ(got.result, c.result) << c.key << "=" << c.value;
        EXPECT_EQ(got.messages, c.messages) << c.key << "=" << c.value;
    }
}

TEST(ValueGrammar, AKeyWithoutValueOrARequestIsNotChecked) {
    LiC_keyListEntry* list = LiC_init_user_keylist();
    liveConfRequest req{LIC_UPDATE, LIC_OBJ_USER, nullptr, nullptr, nullptr, 0};
    char buffer[VY_CONF_MSG_SIZE] = "";
    EXPECT_EQ(LiC_checkValue(list, LIC_USER_MAX_JOBS, &req, buffer), -1);
    list[LIC_USER_MAX_JOBS].value = strdup("3");
    EXPECT_EQ(LiC_checkValue(list, LIC_USER_MAX_JOBS, nullptr, buffer), -1);
    EXPECT_STREQ(buffer, "");
    LiC_freeKeyList(list);
}

TEST(ValueGrammar, ThreadsCheckValuesAtOnce) {
    // Each thread's values must keep their own kinds and items.
    auto work = [](const char* value, int kinds, bool* same) {
        *same = true;
        for (int i = 0; i < 2000; ++i) {
            Parsed got = parse(value, 0);
            *same = *same && got.result == LIC_VALUE_OK && got.kinds == kinds;
        }
    };
    bool a = false, b = false;
    std::thread first(work, "[u1, 10] [u2, 20%] [u3, 5]", 0xe, &a);
    std::thread second(work, "h[1-3] 10 20% u1[full]", 0x70, &b);
    first.join();
    second.join();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
}

}  // namespace
