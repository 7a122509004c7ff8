#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/xdr/xdrConventions.h"

// The job status update of the service-oriented grid product and its reply.
// Every text travels through xdr_VAR_stringA (a null text as the empty one).
// Free mode releases the texts and leaves the arrays to the record's owner,
// whose free routines below release the rest; a failed decode leaves
// nothing behind.

typedef struct cnrJobStatus {
    char* status;
} cnrJobStatus;
int xdr_cnrJobStatus(XDR* xdrs, struct cnrJobStatus* status, struct VYRHeader* hdr);
unsigned int xdrsize_cnrJobStatus(const struct cnrJobStatus* status);

typedef struct cnrJobStatusDetail {
    char* text1;
    int number;
    char* text2;
    char* text3;
    char* text4;
} cnrJobStatusDetail;
int xdr_cnrJobStatusDetail(XDR* xdrs, struct cnrJobStatusDetail* detail, struct VYRHeader* hdr);
unsigned int xdrsize_cnrJobStatusDetail(const struct cnrJobStatusDetail* detail);

typedef struct cnrJobStatusUpdateReq {
    int64_t jobId;
    int number;
    struct cnrJobStatusDetail detail;
    int numStatuses;
    struct cnrJobStatus* statuses;
    char* text;
} cnrJobStatusUpdateReq;
// Job number, array index, the number, the detail inline, the count and
// the statuses framed, the trailing text.
int xdr_cnrJobStatusUpdateReq(XDR* xdrs, struct cnrJobStatusUpdateReq* req, struct VYRHeader* hdr);
unsigned int xdrsize_cnrJobStatusUpdateReq(const struct cnrJobStatusUpdateReq* req);
// Releases the texts and the status array; the count becomes 0.
void freeCnrJobStatusUpdateReq_(struct cnrJobStatusUpdateReq* req);

typedef struct cnrJobStatusUpdateReqList {
    int count;
    struct cnrJobStatusUpdateReq* reqs;
} cnrJobStatusUpdateReqList;
int xdr_cnrJobStatusUpdateReqList(XDR* xdrs, struct cnrJobStatusUpdateReqList* list,
                                  struct VYRHeader* hdr);
unsigned int xdrsize_cnrJobStatusUpdateReqList(const struct cnrJobStatusUpdateReqList* list);
void freeCnrJobStatusUpdateReqList_(struct cnrJobStatusUpdateReqList* list);

typedef struct cnrJobUpdateAck {
    int number;
    char* text;
} cnrJobUpdateAck;
int xdr_cnrJobUpdateAck(XDR* xdrs, struct cnrJobUpdateAck* ack, struct VYRHeader* hdr);
unsigned int xdrsize_cnrJobUpdateAck(const struct cnrJobUpdateAck* ack);

enum { CNR_ACKS = 3 };
typedef struct cnrJobStatusUpdateReply {
    int64_t jobId;
    struct cnrJobUpdateAck acks[CNR_ACKS];
} cnrJobStatusUpdateReply;
// Job number, array index, then always three framed acknowledgements.
int xdr_cnrJobStatusUpdateReply(XDR* xdrs, struct cnrJobStatusUpdateReply* reply,
                                struct VYRHeader* hdr);
unsigned int xdrsize_cnrJobStatusUpdateReply(const struct cnrJobStatusUpdateReply* reply);

typedef struct cnrJobStatusUpdateReplyList {
    int count;
    struct cnrJobStatusUpdateReply* replies;
} cnrJobStatusUpdateReplyList;
int xdr_cnrJobStatusUpdateReplyList(XDR* xdrs, struct cnrJobStatusUpdateReplyList* list,
                                    struct VYRHeader* hdr);
unsigned int xdrsize_cnrJobStatusUpdateReplyList(const struct cnrJobStatusUpdateReplyList* list);
void freeCnrJobStatusUpdateReplyList_(struct cnrJobStatusUpdateReplyList* list);

// Two records of the grid product that this library sizes but never codes.
typedef struct cnrRecordThreeTexts {
    char* text1;
    char* text2;
    char* text3;
} cnrRecordThreeTexts;
unsigned int xdrsize_cnrRecordThreeTexts(const struct cnrRecordThreeTexts* rec);
typedef struct cnrRecordTwoTexts {
    char* text1;
    char* text2;
} cnrRecordTwoTexts;
unsigned int xdrsize_cnrRecordTwoTexts(const struct cnrRecordTwoTexts* rec);
