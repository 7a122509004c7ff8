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

// Wire: the integer, the host name (at most 64 characters), and from
// version 13 the text (a new empty text from an older sender). Decode points
// the host name at the coder's own buffer, emptied first and overwritten by
// the next decode: one thread decodes at a time and copies the name before
// the next. Free releases the text only.
enum { NUMBER_HOST_NAME_MAX = 64 };
typedef struct numberHostText {
    int number;
    char* hostName;
    char* text;
} numberHostText;
int xdr_numberHostText(XDR* xdrs, struct numberHostText* rec, struct VYRHeader* hdr);

// Wire: text 1 (at most 256 characters), and from version 8 text 2 (a new
// empty text from an older sender). Decode gives text 1 a new zeroed block
// of BOUNDED_TEXT_BLOCK bytes, released again when the decode fails. Free
// releases both texts.
enum { BOUNDED_TEXT_MAX = 256, BOUNDED_TEXT_BLOCK = 4096 };
typedef struct boundedTextPair {
    char* text1;
    char* text2;
} boundedTextPair;
int xdr_boundedTextPair(XDR* xdrs, struct boundedTextPair* rec, struct VYRHeader* hdr);
