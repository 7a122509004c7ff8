// What a calendar costs each time it is asked for its days: the evaluation of
// a parsed expression over a window of years, and the nearest calendar days
// the timer thread asks for.
#include <benchmark/benchmark.h>

#include "calendar/WKVYRCalendarMgr.h"
#include "batchlib/calexpr/calExpr.h"

namespace {

const char* const kExpressions[] = {"*:mon-fri", "*:*:fri(-1) || (2024/12/25) && !sat,sun"};

// The days of one expression over state.range(1) years from 2024.
void BM_CalendarDays(benchmark::State& state) {
    WKVYRCalendarMgr* mgr = WKVYRCalendarMgr::getInstance();
    CalExprNode* tree = mgr->zqwcalCreate(kExpressions[state.range(0)], "bench");
    const int from = 20240001;
    const int to = (2024 + static_cast<int>(state.range(1)) - 1) * 10000 + 1131;
    int count = 0;
    for (auto _ : state) {
        DayList* days = mgr->zqwgetCalDays(from, to, tree);
        count = dayListLength(days);
        dayListFree(days);
    }
    state.counters["days"] = count;
    mgr->zqwfreeCalExpr(tree);
}
BENCHMARK(BM_CalendarDays)
    ->Args({0, 1})
    ->Args({0, 3})
    ->Args({1, 1})
    ->Args({1, 3})
    ->Unit(benchmark::kMicrosecond);

// One year's days of a range whose steps count from its first day, asked for
// a year near the range's start and one eight thousand years on: the cost
// follows the year asked for, not its distance from the range.
const char* const kRangeExpressions[] = {"range(2024/3/1):week(1,*,2):mon",
                                         "range(2024/1/1):day(1,*,7)"};

void BM_RangeYearDays(benchmark::State& state) {
    WKVYRCalendarMgr* mgr = WKVYRCalendarMgr::getInstance();
    CalExprNode* tree = mgr->zqwcalCreate(kRangeExpressions[state.range(0)], "bench");
    const int year = static_cast<int>(state.range(1));
    int count = 0;
    for (auto _ : state) {
        DayList* days = mgr->zqwgetCalDays(year * 10000 + 1, year * 10000 + 1131, tree);
        count = dayListLength(days);
        dayListFree(days);
    }
    state.counters["days"] = count;
    mgr->zqwfreeCalExpr(tree);
}
BENCHMARK(BM_RangeYearDays)
    ->Args({0, 2025})
    ->Args({0, 9999})
    ->Args({1, 2025})
    ->Args({1, 9999})
    ->Unit(benchmark::kMicrosecond);

// The nearest days of a calendar around a day: three years evaluated.
void BM_NearestDays(benchmark::State& state) {
    WKVYRCalendarMgr* mgr = WKVYRCalendarMgr::getInstance();
    CalExprNode* tree = mgr->zqwcalCreate(kExpressions[state.range(0)], "bench");
    int current = 0;
    int last = 0;
    int next = 0;
    for (auto _ : state) {
        WKVYRCalendarMgr::getNearestDays(tree, 20240614, current, last, next);
        benchmark::DoNotOptimize(next);
    }
    mgr->zqwfreeCalExpr(tree);
}
BENCHMARK(BM_NearestDays)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Parsing, for scale: what adding a calendar or a time event costs.
void BM_CalendarParse(benchmark::State& state) {
    WKVYRCalendarMgr* mgr = WKVYRCalendarMgr::getInstance();
    for (auto _ : state) {
        mgr->zqwfreeCalExpr(mgr->zqwcalCreate(kExpressions[state.range(0)], "bench"));
    }
}
BENCHMARK(BM_CalendarParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
