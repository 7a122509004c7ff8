#pragma once

#include <cstddef>

// The allocation records of one parse. Every node a grammar builds is recorded
// in its arena: a failed parse frees them all at once, a successful one drops
// the records and leaves the nodes to the tree that holds them. A block knows
// its record, so a node freed before the parse ends leaves the arena too.
typedef struct CalAllocRec_ {
    struct CalAllocRec_* prev;
    struct CalAllocRec_* next;
    struct CalAllocRec_** head;
} CalAllocRec_;

// The arenas of the calendar, time and index grammars.
extern CalAllocRec_* calAllocHead;
extern CalAllocRec_* timAllocHead;
extern CalAllocRec_* idxAllocHead;

// A zeroed block recorded in the arena; null when memory runs out.
void* arenaAlloc_(CalAllocRec_** head, size_t size);
// A recorded copy of the text; null when memory runs out.
char* arenaStrdup_(CalAllocRec_** head, const char* text);
// Frees one block, leaving its arena first when it is still recorded there. A
// null block is accepted.
void arenaFree_(void* block);
// Frees every block still recorded.
void arenaFreeAll_(CalAllocRec_** head);
// Forgets the records: the blocks now belong to whoever holds them and are
// freed one by one with arenaFree_.
void arenaDrop_(CalAllocRec_** head);

// The one lock of the expression library. Every entry point that touches the
// lexer's buffers, a grammar, the hooks or the error state holds it; it is
// recursive, so a caller that must point yybuff at its text before a parse
// (idxparse) holds it across both.
void calExprLock_(void);
void calExprUnlock_(void);
