#pragma once

#include <stddef.h>

// The text of a wait status: "Exited with code %d", "Terminated by signal %d",
// "Stopped by signal %d", "Core dump" or "Invalid status %d" (per thread).
const char* exitStatusText_(int status);

// Arrays of text pairs; either text of a pair may be null.
typedef struct vyStrPair_ {
    char* first;
    char* second;
} vyStrPair_;
typedef struct vyStrPairs_ {
    int count;
    vyStrPair_* pairs;
} vyStrPairs_;
void freeStrPairs_(vyStrPairs_* holder);
// Replaces the holder's pairs by copies of the source's; nothing when the
// source is empty or memory runs out.
void copyStrPairs_(vyStrPairs_* holder, const vyStrPairs_* source);

// Hands each element to the callback, then frees the array and clears the
// address; nothing for a null address or callback.
void freeArrayWith_(int count, void** array, size_t elementSize, void (*callback)(void*));
