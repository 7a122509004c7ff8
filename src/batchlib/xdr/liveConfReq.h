#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/xdr/jobIdLists.h"
#include "batchlib/xdr/xdrConventions.h"

// Live reconfiguration requests and the small records sent beside them.
// P(t) below is the text's length + 1 rounded down to a multiple of 4, 0
// for a null text.

// One change of one configuration object by keyword settings (";"
// separated). Texts travel through xdr_VAR_stringA: null as empty.
typedef struct liveConfRequest {
    int actions;
    int object_type;
    char* identity;
    char* key_value;  // keyword settings, ";" separated
    char* comments;
    int number;
} liveConfRequest;
int xdr_liveConfRequest(XDR* xdrs, struct liveConfRequest* req, struct VYRHeader* hdr);
// 36 + P of each of the three texts; 0 for null.
unsigned xdrsize_liveConfRequest(const struct liveConfRequest* req);

// A count and that many framed requests. A failed decode releases the
// requests decoded so far and the array; no memory: vyqerrno 55. Free
// releases every request and the array.
typedef struct liveConfPackRequest {
    int numRequests;
    struct liveConfRequest* requests;
} liveConfPackRequest;
int xdr_liveConfPackRequest(XDR* xdrs, struct liveConfPackRequest* pack, struct VYRHeader* hdr);
unsigned xdrsize_liveConfPackRequest(const struct liveConfPackRequest* pack);

// A text the master may answer with: null sent as "", decode gives a new
// text (what the field held is left to its owner), free releases nothing.
// 0 when the stream, the field or the header is null.
int xdr_nullableString(XDR* xdrs, char** field, struct VYRHeader* hdr);

// An int and two times. Free does nothing.
typedef struct numberTimeWindow {
    int number;
    time_t begin;
    time_t end;
} numberTimeWindow;
int xdr_numberTimeWindow(XDR* xdrs, struct numberTimeWindow* window, struct VYRHeader* hdr);

// One int; 0 for a null address, in every mode. The estimate is 4, 0 for
// null.
int xdr_intField(XDR* xdrs, int* value);
unsigned xdrsize_intField(const int* value);

// A job id, its index ranges and a name of at most 60 characters held in
// the record. Free releases nothing (the ranges are their owner's).
enum { JOB_ARRAY_NAME_MAX = 60 };
typedef struct jobArrayIndexNameReq {
    int64_t jobId;
    struct indexRangeList ranges;
    char name[JOB_ARRAY_NAME_MAX + 1];
} jobArrayIndexNameReq;
int xdr_jobArrayIndexNameReq(XDR* xdrs, struct jobArrayIndexNameReq* req, struct VYRHeader* hdr);
// 80 + 24 a range; 0 for null.
unsigned xdrsize_jobArrayIndexNameReq(const struct jobArrayIndexNameReq* req);

// Two owned texts, then two ints.
typedef struct textPairNumbers {
    char* text1;
    char* text2;
    int int1;
    int int2;
} textPairNumbers;
int xdr_textPairNumbers(XDR* xdrs, struct textPairNumbers* rec);
// 24 + P of both texts; 0 for null.
unsigned xdrsize_textPairNumbers(const struct textPairNumbers* rec);

// An int, then an owned text.
typedef struct numberText {
    int number;
    char* text;
} numberText;
int xdr_numberText(XDR* xdrs, struct numberText* rec);
// 12 + P(text); 0 for null.
unsigned xdrsize_numberText(const struct numberText* rec);
