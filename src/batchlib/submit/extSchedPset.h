#pragma once

// The PSET (processor sets), X1 (processor mode) and CRAYLINUX sections of
// the -ext text. Each check gives 1 for a valid section, 0 when the text has
// none and a negative code otherwise; the ErrMsg functions give a code's text.

struct paramRow;

enum { PSET_CELL_LIST_EMPTY = 0x1 };

struct psetOptions {
    int psetFlags;   // PSET_CELL_LIST_EMPTY
    int ptile;       // tasks per cell; -1 given empty, 0 not given
    int cells;       // -1 given empty, 0 not given
    char* cellList;  // owned, or null
};

struct craylinuxOptions {
    char* options;  // the section's content, owned
    int flags;
};

// The configuration rows give VYQ_PSET_MAXPTILE (default 64).
int psetSyntaxCheck(const char* text, struct psetOptions* result, const struct paramRow* conf);
// *mode: 0 none, 1 MSP, 2 SSP.
int x1SyntaxCheck(const char* text, int* mode);
int craylinuxSyntaxCheck(const char* text, struct craylinuxOptions* result);
const char* psetErrMsg(int code);
const char* x1ErrMsg(int code);
const char* craylinuxErrMsg(int code);
