#pragma once

// Time expressions: at which hours and minutes of a calendar's days something
// happens, and for how long ("Daily@Sys:0:0%30").

enum {
    TIME_LIST_MAX = 200,
    // The count of a list that stands for every value until it is filled.
    TIME_LIST_ALL = 2147483647,
};

typedef struct TimeList {
    int count;
    int values[TIME_LIST_MAX];
} TimeList;

typedef struct TimeSpec {
    // The calendar part ("name" or "name@user"), null when none is written.
    char* calendar;
    TimeList hours;
    TimeList minutes;
    // Minutes; 1 when no "%" part is written.
    int duration;
} TimeSpec;

// The parser; the lexer's input must be set. 0 with the record stored (the
// caller frees it with freeTimeSpec_), 1 on a syntax error or stack overflow.
int timparse(TimeSpec** spec);
void freeTimeSpec_(TimeSpec* spec);

// Parses a time expression: 0 or -1. The caller owns the name (malloc, null
// when none) and the two arrays, whose element 0 holds the count and the
// values follow, sorted ascending. Hours must lie in 0 to 23 and minutes in
// 0 to 59.
int parseTimeExpr(const char* text, char** calendar, int** hours, int** minutes, int* duration);
// The batch library's form: hours 0 to 24, minutes 0 to 60, in written order.
int vy_parseTimeExpr(const char* text, char** calendar, int** hours, int** minutes, int* duration);
