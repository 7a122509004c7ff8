#pragma once

// What the calendar grammar shares with its callers inside the library.

// The user whose calendars complete names written without an owner.
extern const char* calParseUser_;

struct CalExprNode;
struct TimeSpec;
struct IdxItem;

// The generated parsers; their entry points calparse, timparse and idxparse
// hold the library lock around them.
int calparseUnlocked_(struct CalExprNode** tree);
int timparseUnlocked_(struct TimeSpec** spec);
int idxparseUnlocked_(struct IdxItem** list, int* limit);
