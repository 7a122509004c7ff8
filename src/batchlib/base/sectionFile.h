#pragma once

#include <stdio.h>

#include "batchlib/base/confPreproc.h"

// The framework of the section files (every configuration file but vyr.conf):
// sections between "Begin <name>" and "End <name>" lines, in horizontal form
// (keyword = value lines) or vertical form (a header of column keywords, then
// one value per column on each line: a word, a parenthesised group, or "-" for
// the empty value). A reader never stops at a bad line: it logs it with the
// file and line and drops the line, entry or section.

// One keyword of a section reader's table; the table ends with a null keyword.
typedef struct keywordRow {
    const char* key;
    char* val;     // owned; null when absent
    int position;  // column in the header, -1 when not named
} keywordRow;

// The row of the second table layout that fillKeyValuesAlt_ fills.
typedef struct keywordRowAlt {
    const char* key;
    char* val;     // owned; null when absent
    int position;  // column in the header, -1 when not named
} keywordRowAlt;

struct vyInfo;

char* getBeginLine_(FILE* fp, int* lineNum);
char* getBeginLineWarning(FILE* fp, int* lineNum, const char* path);
char* getBeginLineFilterInclude(FILE* fp, int* lineNum, int* sectionsSeen, const char* path,
                                int inInclude, int* errorFlag);
char* getBeginLine_conf(confHandle* handle, int* lineNum);
// The file a handle is reading: the included file's name while one is open.
const char* confHandleFileName_(const confHandle* handle);
int isSectionEnd_(char* line, const char* path, int* lineNum, const char* section);
void doSkipSection(FILE* fp, int* lineNum, const char* path, const char* section);
void doSkipSection_conf(confHandle* handle, int* lineNum, const char* path, const char* section);
int setKeyIndexes_(keywordRow* table, char* header, int allRequired);
int fillKeyValues_(keywordRow* table, char* line);
// The same over the second layout, the spacing inside a parenthesised value
// kept; the values of keywords the line does not fill stay as they were.
int fillKeyValuesAlt_(keywordRowAlt* table, char* line);
int readHvalues(keywordRow* table, char* firstLine, FILE* fp, const char* path, int* lineNum,
                int required, const char* section);
// Where a horizontal section's lines come from, and what its reader adds: the
// name in its messages, a check of each value before it is stored (it may
// shorten the value in place; null for none), and what follows each line
// message.
typedef struct hvaluesSource {
    const char* fn;
    void* source;
    char* (*nextLine)(void* source, int* lineNum);
    const char* (*fileName)(void* source);
    // Non-zero refuses the line (after its own message); the keyword keeps
    // what it had.
    int (*checkValue)(const char* fn, const char* key, char* value, const char* path, int lineNum);
    void (*afterLineMessage)(void);
} hvaluesSource;
// The keyword = value lines up to the section's End line into the table; with
// the required flag every keyword must be given. 0, or -1 (values freed).
int readHvaluesFrom_(keywordRow* table, char* firstLine, const hvaluesSource* from, int* lineNum,
                     int required, const char* section);
int setParamValue_(keywordRow* table, const char* key, const char* value);
int keywordIndex_(const keywordRow* table, const char* key);
void freeKeyValues_(keywordRow* table);
void freePositionedValues_(keywordRow* table);
void fillLoadIndexKeys_(keywordRow* table, int* indexes, int leading, int clear,
                        const struct vyInfo* info);
int parseTimeOfWeek_(const char* text, float* hour, int* day);
char* parseTimeWindows_(const char* text, const char* path, int lineNum, const char* section);

// Small services kept with the section readers.
void* identity_(void* value);
const char* getHomeDir_(void);
void backslashToSlash_(char* text);
void noop_(void);
int processExists_(int pid);
int zero_(void);
char* nextParenValue_(char** cursor);
