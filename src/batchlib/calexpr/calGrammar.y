%{
// The calendar expression grammar. Schedules are written years ":" months ":"
// days, with the months, or the years and months, left out from the front;
// schedules and explicit date lists combine with "&&", "||" (equal, grouping
// to the right) and "!" (taking everything that follows it). Checks inside
// the rules note a problem in yyerr and calerrno and let the parse go on, so
// the last problem found is the one reported; syntax errors end it at once.
#undef yylex
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calExpr.h"
#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/calParse.h"
#include "batchlib/calexpr/dayKey.h"

// One comma list element nests one level; a list of 75 numbers is the first
// that overflows the stack, as calendars written by users have always found.
#define YYSTACKSIZE 149
#define YYINITSTACKSIZE 149
// The generated parser; the entry point below holds the library lock around it.
#define calparse calparseUnlocked_
#define YYERROR_CALL(msg) calerror(msg)

struct CalDateSpan_ {
    int64_t first;
    int64_t last;
};

union CalParseValue_ {
    int num;
    int64_t date;
    char* text;
    IndexRange* range;
    NumberRange* numbers;
    YearItem* years;
    MonthItem* months;
    DayItem* days;
    CalSchedule* schedule;
    CalExprNode* node;
    DayList* dates;
    CalDateSpan_ span;
};
#define YYSTYPE CalParseValue_

int calerrno = 0;
const char* calParseUser_ = nullptr;

namespace {

const int kOpenEnd = 2147483647;

void noteProblem(int code, const char* format, int a, int b) {
    snprintf(yyerr, sizeof(yyerr), format, a, b);
    calerrno = code;
}

void* newNode(size_t size) {
    return arenaAlloc_(&calAllocHead, size);
}

// Nothing more can be built: everything recorded goes, and the parse ends.
void outOfMemory() {
    arenaFreeAll_(&calAllocHead);
    calerrno = CAL_ERR_MEMORY;
}

IndexRange* newRange(int start, int end, int step) {
    auto* r = static_cast<IndexRange*>(newNode(sizeof(IndexRange)));
    if (r != nullptr) {
        r->start = start;
        r->end = end;
        r->step = step;
    }
    return r;
}

template <class Item>
Item* concat(Item* head, Item* rest) {
    if (head == nullptr) {
        return rest;
    }
    Item* tail = head;
    while (tail->next != nullptr) {
        tail = tail->next;
    }
    tail->next = rest;
    return head;
}

// One item of the kind per element of a number list; the list itself goes.
template <class Item>
Item* itemsFromNumbers(NumberRange* numbers, int kind, bool* failed) {
    Item* head = nullptr;
    Item** tail = &head;
    while (numbers != nullptr) {
        NumberRange* element = numbers;
        numbers = numbers->next;
        auto* item = static_cast<Item*>(newNode(sizeof(Item)));
        IndexRange* range = newRange(element->start, element->end, 1);
        if (item == nullptr || range == nullptr) {
            *failed = true;
            return nullptr;
        }
        item->kind = kind;
        item->range = range;
        *tail = item;
        tail = &item->next;
        arenaFree_(element);
    }
    return head;
}

CalRecord* lookUp(const char* name) {
    if (calLookupHook == nullptr) {
        return nullptr;
    }
    CalRecord* record = calLookupHook(name);
    size_t size = strlen(name) + 64 + (calParseUser_ == nullptr ? 0 : strlen(calParseUser_));
    char* qualified = static_cast<char*>(malloc(size));
    if (qualified == nullptr) {
        return record;
    }
    if (record == nullptr && calParseUser_ != nullptr) {
        snprintf(qualified, size, "%s@%s", name, calParseUser_);
        record = calLookupHook(qualified);
    }
    if (record == nullptr) {
        snprintf(qualified, size, "%s@%s", name, "SYS");
        record = calLookupHook(qualified);
    }
    free(qualified);
    return record;
}

}  // namespace

#define NEW(var, Type)                                            \
    do {                                                          \
        var = static_cast<Type*>(newNode(sizeof(Type)));          \
        if (var == nullptr) {                                     \
            outOfMemory();                                        \
            YYABORT;                                              \
        }                                                         \
    } while (0)
#define CHECK_BUILT(value) \
    do {                   \
        if (!(value)) {    \
            outOfMemory(); \
            YYABORT;       \
        }                  \
    } while (0)
%}

%parse-param { CalExprNode** result }

%token NUMBER 1
%token DECIMAL 2
%token MON 4 TUE 5 WED 6 THU 7 FRI 8 SAT 9 SUN 10
%token JAN 11 FEB 12 MAR 13 APR 14 MAY 15 JUN 16 JUL 17 AUG 18 SEP 19 OCT 20 NOV 21 DEC 22
%token YY 23 FY 24 WEEK 25 MONTH 26 QUARTER 27 DAY 28
%token OROP 29 ANDOP 30
%token NAME 38 RANGE 39

%right NOT
%right OROP ANDOP

%type <node> expr
%type <num> logic_op signed_value number month_name weekday_name
%type <range> index_opt
%type <schedule> schedule
%type <years> year_list year_item year_sel
%type <span> date_range
%type <dates> date_list
%type <date> date
%type <months> month_part month_sel month_name_list month_name_item week_list month_list
%type <months> quarter_list period_sel
%type <days> day_part day_sel day_ref_list day_ref day_ref_base weekday_list weekday_item
%type <numbers> number_list number_range
%type <text> calendar_name qualified_name

%expect 2

%%

input
    : expr
        { *result = $1; }
    ;

expr
    : schedule
        {
            NEW($$, CalExprNode);
            $$->kind = CAL_NODE_SCHEDULE;
            $$->schedule = $1;
        }
    | '(' date_list ')'
        {
            NEW($$, CalExprNode);
            $$->kind = CAL_NODE_DATES;
            $$->dates = $2;
        }
    | '(' expr ')'
        { $$ = $2; }
    | '!' expr %prec NOT
        {
            NEW($$, CalExprNode);
            $$->kind = CAL_NODE_NOT;
            $$->left = $2;
        }
    | expr logic_op expr %prec ANDOP
        {
            NEW($$, CalExprNode);
            $$->kind = $2;
            $$->left = $1;
            $$->right = $3;
        }
    ;

logic_op
    : ANDOP
        { $$ = CAL_NODE_AND; }
    | OROP
        { $$ = CAL_NODE_OR; }
    ;

index_opt
    : /* empty */
        { $$ = nullptr; }
    | '(' signed_value ')'
        {
            $$ = newRange($2, $2, 1);
            CHECK_BUILT($$);
        }
    | '(' signed_value ',' signed_value ',' signed_value ')'
        {
            // A step that does not move would select without end.
            if ($6 <= 0) {
                char message[64];
                snprintf(message, sizeof(message), " step error <%d>", $6);
                calerror(message);
                YYABORT;
            }
            $$ = newRange($2, $4, $6);
            CHECK_BUILT($$);
        }
    ;

signed_value
    : '*'
        { $$ = kOpenEnd; }
    | number
        { $$ = $1; }
    | '-' number
        { $$ = -$2; }
    ;

schedule
    : day_part
        {
            NEW($$, CalSchedule);
            $$->days = $1;
        }
    | year_list ':' day_part
        {
            NEW($$, CalSchedule);
            $$->years = $1;
            $$->days = $3;
        }
    | year_list ':' month_part ':' day_part
        {
            NEW($$, CalSchedule);
            $$->years = $1;
            $$->months = $3;
            $$->days = $5;
        }
    ;

year_list
    : year_item
        { $$ = $1; }
    | year_item ',' year_list
        { $$ = concat($1, $3); }
    | RANGE date_range
        {
            NEW($$, YearItem);
            $$->kind = CAL_YEAR_RANGE;
            $$->first = $2.first;
            $$->last = $2.last;
        }
    ;

year_item
    : '*'
        {
            NEW($$, YearItem);
            $$->kind = CAL_YEAR_ALL;
        }
    | number_list
        {
            for (NumberRange* n = $1; n != nullptr; n = n->next) {
                if (!calYearInRange(n->start) ||
                    (n->end != kOpenEnd && !calYearInRange(n->end))) {
                    noteProblem(CAL_ERR_YEAR, "Invalid Year spec %d-%d \n", n->start, n->end);
                }
            }
            bool failed = false;
            $$ = itemsFromNumbers<YearItem>($1, CAL_YEAR_LIST, &failed);
            CHECK_BUILT(!failed);
        }
    | YY year_sel
        { $$ = $2; }
    | FY year_sel
        {
            $$ = $2;
            $$->kind = $$->kind == CAL_YEAR_ALL ? CAL_YEAR_ALL_FISCAL : CAL_YEAR_FISCAL;
        }
    ;

date_range
    : '(' date ')'
        {
            $$.first = $2;
            $$.last = kOpenEnd;
        }
    | '(' date ',' date ')'
        {
            $$.first = $2;
            $$.last = $4;
        }
    ;

date_list
    : date
        {
            NEW($$, DayList);
            $$->day = $1;
        }
    | date_list ',' date
        {
            DayList** at = &$1;
            while (*at != nullptr && (*at)->day < $3) {
                at = &(*at)->next;
            }
            if (*at == nullptr || (*at)->day != $3) {
                DayList* node;
                NEW(node, DayList);
                node->day = $3;
                node->next = *at;
                *at = node;
            }
            $$ = $1;
        }
    ;

date
    : signed_value '/' signed_value '/' signed_value
        {
            int year = $1 <= 99 ? $1 + 1900 : $1;
            $$ = 0;
            if ($5 < 1 || $5 > 31) {
                noteProblem(CAL_ERR_DAY, " day error <%d>", $5, 0);
            } else if ($3 < 1 || $3 > 12) {
                noteProblem(CAL_ERR_MONTH, " month error <%d>", $3, 0);
            } else if (!calYearInRange(year)) {
                noteProblem(CAL_ERR_YEAR, "Invalid Year spec %d ", year, 0);
            } else if ($5 > monthLengths[isLeapYear_(year)][$3 - 1]) {
                // A day its month does not have (30 February) would stand in
                // the list as a day no evaluation ever reaches.
                noteProblem(CAL_ERR_DAY, " day error <%d>", $5, 0);
            } else {
                // Kept in 64 bits: a year no int key can hold still sorts
                // after every day of the evaluation window.
                $$ = static_cast<int64_t>(year) * 10000 + ($3 - 1) * 100 + $5;
            }
        }
    ;

year_sel
    : '(' '*' ')'
        {
            NEW($$, YearItem);
            $$->kind = CAL_YEAR_ALL;
        }
    | index_opt
        {
            NEW($$, YearItem);
            $$->kind = $1 == nullptr ? CAL_YEAR_ALL : CAL_YEAR_LIST;
            $$->range = $1;
            if ($1 != nullptr) {
                if (!calYearInRange($1->start)) {
                    noteProblem(CAL_ERR_YEAR, "Invalid Year spec %d ", $1->start, 0);
                }
                if ($1->end != kOpenEnd && !calYearInRange($1->end)) {
                    noteProblem(CAL_ERR_YEAR, "Invalid Year spec %d ", $1->end, 0);
                }
            }
        }
    ;

month_part
    : month_sel
        { $$ = $1; }
    | period_sel
        { $$ = $1; }
    ;

month_sel
    : '*'
        {
            NEW($$, MonthItem);
            $$->kind = CAL_MONTH_ALL;
        }
    | number_list
        {
            for (NumberRange* n = $1; n != nullptr; n = n->next) {
                if (!(1 <= n->start && n->start <= n->end && n->end <= 12)) {
                    if (n->start == n->end) {
                        noteProblem(CAL_ERR_MONTH, " month error <%d>", n->start, 0);
                    } else {
                        noteProblem(CAL_ERR_MONTH, " month error <%d-%d>", n->start, n->end);
                    }
                }
            }
            bool failed = false;
            $$ = itemsFromNumbers<MonthItem>($1, CAL_MONTH_SPAN, &failed);
            CHECK_BUILT(!failed);
        }
    | month_name_list
        { $$ = $1; }
    ;

month_name_list
    : month_name_item
        { $$ = $1; }
    | month_name_item ',' month_name_list
        { $$ = concat($1, $3); }
    ;

month_name_item
    : month_name
        {
            NEW($$, MonthItem);
            $$->kind = $1;
            $$->range = newRange($1 + 1, $1 + 1, 1);
            CHECK_BUILT($$->range);
        }
    | month_name '-'
        {
            NEW($$, MonthItem);
            $$->kind = CAL_MONTH_SPAN;
            $$->range = newRange($1 + 1, 12, 1);
            CHECK_BUILT($$->range);
        }
    | month_name '-' month_name
        {
            if ($3 < $1) {
                noteProblem(CAL_ERR_MONTH, " month error <%d-%d>", $1, $3);
            }
            NEW($$, MonthItem);
            $$->kind = CAL_MONTH_SPAN;
            $$->range = newRange($1 + 1, $3 + 1, 1);
            CHECK_BUILT($$->range);
        }
    ;

month_name
    : JAN { $$ = 0; }
    | FEB { $$ = 1; }
    | MAR { $$ = 2; }
    | APR { $$ = 3; }
    | MAY { $$ = 4; }
    | JUN { $$ = 5; }
    | JUL { $$ = 6; }
    | AUG { $$ = 7; }
    | SEP { $$ = 8; }
    | OCT { $$ = 9; }
    | NOV { $$ = 10; }
    | DEC { $$ = 11; }
    ;

week_list
    : WEEK index_opt
        {
            NEW($$, MonthItem);
            $$->kind = CAL_MONTH_WEEK;
            $$->range = $2;
        }
    | WEEK index_opt ',' week_list
        {
            NEW($$, MonthItem);
            $$->kind = CAL_MONTH_WEEK;
            $$->range = $2;
            $$->next = $4;
        }
    ;

month_list
    : MONTH index_opt
        {
            NEW($$, MonthItem);
            $$->kind = CAL_MONTH_NTH;
            $$->range = $2;
        }
    | MONTH index_opt ',' month_list
        {
            NEW($$, MonthItem);
            $$->kind = CAL_MONTH_NTH;
            $$->range = $2;
            $$->next = $4;
        }
    ;

quarter_list
    : QUARTER index_opt
        {
            NEW($$, MonthItem);
            $$->kind = CAL_MONTH_QUARTER;
            $$->range = $2;
        }
    | QUARTER index_opt ',' quarter_list
        {
            NEW($$, MonthItem);
            $$->kind = CAL_MONTH_QUARTER;
            $$->range = $2;
            $$->next = $4;
        }
    ;

period_sel
    : week_list
        { $$ = $1; }
    | month_list
        { $$ = $1; }
    | quarter_list
        { $$ = $1; }
    ;

day_part
    : day_sel
        { $$ = $1; }
    | day_ref_list
        { $$ = $1; }
    ;

day_sel
    : '*'
        {
            NEW($$, DayItem);
            $$->kind = CAL_DAY_ALL;
        }
    | number_list
        {
            for (NumberRange* n = $1; n != nullptr; n = n->next) {
                if (!(1 <= n->start && n->start <= n->end && n->end <= 31)) {
                    if (n->start == n->end) {
                        noteProblem(CAL_ERR_DAY, " day error <%d>", n->end, 0);
                    } else {
                        noteProblem(CAL_ERR_DAY, " day error <%d-%d>", n->start, n->end);
                    }
                }
            }
            bool failed = false;
            $$ = itemsFromNumbers<DayItem>($1, CAL_DAY_OF_MONTH, &failed);
            CHECK_BUILT(!failed);
        }
    | weekday_list
        { $$ = $1; }
    ;

day_ref_list
    : day_ref
        { $$ = $1; }
    | day_ref ',' day_ref_list
        { $$ = concat($1, $3); }
    ;

day_ref
    : day_ref_base index_opt
        {
            $$ = $1;
            $$->range = $2;
        }
    ;

day_ref_base
    : DAY
        {
            NEW($$, DayItem);
            $$->kind = CAL_DAY_EVERY_INDEXED;
        }
    | calendar_name
        {
            NEW($$, DayItem);
            $$->kind = CAL_DAY_CALENDAR;
            $$->name = $1;
            CalRecord* record = lookUp($1);
            if (record != nullptr && record->status != -1) {
                $$->record = calRef(record);
            } else {
                snprintf(yyerr, sizeof(yyerr), "calendar invalid/non-exist <%s>", $1);
                calerrno = CAL_ERR_CALENDAR;
            }
        }
    ;

number_list
    : number_range
        { $$ = $1; }
    | number_range ',' number_list
        {
            $$ = $1;
            $$->next = $3;
        }
    ;

number_range
    : number
        {
            NEW($$, NumberRange);
            $$->start = $1;
            $$->end = $1;
        }
    | number '-'
        {
            NEW($$, NumberRange);
            $$->start = $1;
            $$->end = kOpenEnd;
        }
    | number '-' number
        {
            if ($3 < $1) {
                noteProblem(CAL_ERR_SYNTAX, " range error <%d-%d>", $1, $3);
            }
            NEW($$, NumberRange);
            $$->start = $1;
            $$->end = $3;
        }
    ;

number
    : NUMBER
        {
            // Digits beyond an int are refused; the parse goes on with the
            // open end in their place, as the other checks let it.
            int value = 0;
            if (calReadInt(token == nullptr ? "0" : token, &value) != 0) {
                snprintf(yyerr, sizeof(yyerr), " number error <%.40s>", token);
                calerrno = CAL_ERR_SYNTAX;
                value = kOpenEnd;
            }
            $$ = value;
        }
    ;

weekday_list
    : weekday_item
        { $$ = $1; }
    | weekday_item ',' weekday_list
        { $$ = concat($1, $3); }
    ;

weekday_item
    : weekday_name index_opt
        {
            NEW($$, DayItem);
            $$->kind = $1;
            $$->range = $2;
        }
    | weekday_name '-'
        {
            NEW($$, DayItem);
            $$->kind = CAL_DAY_WEEKDAYS;
            $$->range = newRange($1 + 1, 7, 1);
            CHECK_BUILT($$->range);
        }
    | weekday_name '-' weekday_name
        {
            if ($3 < $1) {
                noteProblem(CAL_ERR_DAY, " week day error <%d-%d>", $1, $3);
            }
            NEW($$, DayItem);
            $$->kind = CAL_DAY_WEEKDAYS;
            $$->range = newRange($1 + 1, $3 + 1, 1);
            CHECK_BUILT($$->range);
        }
    ;

weekday_name
    : SUN { $$ = 0; }
    | MON { $$ = 1; }
    | TUE { $$ = 2; }
    | WED { $$ = 3; }
    | THU { $$ = 4; }
    | FRI { $$ = 5; }
    | SAT { $$ = 6; }
    ;

calendar_name
    : qualified_name
        { $$ = $1; }
    ;

qualified_name
    : NAME
        {
            $$ = arenaStrdup_(&calAllocHead, token == nullptr ? "" : token);
            CHECK_BUILT($$);
        }
    | qualified_name '@' NAME
        {
            const char* user = token == nullptr ? "" : token;
            size_t size = strlen($1) + strlen(user) + 2;
            $$ = static_cast<char*>(arenaAlloc_(&calAllocHead, size));
            CHECK_BUILT($$);
            snprintf($$, size, "%s@%s", $1, user);
            arenaFree_($1);
        }
    ;

%%

