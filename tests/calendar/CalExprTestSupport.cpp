/*
 * Parses an expression, evaluates it over a window of day keys and copies the days into a vector,
 * so that a test holds no library memory.
 */
#include "CalExprTestSupport.h"

#include "batchlib/calexpr/calLex.h"

std::vector<int> toVector(const DayList* list) {
    std::vector<int> days;
    for (; list != nullptr; list = list->next) {
        days.push_back(static_cast<int>(list->day));
    }
    return days;
}

Evaluation evaluate(const std::string& expression, int from, int to, const char* user) {
    Evaluation result;
    CalExprNode* tree = calCreate(expression.c_str(), user);
    // Read before getCalDays runs, so it reports the parse alone.
    result.errorCode = calerrno;
    if (tree == nullptr) {
        result.error = yyerr;
        return result;
    }
    result.parsed = true;
    DayList* days = getCalDays(from, to, tree);
    result.days = toVector(days);
    dayListFree(days);
    freeCalExpr(tree);
    return result;
}
