#pragma once

// The index list of a job array, "[1-10:2,15]%5": ranges with optional steps
// and an optional limit of elements running at once.

typedef struct IdxItem {
    int start;
    int end;
    int step;
    struct IdxItem* next;
} IdxItem;

// 1 boundary error, 2 no memory; syntax errors leave it alone.
extern int idxerrno;

// Parses the text at yybuff (starting with "["): 0 with the list (the
// caller's, freed with freeIdxList_) and, when one is written, the limit; 1
// on failure, with yyerr telling why. A caller on a thread of its own holds
// calExprLock_ across pointing yybuff at its text and this call.
int idxparse(IdxItem** list, int* limit);
void freeIdxList_(IdxItem* list);
