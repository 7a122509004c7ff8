#pragma once

#include <stdio.h>

// The request as the site's submission programs read it: one "NAME=value"
// line per parameter. The same names, with the same value forms, are what
// they may answer; esubParamTable ties each name to its field or bit for
// both directions.

// One parameter: its name, its kind (how an answer is checked and applied),
// its field (a byte offset into jobSubReq, a limit index for kind 8, an
// extension pair id for kinds 17, 19, 20 and 21; -1 for none) and its option
// bit in the word the kind names (for kinds 3 and 14 the value a reset
// stores).
typedef struct esubParam {
    const char* name;
    int kind;
    long field;
    unsigned int bit;
} esubParam;

enum {
    ESUB_PARAM_ROWS = 106,
    // The rows before this index are written, in table order; the others are
    // taken from answers only.
    ESUB_PARAM_WRITTEN_ROWS = 99,
};
// ESUB_PARAM_ROWS rows, then one without a name.
extern const esubParam esubParamTable[ESUB_PARAM_ROWS + 1];
// The row of the name, or null.
const esubParam* findEsubParam(const char* name);

// How one parameter file is written.
typedef struct esubWriteMode {
    int mode;         // 0 esub or epsub, 2 eswitch
    int singleQuote;  // project and description between single quotes
    int packMode;     // a request of a pack file
    // VYQ_SUB_COMMANDNAME of the configuration; null writes no command lines.
    const char* commandName;
} esubWriteMode;

struct jobSubReq;
// Writes the request's parameter lines; 0, or -1 at the first line that
// could not be written (the lines before it stay).
int writeEsubParams(FILE* file, const struct jobSubReq* req, const esubWriteMode* how);

// The command of a job script as one line (its lines joined by ";"); the
// command unchanged when it is not a script. A text of the library that the
// next call replaces; null when out of memory.
const char* scriptToCommandLine(const char* command);
// A copy with a backslash before every backquote, double quote, backslash
// and dollar sign, kept until the next call; an empty or null text comes
// back unchanged.
const char* addBackSlashs(const char* text);
