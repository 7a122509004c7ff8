%{
// The job-array index grammar.
#undef yylex
#include <cstdlib>

#include "batchlib/base/numText.h"
#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/idxParse.h"

#define YYSTACKSIZE 300
#define YYINITSTACKSIZE 300
// The generated parser; the entry point below holds the library lock around it.
#define idxparse idxparseUnlocked_
#define YYERROR_CALL(msg) idxerror(msg)

struct IdxRange_ {
    int start;
    int end;
};

union IdxParseValue_ {
    int num;
    IdxRange_ range;
    IdxItem* item;
};
#define YYSTYPE IdxParseValue_

int idxerrno = 0;
// The deepest the parser's stack may grow.
const int idxmaxdepth = YYSTACKSIZE;

namespace {

const int kOpenEnd = 2147483647;

// An item of the range with the step; null after reporting a bad boundary
// or no memory.
IdxItem* newItem(IdxRange_ range, int step) {
    if (range.start <= 0 || range.end < range.start || step <= 0) {
        idxerror("boundary error");
        idxerrno = 1;
        return nullptr;
    }
    auto* item = static_cast<IdxItem*>(arenaAlloc_(&idxAllocHead, sizeof(IdxItem)));
    if (item == nullptr) {
        idxerror("No Memory");
        idxerrno = 2;
        return nullptr;
    }
    item->start = range.start;
    item->end = range.end;
    item->step = step;
    return item;
}

}  // namespace
%}

%parse-param { IdxItem** list } { int* limit }

%token NUMBER 1

%type <num> index_number
%type <range> index_range
%type <item> index_spec index_list index_elem

%%

index_input
    : index_spec
        { *list = $1; }
    | index_spec '%' index_number
        {
            *list = $1;
            *limit = $3;
        }
    ;

index_spec
    : '[' index_list ']'
        { $$ = $2; }
    ;

index_list
    : index_elem
        { $$ = $1; }
    | index_elem ',' index_list
        {
            $$ = $1;
            $$->next = $3;
        }
    ;

index_elem
    : index_range
        {
            $$ = newItem($1, 1);
            if ($$ == nullptr) {
                YYABORT;
            }
        }
    | index_range ':' index_number
        {
            $$ = newItem($1, $3);
            if ($$ == nullptr) {
                YYABORT;
            }
        }
    ;

index_range
    : index_number
        {
            $$.start = $1;
            $$.end = $1;
        }
    | '-' index_number
        {
            $$.start = 1;
            $$.end = $2;
        }
    | index_number '-'
        {
            $$.start = $1;
            $$.end = kOpenEnd;
        }
    | index_number '-' index_number
        {
            $$.start = $1;
            $$.end = $3;
        }
    ;

index_number
    : NUMBER
        { $$ = intStrInRange_(token == nullptr ? "" : token, kOpenEnd, -1); }
    ;

%%

void freeIdxList_(IdxItem* list) {
    while (list != nullptr) {
        IdxItem* next = list->next;
        arenaFree_(list);
        list = next;
    }
}

