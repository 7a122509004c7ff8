#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/xdr/xdrConventions.h"

// Three entry records of texts and numbers and the lists of two of them.
// Texts travel through xdr_VAR_stringA (null as empty), names of lists
// through xdr_var_string. Free mode releases the texts and names; the arrays
// are the owner's, whose free routines below release the rest. A failed
// decode leaves nothing behind.

typedef struct textIntEntry {
    char* t1;
    char* t2;
    int n1, n2, n3, n4, n5, n6, n7, n8, n9;
    char* t3;
    int n10, n11, n12, n13;
    char* t4;
    int n14;
    char* t5;
    int n15, n16;
    char* t6;
    int n17, n18;
    char* t7;
} textIntEntry;
// T1, T2, N1 to N5, N7 before N6, N8 to N12, T3, N13, T4, N14, T5, N15,
// N16, T6, N17, N18, and from version 27 T7 (null from an older sender).
int xdr_textIntEntry(XDR* xdrs, struct textIntEntry* entry, struct VYRHeader* hdr);
// 128 + P of the seven texts; 0 for null.
unsigned int xdrsize_textIntEntry(const struct textIntEntry* entry);
void freeTextIntEntry_(struct textIntEntry* entry);

typedef struct jobListEntry {
    char* t1;
    char* t2;
    int n1;
    int n2;
    int kind;
    char* t3;
    char* t4;
    int numNames;
    char** names;
    char* t5;
    long l1;
    int n3;
    long l2;
    char* t6;
    char* t7;
    char* t8;
    char* t9;
    int numJobIds;
    int64_t* jobIds;
    long l3;
    char* t10;
    char* t11;
    char* t12;
    int n4;
    time_t w1;
    time_t w2;
    time_t w3;
} jobListEntry;
// The fixed part (the longs as 32-bit XDR longs: one that does not fit
// fails the encode), then the job ids and the names.
int xdr_jobListEntry(XDR* xdrs, struct jobListEntry* entry, struct VYRHeader* hdr);
void freeJobListEntry_(struct jobListEntry* entry);

typedef struct jobListEntryList {
    int count;
    struct jobListEntry* entries;
    // From version 26; -1 from an older sender.
    int trailer;
} jobListEntryList;
int xdr_jobListEntryList(XDR* xdrs, struct jobListEntryList* list, struct VYRHeader* hdr);
// 8 + per entry 176 + 8 x job ids + P of its twelve texts + 12 + P(name)
// per name; 4 an entry without the element array. 0 for null.
unsigned int xdrsize_jobListEntryList(const struct jobListEntryList* list);
void freeJobListEntryList_(struct jobListEntryList* list);

typedef struct twoListEntry {
    char* t1;
    int n1;
    char* t2;
    char* t3;
    int numFirst;
    char** first;
    int n2;
    int kind;
    char* t4;
    char* t5;
    char* t6;
    char* t7;
    int numSecond;
    char** second;
} twoListEntry;
// K, T3, T2, N1, T1, T4 to T7, N2, the first names, and from version 25 the
// second names (none from an older sender, and nothing of them read).
int xdr_twoListEntry(XDR* xdrs, struct twoListEntry* entry, struct VYRHeader* hdr);
void freeTwoListEntry_(struct twoListEntry* entry);

typedef struct twoListEntryList {
    int count;
    struct twoListEntry* entries;
} twoListEntryList;
int xdr_twoListEntryList(XDR* xdrs, struct twoListEntryList* list, struct VYRHeader* hdr);
// 4 + per entry 80 + P of its seven texts + 12 + P(name) per name of both
// lists. 0 for null.
unsigned int xdrsize_twoListEntryList(const struct twoListEntryList* list);
void freeTwoListEntryList_(struct twoListEntryList* list);
