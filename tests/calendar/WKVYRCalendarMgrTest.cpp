/*
 * Exercises the calendar manager: nearest-day lookup, day and time keys, parsing from many
 * threads, and the id escaping and exception type used beside it. The parsers keep their input and
 * error text in globals, so the thread test runs one fixed workload alone, then in eight threads,
 * and expects equal results. Expression trees, day lists and parsed arrays are handed to the
 * caller, who gives each back through its matching free call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CalExprTestSupport.h"
#include "calendar/WKCalendarException.h"
#include "calendar/WKCalendarUtil.h"
#include "calendar/WKVYRCalendarMgr.h"
#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/idxParse.h"

TEST(WKVYRCalendarMgr, NearestDays) {
    WKVYRCalendarMgr* mgr = WKVYRCalendarMgr::getInstance();
    EXPECT_EQ(mgr, WKVYRCalendarMgr::getInstance());
    CalExprNode* tree = mgr->zqwcalCreate("(2024/1/15, 2024/3/1)", "ann");
    ASSERT_NE(tree, nullptr);

    // No expected result is -5, so an output that still holds it was not written.
    int current = -5;
    int last = -5;
    int next = -5;
    EXPECT_EQ(WKVYRCalendarMgr::getNearestDays(tree, dayKey(2024, 1, 15), current, last, next), 0);
    EXPECT_EQ(current, dayKey(2024, 1, 15));
    // The two missing neighbours differ: no earlier day gives 0, no later day gives -1.
    EXPECT_EQ(last, 0);
    EXPECT_EQ(next, dayKey(2024, 3, 1));

    EXPECT_EQ(WKVYRCalendarMgr::getNearestDays(tree, dayKey(2024, 2, 1), current, last, next), 0);
    // February 1 lies between the two listed days, so current is 0 while both neighbours are
    // found.
    EXPECT_EQ(current, 0);
    EXPECT_EQ(last, dayKey(2024, 1, 15));
    EXPECT_EQ(next, dayKey(2024, 3, 1));

    EXPECT_EQ(WKVYRCalendarMgr::getNearestDays(tree, dayKey(2024, 3, 1), current, last, next), 0);
    EXPECT_EQ(current, dayKey(2024, 3, 1));
    EXPECT_EQ(next, -1);

    // A null tree returns 1 and leaves current as the caller set it.
    current = last = next = -5;
    EXPECT_EQ(WKVYRCalendarMgr::getNearestDays(nullptr, dayKey(2024, 3, 1), current, last, next),
              1);
    EXPECT_EQ(current, -5);
    mgr->zqwfreeCalExpr(tree);
    EXPECT_EQ(mgr->zqwcalCreate("mon-sun", "ann"), nullptr);
}

TEST(WKVYRCalendarMgr, DayKeysAndTimeThroughTheWrapper) {
    EXPECT_EQ(WKVYRCalendarMgr::makeDayKey(2024, 0, 1), dayKey(2024, 1, 1));
    EXPECT_EQ(WKVYRCalendarMgr::addDaysToDayKey(dayKey(2024, 12, 31), 1), dayKey(2025, 1, 1));
    // The keys follow local time, so the zone is fixed first; tzset makes the C library take up
    // the new TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    // 1705276830 is 00:00:30 UTC on January 15, 2024. Adding 9 h 5 min gives 09:05:30, whose key
    // is 9 * 100 + 5 = 905, the seconds dropped.
    EXPECT_EQ(WKVYRCalendarMgr::timeToDayKey(1705276830), dayKey(2024, 1, 15));
    EXPECT_EQ(WKVYRCalendarMgr::timeToTimeKey(1705276830 + 9 * 3600 + 5 * 60), 905);
    char* calendar = nullptr;
    int* hours = nullptr;
    int* minutes = nullptr;
    int duration = 0;
    ASSERT_EQ(
        WKVYRCalendarMgr::parseTimeExpr("Daily@Sys:0:0%30", &calendar, &hours, &minutes, &duration),
        0);
    EXPECT_STREQ(calendar, "Daily@Sys");
    EXPECT_EQ(duration, 30);
    free(calendar);
    free(hours);
    free(minutes);
}

namespace {

// What one thread sees of a set of expressions.
struct Seen {
    std::vector<std::vector<int>> days;
    std::vector<std::string> errors;
    std::vector<std::vector<int>> hours;
    std::vector<std::vector<int>> indexes;

    bool operator==(const Seen& o) const {
        return days == o.days && errors == o.errors && hours == o.hours && indexes == o.indexes;
    }
};

// The thread test relies on positions 0 and 3 of this list.
const std::vector<std::string> kExpressions = {
    "*:mon-fri",   "2024:jan,jul:1,15", "yy:month(1,*,3):day(-1)", "mon-sun",
    "*:*:fri(-1)", "mon tue",           "fy:quarter(1):day(1)"};
const std::vector<std::string> kTimes = {"Daily@Sys:0:0%30", "8-17:0,30", "24:0", "17,9:0"};
const std::vector<std::string> kIndexes = {"[1-10:2,15]%5", "[5-3]", "[3-]"};

// Runs every expression once and records the outcome. It makes no assertions, so the main thread
// and the workers can share it.
Seen look() {
    Seen seen;
    WKVYRCalendarMgr* mgr = WKVYRCalendarMgr::getInstance();
    for (const std::string& e : kExpressions) {
        CalExprNode* tree = mgr->zqwcalCreate(e.c_str(), "ann");
        if (tree == nullptr) {
            seen.days.push_back({});
            continue;
        }
        DayList* list = mgr->zqwgetCalDays(dayKey(2024, 1, 1), dayKey(2024, 12, 31), tree);
        seen.days.push_back(toVector(list));
        dayListFree(list);
        mgr->zqwfreeCalExpr(tree);
    }
    for (const std::string& t : kTimes) {
        char* calendar = nullptr;
        int* hours = nullptr;
        int* minutes = nullptr;
        int duration = 0;
        int rc = WKVYRCalendarMgr::parseTimeExpr(t.c_str(), &calendar, &hours, &minutes, &duration);
        // After a refusal the arrays are not read; {-1} marks it, a value no valid hour takes.
        seen.hours.push_back(rc != 0 ? std::vector<int>{-1}
                                     : std::vector<int>(hours + 1, hours + 1 + hours[0]));
        free(calendar);
        free(hours);
        free(minutes);
    }
    // The batch layer's index parse takes only the library's own lock.
    for (const std::string& i : kIndexes) {
        // The lock must cover setting yybuff, the parse and the copy of yyerr, since another
        // thread's parse could replace either global.
        calExprLock_();
        yybuff = const_cast<char*>(i.c_str());
        IdxItem* list = nullptr;
        int limit = 0;
        int rc = idxparse(&list, &limit);
        std::string error = yyerr;
        calExprUnlock_();
        // Flattened as the return code, then start, end and step of each item.
        std::vector<int> flat{rc};
        for (IdxItem* item = list; item != nullptr; item = item->next) {
            flat.insert(flat.end(), {item->start, item->end, item->step});
        }
        freeIdxList_(list);
        seen.indexes.push_back(flat);
        seen.errors.push_back(rc != 0 ? error : "");
    }
    return seen;
}

}  // namespace

TEST(WKVYRCalendarMgr, ThreadsParsingAtOnceSeeWhatOneThreadSees) {
    const Seen alone = look();
    // 2024 has 366 days and starts on a Monday: 52 weeks give 260 weekdays, and December 30 and 31
    // add two. These checks keep the reference from being trivially empty.
    ASSERT_EQ(alone.days[0].size(), 262u);
    ASSERT_TRUE(alone.days[3].empty());
    // Sized before the threads start, so the vector never reallocates and each thread writes only
    // its own element without a lock.
    std::vector<Seen> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&seen, t] {
            for (int round = 0; round < 15; ++round) {
                Seen s = look();
                if (round == 0 || !(s == seen[t])) {
                    seen[t] = s;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const Seen& s : seen) {
        EXPECT_TRUE(s == alone);
    }
}

TEST(WKCalendarUtil, IdEscaping) {
    // The literal holds a backslash, u and 00e9 as plain characters. Escaping works in place and
    // turns the backslash and u into UE_BS_; an id without that pair stays unchanged.
    std::string id = "cal\\u00e9_____3@ann";
    escapeCalendarId(id);
    EXPECT_EQ(id, "calUE_BS_00e9_____3@ann");
    unescapeCalendarId(id);
    EXPECT_EQ(id, "cal\\u00e9_____3@ann");
    std::string plain = "weekdays_____1@ann";
    escapeCalendarId(plain);
    EXPECT_EQ(plain, "weekdays_____1@ann");
}

TEST(WKCalendarException, CarriesItsNumberAndParameters) {
    try {
        // The parameter is added before the throw, so it has to survive into the caught object and
        // then into the explicit copy.
        throw WKCalendarException(18003, 3) << "hol@ann";
    } catch (const WKCalendarException& e) {
        WKCalendarException copy(e);
        EXPECT_EQ(copy.getCode(), 18003);
        EXPECT_EQ(copy.getSeverity(), 3);
        EXPECT_EQ(copy.getParameters(), std::vector<std::string>{"hol@ann"});
    }
}
