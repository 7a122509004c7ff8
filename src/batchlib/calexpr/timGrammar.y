%{
// The time expression grammar: an optional calendar, a list of hours, a list
// of minutes and an optional duration.
#undef yylex
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calExpr.h"
#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/timeExpr.h"

#define YYSTACKSIZE 150
#define YYINITSTACKSIZE 150
// The generated parser; the entry point below holds the library lock around it.
#define timparse timparseUnlocked_
#define YYERROR_CALL(msg) timerror(msg)

union TimParseValue_ {
    int num;
    char* text;
    TimeList* list;
    TimeSpec* spec;
};
#define YYSTYPE TimParseValue_

namespace {

TimeList* newList() {
    return static_cast<TimeList*>(arenaAlloc_(&timAllocHead, sizeof(TimeList)));
}

void outOfMemory() {
    arenaFreeAll_(&timAllocHead);
    calerrno = CAL_ERR_MEMORY;
}

// The list of all values becomes limit values from 0; any other is copied.
void fillTimeList(TimeList* into, const TimeList* from, int limit) {
    if (from->count == TIME_LIST_ALL) {
        into->count = limit;
        for (int i = 0; i < limit; ++i) {
            into->values[i] = i;
        }
        return;
    }
    *into = *from;
}

TimeSpec* newSpec(char* calendar, TimeList* hours, TimeList* minutes) {
    auto* spec = static_cast<TimeSpec*>(arenaAlloc_(&timAllocHead, sizeof(TimeSpec)));
    if (spec == nullptr) {
        return nullptr;
    }
    spec->calendar = calendar;
    fillTimeList(&spec->hours, hours, 24);
    fillTimeList(&spec->minutes, minutes, 60);
    spec->duration = 1;
    arenaFree_(hours);
    arenaFree_(minutes);
    return spec;
}

}  // namespace

#define CHECK_BUILT(value) \
    do {                   \
        if (!(value)) {    \
            outOfMemory(); \
            YYABORT;       \
        }                  \
    } while (0)
%}

%parse-param { TimeSpec** result }

%token NUMBER 1
%token H 35 M 36
%token NAME 38

%type <num> number unit
%type <text> calendar_name qualified_name
%type <list> time_list time_item
%type <spec> time_expr

%%

time_input
    : time_expr
        { *result = $1; }
    | time_expr '%' number unit
        {
            int64_t minutes = static_cast<int64_t>($3) * $4;
            $1->duration = minutes > 2147483647 ? 2147483647 : static_cast<int>(minutes);
            *result = $1;
        }
    ;

time_expr
    : calendar_name ':' time_list ':' time_list
        {
            $$ = newSpec($1, $3, $5);
            CHECK_BUILT($$);
        }
    | time_list ':' time_list
        {
            $$ = newSpec(nullptr, $1, $3);
            CHECK_BUILT($$);
        }
    ;

unit
    : /* empty */
        { $$ = 1; }
    | M
        { $$ = 1; }
    | H
        { $$ = 60; }
    ;

calendar_name
    : qualified_name
        { $$ = $1; }
    ;

qualified_name
    : NAME
        {
            $$ = arenaStrdup_(&timAllocHead, token == nullptr ? "" : token);
            CHECK_BUILT($$);
        }
    | qualified_name '@' NAME
        {
            const char* user = token == nullptr ? "" : token;
            size_t size = strlen($1) + strlen(user) + 2;
            $$ = static_cast<char*>(arenaAlloc_(&timAllocHead, size));
            CHECK_BUILT($$);
            snprintf($$, size, "%s@%s", $1, user);
            arenaFree_($1);
        }
    ;

time_list
    : time_item
        { $$ = $1; }
    | time_item ',' time_list
        {
            // The values of the item, then those of the rest, up to the limit;
            // the list of all values absorbs any other.
            if ($1->count != TIME_LIST_ALL && $3->count == TIME_LIST_ALL) {
                $1->count = TIME_LIST_ALL;
            } else if ($1->count != TIME_LIST_ALL) {
                for (int i = 0; i < $3->count && $1->count < TIME_LIST_MAX; ++i) {
                    $1->values[$1->count++] = $3->values[i];
                }
            }
            arenaFree_($3);
            $$ = $1;
        }
    ;

time_item
    : '*'
        {
            $$ = newList();
            CHECK_BUILT($$);
            $$->count = TIME_LIST_ALL;
        }
    | number
        {
            $$ = newList();
            CHECK_BUILT($$);
            $$->count = 1;
            $$->values[0] = $1;
        }
    | number '-' number
        {
            $$ = newList();
            CHECK_BUILT($$);
            if ($1 <= $3) {
                int64_t n = static_cast<int64_t>($3) - $1 + 1;
                $$->count = n < TIME_LIST_MAX ? static_cast<int>(n) : TIME_LIST_MAX;
                for (int i = 0; i < $$->count; ++i) {
                    $$->values[i] = $1 + i;
                }
            }
        }
    ;

number
    : NUMBER
        {
            // Digits beyond an int are no time: the parse ends.
            if (calReadInt(token == nullptr ? "0" : token, &$$) != 0) {
                timerror(" number error");
                YYABORT;
            }
        }
    ;

%%

void freeTimeSpec_(TimeSpec* spec) {
    if (spec != nullptr) {
        arenaFree_(spec->calendar);
        arenaFree_(spec);
    }
}

