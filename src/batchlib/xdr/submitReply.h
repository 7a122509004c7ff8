#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/submitReq.h"

// The replies to job submissions, packs of submissions and their replies, and
// the bulk submission with one caller record and one reply header each.

enum { SUBMIT_REPLY_QUEUE_MAX = 60 };

// One submission's reply. A decoded reply's queue points at the coder's own
// buffer (60 characters and the terminator), valid until the next reply is
// decoded anywhere in the process: copy it before that.
typedef struct submitVqmReply {
    int64_t jobId;
    char* queue;
    int replyIndex;
    char* jobName;
} submitVqmReply;
// Encode cuts a queue of 60 characters or more to 59, in the record too. Free
// releases the job name, and the queue unless it is the coder's buffer.
int xdr_submitVqmReply(XDR* xdrs, struct submitVqmReply* reply, struct VYRHeader* hdr);
unsigned xdrsize_submitVqmReply(struct submitVqmReply reply);

// count requests, each a heap block. Free releases every request, its block
// and the pointer array; the pack record itself stays its owner's.
typedef struct packSubmitReq {
    int count;
    struct submitReq** reqs;
} packSubmitReq;
int xdr_packSubmitReq(XDR* xdrs, struct packSubmitReq* pack, struct VYRHeader* hdr);

// count replies with their own queue copies, and one code a request.
typedef struct packSubmitVqmReply {
    int count;
    struct submitVqmReply* replies;
    int* codes;
} packSubmitVqmReply;
int xdr_packSubmitVqmReply(XDR* xdrs, struct packSubmitVqmReply* pack, struct VYRHeader* hdr);
unsigned xdrsize_packSubmitVqmReply(const struct packSubmitVqmReply* pack);

// A bulk submission element: the caller record, then the request. Encode sets
// options3 bit 20 of the request first; free releases the caller record only.
enum { SUB3_BULK_SUBMIT = 0x100000 };
typedef struct bulkSubReqElem {
    struct vyrAuth auth;
    struct submitReq req;
} bulkSubReqElem;
int xdr_bulkSubReqElem(XDR* xdrs, struct bulkSubReqElem* elem, struct VYRHeader* hdr);
// The count, then (encode only) the elements.
typedef struct bulkSubReq {
    int count;
    struct bulkSubReqElem* elems;
} bulkSubReq;
int xdr_bulkSubReq(XDR* xdrs, struct bulkSubReq* bulk, struct VYRHeader* hdr);

typedef struct submitReply {
    char* text1;
    int64_t jobId;
    char* text2;
    int number;
} submitReply;
int xdr_submitReply(XDR* xdrs, struct submitReply* reply, struct VYRHeader* hdr);

typedef struct bulkSubReplyElem {
    struct VYRHeader hdr;
    struct submitReply reply;
} bulkSubReplyElem;
int xdr_bulkSubReplyElem(XDR* xdrs, struct bulkSubReplyElem* elem, struct VYRHeader* hdr);
typedef struct bulkSubReply {
    int count;
    struct bulkSubReplyElem* elems;
} bulkSubReply;
int xdr_bulkSubReply(XDR* xdrs, struct bulkSubReply* bulk, struct VYRHeader* hdr);

// Estimates of the encode buffers.
unsigned xdrsize_submitReqExt(const struct submitReq* req);
unsigned xdrsize_bulkSubReqElem(const struct bulkSubReqElem* elem);
unsigned xdrsize_bulkSubReq(const struct bulkSubReq* bulk);
unsigned xdrsize_submitReply(const struct submitReply* reply);
unsigned xdrsize_bulkSubReplyElem(const struct bulkSubReplyElem* elem);
unsigned xdrsize_bulkSubReply(const struct bulkSubReply* bulk);
