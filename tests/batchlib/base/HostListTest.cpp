#include "batchlib/base/hostList.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"

namespace {

using Names = std::vector<std::string>;

Names take(char** names, int count) {
    Names out;
    for (int i = 0; i < count; ++i) {
        out.push_back(names[i]);
        free(names[i]);
    }
    free(names);
    return out;
}

}  // namespace

TEST(HostList, CountingAndItsErrors) {
    struct Case {
        const char* expr;
        long long count;  // -1: an error
        int batch;
        int base;
    };
    const std::vector<Case> cases = {
        {"host[]", -1, 341, 139},
        {"host[1-]", -1, 342, 140},
        {"host[1,]", -1, 343, 141},
        {"host]x", -1, 344, 142},
        {"", -1, 344, 142},
        {"host[5-3]", -1, 345, 143},
        {"h[1234567890]", -1, 346, 144},
        {"host[001-10]", -1, 347, 145},
        {"host[1-010]", -1, 348, 146},
        {"host[1x]", -1, 349, 147},
        {"host[1-2-3]", -1, 349, 147},
        {"host[1", -1, 349, 147},
        {"plain", 1, 0, 0},
        {"node[01-03,10]x", 4, 0, 0},
        {"node[07-100]", 94, 0, 0},
        {"[1:3]", 3, 0, 0},
        {"host[1,1]", 2, 0, 0},
    };
    for (const Case& c : cases) {
        int err = 0;
        vyerrno = 0;
        EXPECT_EQ(countCondensedHosts_(c.expr, &err), c.count) << c.expr;
        if (c.count < 0) {
            EXPECT_EQ(err, c.batch) << c.expr;
            EXPECT_EQ(vyerrno, c.base) << c.expr;
        }
    }
}

TEST(HostList, Expansions) {
    struct Case {
        const char* expr;
        Names names;
    };
    const std::vector<Case> cases = {
        {"host[1-3]", {"host1", "host2", "host3"}},
        {"node[01-03,10]x", {"node01x", "node02x", "node03x", "node10x"}},
        {"node[007-009]", {"node007", "node008", "node009"}},
        {"[1:3]", {"1", "2", "3"}},
        {"a[1-2]b[3-4]", {"a1b3", "a1b4", "a2b3", "a2b4"}},
        {"host[0]", {"host0"}},
        {"node[00]", {"node00"}},
        {"host[1,1]", {"host1", "host1"}},
        {"plain", {"plain"}},
    };
    for (const Case& c : cases) {
        int count = 0;
        int err = 0;
        char** names = condensedExpand_(c.expr, &count, INT_MAX, &err);
        ASSERT_NE(names, nullptr) << c.expr << " " << err;
        EXPECT_EQ(take(names, count), c.names) << c.expr;
    }
    int count = 0;
    int err = 0;
    char** names = condensedExpand_("node[07-100]", &count, INT_MAX, &err);
    Names wide = take(names, count);
    ASSERT_EQ(wide.size(), 94u);
    EXPECT_EQ(wide.front(), "node07");
    EXPECT_EQ(wide.back(), "node100");

    // Check mode keeps the expressions as written.
    count = 0;
    names = condensedCheck_("a[1-2]b[3-4]", &count, INT_MAX, &err);
    EXPECT_EQ(take(names, count), (Names{"a1b[3-4]", "a2b[3-4]"}));

    // A second call with the count of the first appends.
    count = 0;
    names = condensedExpand_("x[1-2]", &count, INT_MAX, &err);
    names = condensedExpand_("y[3]", &count, INT_MAX, &err);
    EXPECT_EQ(take(names, count), (Names{"x1", "x2", "y3"}));
}

TEST(HostList, MaximumAndFailuresKeepNothing) {
    int count = 0;
    int err = 0;
    char** names = condensedExpand_("host[1-3]", &count, 3, &err);
    ASSERT_NE(names, nullptr);
    take(names, count);
    count = 0;
    EXPECT_EQ(condensedExpand_("host[1-4]", &count, 3, &err), nullptr);
    EXPECT_EQ(err, 375);
    EXPECT_EQ(vyerrno, 148);
    EXPECT_EQ(count, 0);
    count = 2;
    EXPECT_EQ(condensedExpand_("host[1-2]", &count, 3, &err), nullptr);
    EXPECT_EQ(err, 375);

    // A failure after a partial expansion keeps nothing of it (the sanitizer
    // would report a leaked or twice freed name).
    count = 0;
    EXPECT_EQ(condensedExpand_("a[1-3]b[", &count, INT_MAX, &err), nullptr);
    EXPECT_EQ(err, 341);
    EXPECT_EQ(count, 0);

    // Counts are 64-bit: three items of almost a billion names each are
    // refused before anything is allocated, never wrapped into a small count.
    const char* huge = "h[1-999999999,1-999999999,1-999999999]";
    EXPECT_EQ(countCondensedHosts_(huge, &err), 2999999997LL);
    count = 0;
    EXPECT_EQ(condensedExpand_(huge, &count, INT_MAX, &err), nullptr);
    EXPECT_EQ(err, 375);
    char** array = nullptr;
    int have = 0;
    EXPECT_EQ(condensedExpandToArray_(huge, &have, INT_MAX, &err, &array), -1);
    EXPECT_EQ(err, 375);
    EXPECT_EQ(array, nullptr);
}

TEST(HostList, ExpandingToTheCallersArrayAndHostLists) {
    char** array = nullptr;
    int count = 0;
    int err = 0;
    ASSERT_EQ(condensedExpandToArray_("n[1-2]", &count, 10, &err, &array), 0);
    ASSERT_EQ(condensedExpandToArray_("m[5]", &count, 10, &err, &array), 0);
    EXPECT_EQ(condensedExpandToArray_("m[1-", &count, 10, &err, &array), -1);
    EXPECT_EQ(count, 3);  // a bad expression leaves the count
    EXPECT_EQ(take(array, count), (Names{"n1", "n2", "m5"}));

    char first[] = "node[1-3]";
    char second[] = "plain";
    char* list[] = {first, second};
    char** out = nullptr;
    int failIndex = -1;
    int result = 0;
    int n = expandHostlist(list, 2, &out, &failIndex, &result);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(take(out, n), (Names{"node1", "node2", "node3", "plain"}));

    char bad[] = "node[3-1]";
    char* badList[] = {second, bad};
    EXPECT_EQ(expandHostlist(badList, 2, &out, &failIndex, &result), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(failIndex, 1);
    EXPECT_EQ(result, 345);
    EXPECT_EQ(expandHostlist(list, -1, &out, &failIndex, &result), -1);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(expandHostlist(list, 0, &out, &failIndex, &result), 0);
}
