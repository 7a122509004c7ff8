#pragma once

#include <rpc/xdr.h>

#include "batchlib/xdr/xdrConventions.h"

// Small records of numbers, texts and name lists that the master fills and
// reads. Decode starts them empty; a failed decode leaves what it got for
// the free pass, which releases the texts, the names and the array.

// Wire: integer a, the name count, integer c, texts A, B, C, the names,
// and from version 5 integers d and e (left as they were before).
typedef struct numbersTextsNameList {
    int integerA;
    int integerC;
    char* textB;
    int numNames;
    char** names;
    char* textA;
    char* textC;
    int integerD;
    int integerE;
} numbersTextsNameList;
int xdr_numbersTextsNameList(XDR* xdrs, struct numbersTextsNameList* rec, struct VYRHeader* hdr);

// Wire: options, the name count, the text, the names.
typedef struct optionsTextNames {
    int options;
    char* text;
    int numNames;
    char** names;
} optionsTextNames;
int xdr_optionsTextNames(XDR* xdrs, struct optionsTextNames* rec);

// Wire: the text; from version 20 the name count and the names.
typedef struct textOptionalNames {
    char* text;
    int numNames;
    char** names;
} textOptionalNames;
int xdr_textOptionalNames(XDR* xdrs, struct textOptionalNames* rec, struct VYRHeader* hdr);

// Wire: integers a and b, text A, and from version 20 text B (a new empty
// text from an older sender).
typedef struct twoNumbersTwoTexts {
    char* textA;
    char* textB;
    int integerA;
    int integerB;
} twoNumbersTwoTexts;
int xdr_twoNumbersTwoTexts(XDR* xdrs, struct twoNumbersTwoTexts* rec, struct VYRHeader* hdr);
