#pragma once

#include "calendar/expr/calExpr.h"

// How one build of the library evaluates: the daemon's and the batch
// library's differ only in these points.
typedef struct CalEvalCtx_ {
    // The last month of a fiscal year (0 or 12: calendar years).
    int fyMonth;
    // Whether a "range" period is aligned to the window before selecting.
    int alignRange;
} CalEvalCtx_;

// The evaluation without the library lock, for callers that hold it.
DayList* evalCalDays_(int from, int to, const CalExprNode* tree, const CalEvalCtx_* ctx);
