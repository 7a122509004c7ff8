#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CalExprTestSupport.h"
#include "batchlib/calexpr/calEvalCtx.h"
#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/dayKey.h"

namespace {

const int kJan1 = dayKey(2024, 1, 1);
const int kDec31 = dayKey(2024, 12, 31);

Evaluation days2024(const std::string& expression) {
    return evaluate(expression, kJan1, kDec31);
}

int weekDayOf(int key) {
    return dayOfWeek(key % 100, key / 100 % 100, key / 10000);
}

}  // namespace

TEST(CalExpr, DayCountsOf2024) {
    struct Case {
        const char* expression;
        size_t count;
    };
    const std::vector<Case> cases = {
        {"*:mon-fri", 262},
        {"mon-fri", 262},
        {"*", 366},
        {"day", 366},
        {"2024:jan,jul:1,15", 4},
        {"mon && tue || wed", 0},
        {"mon || mon", 53},
        {"!mon || tue", 366 - 53 - 53},
        {"!(sat,sun)", 262},
        {"*:*:1", 12},
        {"*:*:31", 7},
        {"*:feb:*", 29},
        {"*:quarter(2):*", 91},
        {"*:quarter:1", 12},
        {"*:week(1):*", 6},
        {"*:week(53):*", 3},
        {"*:month(-1):day(1,*,7)", 5},
        {"2023,2024:*:1", 12},
        {"2024-:feb:29", 1},
        {"yy(2024):*", 366},
        {"yy(*):sat", 52},
        {"yy(2020,2030,4):jan:1", 1},
        {"yy(2021,2030,4):jan:1", 0},
        {"(2024/2/29)", 1},
        {"(2024/2/29) && *", 1},
        {"(2024/2/29, 2024/2/28, 2024/2/29)", 2},
        {"2024:jan:25-31", 7},
        {"2024:nov-:1", 2},
    };
    for (const auto& c : cases) {
        Evaluation e = days2024(c.expression);
        ASSERT_TRUE(e.parsed) << c.expression << ": " << e.error;
        EXPECT_EQ(e.days.size(), c.count) << c.expression;
        EXPECT_TRUE(std::is_sorted(e.days.begin(), e.days.end())) << c.expression;
    }
}

TEST(CalExpr, SelectedDays) {
    using Days = std::vector<int>;
    const std::vector<std::pair<const char*, Days>> cases = {
        {"yy:month(1,*,3):day(-1)",
         {dayKey(2024, 1, 31), dayKey(2024, 4, 30), dayKey(2024, 7, 31), dayKey(2024, 10, 31)}},
        {"2024:jan,jul:1,15",
         {dayKey(2024, 1, 1), dayKey(2024, 1, 15), dayKey(2024, 7, 1), dayKey(2024, 7, 15)}},
        {"*:may:mon(1),fri(-1)", {dayKey(2024, 5, 6), dayKey(2024, 5, 31)}},
        {"fy:quarter(1):day(1)", {dayKey(2024, 8, 1)}},
        {"fy(2025):month(1):day(1)", {dayKey(2024, 8, 1)}},
        {"range(2024/12/20):*",
         {dayKey(2024, 12, 20), dayKey(2024, 12, 21), dayKey(2024, 12, 22), dayKey(2024, 12, 23),
          dayKey(2024, 12, 24), dayKey(2024, 12, 25), dayKey(2024, 12, 26), dayKey(2024, 12, 27),
          dayKey(2024, 12, 28), dayKey(2024, 12, 29), dayKey(2024, 12, 30), dayKey(2024, 12, 31)}},
        {"range(2024/1/10, 2024/3/31):month(1,*,2):day(1)", {dayKey(2024, 3, 1)}},
        {"*:week(1):*",
         {dayKey(2024, 1, 1), dayKey(2024, 1, 2), dayKey(2024, 1, 3), dayKey(2024, 1, 4),
          dayKey(2024, 1, 5), dayKey(2024, 1, 6)}},
        {"*:week(53):*", {dayKey(2024, 12, 29), dayKey(2024, 12, 30), dayKey(2024, 12, 31)}},
        {"(2024/12/25) || (2024/1/1)", {dayKey(2024, 1, 1), dayKey(2024, 12, 25)}},
        {"*:dec:24-26 && !(2024/12/25)", {dayKey(2024, 12, 24), dayKey(2024, 12, 26)}},
    };
    for (const auto& [expression, expected] : cases) {
        Evaluation e = days2024(expression);
        ASSERT_TRUE(e.parsed) << expression << ": " << e.error;
        EXPECT_EQ(e.days, expected) << expression;
    }
}

TEST(CalExpr, RangesCountFromTheirFirstDay) {
    // Every other week from 1 March 2024, a Friday: the first week's Monday
    // lies before the range.
    EXPECT_EQ(evaluate("range(2024/3/1):week(1,*,2):mon", kJan1, dayKey(2024, 4, 10)).days,
              (std::vector<int>{dayKey(2024, 3, 11), dayKey(2024, 3, 25), dayKey(2024, 4, 8)}));
    // The second month of a range that began before the window is counted
    // from the window's first month.
    EXPECT_EQ(evaluate("range(2023/12/15):month(2):day(1)", kJan1, dayKey(2024, 3, 31)).days,
              std::vector<int>{dayKey(2024, 2, 1)});
}

TEST(CalExpr, OperatorsGroupToTheRight) {
    // mon && (tue || wed) has no day; (mon && tue) || wed would be Wednesdays.
    EXPECT_TRUE(days2024("mon && tue || wed").days.empty());
    EXPECT_EQ(days2024("(mon && tue) || wed").days.size(), 52u);
    // ! takes everything after it: !(mon || tue).
    Evaluation e = days2024("!mon || tue");
    for (int day : e.days) {
        EXPECT_NE(weekDayOf(day), 1);
        EXPECT_NE(weekDayOf(day), 2);
    }
}

TEST(CalExpr, DayListsHoldEachDayOnceInOrder) {
    // Day items, schedules and operands that give one day more than once
    // list it once: a calendar is a set of days.
    const std::vector<std::pair<const char*, size_t>> cases = {
        {"*:*:wed,mon,thu,wed,fri,fri,sat,wed,fri,sat", 53 + 52 * 4},
        {"mon || mon", 53},
        {"mon || *:mon || (2024/1/1)", 53},
        {"*:jan,jan:1,1", 1},
        {"*:*:1,1-2", 24},
        {"*:*:day(1),day(1,1,1)", 12},
        {"2024,2024:*:mon", 53},
        {"*:month(1,2,1),month(2,3,1):1", 3},
    };
    for (const auto& [expression, count] : cases) {
        Evaluation e = days2024(expression);
        ASSERT_TRUE(e.parsed) << expression << ": " << e.error;
        EXPECT_EQ(e.days.size(), count) << expression;
        EXPECT_TRUE(std::adjacent_find(e.days.begin(), e.days.end(), std::greater_equal<int>()) ==
                    e.days.end())
            << expression;
    }
}

TEST(CalExpr, LastFridayPerMonthPerYearAndPerWindow) {
    Evaluation perMonth = days2024("*:*:fri(-1)");
    ASSERT_EQ(perMonth.days.size(), 12u);
    EXPECT_EQ(perMonth.days.front(), dayKey(2024, 1, 26));
    EXPECT_EQ(perMonth.days.back(), dayKey(2024, 12, 27));
    const int firstHalfEnd = dayKey(2024, 6, 30);
    EXPECT_EQ(evaluate("*:fri(-1)", kJan1, kDec31).days, std::vector<int>{dayKey(2024, 12, 27)});
    // The year's last Friday lies past a half-year window; the window's own
    // last Friday is the one fri(-1) alone picks.
    EXPECT_TRUE(evaluate("*:fri(-1)", kJan1, firstHalfEnd).days.empty());
    EXPECT_EQ(evaluate("fri(-1)", kJan1, firstHalfEnd).days, std::vector<int>{dayKey(2024, 6, 28)});
}

TEST(CalExpr, TwoDigitYearsAreOfTheTwentiethCentury) {
    Evaluation e = evaluate("(24/1/15)", dayKey(1924, 1, 1), dayKey(1924, 12, 31));
    ASSERT_TRUE(e.parsed) << e.error;
    EXPECT_EQ(e.days, std::vector<int>{dayKey(1924, 1, 15)});
}

TEST(CalExpr, FiscalYearMonth) {
    EXPECT_EQ(getCalFyMonth(), 7);
    EXPECT_EQ(setCalFyMonth(3), 0);
    EXPECT_EQ(days2024("fy:month(1):day(1)").days, (std::vector<int>{dayKey(2024, 4, 1)}));
    EXPECT_EQ(setCalFyMonth(0), 0);
    EXPECT_EQ(days2024("fy:month(1):day(1)").days, (std::vector<int>{kJan1}));
    EXPECT_EQ(setCalFyMonth(12), 0);
    EXPECT_EQ(days2024("fy:month(1):day(1)").days, (std::vector<int>{kJan1}));
    for (int bad : {-1, 13, 100}) {
        EXPECT_EQ(setCalFyMonth(bad), -1);
        EXPECT_EQ(getCalFyMonth(), 12);
    }
    EXPECT_EQ(setCalFyMonth(7), 0);
}

TEST(CalExpr, RefusedExpressions) {
    struct Case {
        const char* expression;
        const char* error;
        int code;
        bool whole;  // the whole text, else a part of it
    };
    const std::vector<Case> cases = {
        {"mon-sun", " week day error <1-0>", 3, true},
        {"sun-sat && mon-sun", " week day error <1-0>", 3, true},
        {"*:dec-jan:1", " month error <11-0>", 2, true},
        {"*:13:1", " month error <13>", 2, true},
        {"*:3-14:1", " month error <3-14>", 2, true},
        {"*:*:32", " day error <32>", 3, true},
        {"*:*:0-5", " day error <0-5>", 3, true},
        {"*:*:1-", " day error <1-2147483647>", 3, true},
        {"1899:jan:1", "Invalid Year spec 1899-1899 \n", 1, true},
        {"yy(1899):jan:1", "Invalid Year spec 1899 ", 1, true},
        {"(2024/13/1)", " month error <13>", 2, true},
        {"(2024/1/32)", " day error <32>", 3, true},
        {"2025-2024:jan:1", " range error <2025-2024>", 5, true},
        // Years the day arithmetic does not serve, and days their month lacks.
        {"10000:jan:1", "Invalid Year spec 10000-10000 \n", 1, true},
        {"2024-10000:jan:1", "Invalid Year spec 2024-10000 \n", 1, true},
        {"yy(10000):jan:1", "Invalid Year spec 10000 ", 1, true},
        {"yy(2024,10000,1):jan:1", "Invalid Year spec 10000 ", 1, true},
        {"(10000/1/1)", "Invalid Year spec 10000 ", 1, true},
        {"(-5/1/1)", "Invalid Year spec 1895 ", 1, true},
        {"(2024/2/30)", " day error <30>", 3, true},
        {"(2023/2/29)", " day error <29>", 3, true},
        {"(2024/4/31, 2024/5/31)", " day error <31>", 3, true},
        {"range(2023/2/29):*", " day error <29>", 3, true},
        {"(1900/2/29)", " day error <29>", 3, true},
        // Digits beyond an int are no number of the language, wherever they
        // stand; the checks after them may name the problem they leave.
        {"*:*:day(2147483648)", " number error <2147483648>", 5, true},
        {"*:*:mon(1,99999999999,1)", " number error <99999999999>", 5, true},
        {"2147483648:*:*", "Invalid Year spec", 1, false},
        {"range(-2147483649/1/1):*", "Invalid Year spec", 1, false},
        {"*:*:4294967297", " day error <2147483647>", 3, true},
        // The last problem found is the one reported.
        {"mon-sun || *:13:1", " month error <13>", 2, true},
        {"mon(", "syntax error", 5, false},
        {"", "syntax error", 5, false},
        {"12.5", "syntax error", 5, false},
        // A step that does not move would select without end.
        {"day(1,5,0)", "step error <0>", 5, false},
        {"*:month(1,*,-2):1", "step error <-2>", 5, false},
    };
    for (const auto& c : cases) {
        Evaluation e = days2024(c.expression);
        EXPECT_FALSE(e.parsed) << c.expression;
        EXPECT_EQ(e.errorCode, c.code) << c.expression;
        if (c.whole) {
            EXPECT_EQ(e.error, c.error) << c.expression;
        } else {
            EXPECT_NE(e.error.find(c.error), std::string::npos) << c.expression << ": " << e.error;
        }
    }
}

TEST(CalExpr, LongListsOverflowTheStack) {
    auto numbers = [](int n) {
        std::string text;
        for (int i = 1; i <= n; ++i) {
            text += (i > 1 ? "," : "") + std::to_string(i % 28 + 1);
        }
        return text;
    };
    // Each element of a comma list holds two of the parser's 150 stack
    // entries, so a bare list of 75 numbers overflows it; what stands before
    // the list holds some more.
    struct Case {
        const char* before;
        int fitting;
    };
    for (const auto& c : std::vector<Case>{{"", 74}, {"2024:", 73}, {"2024:jan:", 72}}) {
        EXPECT_TRUE(days2024(c.before + numbers(c.fitting)).parsed) << c.before;
        Evaluation e = days2024(c.before + numbers(c.fitting + 1));
        EXPECT_FALSE(e.parsed) << c.before;
        EXPECT_EQ(e.errorCode, 5);
        EXPECT_NE(e.error.find("yacc stack overflow"), std::string::npos) << e.error;
    }
}

TEST(CalExpr, OpenIndexesStayInsideTheirLists) {
    // Steps of "*" and indexes near the int limit select at most one element
    // and never run long.
    EXPECT_EQ(days2024("*:*:day(1,*,*)").days.size(), 12u);
    EXPECT_TRUE(days2024("day(2147483647)").days.empty());
    EXPECT_EQ(days2024("day(-2147483647,2147483647,2147483647)").days.size(), 0u);
    EXPECT_EQ(days2024("day(-2147483647,-1,1)").days.size(), 366u);
    EXPECT_EQ(days2024("*:quarter(1,*,2147483647):1").days.size(), 12u);
    EXPECT_EQ(days2024("*:week(-2147483647,*,3):mon").days.size(), 18u);
    EXPECT_EQ(days2024("yy(2024,2147483647,2147483647):jan:1").days.size(), 1u);
    Evaluation far = evaluate("range(1900/1/1):week(1,*,1000):mon", kJan1, kDec31);
    EXPECT_TRUE(far.parsed) << far.error;
}

namespace {

// The days of a whole year as the daemon evaluates them, with what the
// evaluation said.
struct YearDays {
    int problem = -1;
    std::vector<int> days;
};

YearDays yearDays(const char* expression, int year) {
    YearDays result;
    CalExprNode* tree = calCreate(expression, "ann");
    EXPECT_NE(tree, nullptr) << expression << ": " << yyerr;
    if (tree == nullptr) {
        return result;
    }
    DayList* days = nullptr;
    result.problem = getCalDaysChecked(dayKey(year, 1, 1), dayKey(year, 12, 31), tree, &days);
    result.days = toVector(days);
    dayListFree(days);
    freeCalExpr(tree);
    return result;
}

// The days of the year whose distance in days from the origin is a multiple
// of the period and that fall on the week day (-1 for any).
std::vector<int> everyNthDay(int origin, int period, int year, int weekDay) {
    std::vector<int> days;
    for (int d = dayKey(year, 1, 1); d <= dayKey(year, 12, 31); d = addDaysToDayKey(d, 1)) {
        if ((dayNumber_(d) - dayNumber_(origin)) % period == 0 &&
            (weekDay < 0 || weekDayOf(d) == weekDay)) {
            days.push_back(d);
        }
    }
    return days;
}

}  // namespace

TEST(CalExpr, FarYearsCostTheirOwnDaysOnly) {
    // A range's steps count from its first day, yet a year eight thousand
    // years on is answered from its own days: walking from the range's
    // start would spend far more than the evaluation's work allowance.
    const int march4 = dayKey(2024, 3, 4);
    const int march11 = dayKey(2024, 3, 11);
    const int jan1 = dayKey(2024, 1, 1);
    const std::vector<int> mondays9999 = everyNthDay(jan1, 7, 9999, 1);
    ASSERT_GE(mondays9999.size(), 52u);
    struct Case {
        const char* expression;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"range(2024/3/1):week(1,*,2):mon", everyNthDay(march11, 14, 9999, 1)},
        {"range(2024/3/1):mon(1,*,3)", everyNthDay(march4, 21, 9999, 1)},
        {"range(2024/1/1):day(1,*,7)", everyNthDay(jan1, 7, 9999, -1)},
        {"range(2024/1/1, 9998/12/31):day(1,*,2)", {}},
        {"range(2024/1/1):day(-1,-1,1)", {dayKey(9999, 12, 31)}},
        {"range(2024/1/1, 9999/12/31):mon(-3,-1,2)",
         {mondays9999[mondays9999.size() - 3], mondays9999.back()}},
        {"range(2024/1/1):quarter(1,*,2):day(1)", {dayKey(9999, 1, 1), dayKey(9999, 7, 1)}},
        // (9999 - 2024) * 12 months on is a multiple of five.
        {"range(2024/1/1):month(1,*,5):day(1)",
         {dayKey(9999, 1, 1), dayKey(9999, 6, 1), dayKey(9999, 11, 1)}},
        {"2400:4,8,7:24", {}},
        // Its only month lies at the range's start; the next one a "*" step
        // away is past any day key.
        {"range(2024/1/1):month(1,*,*):day(1)", {}},
    };
    for (const auto& c : cases) {
        YearDays far = yearDays(c.expression, 9999);
        EXPECT_EQ(far.problem, 0) << c.expression;
        EXPECT_EQ(far.days, c.expected) << c.expression;
    }
    YearDays y2400 = yearDays("2400:4,8,7:24", 2400);
    EXPECT_EQ(y2400.problem, 0);
    EXPECT_EQ(y2400.days,
              (std::vector<int>{dayKey(2400, 4, 24), dayKey(2400, 7, 24), dayKey(2400, 8, 24)}));
    // The same expressions near their start agree with a plain walk.
    EXPECT_EQ(yearDays("range(2024/3/1):mon(1,*,3)", 2025).days, everyNthDay(march4, 21, 2025, 1));
    EXPECT_EQ(yearDays("range(2024/1/1):day(1,*,7)", 2024).days, everyNthDay(jan1, 7, 2024, -1));
}

TEST(CalExpr, AnEvaluationPastItsWorkAllowanceGivesNoDay) {
    CalExprNode* tree = calCreate("!mon", "ann");
    ASSERT_NE(tree, nullptr);
    DayList* days = nullptr;
    EXPECT_EQ(getCalDaysChecked(dayKey(1900, 1, 1), dayKey(9999, 12, 31), tree, &days),
              CAL_ERR_WORK);
    EXPECT_EQ(days, nullptr);
    // The plain entry gives no day either, and says why.
    days = getCalDays(dayKey(1900, 1, 1), dayKey(9999, 12, 31), tree);
    EXPECT_EQ(days, nullptr);
    EXPECT_EQ(calerrno, CAL_ERR_WORK);
    // A window of the same calendar that fits is answered.
    EXPECT_EQ(getCalDaysChecked(kJan1, kDec31, tree, &days), 0);
    EXPECT_EQ(dayListLength(days), 366 - 53);
    dayListFree(days);
    // Keys no date has, as a year that overflowed its key once made of a
    // request: walked within the allowance, not through gigabytes.
    const int wrapped = static_cast<int>(2147483647u * 10000u + 1u);
    int problem = getCalDaysChecked(wrapped, wrapped + 1130, tree, &days);
    EXPECT_TRUE(problem == 0 || problem == CAL_ERR_WORK) << problem;
    EXPECT_LE(dayListLength(days), CAL_EVAL_WORK);
    dayListFree(days);
    freeCalExpr(tree);
}

TEST(CalExpr, NumbersAreReadWhole) {
    struct Case {
        const char* text;
        int result;
        int value;
    };
    for (const auto& c : std::vector<Case>{{"2024", 0, 2024},
                                           {" -7 ", 0, -7},
                                           {"2147483647", 0, 2147483647},
                                           {"-2147483648", 0, -2147483647 - 1},
                                           {"2147483648", -1, 0},
                                           {"-2147483649", -1, 0},
                                           {"99999999999999999999", -1, 0},
                                           {"20x4", -1, 0},
                                           {"", -1, 0},
                                           {"-", -1, 0},
                                           {"0x10", -1, 0}}) {
        int value = 0;
        EXPECT_EQ(calReadInt(c.text, &value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(calYearInRange(CAL_FIRST_YEAR), 1);
    EXPECT_EQ(calYearInRange(CAL_LAST_YEAR), 1);
    EXPECT_EQ(calYearInRange(CAL_FIRST_YEAR - 1), 0);
    EXPECT_EQ(calYearInRange(CAL_LAST_YEAR + 1), 0);
}

namespace {

std::vector<std::string> g_lookups;
std::map<std::string, CalRecord*> g_records;

CalRecord* recordingLookup(const char* name) {
    g_lookups.push_back(name);
    auto it = g_records.find(name);
    return it == g_records.end() ? nullptr : it->second;
}

}  // namespace

TEST(CalExpr, CalendarNamesTryTheUserAndSys) {
    calLookupHook = recordingLookup;
    g_lookups.clear();
    Evaluation e = days2024("x");
    EXPECT_FALSE(e.parsed);
    EXPECT_EQ(e.errorCode, 4);
    EXPECT_EQ(e.error, "calendar invalid/non-exist <x>");
    EXPECT_EQ(g_lookups, (std::vector<std::string>{"x", "x@ann", "x@SYS"}));

    // A record that is found is referenced and evaluated; an invalid one is not.
    CalRecord holidays{};
    holidays.tree = calCreate("(2024/12/25, 2024/1/1)", "ann");
    ASSERT_NE(holidays.tree, nullptr);
    CalRecord broken{};
    broken.status = -1;
    g_records["hol@ann"] = &holidays;
    g_records["bad@SYS"] = &broken;
    g_lookups.clear();
    e = days2024("*:mon-fri && !hol");
    ASSERT_TRUE(e.parsed) << e.error;
    EXPECT_EQ(e.days.size(), 260u);
    EXPECT_EQ(g_lookups, (std::vector<std::string>{"hol", "hol@ann"}));
    EXPECT_EQ(holidays.refCount, 1);
    EXPECT_EQ(days2024("hol(-1)").days, std::vector<int>{dayKey(2024, 12, 25)});
    EXPECT_EQ(days2024("hol@ann").days.size(), 2u);
    e = days2024("bad");
    EXPECT_EQ(e.errorCode, 4);
    EXPECT_EQ(e.error, "calendar invalid/non-exist <bad>");

    // Both references of a list are counted.
    holidays.refCount = 0;
    EXPECT_TRUE(days2024("hol,hol(1)").parsed);
    EXPECT_EQ(holidays.refCount, 2);

    calLookupHook = nullptr;
    EXPECT_EQ(days2024("hol").errorCode, 4);
    freeCalExpr(holidays.tree);
    g_records.clear();
}

TEST(CalExpr, LibraryBuildKeepsCheckedTrees) {
    CalExprNode* tree = vy_calCreate("*:*:0-5");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(calerrno, 3);
    freeCalExpr(tree);
    EXPECT_EQ(vy_calCreate("*:*:"), nullptr);
    EXPECT_EQ(vy_calCreate("day(1,2,0)"), nullptr);

    // Its fiscal year ends with July whatever the daemon sets, and its range
    // periods start on the range's first day.
    ASSERT_EQ(setCalFyMonth(3), 0);
    tree = vy_calCreate("fy:month(1):day(1)");
    DayList* days = vy_getCalDays(kJan1, kDec31, tree);
    EXPECT_EQ(toVector(days), std::vector<int>{dayKey(2024, 8, 1)});
    dayListFree(days);
    freeCalExpr(tree);
    ASSERT_EQ(setCalFyMonth(7), 0);

    // The daemon counts the range's months from the window's first month.
    tree = vy_calCreate("range(2023/12/15):month(2):day(1)");
    days = vy_getCalDays(kJan1, dayKey(2024, 3, 31), tree);
    EXPECT_EQ(toVector(days), std::vector<int>{kJan1});
    dayListFree(days);
    freeCalExpr(tree);
}

TEST(CalExpr, RecordsFollowToday) {
    CalRecord* record = static_cast<CalRecord*>(calloc(1, sizeof(CalRecord)));
    record->tree = calCreate("*", "ann");
    int today = todayDayKey();
    calUpdate(record, today);
    EXPECT_EQ(record->status, 1);
    EXPECT_EQ(record->lastDay, addDaysToDayKey(today, -1));
    EXPECT_EQ(record->nextDay, addDaysToDayKey(today, 1));
    int* days = nullptr;
    int n = vy_calWindowDays(record, &days);
    EXPECT_GE(n, 365 * 4);
    free(days);

    CalRecord invalid{};
    invalid.status = -1;
    calUpdate(&invalid, today);
    EXPECT_EQ(invalid.status, -1);
    EXPECT_EQ(calRef(&invalid), nullptr);
    EXPECT_EQ(calRef(nullptr), nullptr);
    EXPECT_EQ(calRef(record), record);
    EXPECT_EQ(record->refCount, 1);
    freeCalRecord(record);

    int* none = reinterpret_cast<int*>(1);
    CalExprNode* never = calCreate("(2023/2/3)", "ann");
    EXPECT_EQ(getCalDaysArray(never, kJan1, kDec31, &none), 0);
    EXPECT_EQ(none, nullptr);
    freeCalExpr(never);
}
