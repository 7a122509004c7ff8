#pragma once

#include "batchlib/base/hashTable.h"

// The environment a submitted job carries. By default the whole environment
// of the submitting process; the -env option narrows or changes it: "all"
// keeps everything, "none" only what must always go, NAME keeps a variable,
// NAME=VALUE sets one for the job only, ~NAME (with "all") leaves one out.
// What the esub changed wins over -env.

// The text cut at the separator outside single quotes (the quotes stay):
// pointers into the text, which is modified; empty pieces dropped. The
// caller frees the array only. Null (count 0) for no piece, an unmatched
// quote or no memory (vyqerrno 55).
char** splitString(char* text, char separator, int* count);
// The table made (at least 50 buckets) and filled from the process
// environment, name to value; the first of a repeated name wins. 0, or -1
// with vyqerrno 55 (the table dropped).
int saveProcessEnvVars(hTable* table);
// Evaluates the -env option into the submission environment table. 0, or -1
// with vyqerrno 679 (bad syntax, a named variable missing) or 55.
int processEnvVarRequest(const char* option);
// Applies the valid items of the request being evaluated.
int addValidEnvOptionToProcEnv(void);

// The process environment when the submission entry was called: what
// changed since then goes with the job even under "none".
int saveEntryEnvVars_(void);
// The same from a saved copy of the process environment: each request of a
// pack starts from the environment the pack was called with.
int loadEntryEnvVars_(hTable* saved);
// The submission environment table; null until processEnvVarRequest filled it.
hTable* subEnvTable_(void);
// The names the esub changed (null-terminated, owned here), or null.
char** esubDeltaEnvNames_(void);
void setEsubDeltaEnvNames_(char** names);
// Drops the entry and submission tables.
void releaseSubEnvTables_(void);
