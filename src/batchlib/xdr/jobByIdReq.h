#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/xdr/valuePairs.h"
#include "batchlib/xdr/submitReq.h"

// Requests that name existing jobs by id: changes to submitted jobs, the job
// information query, the query by a list of ids, and the reply of a job id
// with a code.

// A submission request applied to existing jobs. Wire: job number, option
// word 1, the framed request; from 6 the id text (older: made from the job
// number), from 8 option word 2 and the array index, from 17 word 3, from 25
// word 4, from 34 the further jobs.
typedef struct modifyReq {
    int64_t jobId;
    char* jobIdStr;
    int options;
    int options2;
    int options3;
    int options4;
    struct submitReq req;
    int numJobs;
    int64_t* jobIds;
} modifyReq;
int xdr_modifyReq(XDR* xdrs, struct modifyReq* req, struct VYRHeader* hdr);

// The job information query. The description, the four selections, the
// value pairs and the reservation name travel in the long-string list (from
// version 23), whatever their length.
typedef struct jobInfoReq {
    int options;
    char* userName;
    int64_t jobId;
    char* jobName;
    char* queue;
    char* host;
    char* app;
    char* jobDescription;
    char* selectionB;
    char* selectionA;
    char* selectionD;
    char* selectionC;
    struct valuePairList* pairs;
    char* extraText;
    int extra1;
    int extra2;
    char* rsvName;
} jobInfoReq;
int xdr_jobInfoReq(XDR* xdrs, struct jobInfoReq* req, struct VYRHeader* hdr);

// Job ids travel as their job numbers alone: array indexes do not.
typedef struct jobIdListReq {
    int numJobs;
    int64_t* jobIds;
    char* text;
    struct valuePairList* pairs;
} jobIdListReq;
int xdr_jobIdListReq(XDR* xdrs, struct jobIdListReq* req, struct VYRHeader* hdr);
unsigned xdrsize_jobIdListReq(const struct jobIdListReq* req);

// Time and detail travel only with the codes -1, -3 and -27.
typedef struct jobCodeReply {
    int code;
    int64_t jobId;
    time_t time;
    int detail;
    int last;
} jobCodeReply;
int xdr_jobCodeReply(XDR* xdrs, struct jobCodeReply* reply, struct VYRHeader* hdr);

// A record with a text, an inline text of up to 4096 bytes and one more text.
typedef struct textBlock {
    int word0;
    int word1;
    char* first;
    char inlineText[4096];
    char* last;
} textBlock;
unsigned xdrsize_textBlock(const struct textBlock* block);

// The value pairs as long-string entries: 0 for none, 4 for an empty list.
unsigned xdrsize_valuePairs(const struct valuePairList* pairs);
