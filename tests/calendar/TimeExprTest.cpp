/*
 * Checks the parsing of time expressions of the form calendar:hours:minutes%duration, by the
 * strict parser, the batch library's looser one and the grammar beneath them. A helper runs either
 * parser, copies its C arrays into vectors and frees them, so that tests compare plain values.
 * Input pointer, error number and error text are globals, so a test reads them before anything
 * else parses.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calExpr.h"
#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/timeExpr.h"

namespace {

// Holds copies of one parse's outputs; hasCalendar tells an absent calendar from an empty name.
struct Parsed {
    int rc = 0;
    std::string calendar;
    bool hasCalendar = false;
    std::vector<int> hours;
    std::vector<int> minutes;
    int duration = 0;
};

// Element 0 is the count: {2, 0, 30} gives 0 and 30. Null, as after a refused parse, gives an
// empty vector.
std::vector<int> values(const int* array) {
    return array == nullptr ? std::vector<int>{}
                            : std::vector<int>(array + 1, array + 1 + array[0]);
}

Parsed parse(const std::string& text, bool library = false) {
    Parsed p;
    char* calendar = nullptr;
    int* hours = nullptr;
    int* minutes = nullptr;
    p.rc = library ? vy_parseTimeExpr(text.c_str(), &calendar, &hours, &minutes, &p.duration)
                   : parseTimeExpr(text.c_str(), &calendar, &hours, &minutes, &p.duration);
    if (calendar != nullptr) {
        p.hasCalendar = true;
        p.calendar = calendar;
    }
    if (hours != nullptr) {
        EXPECT_EQ(hours[0], static_cast<int>(values(hours).size()));
    }
    p.hours = values(hours);
    p.minutes = values(minutes);
    free(calendar);
    free(hours);
    free(minutes);
    return p;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) {
        out.push_back(i);
    }
    return out;
}

}  // namespace

TEST(TimeExpr, ParsedExpressions) {
    Parsed p = parse("Daily@Sys:0:0%30");
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.calendar, "Daily@Sys");
    EXPECT_EQ(p.hours, std::vector<int>{0});
    EXPECT_EQ(p.minutes, std::vector<int>{0});
    EXPECT_EQ(p.duration, 30);

    p = parse("8-17:0,30");
    ASSERT_EQ(p.rc, 0);
    EXPECT_FALSE(p.hasCalendar);
    EXPECT_EQ(p.hours, range(8, 17));
    EXPECT_EQ(p.minutes, (std::vector<int>{0, 30}));
    EXPECT_EQ(p.duration, 1);

    p = parse("*:*");
    EXPECT_EQ(p.hours, range(0, 23));
    EXPECT_EQ(p.minutes, range(0, 59));

    struct Duration {
        const char* text;
        int minutes;
    };
    // The suffix h multiplies by 60. 2147483647 * 60 does not fit an int, so the result stays at
    // the largest int.
    for (const auto& d : std::vector<Duration>{
             {"0:0%2h", 120}, {"0:0%2m", 2}, {"0:0%2", 2}, {"cal:0:0%2147483647h", 2147483647}}) {
        EXPECT_EQ(parse(d.text).duration, d.minutes) << d.text;
    }

    // The strict parser sorts both lists and keeps duplicates, so 9 appears twice.
    p = parse("weekdays:17,9,9:30,0");
    EXPECT_EQ(p.calendar, "weekdays");
    EXPECT_EQ(p.hours, (std::vector<int>{9, 9, 17}));
    EXPECT_EQ(p.minutes, (std::vector<int>{0, 30}));
    // A * in a list gives the full range; the 1 beside it adds no second entry.
    EXPECT_EQ(parse("a@b@c:1,*:5").hours, range(0, 23));
    EXPECT_EQ(parse("a@b@c:1,*:5").calendar, "a@b@c");
}

TEST(TimeExpr, RefusedExpressions) {
    // 4294967305 is 2^32 + 9: cut to 32 bits it would pass as hour 9.
    for (const char* text :
         {"17-8:0", "24:0", "0:60", "Daily", "Daily:0", ":0:0", "0:0%", "0:0%x", "mon:0:0",
          "0:0 junk", "1.5:0", "cal:0:0%99999999999h", "4294967305:0"}) {
        Parsed p = parse(text);
        EXPECT_EQ(p.rc, -1) << text;
        EXPECT_FALSE(p.hasCalendar) << text;
        EXPECT_TRUE(p.hours.empty()) << text;
    }
    EXPECT_EQ(calerrno, 5);
    // The batch library's form takes hour 24 and minute 60, in written order.
    Parsed p = parse("24,3:60", true);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.hours, (std::vector<int>{24, 3}));
    EXPECT_EQ(p.minutes, std::vector<int>{60});
    EXPECT_EQ(parse("25:0", true).rc, -1);
}

TEST(TimeExpr, ListsKeepTheirFirstTwoHundredValues) {
    auto parsed = [](const std::string& text) {
        // The parser reads through this pointer, so text must live until timparse returns.
        yybuff = const_cast<char*>(text.c_str());
        TimeSpec* spec = nullptr;
        EXPECT_EQ(timparse(&spec), 0) << text;
        return spec;
    };
    TimeSpec* spec = parsed("0-249:0-59,100-300");
    // The grammar itself accepts 249 as an hour; only the list length is limited here.
    EXPECT_EQ(spec->hours.count, 200);
    EXPECT_EQ(spec->hours.values[199], 199);
    EXPECT_EQ(spec->minutes.count, 200);
    // Indexes 0 to 59 hold 0 to 59, so index 60 holds 100 and index 199 holds 100 + 139 = 239.
    EXPECT_EQ(spec->minutes.values[60], 100);
    EXPECT_EQ(spec->minutes.values[199], 239);
    freeTimeSpec_(spec);

    // Without output arrays the parse still answers.
    EXPECT_EQ(parseTimeExpr("cal:1:2", nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(TimeExpr, LongListsOverflowTheStack) {
    std::string hours;
    for (int i = 0; i < 80; ++i) {
        // The modulo keeps each hour valid, so the refusal comes from the number of list items,
        // not from a range check.
        hours += (i > 0 ? "," : "") + std::to_string(i % 24);
    }
    EXPECT_EQ(parse(hours + ":0").rc, -1);
    EXPECT_NE(std::string(yyerr).find("yacc stack overflow"), std::string::npos) << yyerr;
}
