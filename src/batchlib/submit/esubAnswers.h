#pragma once

#include "batchlib/base/vyList.h"

// The answers of the site's submission programs read back: request
// parameters from the parameter answer file, environment variables from the
// environment answer file. A bad line is reported and skipped; nothing here
// fails a submission. Both files are removed once read.

struct jobSubReq;

// Applies the parameter answers in mode 0 or 1 (an esub run; 1 when the
// request is the library's private copy, whose replaced texts are freed) or
// 2 (an eswitch run).
void esubModifyJobOption(struct jobSubReq* req, int mode);
// One file transfer answer line (VYQ_SUB_OTHER_FILES or an indexed one): 0
// when taken or skipped with a warning, -1 when refused.
int processXFRequest(const char* name, const char* value, struct jobSubReq* req);
// Sets the environment answers; with a list out, a new list "esub envs" of
// the names set.
void esubModifyEnv(vyList** listOut);
// Drops the file transfer entries without options, keeping the order.
void compactXfEntries(struct jobSubReq* req);
// Clears bits of the fifth option word; 0, or -1 for a null request.
int clearOptions5Bits(struct jobSubReq* req, unsigned int bits);
// A command of several lines in the script form the job runs; a one-line
// command as it is. The script form lives until the next call.
const char* wrapScriptCommand(const char* text);
// The answers of an esub run: parameters in mode 0, then the environment;
// the run's files go.
void applyEsubAnswers(struct jobSubReq* req);

// One variable an environment answer set.
typedef struct esubEnvNode {
    struct esubEnvNode* forw;
    struct esubEnvNode* back;
    char* name;
} esubEnvNode;
void freeEsubEnvList(vyList* list);
