#pragma once

// The RMS integration's options of the -ext text: a section RMS[...] or, in
// the older form, entries outside any section.

struct paramRow;

struct rmsOptions {
    int scheme;      // 1 RMS_SLOAD, 2 RMS_SNODE, 3 RMS_MCONT; 0 none
    int allocKind;   // 1 ptile, 2 nodes; 0 none
    int allocValue;  // the ptile or nodes number
    int hasBase;     // 1 when a base was given
    char base[64];   // at most 63 characters
    int railsKind;   // 1 rails, 2 railmask; 0 none
    int railsValue;  // the rails or railmask number
};

// 1 valid, 0 no RMS options, a negative code for an error. The limits come
// from the configuration rows (VYQ_RMS_MAXNUMRAILS, VYQ_RMS_MAXPTILE,
// VYQ_RMS_MAXNUMNODES), ended by a row without a name.
int parseRmsOptions(const char* text, struct rmsOptions* result, const struct paramRow* conf);
// parseRmsOptions with a record of its own; the message of a negative code
// goes to rmsErrMsg().
int rmsSyntaxCheck(const char* text, const struct paramRow* conf);
const char* rmsErrMsg(void);
