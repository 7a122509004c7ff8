#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/xdr/xdrConventions.h"

// The batch system's own calendars and events as the master lists them,
// and a record of fixed text buffers sent beside them. The master gives the
// fields their meaning; the library carries them unchanged.

// Wire: texts A, B, D, C, integers 1-4, times 1 and 2. Free releases the
// four texts.
typedef struct calendarInfoEnt {
    char* textA;
    char* textB;
    char* textC;
    char* textD;
    int integers[4];
    time_t time1;
    time_t time2;
    char notCarried[8];
} calendarInfoEnt;
int xdr_calendarInfoEnt(XDR* xdrs, struct calendarInfoEnt* entry);

// Wire: texts A, B, C, integers 1-3, time 1, time 2, the job number and,
// from version 8, the array index (0 from an older sender).
typedef struct eventInfoEnt {
    char* textA;
    int integer1;
    int integer2;
    char* textB;
    char* textC;
    int integer3;
    time_t time1;
    int64_t jobId;
    time_t time2;
} eventInfoEnt;
int xdr_eventInfoEnt(XDR* xdrs, struct eventInfoEnt* entry, struct VYRHeader* hdr);

// Wire: the count, the reply integer, the framed entries. A failed decode
// leaves what it got for the free pass, which releases the entries and the
// array (count 0).
typedef struct calendarInfoReply {
    int replyInt;
    int numCalendars;
    struct calendarInfoEnt* calendars;
} calendarInfoReply;
int xdr_calendarInfoReply(XDR* xdrs, struct calendarInfoReply* reply, struct VYRHeader* hdr);

typedef struct eventInfoReply {
    int replyInt;
    int numEvents;
    struct eventInfoEnt* events;
} eventInfoReply;
int xdr_eventInfoReply(XDR* xdrs, struct eventInfoReply* reply, struct VYRHeader* hdr);

// Fixed text buffers of the caller (each with room for its bound and the
// terminator). Wire: time, integer, then P (64), Q (60), S, T, W, V (512
// each), U (60). A text longer than its bound fails. Free releases nothing.
enum { TNT_NAME = 64, TNT_SHORT = 60, TNT_LONG = 512 };
typedef struct timeNumberTexts {
    char textP[TNT_NAME + 1];
    char textQ[TNT_SHORT + 1];
    time_t time;
    char textS[TNT_LONG + 1];
    char textT[TNT_LONG + 1];
    char textU[TNT_SHORT + 1];
    int integer;
    char textV[TNT_LONG + 1];
    char textW[TNT_LONG + 1];
} timeNumberTexts;
int xdr_timeNumberTexts(XDR* xdrs, struct timeNumberTexts* rec);

// Wire: integers a, b, c, d, then name R (at most 64 characters), P (64)
// and Q (60). Decode points the three names at the coder's own buffers,
// emptied first and overwritten by the next decode: one thread decodes at a
// time and copies the names before the next. Free releases nothing.
enum { NTN_NAME = 64, NTN_SHORT = 60 };
typedef struct numbersThreeNames {
    int integerA;
    int integerB;
    int integerC;
    char* nameP;
    int integerD;
    char* nameQ;
    char* nameR;
} numbersThreeNames;
int xdr_numbersThreeNames(XDR* xdrs, struct numbersThreeNames* rec);
