#pragma once

#include <cstdint>

// Readers of counted lists and line records from a text. Each takes the count
// out, the array out, the expected count and the text, which is cut in place:
// the line records' texts point into it, so it must outlive them (only the
// word list copies its words). An expected count of 0 gives count 0 and a
// null array. 0, or -1 with nothing left allocated when the text holds fewer
// values or lines than expected, a line does not match, or memory runs out.
// Line scanners pass over empty lines.

int scanIntList(int* count, int** array, int expected, char* text);
int scanFloatList(int* count, float** array, int expected, char* text);
int scanWordList(int* count, char*** array, int expected, char* text);

struct int4Rec {
    int values[4];
};
int scanInt4Lines(int* count, struct int4Rec** array, int expected, char* text);

struct int3Rec {
    int values[3];
};
int scanInt3Lines(int* count, struct int3Rec** array, int expected, char* text);

// "%d %d %ld %ld %d" filling the numbers in field order, then a word (last)
// and the rest of the line (rest). Each record is its own allocation.
struct linkedRec {
    void* owner;
    int first;
    char* rest;
    int second;
    int64_t third;
    int64_t fourth;
    int fifth;
    char* last;
};
int scanLinkedRecLines(int* count, struct linkedRec*** array, int expected, char* text,
                       void* owner);
void freeLinkedRecs(int count, struct linkedRec** array);

// "%d" then two words.
struct numWordPairRec {
    char* first;
    char* second;
    int number;
};
int scanNumWordPairLines(int* count, struct numWordPairRec** array, int expected, char* text);

// "%d %f %d %f %d %d %f" then the rest of the line.
struct sevenNumRec {
    char* rest;
    int i1;
    float f1;
    int i2;
    float f2;
    int i3;
    int i4;
    float f3;
};
int scanSevenNumLines(int* count, struct sevenNumRec** array, int expected, char* text);

// "%f %f %d" then the rest of the line.
struct twoFloatRec {
    char* rest;
    float f1;
    float f2;
    int number;
};
int scanTwoFloatLines(int* count, struct twoFloatRec** array, int expected, char* text);

// The first word and the rest of the line.
struct wordRestRec {
    char* word;
    char* rest;
};
int scanWordRestLines(int* count, struct wordRestRec** array, int expected, char* text);

// A count, that many floats, a number, then the rest of the line. Each
// record's floats are their own allocation.
struct floatVecRec {
    char* rest;
    int count;
    float* values;
    int number;
};
int scanFloatVecLines(int* count, struct floatVecRec** array, int expected, char* text);
void freeFloatVecRecs(int count, struct floatVecRec* array);
