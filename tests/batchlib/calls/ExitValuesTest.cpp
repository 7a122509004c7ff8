// Exit-value lists as a submission, a queue and the parameters give them,
// the index lists of job-array names, and condensed host lists.
#include "batchlib/calls/exitValues.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/support/LibLog.h"

namespace {

struct Checked {
    int result;
    int error;
    std::string text;
    bool hasText;
};

Checked check(const char* list, int mode) {
    char* out = nullptr;
    vyqerrno = 0;
    Checked c{requeueEValuesCheck(&out, list, "lsb.queues", "normal", 42, mode), vyqerrno,
              out != nullptr ? out : "", out != nullptr};
    free(out);
    return c;
}

std::vector<requeueExitValue> parsed(const char* list, int mode, int* result, int* warning) {
    requeueExitValue* values = nullptr;
    vyqerrno = 0;
    *result = parseExitValues(&values, list, warning, mode);
    std::vector<requeueExitValue> out;
    for (int i = 0; values != nullptr && i < *result; ++i) {
        out.push_back(values[i]);
    }
    free(values);
    return out;
}

TEST(ExitValues, ASubmittedListIsNormalisedAndParsedWithItsExclusions) {
    Checked c = check("1 2 EXCLUDE(3 4)", EXIT_VALUES_SUBMIT);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.text, "1 2 EXCLUDE( 3 4 )");
    int result = 0;
    std::vector<requeueExitValue> values =
        parsed(c.text.c_str(), EXIT_VALUES_SUBMIT, &result, nullptr);
    ASSERT_EQ(result, 5);
    const int flags[] = {0, 0, 1, 1, EXIT_VALUES_END};
    const int numbers[] = {1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(values[i].first, flags[i]) << i;
        if (i < 4) {
            EXPECT_EQ(values[i].exitValue, numbers[i]) << i;
            EXPECT_EQ(values[i].third, 1) << i;
        }
    }
    EXPECT_EQ(parsed("all ~3 ~0", EXIT_VALUES_QUEUE, &result, nullptr)[2].exitValue, INT_MAX - 1);
    EXPECT_EQ(parsed("", EXIT_VALUES_SUBMIT, &result, nullptr).size(), 1u);
    EXPECT_EQ(result, 1);
}

TEST(ExitValues, SubmittedListsStopAtTheirFirstFault) {
    struct Case {
        const char* list;
        int result;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {"all ~3", 0, 0, "all ~3"},    {"all EXCLUDE(3)", 0, 0, "all EXCLUDE( 3 )"},
        {"~3", -1, 302, nullptr},      {"all 3", -1, 301, nullptr},
        {"all all", -1, 300, nullptr}, {"7 7", -1, 300, nullptr},
        {"256", -1, 299, nullptr},     {"1 EXCLUDE 2", -1, 333, nullptr},
        {"", -1, 303, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.list);
        testing::internal::CaptureStderr();
        Checked c = check(k.list, EXIT_VALUES_SUBMIT);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.result, k.result);
        if (k.result == 0) {
            EXPECT_EQ(c.text, k.text);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(c.error, k.error);
            EXPECT_FALSE(c.hasText);
        }
    }
    testing::internal::CaptureStderr();
    check("1 ~3", EXIT_VALUES_SUBMIT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "~3: ");
}

TEST(ExitValues, AQueueListLogsEveryBadWordAndKeepsTheRest) {
    LibLog log;
    Checked c = check("1 256 x 2", EXIT_VALUES_QUEUE);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.error, 98);
    EXPECT_EQ(c.text, "1 2");
    for (const char* word : {"256", "x"}) {
        EXPECT_TRUE(log.has(
            "requeueEValuesCheck: File lsb.queues in section Queue ending at line "
            "42: requeue exit value <" +
            std::string(word) + "> for queue <normal> is not an integer between 0-255; ignoring"))
            << word;
    }
    // A parse outside submissions passes bad and repeated words over.
    int result = 0;
    int warning = 0;
    std::vector<requeueExitValue> values =
        parsed("1 256 1 2", EXIT_VALUES_QUEUE, &result, &warning);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(warning, 1);
    EXPECT_EQ(parsed("1 1", EXIT_VALUES_SUBMIT, &result, nullptr).size(), 0u);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(vyqerrno, 300);
    parsed("300", EXIT_VALUES_SUBMIT, &result, nullptr);
    EXPECT_EQ(vyqerrno, 299);
}

TEST(ExitValues, TheParametersRefuseZeroNinetyNineAndGroups) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0"}, {"99", "99"}, {"~99", "all ~99"}, {"EXCLUDE(", "all EXCLUDE(1)"}};
    for (const auto& [word, list] : cases) {
        SCOPED_TRACE(list);
        LibLog log;
        Checked c = check(list, EXIT_VALUES_PARAMS);
        EXPECT_EQ(c.result, -1);
        EXPECT_EQ(c.error, 98);
        EXPECT_TRUE(
            log.has("requeueEValuesCheck: File lsb.queues in the Parameters section ending "
                    "at line 42: Requeue exit value <" +
                    std::string(word) + "> must be an integer between 1-98 or 100-255; ignoring"));
    }
    EXPECT_EQ(check("1 98 100 255", EXIT_VALUES_PARAMS).result, 0);
}

TEST(JobArraySpec, IndexListsAreCheckedAndCounted) {
    struct Case {
        const char* name;
        int max;
        int err;
        int count;
    };
    const Case cases[] = {
        {"job[1-]", 1000, 294, 0},
        {"job[5-3]", 1000, 134, 0},
        {"job[1-1000]", 999, 135, 0},
        {"job[1-1000]", 1000, 0, 1000},
        {"job[1-10:3,20]", 1000, 0, 5},
        {"dir/job[1-10]%2", 1000, 0, 2},
        {"a[1-3]/job", 1000, 0, -1},
        {"job", 1000, 0, -1},
        {"job[1-2147483646,1-2147483646]", INT_MAX, 135, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        int err = -5;
        int count = -1;
        IdxItem* list = parseJobArraySpec(k.name, &err, &count, k.max);
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(list != nullptr, k.err == 0 && k.count >= 0);
        if (list != nullptr) {
            EXPECT_EQ(count, k.count);
        }
        freeIdxRangeList(list);
    }
}

TEST(HostListCalls, AFailingExpansionLeavesTheParsersError) {
    int count = 0;
    int err = 0;
    vyqerrno = 0;
    EXPECT_EQ(parseCondensedHostList2("h[]", &count, 100, &err), nullptr);
    EXPECT_EQ(vyqerrno, 341);
    char** list = nullptr;
    count = 0;
    EXPECT_EQ(expandCondensedHostList("h[1-3]", &count, 2, &err, &list), -1);
    EXPECT_EQ(vyqerrno, 375);
    count = 0;
    ASSERT_EQ(expandCondensedHostList("h[1-3]", &count, 10, &err, &list), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(list[2], "h3");
    for (int i = 0; i < count; ++i) {
        free(list[i]);
    }
    free(list);
    EXPECT_EQ(countHostPattern("n[01-10]", &err), 10);
}

}  // namespace
