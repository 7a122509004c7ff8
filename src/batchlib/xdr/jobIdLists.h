#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/xdrConventions.h"

// Small request bodies: lists of job ids, the index ranges of a job array,
// and records of option words, texts and name lists. Job ids travel as two
// ints, the job number then the array index. Counts are checked against the
// bytes left before anything is allocated.

// The option word, a text, the names, a second text. Both texts and every
// name must be present on encode. Free releases every text and the names.
typedef struct textNameListText {
    int options;
    char* text1;
    int numNames;
    char** names;
    char* text2;
} textNameListText;
int xdr_textNameListText(XDR* xdrs, struct textNameListText* rec, struct VYRHeader* hdr);

// Two counts, the first list's names, the second list's names, then its
// values in the order of its names. Free releases both lists.
typedef struct nameAndValueLists {
    int numNames;
    char** names;
    int numValues;
    char** valueNames;
    int* values;
} nameAndValueLists;
int xdr_nameAndValueLists(XDR* xdrs, struct nameAndValueLists* rec, struct VYRHeader* hdr);

// Local ids of jobs: the array index in the upper 32 bits, the job number
// in the lower. Wire: the count, then the job ids. A failed decode leaves
// count 0 and no array.
struct jobIdList {
    int count;
    int64_t* ids;
};
int xdr_jobIdList(XDR* xdrs, struct jobIdList* list, struct VYRHeader* hdr);
// 4 + 8 a job id; 0 for null.
unsigned xdrsize_jobIdList(const struct jobIdList* list);

// Wire: the two ints, then the text (null sent as empty). 0 for null.
typedef struct twoIntsText {
    char* text;
    int int1;
    int int2;
} twoIntsText;
int xdr_twoIntsText(XDR* xdrs, struct twoIntsText* rec, struct VYRHeader* hdr);
// 16 + P(text); 0 for null.
unsigned xdrsize_twoIntsText(const struct twoIntsText* rec);

// Wire: the first int, the count, the second int, the job ids.
typedef struct jobIdListInt {
    int int1;
    int numJobIds;
    int64_t* jobIds;
    int int2;
} jobIdListInt;
int xdr_jobIdListInt(XDR* xdrs, struct jobIdListInt* rec, struct VYRHeader* hdr);

// The range count, then each of the three arrays as framed ints (8 bytes
// an entry). Failures are logged; a failed decode leaves the three arrays
// null. Free releases nothing: the ranges are their owner's.
int xdr_jobArrayIndex(XDR* xdrs, struct indexRangeList* ranges, struct VYRHeader* hdr);

// A job id, the index ranges, two ints. Free releases nothing.
typedef struct jobArrayIndexReq {
    int64_t jobId;
    struct indexRangeList ranges;
    int int1;
    int int2;
} jobArrayIndexReq;
int xdr_jobArrayIndexReq(XDR* xdrs, struct jobArrayIndexReq* req, struct VYRHeader* hdr);
// 20 + 24 a range; 0 for null.
unsigned xdrsize_jobArrayIndexReq(const struct jobArrayIndexReq* req);
// Releases the three range arrays; the count becomes 0.
void freeIndexRanges_(struct indexRangeList* ranges);
