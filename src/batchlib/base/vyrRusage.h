#pragma once

#include <cstdio>

// The 19 resource-usage values of a job as the batch system accounts them,
// and their text form: utime and stime with six decimals, the other 17 as
// whole numbers, each preceded by one blank.
struct vyrRusage {
    double utime;
    double stime;
    double maxrss;
    double ixrss;
    double ismrss;
    double idrss;
    double isrss;
    double minflt;
    double majflt;
    double nswap;
    double inblock;
    double oublock;
    double ioch;
    double msgsnd;
    double msgrcv;
    double nsignals;
    double nvcsw;
    double nivcsw;
    double exutime;
};

enum { VYR_RUSAGE_VALUES = 19 };

// The operating system's usage record, the usage-value conversions, their
// accumulation and the "not available" start (every value -1).
struct rusage;
void rusageFromSys_(const struct rusage* sys, struct vyrRusage* ru);
void rusageToSys_(const struct vyrRusage* ru, struct rusage* sys);
// Value by value: the sum when both are 0 or more, else the greater.
void addRusage_(struct vyrRusage* to, const struct vyrRusage* add);
void initRusage_(struct vyrRusage* ru);
void initSysRusage_(struct rusage* sys);

// Reads the values in order, separated by white space; stores in consumed the
// characters taken up to the end of the last value read and gives the number
// of values read (below 19 when the text does not hold them all). Values that
// are not read are left as they were.
int scanRusageValues_(const char* text, struct vyrRusage* ru, int* consumed);

// A decimal number as the C library's strtod reads it in the C locale, with
// a quick path for plain decimals of up to 15 digits (the same value: both
// round correctly); end is where the number ends, text itself for none.
double scanDouble_(const char* text, const char** end);

// Writes " %1.6f %1.6f" for utime and stime and " %1.0f" for each other
// value; the result of the write, negative on failure.
int printRusageValues_(FILE* out, const struct vyrRusage* ru);

// The earlier names of the two above, kept while callers move over.
inline int scanVyrRusage_(const char* text, struct vyrRusage* ru, int* consumed) {
    return scanRusageValues_(text, ru, consumed);
}
inline int printVyrRusage_(FILE* out, const struct vyrRusage* ru) {
    return printRusageValues_(out, ru);
}

// The configuration dump: the parameters that have values, from a caller's
// table and then the library's own, in a list whose entries refer to the
// rows' names and values (released with freeConfParams_); an index of them by
// name, the first of a name winning; removal and printing.
struct paramRow;
// One parameter: the coder's presence bits (1 value, 2 extra), a name, its
// value and a second value.
struct paramEntry {
    int flags;
    char* key;
    char* value;
    char* extra;
};

// A count, the time the list was made and the entries; every text is owned
// by the list.
struct paramList {
    int numParams;
    char* timeStamp;
    struct paramEntry* params;
};
struct hTable;
int collect_conf_params(struct paramList* list, const struct paramRow* table);
void freeConfParams_(struct paramList* list);
int confParamsToTab_(struct paramList* list, struct hTable* table);
int dropConfParams_(const char* const* names, struct hTable* table, int flag);
int printConfParams_(struct hTable* table, const char* const* names);
struct paramEntry** sortedConfParams_(struct hTable* table, int* count);
void printConfParamList_(struct paramEntry** entries, int count);
