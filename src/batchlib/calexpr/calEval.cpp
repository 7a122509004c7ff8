// The evaluation of a calendar expression tree into the days of a window.
// Index arithmetic runs in 64 bits and every selection loop is clamped to the
// indexes that can select anything, so no written index, however large, makes
// a loop run long. Periods and days outside the window are counted rather
// than walked wherever the answer allows, so the work follows the window, not
// the distance to a range's first day; what still walks draws on the
// evaluation's work allowance, and an evaluation that exhausts it gives no day.
#include <cstdint>
#include <cstdlib>

#include "batchlib/calexpr/calEvalCtx.h"
#include "batchlib/calexpr/dayKey.h"

namespace {

typedef struct Period {
    int kind;
    int first;
    int last;
} Period;

// Takes units of work from the evaluation's allowance; false once it is
// spent, which marks the evaluation with CAL_ERR_WORK.
bool spend(const CalEvalCtx_* ctx, long long units) {
    if (ctx->workLeft < units) {
        ctx->workLeft = -1;
        calerrno = CAL_ERR_WORK;
        return false;
    }
    ctx->workLeft -= units;
    return true;
}

// A growable array of periods; a failed allocation or a spent allowance
// marks it (calerrno says which).
typedef struct Periods {
    Period* items;
    int count;
    int capacity;
    int failed;
    const CalEvalCtx_* ctx;
} Periods;

void addPeriod(Periods* ps, int kind, int first, int last) {
    if (ps->failed) {
        return;
    }
    if (!spend(ps->ctx, 1)) {
        ps->failed = 1;
        return;
    }
    if (ps->count == ps->capacity) {
        int capacity = ps->capacity == 0 ? 8 : ps->capacity * 2;
        auto* items = static_cast<Period*>(realloc(ps->items, sizeof(Period) * capacity));
        if (items == nullptr) {
            ps->failed = 1;
            calerrno = CAL_ERR_MEMORY;
            return;
        }
        ps->items = items;
        ps->capacity = capacity;
    }
    ps->items[ps->count++] = Period{kind, first, last};
}

int64_t minI(int64_t a, int64_t b) {
    return a < b ? a : b;
}

int64_t maxI(int64_t a, int64_t b) {
    return a > b ? a : b;
}

int year(int key) {
    return dayKeyYear_(key);
}

int month(int key) {
    return dayKeyMonth_(key);
}

int monthLength(int m, int y) {
    return m >= 0 && m < 12 ? monthLengths[isLeapYear_(y)][m] : 31;
}

int weekDay(int key) {
    return dayOfWeek(dayKeyDay_(key), month(key), year(key));
}

// The first index from first by step that is at least lo.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The days from a to b, both counted; 0 when b is before a.
int64_t daysBetween(int a, int b) {
    int64_t n = dayNumber_(b) - dayNumber_(a) + 1;
    return n > 0 ? n : 0;
}

int64_t alignUp(int64_t first, int64_t step, int64_t lo) {
    if (first >= lo) {
        return first;
    }
    return first + (lo - first + step - 1) / step * step;
}

struct Selection {
    int64_t first;
    int64_t last;
    int64_t step;
};

Selection resolveIndexRange(const IndexRange* range, int64_t n) {
    if (range == nullptr) {
        return Selection{n, 0, 1};
    }
    int64_t first = range->start < 0 ? n + range->start + 1 : range->start;
    int64_t last = range->end < 0 ? n + range->end + 1 : range->end;
    return Selection{first, minI(last, n), range->step};
}

// Calls visit(i) for every selected index within lo to hi.
template <class Visit>
void forEachIndex(const Selection& s, int64_t lo, int64_t hi, Visit visit) {
    if (s.step <= 0) {
        return;
    }
    int64_t end = minI(s.last, hi);
    for (int64_t i = alignUp(s.first, s.step, lo); i <= end; i += s.step) {
        visit(i);
    }
}

// Absolute month numbers, for counting months across years.
int64_t monthNumber(int key) {
    return static_cast<int64_t>(year(key)) * 12 + month(key);
}

int monthFirstDay(int64_t number) {
    int64_t y = number >= 0 ? number / 12 : -((-number + 11) / 12);
    int m = static_cast<int>(number - y * 12);
    return makeDayKey(static_cast<int>(y), m, 1);
}

int monthLastDay(int64_t number) {
    int first = monthFirstDay(number);
    return makeDayKey(year(first), month(first), monthLength(month(first), year(first)));
}

int64_t monthsBetween(int a, int b) {
    int64_t n = monthNumber(b) - monthNumber(a) + 1;
    return n > 0 ? n : 0;
}

// The window the caller keeps days of: spans wholly outside it are not made.
struct Window {
    int from;
    int to;
};

bool overlaps(int first, int last, const Window& w) {
    return last >= w.from && first <= w.to;
}

void monthSpans(const Period& p, int lo, int hi, const Window& w, Periods* out) {
    int64_t n = maxI(monthNumber(p.first), monthNumber(w.from));
    for (; monthFirstDay(n) <= p.last && monthFirstDay(n) <= w.to && !out->failed; ++n) {
        int first = monthFirstDay(n);
        if (month(first) >= lo && month(first) <= hi) {
            addPeriod(out, p.kind, first, monthLastDay(n));
        }
    }
}

void nthMonthSpan(const Period& p, int64_t i, int64_t j, Periods* out) {
    int64_t base = monthNumber(p.first);
    int64_t from = base + i - 1;
    int64_t to = minI(base + j - 1, monthNumber(p.last));
    if (from > monthNumber(p.last) || to < from) {
        return;
    }
    addPeriod(out, p.kind, monthFirstDay(from), monthLastDay(to));
}

// The Sunday-to-Saturday week around day a.
void weekAround(const Period& p, int a, Periods* out) {
    int wd = weekDay(a);
    addPeriod(out, p.kind, addDaysToDayKey(a, -wd), addDaysToDayKey(a, 6 - wd));
}

void fiscalBounds(int y, int fyMonth, int* first, int* last) {
    if (fyMonth <= 0 || fyMonth >= 12) {
        *first = makeDayKey(y, 0, 1);
        *last = makeDayKey(y, 11, 31);
        return;
    }
    *first = makeDayKey(y - 1, fyMonth, 1);
    *last = makeDayKey(y, fyMonth - 1, monthLength(fyMonth - 1, y));
}

void addYear(int kind, int y, const CalEvalCtx_* ctx, Periods* out) {
    int first = makeDayKey(y, 0, 1);
    int last = makeDayKey(y, 11, 31);
    if (kind == CAL_YEAR_FISCAL || kind == CAL_YEAR_ALL_FISCAL) {
        fiscalBounds(y, ctx->fyMonth, &first, &last);
    }
    addPeriod(out, kind, first, last);
}

// The earliest day a range period may start on: whole centuries of days
// before it are out of any window's reach.
const int64_t kEarliestRangeDay = 10101;

void rangePeriod(int from, int to, const CalSchedule* s, const YearItem* item,
                 const CalEvalCtx_* ctx, Periods* out) {
    int64_t start = maxI(item->first, kEarliestRangeDay);
    int64_t d = maxI(start, from);
    int64_t e = minI(item->last, to);
    if (d > e) {
        return;
    }
    const MonthItem* m = s->months;
    const DayItem* di = s->days;
    if (ctx->alignRange && m != nullptr && m->range != nullptr && m->kind == CAL_MONTH_NTH) {
        // Every k-th month counted from the range's first day.
        int64_t k = m->range->step;
        int s0 = static_cast<int>(start);
        int64_t between = monthsBetween(s0, from);
        int64_t j = (between + k - 1) / k;
        int64_t keptYear = 0;
        int keptMonth = -1;
        for (; j >= 0; --j) {
            int64_t t = month(s0) + j * k;
            int64_t y = year(s0) + t / 12;
            if (y < year(static_cast<int>(d))) {
                break;
            }
            keptYear = y;
            keptMonth = static_cast<int>(t % 12);
        }
        if (keptMonth >= 0) {
            // A step as wide as "*" keeps a month centuries past the window,
            // further than a day key reaches: no period starts inside it.
            if (keptYear > year(static_cast<int>(e))) {
                return;
            }
            d = makeDayKey(static_cast<int>(keptYear), keptMonth, dayKeyDay_(static_cast<int>(d)));
        }
    } else if (ctx->alignRange &&
               ((m != nullptr && m->range != nullptr && m->range->step > 1) ||
                (di != nullptr && di->range != nullptr && di->range->step > 1))) {
        // Steps count from the range's first day.
        d = start;
    }
    if (!ctx->alignRange) {
        d = start;
    }
    if (d <= e) {
        addPeriod(out, CAL_YEAR_RANGE, static_cast<int>(d), static_cast<int>(e));
    }
}

void yearPeriods(int from, int to, const CalSchedule* s, const CalEvalCtx_* ctx, Periods* out) {
    for (const YearItem* item = s->years; item != nullptr; item = item->next) {
        switch (item->kind) {
            case CAL_YEAR_ALL:
            case CAL_YEAR_ALL_FISCAL:
                for (int y = year(from); y <= year(to) + 1 && !out->failed; ++y) {
                    addYear(item->kind, y, ctx, out);
                }
                break;
            case CAL_YEAR_LIST:
            case CAL_YEAR_FISCAL: {
                Selection sel = resolveIndexRange(item->range, year(to) + 1);
                // Years before the window's first give no day inside it.
                forEachIndex(sel, year(from) - 1, year(to) + 1, [&](int64_t y) {
                    addYear(item->kind, static_cast<int>(y), ctx, out);
                });
                break;
            }
            case CAL_YEAR_RANGE:
                rangePeriod(from, to, s, item, ctx, out);
                break;
            default:
                break;
        }
    }
}

void monthPeriods(const Period& p, const MonthItem* months, const Window& w, Periods* out) {
    int64_t c = p.kind == CAL_YEAR_RANGE ? monthsBetween(p.first, p.last) : 12;
    // The months of the period (from 1) the window's first and last days
    // fall in: a span that ends before the one or starts after the other
    // gives nothing the caller keeps.
    int64_t base = monthNumber(p.first);
    int64_t firstMonth = monthNumber(w.from) - base + 1;
    int64_t lastMonth = monthNumber(w.to) - base + 1;
    for (const MonthItem* m = months; m != nullptr && !out->failed; m = m->next) {
        if (m->kind >= 0 && m->kind <= 11) {
            monthSpans(p, m->kind, m->kind, w, out);
        } else if (m->kind == CAL_MONTH_SPAN && m->range != nullptr) {
            forEachIndex(resolveIndexRange(m->range, 12), 1, 12, [&](int64_t i) {
                monthSpans(p, static_cast<int>(i - 1), static_cast<int>(i - 1), w, out);
            });
        } else if (m->kind == CAL_MONTH_ALL) {
            monthSpans(p, 0, 11, w, out);
        } else if (m->kind == CAL_MONTH_NTH) {
            Selection sel =
                m->range != nullptr ? resolveIndexRange(m->range, c) : Selection{1, c, 1};
            forEachIndex(sel, maxI(1, firstMonth), minI(c, lastMonth),
                         [&](int64_t i) { nthMonthSpan(p, i, i, out); });
        } else if (m->kind == CAL_MONTH_WEEK) {
            int64_t weeks = p.kind == CAL_YEAR_RANGE ? countWeeks(p.first, p.last) : 53;
            Selection sel =
                m->range != nullptr ? resolveIndexRange(m->range, weeks) : Selection{1, weeks, 1};
            // The i-th week holds the day 7 (i - 1) days after the period's
            // first, walked on from the previous one. A week past the count can
            // still touch the period's last day. Weeks wholly before or after
            // the window are skipped by their index.
            int64_t offset = dayNumber_(w.from) - dayNumber_(p.first);
            int64_t lo = maxI(1, floorDiv(offset - 6, 7) + 1);
            int64_t hi =
                minI(weeks + 1, floorDiv(dayNumber_(w.to) - dayNumber_(p.first) + 6, 7) + 1);
            int64_t at = 1;
            int a = p.first;
            forEachIndex(sel, lo, hi, [&](int64_t i) {
                if (out->failed) {
                    return;
                }
                a = addDaysToDayKey(a, static_cast<int>(7 * (i - at)));
                at = i;
                weekAround(p, a, out);
            });
        } else if (m->kind == CAL_MONTH_QUARTER && m->range != nullptr) {
            Selection sel = resolveIndexRange(m->range, c);
            // A quarter widened by its step reaches back into the period from
            // index 2 - step on; none from past the last month. Quarter q
            // spans months 3q - 2 to 3q + 3 step - 3.
            int64_t lo = maxI(2 - sel.step, floorDiv(firstMonth - 3 * sel.step + 3, 3));
            int64_t hi = minI((c + 2) / 3, floorDiv(lastMonth + 2, 3));
            forEachIndex(sel, lo, hi, [&](int64_t q) {
                nthMonthSpan(p, 3 * q - 2, 3 * q + 3 * sel.step - 3, out);
            });
        } else if (m->kind == CAL_MONTH_QUARTER) {
            int64_t i = 1 + 3 * maxI(0, floorDiv(firstMonth - 1, 3));
            for (; i <= c && i <= lastMonth && !out->failed; i += 3) {
                nthMonthSpan(p, i, i + 2, out);
            }
        }
    }
}

// Walks the days a to b with their week days. A day past its month's end
// (a key written as 31 February) takes the week day dayOfWeek gives it, and
// the next month's 1st its own again.
// Each day walked is paid for as it is walked: keys no date has (a window a
// caller made of an overflowed year) walk differently from what their day
// numbers say.
template <class Keep>
DayList* collectDays(int a, int b, const CalEvalCtx_* ctx, Keep keep) {
    if (b < a) {
        return nullptr;
    }
    DayList* head = nullptr;
    DayList** tail = &head;
    int wd = weekDay(a);
    for (int d = a; d <= b; d = addDaysToDayKey(d, 1), wd = (wd + 1) % 7) {
        if (!spend(ctx, 1)) {
            dayListFree(head);
            return nullptr;
        }
        if (d != a && dayKeyDay_(d) == 1) {
            wd = weekDay(d);
        }
        if (!keep(d, wd)) {
            continue;
        }
        auto* node = static_cast<DayList*>(malloc(sizeof(DayList)));
        if (node == nullptr) {
            dayListFree(head);
            calerrno = CAL_ERR_MEMORY;
            return nullptr;
        }
        node->day = d;
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
    }
    return head;
}

// Whether the selection picks position p (from 1) of n.
bool picks(const Selection& s, int64_t p, int64_t n) {
    if (s.step <= 0 || p < 1 || p > n || p < s.first || p > s.last) {
        return false;
    }
    return (p - s.first) % s.step == 0;
}

// How many of the first count days from a day of week day first fall on
// week day kind.
int64_t weekDaysIn(int64_t count, int first, int kind) {
    if (count <= 0) {
        return 0;
    }
    return count / 7 + ((kind - first + 7) % 7 < count % 7 ? 1 : 0);
}

// The i-th days of the list (from 1) for the selected indexes, each once. The
// indexes rise, so one walk of the list finds them all.
DayList* selectByIndex(const IndexRange* range, DayList* list) {
    if (range == nullptr) {
        return list;
    }
    int n = dayListLength(list);
    DayList* picked = nullptr;
    DayList** tail = &picked;
    DayList* last = nullptr;
    const DayList* at = list;
    int64_t position = 1;
    bool failed = false;
    forEachIndex(resolveIndexRange(range, n), 1, n, [&](int64_t i) {
        while (position < i) {
            at = at->next;
            ++position;
        }
        if (failed || (last != nullptr && last->day == at->day)) {
            return;
        }
        auto* node = static_cast<DayList*>(malloc(sizeof(DayList)));
        if (node == nullptr) {
            failed = true;
            return;
        }
        node->day = at->day;
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
        last = node;
    });
    dayListFree(list);
    if (failed) {
        dayListFree(picked);
        calerrno = CAL_ERR_MEMORY;
        return nullptr;
    }
    return picked;
}

// A union built up from lists that mostly follow each other: a list that
// starts after the last day so far is appended, any other merged (which
// keeps one of a day both give).
struct DayUnion {
    DayList* head = nullptr;
    DayList* last = nullptr;

    void add(DayList* list) {
        if (list == nullptr) {
            return;
        }
        if (head == nullptr) {
            head = list;
            last = list;
        } else if (list->day > last->day) {
            last->next = list;
        } else {
            head = dayListUnion(head, list);
            last = head;
        }
        while (last->next != nullptr) {
            last = last->next;
        }
    }
};

DayList* evalNode(int from, int to, const CalExprNode* node, const CalEvalCtx_* ctx);

// The days of one day item in the sub-period a to b, of which the caller
// keeps those inside the window only. A selection by position counts the
// days before the window instead of walking them.
DayList* evalDayItem(int a, int b, const DayItem* item, const CalEvalCtx_* ctx, const Window& w) {
    if (b < a) {
        return nullptr;
    }
    int lo = static_cast<int>(maxI(a, w.from));
    int hi = static_cast<int>(minI(b, w.to));
    if (item->kind >= 0 && item->kind <= 6) {
        int kind = item->kind;
        if (item->range == nullptr) {
            return collectDays(lo, hi, ctx, [kind](int, int wd) { return wd == kind; });
        }
        int first = weekDay(a);
        int64_t n = weekDaysIn(daysBetween(a, b), first, kind);
        int64_t position = weekDaysIn(daysBetween(a, lo) - 1, first, kind);
        Selection sel = resolveIndexRange(item->range, n);
        return collectDays(lo, hi, ctx,
                           [&](int, int wd) { return wd == kind && picks(sel, ++position, n); });
    }
    switch (item->kind) {
        case CAL_DAY_OF_MONTH: {
            int from = item->range != nullptr ? item->range->start : 1;
            int to = item->range != nullptr ? item->range->end : 31;
            return collectDays(lo, hi, ctx, [from, to](int d, int) {
                return dayKeyDay_(d) >= from && dayKeyDay_(d) <= to;
            });
        }
        case CAL_DAY_WEEKDAYS: {
            int from = item->range != nullptr ? item->range->start - 1 : 0;
            int to = item->range != nullptr ? item->range->end - 1 : 6;
            return collectDays(lo, hi, ctx,
                               [from, to](int, int wd) { return wd >= from && wd <= to; });
        }
        case CAL_DAY_EVERY_INDEXED: {
            if (item->range == nullptr) {
                return collectDays(lo, hi, ctx, [](int, int) { return true; });
            }
            int64_t n = daysBetween(a, b);
            int64_t position = daysBetween(a, lo) - 1;
            Selection sel = resolveIndexRange(item->range, n);
            return collectDays(lo, hi, ctx, [&](int, int) { return picks(sel, ++position, n); });
        }
        case CAL_DAY_ALL:
            return collectDays(lo, hi, ctx, [](int, int) { return true; });
        case CAL_DAY_CALENDAR:
            // Over the whole sub-period: a calendar's days may depend on the
            // window it is asked for (its last Friday, say).
            if (item->record == nullptr) {
                return nullptr;
            }
            return selectByIndex(item->range, evalNode(a, b, item->record->tree, ctx));
        default:
            return nullptr;
    }
}

// The days of every day item of the schedule inside a to b.
DayList* evalDayItems(int a, int b, const CalSchedule* s, const CalEvalCtx_* ctx, const Window& w) {
    DayUnion days;
    for (const DayItem* item = s->days; item != nullptr; item = item->next) {
        days.add(evalDayItem(a, b, item, ctx, w));
    }
    return days.head;
}

DayList* evalSchedule(int from, int to, const CalSchedule* s, const CalEvalCtx_* ctx) {
    const Window w{from, to};
    Periods periods{};
    periods.ctx = ctx;
    if (s->years != nullptr) {
        yearPeriods(from, to, s, ctx, &periods);
    } else {
        addPeriod(&periods, CAL_YEAR_ALL, from, to);
    }
    DayUnion result;
    for (int i = 0; i < periods.count && !periods.failed; ++i) {
        const Period& p = periods.items[i];
        // The caller keeps only the window's days: a period or span beside
        // it has nothing to give.
        if (!overlaps(p.first, p.last, w)) {
            continue;
        }
        if (s->months == nullptr) {
            result.add(evalDayItems(p.first, p.last, s, ctx, w));
            continue;
        }
        Periods subs{};
        subs.ctx = ctx;
        monthPeriods(p, s->months, w, &subs);
        DayUnion inPeriod;
        for (int j = 0; j < subs.count && !subs.failed; ++j) {
            if (overlaps(subs.items[j].first, subs.items[j].last, w)) {
                inPeriod.add(evalDayItems(subs.items[j].first, subs.items[j].last, s, ctx, w));
            }
        }
        if (subs.failed) {
            dayListFree(inPeriod.head);
            inPeriod.head = nullptr;
            periods.failed = 1;
        }
        free(subs.items);
        result.add(dayListClip(p.first, p.last, inPeriod.head));
    }
    if (periods.failed) {
        dayListFree(result.head);
        result.head = nullptr;
    }
    free(periods.items);
    return result.head;
}

DayList* evalNode(int from, int to, const CalExprNode* node, const CalEvalCtx_* ctx) {
    if (node == nullptr || to < from || ctx->workLeft < 0) {
        return nullptr;
    }
    switch (node->kind) {
        case CAL_NODE_SCHEDULE:
            return dayListClip(from, to, evalSchedule(from, to, node->schedule, ctx));
        case CAL_NODE_DATES:
            return dayListClip(from, to, dayListFromDates(node->dates));
        case CAL_NODE_NOT:
            return dayListSubtract(collectDays(from, to, ctx, [](int, int) { return true; }),
                                   evalNode(from, to, node->left, ctx));
        case CAL_NODE_AND:
            return dayListIntersect(evalNode(from, to, node->left, ctx),
                                    evalNode(from, to, node->right, ctx));
        case CAL_NODE_OR:
            return dayListUnion(evalNode(from, to, node->left, ctx),
                                evalNode(from, to, node->right, ctx));
        case CAL_NODE_EXCEPT:
            return dayListSubtract(evalNode(from, to, node->left, ctx),
                                   evalNode(from, to, node->right, ctx));
        default:
            return nullptr;
    }
}

}  // namespace

DayList* evalCalDays_(int from, int to, const CalExprNode* node, const CalEvalCtx_* ctx) {
    DayList* days = evalNode(from, to, node, ctx);
    // Part of an answer is no answer: an evaluation that ran out of work
    // gives no day at all, and calerrno says why.
    if (ctx->workLeft < 0) {
        dayListFree(days);
        return nullptr;
    }
    return days;
}
