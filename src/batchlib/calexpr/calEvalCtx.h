#pragma once

#include "batchlib/calexpr/calExpr.h"

// How one build of the library evaluates: the daemon's and the batch
// library's differ only in these points.
typedef struct CalEvalCtx_ {
    // The last month of a fiscal year (0 or 12: calendar years).
    int fyMonth;
    // Whether a "range" period is aligned to the window before selecting.
    int alignRange;
    // The work left to this evaluation, in days walked and periods made; when
    // it runs out the evaluation gives no day and calerrno says why.
    mutable long long workLeft;
} CalEvalCtx_;

// The work one evaluation may do: far above what any year's answer needs,
// far below what exhausts memory or holds the library's lock for long.
enum { CAL_EVAL_WORK = 1000000 };

// The evaluation without the library lock, for callers that hold it.
DayList* evalCalDays_(int from, int to, const CalExprNode* tree, const CalEvalCtx_* ctx);
