// One input through the three parsers of the calendar expression library and
// the evaluation of what parses. A libFuzzer entry point: clang builds it
// with -fsanitize=fuzzer (WK_FUZZ); every build replays the seed corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calendar/expr/calArena.h"
#include "calendar/expr/calExpr.h"
#include "calendar/expr/calLex.h"
#include "calendar/expr/idxParse.h"
#include "calendar/expr/timeExpr.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (g_known.tree == nullptr) {
        g_known.tree = calCreate("(2024/1/1, 2024/7/4) || *:*:fri(-1)", "fuzz");
        calLookupHook = lookUp;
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
