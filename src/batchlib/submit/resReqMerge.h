#pragma once

#include <string>

// Several -R resource requirements merged section by section into one. The
// sections, in this fixed order: select, order, rusage, filter, span, same,
// cu, affinity. Select texts are joined by "&&", order and same by ":",
// rusage alternatives are combined; the other sections may come only once.

enum { RESREQ_SECTIONS = 8 };

// Splits a requirement into its eight section texts (pointing into a
// per-thread buffer that the next call reuses) and raises the count of every
// section whose keyword is followed by "[". 0, -1 (a "[" without its "]") or
// -5 (no memory).
int splitResReqSections(const char* text, char** sections, int* counts);
// The same into the caller's buffer; with blanksBeforeBracket a keyword may
// stand apart from its "[".
int splitSectionsInto_(std::string* buffer, const char* text, char** sections, int* counts,
                       int blanksBeforeBracket);

// Merges one more requirement into the accumulated sections (owned texts or
// null), their first-time markers (-1 unset) and counts. 0, or -1 with
// vyqerrno 35 (no markers or counts), 55 (no memory) or 95 (a syntax error,
// or a second span, cu, affinity or filter section); the splitter's result
// with vyqerrno 95 when the text does not split. On failure the accumulated
// texts are released and cleared.
int sortBySections(const char* text, char** accumulated, int* firstTime, int* counts);

// The accumulated sections as one requirement, " keyword[text]" each in
// order ("keyword[]" for a section seen only empty); a new text, or null with
// vyqerrno 55.
char* mergeSections(char* const* accumulated, const int* counts);

// Two requirements merged: null for both null, a copy of the one given, null
// when the merge fails.
char* mergeResReqStrings(const char* first, const char* second);

// Trims the caller's text in place and returns a new text: "select[]" for a
// blank one, "type == any" for a lone "-", else a copy. Null for null.
char* replaceDashwithTypeEqualAny(char* text);

// 1 when the text holds both "{" and "}" (a compound or alternative form).
int hasResReqBraces(const char* text);

// 1 when the text is empty or blanks only (null too).
int isBlankStr(const char* text);
