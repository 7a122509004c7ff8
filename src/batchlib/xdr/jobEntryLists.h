#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/xdr/xdrConventions.h"

// Job records that no request of this library carries yet: a job with two
// numbers, a job with a text and a number, a pair of jobs with their texts
// and numbers, and the record that lists the last two. Job ids travel as job
// number then array index; texts must be present on encode.

typedef struct jobIdTwoInts {
    int64_t jobId;
    int first;
    int second;
} jobIdTwoInts;
int xdr_jobIdTwoInts(XDR* xdrs, struct jobIdTwoInts* rec, struct VYRHeader* hdr);

typedef struct jobIdTextInt {
    int64_t jobId;
    char* text;
    int number;
} jobIdTextInt;
int xdr_jobIdTextInt(XDR* xdrs, struct jobIdTextInt* rec, struct VYRHeader* hdr);

// On the wire N4 travels before N3.
typedef struct jobPairEntry {
    int64_t jobId;
    char* text;
    int n1;
    int n2;
    int n3;
    char* text2;
    int n4;
    int64_t jobId2;
} jobPairEntry;
int xdr_jobPairEntry(XDR* xdrs, struct jobPairEntry* rec, struct VYRHeader* hdr);

// The first list may not be empty: a first count of 0 fails both ways with
// vyqerrno 61. A second count of 0 ends the record. Allocation failures set
// vyqerrno 55; a failed decode leaves the lists as far as they got for the
// free pass, which releases every text and both arrays.
typedef struct jobEntryLists {
    int number1;
    int count1;
    struct jobIdTextInt* list1;
    int number2;
    int count2;
    struct jobPairEntry* list2;
} jobEntryLists;
int xdr_jobEntryLists(XDR* xdrs, struct jobEntryLists* rec, struct VYRHeader* hdr);
// (32 + 28 a first entry + 12 + P(text) each + 60 a second entry + 24 +
// P(text) + P(text2) each) rounded down to 4, + 4.
unsigned int xdrsize_jobEntryLists(const struct jobEntryLists* rec);
