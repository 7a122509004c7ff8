/*
 * Checks the small conversions and switches behind batch settings: integer texts, run limits,
 * colon pairs, an authentication bit, cluster flags, time texts and a conditional sleep. Each
 * parser has its own way of saying no, such as 0, INT_MAX or a distinct negative code, and the
 * tables fix which input gives which. Some functions work on process-wide state (logclass, the
 * cluster flags, the time text buffers), so the tests put the flags back or copy a text before the
 * next call overwrites it.
 */
#include "batchlib/calls/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"

TEST(BatchSettings, IntegerTextsByTheLibrarysRange) {
    // The accepted range is lopsided: -2147483646 passes but -2147483647 does not, while the top
    // value 2147483647 does. A leading blank or plus sign is allowed, a trailing blank is not.
    const std::vector<std::pair<const char*, int>> texts = {
        {"2147483647", 1},          {"-2147483646", 1}, {"+12", 1}, {" 7", 1}, {"-2147483647", 0},
        {"2147483648", 0},          {"12a", 0},         {"", 0},    {"-", 0},  {"7 ", 0},
        {"99999999999999999999", 0}};
    for (const auto& t : texts) {
        EXPECT_EQ(isIntStr_(t.first), t.second) << t.first;
    }
    EXPECT_EQ(isIntStr_(nullptr), 0);
    // Both bounds are exclusive: with 10 and 0 the texts "10" and "0" are refused. INT_MAX is the
    // answer for a refusal, so it cannot serve as a value.
    EXPECT_EQ(intStrInRange_("5", 10, 0), 5);
    EXPECT_EQ(intStrInRange_("10", 10, 0), INT_MAX);
    EXPECT_EQ(intStrInRange_("0", 10, 0), INT_MAX);
    EXPECT_EQ(intStrInRange_(nullptr, 10, 0), INT_MAX);
}

TEST(BatchSettings, MinutesAndRunLimits) {
    // 35791394 * 60 = 2147483640 still fits in an int; one minute more would be 2147483700, so the
    // result is held at INT_MAX. Negative minutes become 0.
    EXPECT_EQ(minutesToSeconds_(35791394), 2147483640);
    EXPECT_EQ(minutesToSeconds_(35791395), INT_MAX);
    EXPECT_EQ(minutesToSeconds_(-5), 0);
    EXPECT_EQ(minutesToSeconds_(2), 120);
    // A text is minutes or hours:minutes, so "1:30" is 60 + 30 = 90 and "596523:14" is 35791380 +
    // 14 = 35791394, the largest accepted value. A malformed text gives -1, a limit of zero -2 and
    // one that is too large -3.
    const std::vector<std::pair<const char*, int>> limits = {{"90", 90},
                                                             {"1:30", 90},
                                                             {"0", -2},
                                                             {"0:0", -2},
                                                             {"1:x", -1},
                                                             {"-5", -1},
                                                             {"1:-5", -1},
                                                             {"x", -1},
                                                             {"", -1},
                                                             {"35791395", -3},
                                                             {"35791394", 35791394},
                                                             {"596523:14", 35791394},
                                                             {"2147483647:59", -3}};
    for (const auto& l : limits) {
        EXPECT_EQ(parseRunLimitMinutes(l.first), l.second) << l.first;
    }
    // Null means that no limit was given and yields 0, unlike the empty text, which is malformed.
    EXPECT_EQ(parseRunLimitMinutes(nullptr), 0);
}

TEST(BatchSettings, ColonPairs) {
    struct Case {
        const char* text;
        int result, first, second;
    };
    // INT_MAX stands for a part that is absent, which is why 2147483647 is refused as a value. The
    // -7 marks an output left untouched: "0:8" stores 8 although its first part fails, while "4:0"
    // stores neither, so the second part is dealt with before the first.
    const std::vector<Case> cases = {
        {"4:8", 0, 4, 8},
        {"4", 0, 4, INT_MAX},
        {"", 0, INT_MAX, INT_MAX},
        {nullptr, 0, INT_MAX, INT_MAX},
        {"0:8", -1, -7, 8},
        {"4:0", -1, -7, -7},
        {"4:x", -1, -7, -7},
        {"2147483647", -1, -7, INT_MAX},
        {"2147483646:1", 0, 2147483646, 1},
    };
    for (const Case& c : cases) {
        int first = -7;
        int second = -7;
        EXPECT_EQ(parseColonPair_(c.text, &first, &second), c.result) << c.text;
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
    int only = 0;
    // Both outputs are required, even when the text itself is good.
    EXPECT_EQ(parseColonPair_("4:8", &only, nullptr), -1);
    EXPECT_EQ(parseColonPair_("4:8", nullptr, &only), -1);
}

TEST(BatchSettings, NonInteractiveBitAndClusterFlags) {
    vyrAuth auth{};
    auth.options = 2;
    setAuthNonInteractBit(&auth);
    // 2 | 4 = 6. The second call finds the bit already set and must leave 6, so the bit is or-ed
    // in, not added.
    EXPECT_EQ(auth.options, 6);
    // Runs the same call with the authentication log class on; logclass is global and is put back
    // to 0 straight after.
    logclass = LC_AUTH;
    setAuthNonInteractBit(&auth);
    logclass = 0;
    EXPECT_EQ(auth.options, 6);
    setAuthNonInteractBit(nullptr);

    EXPECT_EQ(isXlSubmissionCluster_(), 0);
    EXPECT_EQ(isXlExecutionCluster_(), 0);
    setXlSubmissionCluster_(1);
    setXlExecutionCluster_(1);
    EXPECT_EQ(isXlSubmissionCluster_(), 1);
    EXPECT_EQ(isXlExecutionCluster_(), 1);
    // The flags are global, and the checks above expect them to start at 0.
    setXlSubmissionCluster_(0);
    setXlExecutionCluster_(0);
}

// A copy of a time text stays whole while the base formatter writes its
// own buffer again, in either order; the sleep waits only when asked to.
TEST(BatchSettings, TimeTextCopiesAndTheSleepOnAFlag) {
    const time_t first = 1705276800;
    // 26 hours and 61 seconds later, so day, hour, minute and second all change and the two texts
    // cannot be equal by chance.
    const time_t second = first + 26 * 3600 + 61;
    const std::string firstText = timeText_(0, 1, first);
    const std::string secondText = timeText_(0, 1, second);
    ASSERT_NE(firstText, secondText);

    // The raw pointers are kept across the other function's call on purpose. If both functions
    // shared a buffer, the later call would change the earlier text.
    const char* copy = timeTextCopy_(first, 1);
    const char* base = timeText_(0, 1, second);
    EXPECT_EQ(std::string(copy), firstText);
    EXPECT_EQ(std::string(base), secondText);
    base = timeText_(0, 1, first);
    copy = timeTextCopy_(second, 1);
    EXPECT_EQ(std::string(copy), secondText);
    EXPECT_EQ(std::string(base), firstText);
    EXPECT_EQ(std::string(timeTextCopy_(first, 6)), timeText_(0, 6, first));

    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    sleepIfSet_(0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1001));
    start = Clock::now();
    sleepIfSet_(1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1001));
}
