/*
 * Checks date keys, weekday and week counts, week time texts and the index list grammar against
 * fixed answers and against day-by-day walks. The date tests mostly call pure functions, but local
 * time goes through a process-wide hook that its test must put back. The grammar tests go through
 * parseIndex, which loads the parser's globals, runs it and copies its linked list into plain
 * vectors. Error texts and codes stay behind in yyerr and idxerrno, so a test reads them before it
 * parses again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CalExprTestSupport.h"
#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/dayKey.h"
#include "batchlib/calexpr/idxParse.h"

TEST(DayKey, AddDaysAcrossMonthsYearsAndTheOldLeapRule) {
    struct Case {
        int key;
        int count;
        int expected;
    };
    // A key is year * 10000 + month * 100 + day with the month counted from 0, so 31 December 2024
    // is 20241131 and adding 1 must give 20250001. The year 1700 has a 29 February here and 1900
    // has none: century years are leap years under the old rule only.
    const std::vector<Case> cases = {
        {dayKey(2024, 12, 31), 1, dayKey(2025, 1, 1)},
        {dayKey(2024, 3, 1), -1, dayKey(2024, 2, 29)},
        {dayKey(1700, 3, 1), -1, dayKey(1700, 2, 29)},
        {dayKey(1900, 3, 1), -1, dayKey(1900, 2, 28)},
        {dayKey(2000, 3, 1), -1, dayKey(2000, 2, 29)},
        {dayKey(2024, 1, 1), 366, dayKey(2025, 1, 1)},
        {dayKey(2025, 1, 1), -366, dayKey(2024, 1, 1)},
        {dayKey(2024, 1, 31), 30, dayKey(2024, 3, 1)},
        {dayKey(2024, 5, 17), 0, dayKey(2024, 5, 17)},
        // A day past its month's end steps to the next month's 1st.
        {dayKey(2024, 2, 31), 1, dayKey(2024, 3, 1)},
        {dayKey(2024, 2, 31), 7, dayKey(2024, 3, 7)},
        {dayKey(2023, 1, 1), 3650, dayKey(2032, 12, 29)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addDaysToDayKey(c.key, c.count), c.expected) << c.key << " + " << c.count;
    }
    // A walk of many single days lands where one long move does.
    int walked = dayKey(2023, 11, 28);
    for (int i = 0; i < 800; ++i) {
        walked = addDaysToDayKey(walked, 1);
    }
    // The 800 days cross 29 February 2024 and three year ends, and land on 5 February 2026.
    EXPECT_EQ(walked, addDaysToDayKey(dayKey(2023, 11, 28), 800));
    EXPECT_EQ(addDaysToDayKey(walked, -800), dayKey(2023, 11, 28));
}

TEST(DayKey, WeekDaysTextsAndWeeks) {
    // Months count from 0 and weekdays from Sunday as 0, so 1 January 2024, a Monday, gives 1.
    EXPECT_EQ(dayOfWeek(1, 0, 2024), 1);
    EXPECT_EQ(dayOfWeek(14, 8, 1752), 4);
    EXPECT_EQ(dayOfWeek(29, 1, 2024), 4);
    EXPECT_EQ(dayOfYear(31, 11, 2024), 366);
    EXPECT_STREQ(dayKeyToText(dayKey(2024, 1, 1)), "Mon Jan  1 2024");
    EXPECT_STREQ(dayKeyToText(dayKey(2024, 12, 25)), "Wed Dec 25 2024");
    // Keys that are no date give a dash padded to the width of a date.
    EXPECT_STREQ(dayKeyToText(0), "    -          ");
    EXPECT_STREQ(dayKeyToText(2147483647), "    -          ");
    // Weeks begin on Sunday: Wednesday the 3rd to Tuesday the 9th touches two, Sunday the 7th to
    // Saturday the 13th one. A reversed range counts 0.
    EXPECT_EQ(countWeeks(dayKey(2024, 1, 3), dayKey(2024, 1, 9)), 2);
    EXPECT_EQ(countWeeks(dayKey(2024, 1, 7), dayKey(2024, 1, 13)), 1);
    EXPECT_EQ(countWeeks(dayKey(2024, 1, 9), dayKey(2024, 1, 3)), 0);
    EXPECT_EQ(makeTimeKey(17, 45), 1745);
}

TEST(DayKey, LocalTimeComesThroughTheHook) {
    // The hook ignores the time it is given and answers 4 July 2024, 09:05, whatever the machine's
    // zone; tm_year counts from 1900 and tm_mon from 0.
    setCalLocaltimeHook([](const time_t*, struct tm* out) {
        *out = tm{};
        out->tm_year = 124;
        out->tm_mon = 6;
        out->tm_mday = 4;
        out->tm_hour = 9;
        out->tm_min = 5;
        return out;
    });
    EXPECT_EQ(timeToDayKey(0), dayKey(2024, 7, 4));
    EXPECT_EQ(timeToTimeKey(0), 905);
    // The hook outlives the test, so without this later conversions in the process would still get
    // the fixed date.
    setCalLocaltimeHook(nullptr);
}

TEST(DayKey, ParseWeekTime) {
    struct Case {
        const char* text;
        int result;
        float hour;
        float minute;
        int weekDay;
    };
    // A leading 0 for the day comes back as 7, while a text without a day gives 0. In refused rows
    // only the result counts; the other columns are not compared.
    const std::vector<Case> cases = {
        {"3:25:30", -1, 0, 30, 0}, {"0:8:30", 0, 8, 30, 7}, {"8:30", 0, 8, 30, 0},
        {"8", 0, 8, 0, 0},         {"24", -1, 0, 0, 0},     {"8:60", -1, 0, 0, 0},
        {"8:x", -1, 0, 0, 0},      {"8:-5", -1, 0, 0, 0},   {"8:1:0", -1, 1, 0, 0},
        {"7:23:59", 0, 23, 59, 7}, {"", -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        float minute = -1;
        float hour = -1;
        int weekDay = -1;
        EXPECT_EQ(parseWeekTime(text.data(), &minute, &hour, &weekDay), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(hour, c.hour) << c.text;
            EXPECT_EQ(minute, c.minute) << c.text;
            EXPECT_EQ(weekDay, c.weekDay) << c.text;
        }
    }
    std::string text = "2:8:30";
    double hours = 0;
    int weekDay = 0;
    EXPECT_EQ(parseWeekTimeHours(text.data(), &hours, &weekDay), 0);
    EXPECT_DOUBLE_EQ(hours, 8.5);
    EXPECT_EQ(weekDay, 2);
}

namespace {

struct IdxResult {
    int rc = -1;
    std::vector<std::vector<int>> items;
    int limit = -1;
};

// The list is copied before it is freed, and a refused text leaves it empty. Resetting idxerrno
// keeps a boundary error's 1 from showing up as the code of a later syntax error, which expects 0.
IdxResult parseIndex(const std::string& text) {
    IdxResult result;
    yybuff = const_cast<char*>(text.c_str());
    yylineno = 1;
    idxerrno = 0;
    IdxItem* list = nullptr;
    result.rc = idxparse(&list, &result.limit);
    for (IdxItem* i = list; i != nullptr; i = i->next) {
        result.items.push_back({i->start, i->end, i->step});
    }
    freeIdxList_(list);
    return result;
}

}  // namespace

TEST(IdxParse, IndexLists) {
    IdxResult r = parseIndex("[1-10:2,15]%5");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.items, (std::vector<std::vector<int>>{{1, 10, 2}, {15, 15, 1}}));
    EXPECT_EQ(r.limit, 5);

    // An open end runs to the largest int, an open start begins at 1, and a list without a % part
    // has limit -1.
    r = parseIndex("[3-]");
    EXPECT_EQ(r.items, (std::vector<std::vector<int>>{{3, 2147483647, 1}}));
    EXPECT_EQ(r.limit, -1);
    r = parseIndex("[-4]");
    EXPECT_EQ(r.items, (std::vector<std::vector<int>>{{1, 4, 1}}));
    r = parseIndex("[7]");
    EXPECT_EQ(r.items, (std::vector<std::vector<int>>{{7, 7, 1}}));
}

TEST(IdxParse, RefusedLists) {
    struct Case {
        const char* text;
        const char* message;
        int idxErrno;
    };
    // Boundary errors are well-formed lists with bad values: an end before its start, a step of 0
    // or an index of 0. Only these set idxerrno.
    const std::vector<Case> cases = {
        {"[5-3]", "boundary error", 1}, {"[1-10:0]", "boundary error", 1},
        {"[0]", "boundary error", 1},   {"[1-10", "syntax error", 0},
        {"1-10]", "syntax error", 0},   {"[1;2]", "syntax error", 0},
    };
    for (const auto& c : cases) {
        IdxResult r = parseIndex(c.text);
        EXPECT_EQ(r.rc, 1) << c.text;
        EXPECT_TRUE(r.items.empty()) << c.text;
        EXPECT_EQ(idxerrno, c.idxErrno) << c.text;
        EXPECT_NE(std::string(yyerr).find(c.message), std::string::npos) << c.text << ": " << yyerr;
    }
}

TEST(IdxParse, DeepListsOverflowTheStack) {
    std::string text = "[";
    for (int i = 1; i <= 200; ++i) {
        text += (i > 1 ? "," : "") + std::to_string(i);
    }
    IdxResult r = parseIndex(text + "]");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(std::string(yyerr).find("yacc stack overflow"), std::string::npos) << yyerr;
    // A hundred elements fit the deeper stack of the index grammar.
    text = "[";
    for (int i = 1; i <= 100; ++i) {
        text += (i > 1 ? "," : "") + std::to_string(i);
    }
    EXPECT_EQ(parseIndex(text + "]").items.size(), 100u);
}

TEST(DayKey, DayNumbersCountWhatTheWalkWalks) {
    // The difference of two day numbers is the walk between the keys, across
    // the old leap rule, century years and the far end of the years served;
    // weeks counted from them are the weeks the walk touches.
    for (int start : {dayKey(1700, 2, 27), dayKey(1752, 12, 30), dayKey(1899, 12, 31),
                      dayKey(2000, 2, 28), dayKey(2024, 3, 1), dayKey(9998, 11, 30)}) {
        for (int count : {0, 1, 6, 7, 59, 366, 1461, 36525}) {
            int end = addDaysToDayKey(start, count);
            EXPECT_EQ(dayNumber_(end) - dayNumber_(start), count) << start << " + " << count;
            // Day numbers are checked for every pair, weeks only for starts from 1753 on and spans
            // of at most 400 days.
            if (start < dayKey(1753, 1, 1) || count > 400) {
                continue;
            }
            int weeks = 0;
            // Keys order as dates do, so they can bound the loop.
            for (int d = start; d <= end; d = addDaysToDayKey(d, 7)) {
                ++weeks;
            }
            int first = dayOfWeek(start % 100, start / 100 % 100, start / 10000);
            int last = dayOfWeek(end % 100, end / 100 % 100, end / 10000);
            // Steps of seven days miss a week when the end falls on an earlier weekday than the
            // start. Friday 1 March 2024 plus 6 is Thursday the 7th: one step, but two weeks
            // touched.
            EXPECT_EQ(countWeeks(start, end), last < first ? weeks + 1 : weeks)
                << start << " + " << count;
        }
    }
}
