#pragma once

#include "batchlib/base/sectionFile.h"
#include "batchlib/xdr/parameterRecord.h"

// What a keyword's rule of the parameters reader is given: the record, the
// section's table (for rules that look at a keyword of the same section) and
// the place messages name, the End line of the section.
struct ParamCtx {
    parameterInfo* param;
    const char* fileName;
    int lineNum;
    keywordRow* table;
    const char* key;    // the row's keyword, as the table spells it
    const char* value;  // the row's value, never null or empty
    int index;          // the row's place in the table
    bool endSection;    // the rule ended the section: later rows are not read
    bool noMemory;      // memory ran out: the whole read fails
};

typedef void (*ParamRule)(ParamCtx* ctx);

// The value of a keyword of the same section (null when not given or empty).
const char* sectionValue(const ParamCtx* ctx, const char* key);

// The value classes every keyword family shares.
// Integer: the whole value a decimal integer from low to high (a sign and
// leading blanks allowed, nothing after the digits); true with the number.
bool paramIntValue(const char* value, int low, int high, int* out);
// Factor: a decimal number above -0.001 and below 2147483648; true with it.
bool paramFactorValue(const char* value, float* out);
// Yes/no: 1 for "y", 0 for "n" in any case, and "yes" and "no" too when the
// keyword takes the words; -1 for anything else.
int paramYesNoValue(const char* value, bool words);
// Text: the field takes a copy of the value, its old text freed; false when
// memory ran out (reported, vyqerrno 55, the reader stops).
bool paramTextValue(ParamCtx* ctx, char** field);
// A private copy of the value, for the checks that change their argument;
// null when memory ran out (reported as for a text).
char* paramValueCopy(ParamCtx* ctx);

// A complaint about the line being read, in the reader's words: "<step>: File
// <file> in section Parameters ending at line <n>: " and the message.
// paramRefuse also sets vyqerrno 98, as every refused value does.
void paramLog(const ParamCtx* ctx, int level, const char* step, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void paramRefuse(const ParamCtx* ctx, int level, const char* step, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The numeric keywords. Each checks the value, stores it or reports it in
// the reader's words and gives the field its fallback.
void sharedIntRule(ParamCtx* ctx);
void ownIntRule(ParamCtx* ctx);
void maxJobIdRule(ParamCtx* ctx);
void expiredTimeRule(ParamCtx* ctx);
void noPreemptTimeRule(ParamCtx* ctx);
void cleanPDoneTimeoutRule(ParamCtx* ctx);
void jobCwdTtlRule(ParamCtx* ctx);
void factorRule(ParamCtx* ctx);
void histHoursRule(ParamCtx* ctx);
void globalExitRateRule(ParamCtx* ctx);
// A row the table keeps but no rule serves: checked as a positive integer
// and reported when valid.
void impossibleCaseRule(ParamCtx* ctx);

// The Morphgrid, power and compute unit keywords. The two Morphgrid memory
// sizes go through the daemon's hooks and are left alone without them.
void mgHookRule(ParamCtx* ctx);
void mgYesNoRule(ParamCtx* ctx);
void mgCountRule(ParamCtx* ctx);
void mgDefragJobsRule(ParamCtx* ctx);
void powerIntRule(ParamCtx* ctx);
void powerCmdRule(ParamCtx* ctx);
void computeUnitTypesRule(ParamCtx* ctx);
void cuHostPrefRule(ParamCtx* ctx);
