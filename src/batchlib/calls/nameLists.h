#pragma once

#include <cstdint>

// Job ids as texts, lists of names with their repeat counts, and the
// kilobyte scaling of resource limits.

// A list of distinct names, each with the number of times it occurred.
struct nameList {
    int listSize;
    char** names;
    int* counter;
};

// The distinct non-null names of the list in the order of their first
// occurrence, with their counts. The result is the function's own and is
// replaced by the next call; the empty list for a count of 0 or less; null for
// a null list or when memory runs out.
struct nameList* vyq_compressStrList2(char** list, int count);

// "%d", or "%d[%d]" with the array index held in the upper 32 bits; a shared
// buffer that the next call overwrites.
const char* jobId2Str(int64_t jobId);
// "%lld" of the whole id, in a buffer of its own that the next call overwrites.
const char* jobId2LongStr(int64_t jobId);

enum { VYR_RLIM_NLIMITS = 12 };

// Scales the positive size limits (entries 1 to 5 and 8) between bytes and
// kilobytes: to kilobytes when toKB is set, else to bytes. A limit too
// large to be held in bytes stays at the largest int.
void scaleRLimitsKB(int* limits, int toKB);
