#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/comm/describedStruct.h"
#include "batchlib/comm/msgHeader.h"

// The elements of a job information record's lists and its described
// extension.

// Wire: name, value count, integer, the values. Encode renames "slots" to
// "slot" in place for a thread whose encoder version is 25 or lower or
// unset, as older masters know only that name.
typedef struct jobRsrcEntry {
    char* name;
    int numValues;
    float* values;
    int integer;
} jobRsrcEntry;
int xdr_jobRsrcEntry(XDR* xdrs, struct jobRsrcEntry* entry, struct VYRHeader* hdr);
// An entry of the job record's resource list (version 21 on): its name and
// its values are freed and nulled, the count 0; the entry stays (the
// list's owner frees the array). Null is accepted.
void freeJobInfoPairEntry(struct jobRsrcEntry* entry);

// Wire: integer, two times, the two list counts, the text, the lists. A
// sender of 24 or below sends none of it: the lists decode empty. Free
// releases the record itself too (freeJobTimedLists).
typedef struct jobTimedLists {
    int integer;
    time_t time1;
    time_t time2;
    char* text;
    int numFirst;
    char** first;
    int numSecond;
    char** second;
} jobTimedLists;
int xdr_jobTimedLists(XDR* xdrs, struct jobTimedLists* lists, struct VYRHeader* hdr);
// Releases the lists and the text and leaves the record empty; freeJobTimedLists
// releases the record too. Both live with the calls' release routines.
void releaseJobTimedLists_(struct jobTimedLists* lists);
void freeJobTimedLists(struct jobTimedLists* lists);
// 104 + P(text) + 8 + P(t) for each text of the lists; 0 for a null record.
unsigned xdrsize_jobTimedLists(const struct jobTimedLists* lists);

// Wire: the integer, then the text.
typedef struct jobTextNumber {
    char* text;
    int integer;
} jobTextNumber;
int xdr_jobTextNumber(XDR* xdrs, struct jobTextNumber* entry, struct VYRHeader* hdr);
unsigned xdrsize_jobTextNumber(const struct jobTextNumber* entry);

// Wire: text, then integers 1 to 5.
typedef struct jobNamedSetMember {
    int i1;
    char* text;
    int i2;
    int i3;
    int i4;
    int i5;
} jobNamedSetMember;
int xdr_jobNamedSetMember(XDR* xdrs, struct jobNamedSetMember* member, struct VYRHeader* hdr);

// Wire: name, member count, float, the members framed.
typedef struct jobNamedSet {
    char* name;
    int numMembers;
    float value;
    struct jobNamedSetMember* members;
} jobNamedSet;
int xdr_jobNamedSet(XDR* xdrs, struct jobNamedSet* set, struct VYRHeader* hdr);

// Releases what decoding allocated inside the extension; it is left zeroed.
void freeExtJobInfoReply(struct extJobInfoReply* ext);
