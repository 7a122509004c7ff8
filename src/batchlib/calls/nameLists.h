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

// Splits "count*name": the name after the last "*" (at most 2047 characters,
// in a buffer the next call overwrites) and its count, 1 without a count or
// for a count that is not positive. Null for a null text.
char* vyq_splitName(const char* text, int* count);

// As vyq_compressStrList2, in a list of its own.
struct nameList* vyq_compressStrList(char** list, int count);

// Form 1 "count*name ", form 4 "name count ", otherwise the name repeated
// count times; each entry ends in a blank. A shared text the next call frees.
char* vyq_printNameList(const struct nameList* list, int form);

// Blank-separated words; runs of equal words make one entry with their count.
struct nameList* vyq_parseLongStr(const char* text);

// The job number (low 32 bits) and array index (bits 32 to 62) of an id.
void jobId64To32(int64_t jobId, int* number, int* index);
int64_t jobId32To64(int number, int index);

// Whether the name is a job group path: "/" alone, or "/"-separated parts,
// none empty, without blanks.
int isValidJobGroupName(const char* name);

// The official name of the host part, with "@cluster" kept; a new text, or
// null when the host is not found and no cluster was named.
char* generateHostOfficialName(const char* name);

// strcmp of the names, the other cut at its "@" when the first has none.
int compareHostName(const char* name, const char* other);

// The whole text as a 32-bit int, else -2147483647.
int parseIntValue(const char* text);
