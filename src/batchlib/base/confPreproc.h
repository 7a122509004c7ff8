#pragma once

// Configuration files whose lines may be guarded by #if, #elif, #else and
// #endif (with aliases made by #define). The file is read once into a tree;
// the lines are handed out branch by branch, each condition evaluated with the
// value its owner has set when the walk reaches it.

typedef struct confNode {
    struct confNode* thenPart;
    struct confNode* elsePart;
    struct confNode* next;
    char* cond;  // null for a block of lines
    int beginLine;
    int numLines;
    char** lines;
    unsigned char state;
    char* fname;
} confNode;

typedef struct confStack {
    int top;  // -1 when empty
    int size;
    confNode** nodes;
} confStack;

typedef struct confCursor {
    confNode* root;
    char* path;
    confNode* curNode;
    int lineIdx;
    confStack* stack;
} confCursor;

typedef struct confHandle {
    confCursor* cursor;
    int numConds;
    char** conds;
    int* values;  // non-zero makes the condition true; the owner sets them
} confHandle;

// Reads the file into a handle; null after logging the reason (vyerrno 80 for
// a file that cannot be opened, 23 for no memory, 0 for a directive error).
confHandle* vy_getconf(const char* path);
// The next line of the branches that hold: raw (clean 0), or with comments cut,
// white space made blanks and continued lines joined (clean 1). Empty lines are
// not returned. The per-thread result lives until the next call.
char* getNextLine_conf(confHandle* handle, int* lineNum, int clean);
char* getNextLineNoNum_conf(confHandle* handle, int clean);
char* getNextRawLine_conf(confHandle* handle, int* lineNum);
// Back to the first line, for a reader that walks the file again.
void rewindConf_(confHandle* handle);
void freeConfHandle_(confHandle* handle);
void freeConfNode_(confNode* node);
// 1 when the condition is (now) in the table, 0 for null or no memory.
int addConfCond_(confHandle* handle, const char* name);

confStack* newStack(void);
int pushStack(confStack* stack, confNode* node);
confNode* popStack(confStack* stack);
void freeStack(confStack* stack);
