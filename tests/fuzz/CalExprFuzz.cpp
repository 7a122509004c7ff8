// One input through the three parsers of the calendar expression library and
// the evaluation of what parses. An input whose first line is a number asks
// for the days of that year of the expression on the lines after it, as the
// calendar requests do. A libFuzzer entry point: clang builds it with
// -fsanitize=fuzzer (WK_FUZZ); every build replays the seed corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calExpr.h"
#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/idxParse.h"
#include "batchlib/calexpr/timeExpr.h"

namespace {

CalRecord g_known{};

// References to "known" resolve; every other name is missing.
CalRecord* lookUp(const char* name) {
    return std::string(name).rfind("known", 0) == 0 ? &g_known : nullptr;
}

void evaluate(CalExprNode* tree, bool library) {
    if (tree == nullptr) {
        return;
    }
    const int from = 20230001;
    const int to = 20241131;
    DayList* days = library ? vy_getCalDays(from, to, tree) : getCalDays(from, to, tree);
    dayListFree(days);
    freeCalExpr(tree);
}

// The days of one year, when the year is one calendars serve: an answer in
// order, each day once and inside the year, or a refusal for too much work.
void evaluateYear(const std::string& yearText, const std::string& expression) {
    int year = 0;
    if (calReadInt(yearText.c_str(), &year) != 0 || !calYearInRange(year)) {
        return;
    }
    CalExprNode* tree = calCreate(expression.c_str(), "fuzz");
    if (tree == nullptr) {
        return;
    }
    const int from = year * 10000 + 1;
    const int to = year * 10000 + 1131;
    DayList* days = nullptr;
    int problem = getCalDaysChecked(from, to, tree, &days);
    if (problem != 0 && days != nullptr) {
        abort();
    }
    for (const DayList* d = days; d != nullptr; d = d->next) {
        if (d->day < from || d->day > to || (d->next != nullptr && d->next->day <= d->day)) {
            abort();
        }
    }
    dayListFree(days);
    freeCalExpr(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (g_known.tree == nullptr) {
        g_known.tree = calCreate("(2024/1/1, 2024/7/4) || *:*:fri(-1)", "fuzz");
        calLookupHook = lookUp;
    }
    size_t newline = text.find('\n');
    if (newline != std::string::npos) {
        evaluateYear(text.substr(0, newline), text.substr(newline + 1));
    }
    evaluate(calCreate(text.c_str(), "fuzz"), false);
    evaluate(vy_calCreate(text.c_str()), true);

    char* calendar = nullptr;
    int* hours = nullptr;
    int* minutes = nullptr;
    int duration = 0;
    if (parseTimeExpr(text.c_str(), &calendar, &hours, &minutes, &duration) == 0) {
        free(calendar);
        free(hours);
        free(minutes);
    }

    calExprLock_();
    yybuff = const_cast<char*>(text.c_str());
    yylineno = 1;
    IdxItem* list = nullptr;
    int limit = 0;
    if (idxparse(&list, &limit) == 0) {
        freeIdxList_(list);
    }
    calExprUnlock_();

    char* message = nullptr;
    checkCalendarName(text.c_str(), &message);
    return 0;
}
