#pragma once

#include "batchlib/base/hostList.h"
#include "batchlib/xdr/submitReq.h"
#include "batchlib/calexpr/idxParse.h"

// Small parsers of the batch layer: exit-value lists, the index list of a
// job array's name and condensed host lists.

// Where an exit-value list comes from, which decides how its faults are
// reported and what it may hold.
enum {
    EXIT_VALUES_QUEUE = 0,
    EXIT_VALUES_PROFILE = 1,
    // A submission option: the first fault ends the check, its word and ": "
    // go to standard error and vyqerrno says what it was.
    EXIT_VALUES_SUBMIT = 2,
    // An exit-value keyword of the parameters: neither 0 nor 99 nor an
    // exclusion group.
    EXIT_VALUES_PARAMS = 3,
};
// The exclusion flag of the end marker of a parsed list.
enum { EXIT_VALUES_END = 255 };

// Checks a list of exit values 0 to 255, "all", "~n" beside "all" and
// "EXCLUDE(" groups closed by ")", reporting each bad word as the mode says
// (file, name and line name the place of the list). 0 with a new normalised
// text (accepted words, one blank apart) in *out; -1 with vyqerrno 98 when
// words were dropped (the text still comes when anything was valid), the
// submission numbers 299 to 303 and 333 in mode 2, or 55 when memory runs
// out.
int requeueEValuesCheck(char** out, const char* list, const char* file, const char* name, int line,
                        int mode);
// A checked list as entries (exclusion flag, value, 1) in text order and an
// end marker: "~n" is -n, "~0" 2147483646, "all" 2147483647. The number of
// entries with the marker; -1 with vyqerrno 299 (bad) or 300 (repeated)
// in mode 2, where other modes set *warning and pass the word over, or 55
// when memory runs out.
int parseExitValues(struct requeueExitValue** out, const char* list, int* warning, int mode);

// The index ranges of a job array's name ("name[1-10:2,20]%5"), checked
// against the largest element count allowed; the caller releases them with
// freeIdxRangeList. Null with *err 0 when the name has no index list, else
// null with the batch error: 134 a bad index, 294 no end index after a dash,
// 135 too many elements, 42 a bad name, 55 no memory. *count gets the
// running limit the list gives, or the number of elements.
IdxItem* parseJobArraySpec(const char* jobName, int* err, int* count, int maxCount);
void freeIdxRangeList(IdxItem* list);

// The base library's condensed host lists, its error number copied into
// vyqerrno on failure: 341 a bracket without a number, 375 more names than
// the limit, 55 no memory, or another of its numbers.
long long countHostPattern(const char* text, int* err);
// Expressions of one bracket group stay as written.
char** parseCondensedHostList(const char* text, int* count, int limit, int* err);
// Every name expanded.
char** parseCondensedHostList2(const char* text, int* count, int limit, int* err);
// 0 with the expanded names in *list, or -1.
int expandCondensedHostList(const char* text, int* count, int limit, int* err, char*** list);
