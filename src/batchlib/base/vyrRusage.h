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

// Reads the values in order, separated by white space; stores in consumed the
// characters taken up to the end of the last value read and gives the number
// of values read (below 19 when the text does not hold them all). Values that
// are not read are left as they were.
int scanVyrRusage_(const char* text, struct vyrRusage* ru, int* consumed);

// A decimal number as the C library's strtod reads it in the C locale, with
// a quick path for plain decimals of up to 15 digits (the same value: both
// round correctly); end is where the number ends, text itself for none.
double scanDouble_(const char* text, const char** end);

// Writes " %1.6f %1.6f" for utime and stime and " %1.0f" for each other
// value; the result of the write, negative on failure.
int printVyrRusage_(FILE* out, const struct vyrRusage* ru);
