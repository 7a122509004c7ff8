#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/rsv/rsvEntry.h"

// The advance reservations the master reports (request 47), the planner's
// allocation of a host, and the SR and counter records that travel beside
// them.

// One host of a reservation.
typedef struct hostRsvInfoEnt {
    char* host;
    int hostNumber1;
    int hostNumber2;
    int reserved;
    int used;  // from version 20
    int further;
} hostRsvInfoEnt;

typedef struct rsvInfoEnt {
    int options;
    char* text1;
    // Colon-separated names when the planner fills it.
    char* text2;
    int numHosts;
    struct hostRsvInfoEnt* hosts;
    char* text3;
    // From version 15: the jobs and an int of each.
    int numJobs;
    int64_t* jobIds;
    int* jobInts;
    // From version 20: a null-terminated list of names, three texts and a
    // number.
    char** names;
    char* text4;
    int number;
    char* text5;
    char* text6;
    // From version 30: "Host" or "Slot" when the planner fills it.
    char* rsvUnit;
    struct paramList* PKVPs;
} rsvInfoEnt;

typedef struct rsvInfoReply {
    int numRsvs;
    struct rsvInfoEnt* rsvs;
} rsvInfoReply;

// The planner's allocation of one host.
typedef struct ResAlloc {
    char* resName;
    int count;
    int usedAmt;
    int suspAmt;  // from version 20
} ResAlloc;

int xdr_hostRsvInfoEnt(XDR* xdrs, struct hostRsvInfoEnt* entry, struct VYRHeader* hdr);
// Decode zeroes the record first; a failed decode releases what it took.
// The parameter list travels as in the add request; encoding a record
// without one fails.
int xdr_rsvInfoEnt(XDR* xdrs, struct rsvInfoEnt* entry, struct VYRHeader* hdr);
// A failed decode releases the entries it read and the array.
int xdr_rsvInfoReply(XDR* xdrs, struct rsvInfoReply* reply, struct VYRHeader* hdr);
int xdr_ResAlloc(XDR* xdrs, struct ResAlloc* alloc, struct VYRHeader* hdr);

unsigned xdrsize_hostRsvInfoEnt(const struct hostRsvInfoEnt* entry);
unsigned xdrsize_rsvInfoEnt(const struct rsvInfoEnt* entry);
unsigned xdrsize_rsvInfoReply(const struct rsvInfoReply* reply);
unsigned xdrsize_ResAlloc(const struct ResAlloc* alloc);
unsigned xdrsize_RsvEnt(const struct RsvEnt* entry);
// The planner's entries as one list: a count and that many entries.
typedef struct RsvEntList {
    int numEnts;
    struct RsvEnt** ents;
} RsvEntList;
// 4, plus each entry's estimate and its 4-byte frame (a null entry counts
// nothing); 0 for a null list or a negative count.
unsigned xdrsize_RsvEntList(const struct RsvEntList* list);

// A text, four counters and a second text.
typedef struct counterEntry {
    char* text1;
    long counters[4];
    char* text2;
} counterEntry;

typedef struct counterReport {
    int numEntries;
    struct counterEntry* entries;
    int number;
    time_t startTime;
    time_t endTime;
} counterReport;

// An option word and, when its bit 0 is set, a text.
typedef struct flaggedText {
    int options;
    char* text;
} flaggedText;

typedef struct SRInfoEnt {
    int number;
    time_t time;
} SRInfoEnt;

typedef struct hostSRInfoEnt {
    char* host;
    int numbers[8];
    int numSRs;
    struct SRInfoEnt* SRs;
    int finalNumber;  // from version 24
} hostSRInfoEnt;

typedef struct hostSRInfoReply {
    time_t time;
    int numHosts;
    struct hostSRInfoEnt* hosts;
    int numRsvs;
    struct rsvInfoEnt* rsvs;
} hostSRInfoReply;

// Counters that do not fit in 32 bits fail the encode.
int xdr_counterEntry(XDR* xdrs, struct counterEntry* entry, struct VYRHeader* hdr);
int xdr_counterReport(XDR* xdrs, struct counterReport* report, struct VYRHeader* hdr);
int xdr_flaggedText(XDR* xdrs, struct flaggedText* text, struct VYRHeader* hdr);
int xdr_SRInfoEnt(XDR* xdrs, struct SRInfoEnt* entry, struct VYRHeader* hdr);
int xdr_hostSRInfoEnt(XDR* xdrs, struct hostSRInfoEnt* entry, struct VYRHeader* hdr);
int xdr_hostSRInfoReply(XDR* xdrs, struct hostSRInfoReply* reply, struct VYRHeader* hdr);

unsigned xdrsize_counterEntry(const struct counterEntry* entry);
unsigned xdrsize_counterReport(const struct counterReport* report);
unsigned xdrsize_flaggedText(const struct flaggedText* text);
unsigned xdrsize_SRInfoEnt(const struct SRInfoEnt* entry);
unsigned xdrsize_hostSRInfoEnt(const struct hostSRInfoEnt* entry);
unsigned xdrsize_hostSRInfoReply(const struct hostSRInfoReply* reply);
