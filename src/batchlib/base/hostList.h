#pragma once

// Condensed host-list expressions: a name with a bracketed list of numbers and
// ranges ("node[01-03,10]x") that stands for a run of host names. Errors come
// as the batch error number (the out parameter, the number the batch-layer
// callers copy into their own error) and as vyerrno:
//   341/139 an integer must follow "[", 342/140 an end index must follow a
//   dash or colon, 343/141 integers around a comma, 344/142 incorrect
//   specification, 345/143 start above end, 346/144 ten digits or more,
//   347/145 end shorter than start, 348/146 more leading zeros at the end,
//   349/147 not an integer or a range, 375/148 more hosts than allowed,
//   55/98 no memory.
//
// Counts and running totals are 64-bit, so that no expression can wrap them;
// an expansion is refused before anything is allocated when it would pass the
// caller's maximum, which is never above 2147483647.

// The number of names the expression stands for (1 without brackets), or -1.
long long countCondensedHosts_(const char* expr, int* err);

// The recursive worker of the two wrappers below; count is the number of names
// the caller already has, total the running total of counted names.
char** condensed_parser(const char* expr, int* count, int maximum, int* err, long long* total,
                        char*** result, int* resultCount, int checkOnly);
// The names of the expression. With *count 0 a new result starts; otherwise
// the names are appended to the result of the previous calls of this thread.
// The caller owns the array and its names; on failure all of it is freed, the
// count is 0 and the result null.
char** condensedExpand_(const char* expr, int* count, int maximum, int* err);
// The same, storing each expression as written after checking it.
char** condensedCheck_(const char* expr, int* count, int maximum, int* err);
// Appends the names of a one-group expression to the caller's array; 0 or -1.
int condensedExpandToArray_(const char* expr, int* count, int maximum, int* err, char*** array);
int appendCondensedHosts_(const char* expr, int* count, char*** array);
// The names of the first bracket group of a checked expression (with
// checkOnly, only the padded numbers). The caller owns the result.
char** expandFirstGroup_(const char* expr, int* count, int checkOnly);

// Expands the condensed expressions of a list of names into a new array
// (names without "[" are copied): the number of names, or -1 with the index of
// the failing name and the expander's error.
int expandHostlist(char** names, int count, char*** out, int* failIndex, int* expanderResult);
