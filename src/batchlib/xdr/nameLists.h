#pragma once

#include <cstdint>

// Job ids as texts, lists of names with their repeat counts, the kilobyte
// scaling of resource limits, and the small text, path, key-value and job
// usage helpers the batch layer shares.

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

// The job id writers into the caller's buffer of VY_JOBID_TEXT bytes, and
// the same into a buffer of their own.
enum { VY_JOBID_TEXT = 32 };
char* jobId2StrBuf(int64_t jobId, char* buffer);
char* jobId2LongStrBuf(int64_t jobId, char* buffer);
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

// Form 4: "name count" pairs of words; any other form: "count*name" words.
// Entries are not merged. The function's own list, replaced by the next call;
// null for a null or empty text or a name without its count.
struct nameList* vyq_parseShortStr(const char* text, int form);

// The number before a closing "%" when strictly between lower and upper, else
// 2147483647; texts over 7 characters are refused the same way.
int parsePercentValue(const char* text, int upper, int lower);
// The decimal number right after the first key in the text; 0 when absent.
int numberAfterKey(const char* text, const char* key);
int floatNearlyEqual(float a, float b);
// False when a positive size limit (kilobytes) would not fit a 32-bit byte count.
int rLimitsFitBytes(const int* limits);

int isPathPlaceholder(const char* text);
// 0 when every "*" ends the text, a path part, or is followed by another "*".
int checkWildcardUse(const char* text);
int rangeInValueList(int low, int high, int count, const int* values);
int intGreater(const void* a, const void* b);
// Drops later repeats in place; 1 when the count shrank.
int dedupeInts(int* values, int* count);
int countWords(const char* text);

void trimBlanks(char* text);
char* dupString256(char* old, const char* text);
int appendFormatted(char** text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A new text; the input itself when memory runs out.
char* replaceAll(char* text, const char* pattern, const char* replacement);
int removeAll(char* text, const char* pattern);
void convertSlashes(char* text, int toBackslash);

// "unix path|windows path" pairs. The returned texts are the caller's.
char* pathPairLeft(const char* text);
char* pathPairRight(const char* text);
char* unixPathOf(const char* text);
char* windowsPathOf(const char* text);
int nqsQueueUrl(const char* text, char* buffer, int size);
int isNqsUrl(const char* text);

// Counted arrays of owned name and value copies.
struct keyValue;
int appendKeyValuePair(struct keyValue** array, int* count, const char* name, const char* value);
int mergeKeyValue(struct keyValue** array, int* count, const char* name, const char* value);
int removeKeyValue(struct keyValue** array, int* count, const char* name);
int freeKeyValuePairs(struct keyValue* array, int count);

// Adds the source's processes, process groups and amounts to the target.
struct jRusage;
int mergeJUsage(struct jRusage* target, const struct jRusage* source);

// 1 for root or a cluster administrator, 0 otherwise, -1 when unknown.
int isAdmin(void);
// The confirmed password from the terminal, in a buffer the next call
// overwrites; null without a terminal or when the two entries differ.
char* promptPassword(void);
// A stream socket connected (or connecting) to the host's first address.
int connectHostPort(const char* host, int port);
