/*
 * Codes, sizes and frees the job status update request and its reply, singly and in counted lists.
 * A coder serves encoding, decoding and freeing alike, as the stream's x_op tells. The element
 * functions give the typed coders the void-pointer signature that the framed list helpers call. A
 * request or reply being decoded is zeroed first, so that a failure part-way can release the
 * record without meeting stray pointers. Job ids travel as two ints, split before encoding and
 * joined after decoding.
 */
#include "batchlib/xdr/gridStatus.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/xdr/nameLists.h"

namespace {

// Smallest framed forms: the frame and the empty texts' length words and
// the ints of each record.
enum { STATUS_BYTES = 8, REQ_BYTES = 4 + 12 + 20 + 4 + 4, REPLY_BYTES = 4 + 8 + 3 * 12 };

int statusElement(XDR* xdrs, void* status, VYRHeader* hdr) {
    return xdr_cnrJobStatus(xdrs, static_cast<cnrJobStatus*>(status), hdr);
}

int reqElement(XDR* xdrs, void* req, VYRHeader* hdr) {
    return xdr_cnrJobStatusUpdateReq(xdrs, static_cast<cnrJobStatusUpdateReq*>(req), hdr);
}

int ackElement(XDR* xdrs, void* ack, VYRHeader* hdr) {
    return xdr_cnrJobUpdateAck(xdrs, static_cast<cnrJobUpdateAck*>(ack), hdr);
}

int replyElement(XDR* xdrs, void* reply, VYRHeader* hdr) {
    return xdr_cnrJobStatusUpdateReply(xdrs, static_cast<cnrJobStatusUpdateReply*>(reply), hdr);
}

void releaseReq(void* req) {
    freeCnrJobStatusUpdateReq_(static_cast<cnrJobStatusUpdateReq*>(req));
}

// Runs the detail coder over a free-mode stream without a buffer, as freeing moves no data. The
// detail coder calls this only after a failed decode, so the free pass cannot come back here.
// xdr_int returns true in free mode, which lets the chain of calls go on past the number to the
// later texts.
void releaseDetail(cnrJobStatusDetail* detail) {
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    (void)xdr_cnrJobStatusDetail(&freeing, detail, nullptr);
}

// Encoding fills number and index from the id. Decoding leaves them to the caller, which joins
// them with jobId32To64 once the read has succeeded; *jobId is not written here.
bool codeJobId(XDR* xdrs, int64_t* jobId, int* number, int* index) {
    if (xdrs->x_op == XDR_ENCODE) {
        jobId64To32(*jobId, number, index);
    }
    return xdr_int(xdrs, number) && xdr_int(xdrs, index);
}

}  // namespace

int xdr_cnrJobStatus(XDR* xdrs, struct cnrJobStatus* status, struct VYRHeader*) {
    return xdr_VAR_stringA(xdrs, &status->status);
}

// A status of "DONE" gives 8 + 4 = 12: the text part is the length plus one, 5, rounded down to a
// multiple of 4. A null record counts 0.
unsigned int xdrsize_cnrJobStatus(const struct cnrJobStatus* status) {
    return status != nullptr ? 8 + xdrTextPart_(status->status) : 0;
}

int xdr_cnrJobStatusDetail(XDR* xdrs, struct cnrJobStatusDetail* detail, struct VYRHeader*) {
    if (xdrs->x_op == XDR_DECODE) {
        // What the detail held is forgotten, not freed, so it must own nothing when it is decoded
        // into. The nulls let releaseDetail run after a failure at any of the five fields.
        memset(detail, 0, sizeof *detail);
    }
    if (xdr_VAR_stringA(xdrs, &detail->text1) && xdr_int(xdrs, &detail->number) &&
        xdr_VAR_stringA(xdrs, &detail->text2) && xdr_VAR_stringA(xdrs, &detail->text3) &&
        xdr_VAR_stringA(xdrs, &detail->text4)) {
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        releaseDetail(detail);
    }
    return 0;
}

unsigned int xdrsize_cnrJobStatusDetail(const struct cnrJobStatusDetail* detail) {
    if (detail == nullptr) {
        return 0;
    }
    return 36 + xdrTextPart_(detail->text1) + xdrTextPart_(detail->text2) +
           xdrTextPart_(detail->text3) + xdrTextPart_(detail->text4);
}

int xdr_cnrJobStatusUpdateReq(XDR* xdrs, struct cnrJobStatusUpdateReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        // The texts only: the status array stays with the record's owner.
        releaseDetail(&req->detail);
        for (int i = 0; req->statuses != nullptr && i < req->numStatuses; ++i) {
            (void)xdr_cnrJobStatus(xdrs, &req->statuses[i], hdr);
        }
        return xdr_VAR_stringA(xdrs, &req->text);
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(req, 0, sizeof *req);
    }
    int number = 0;
    int index = 0;
    // The order of these calls is the order on the wire, and the first failure ends the chain. The
    // status list gets no release function, since a status owns nothing but its text.
    bool ok = codeJobId(xdrs, &req->jobId, &number, &index) && xdr_int(xdrs, &req->number) &&
              xdr_cnrJobStatusDetail(xdrs, &req->detail, hdr) &&
              xdr_framedListOf_(xdrs, &req->numStatuses, &req->statuses, STATUS_BYTES, hdr,
                                statusElement, nullptr, 0) &&
              xdr_VAR_stringA(xdrs, &req->text);
    // When encoding, the record is the caller's: a failure frees nothing, and the id is not
    // written back.
    if (!decode) {
        return ok ? 1 : 0;
    }
    if (!ok) {
        // If the detail was what failed, its coder has already released it and this releases it
        // again, which relies on free mode leaving null pointers behind.
        freeCnrJobStatusUpdateReq_(req);
        return 0;
    }
    req->jobId = jobId32To64(number, index);
    return 1;
}

unsigned int xdrsize_cnrJobStatusUpdateReq(const struct cnrJobStatusUpdateReq* req) {
    if (req == nullptr) {
        return 0;
    }
    // A request with null texts and no statuses comes to 16 + 36 + 8 = 60. A status adds 4 for its
    // frame to its own estimate.
    unsigned int size = 16 + xdrsize_cnrJobStatusDetail(&req->detail) + 8 + xdrTextPart_(req->text);
    for (int i = 0; req->statuses != nullptr && i < req->numStatuses; ++i) {
        size += 4 + xdrsize_cnrJobStatus(&req->statuses[i]);
    }
    return size;
}

void freeCnrJobStatusUpdateReq_(struct cnrJobStatusUpdateReq* req) {
    if (req == nullptr) {
        return;
    }
    releaseDetail(&req->detail);
    freeFramedListOf_(&req->numStatuses, &req->statuses, statusElement, nullptr);
    free(req->text);
    req->text = nullptr;
}

// The least request is 4 + 12 + 20 + 4 + 4 = 44 bytes. releaseReq goes along because the request
// coder's free mode leaves the status array allocated.
int xdr_cnrJobStatusUpdateReqList(XDR* xdrs, struct cnrJobStatusUpdateReqList* list,
                                  struct VYRHeader* hdr) {
    return xdr_framedListOf_(xdrs, &list->count, &list->reqs, REQ_BYTES, hdr, reqElement,
                             releaseReq, 0);
}

unsigned int xdrsize_cnrJobStatusUpdateReqList(const struct cnrJobStatusUpdateReqList* list) {
    if (list == nullptr) {
        return 0;
    }
    unsigned int size = 4;
    for (int i = 0; list->reqs != nullptr && i < list->count; ++i) {
        size += 4 + xdrsize_cnrJobStatusUpdateReq(&list->reqs[i]);
    }
    return size;
}

void freeCnrJobStatusUpdateReqList_(struct cnrJobStatusUpdateReqList* list) {
    if (list != nullptr) {
        freeFramedListOf_(&list->count, &list->reqs, reqElement, releaseReq);
    }
}

int xdr_cnrJobUpdateAck(XDR* xdrs, struct cnrJobUpdateAck* ack, struct VYRHeader*) {
    if (xdrs->x_op == XDR_DECODE) {
        ack->text = nullptr;
    }
    if (xdrs->x_op == XDR_FREE) {
        return xdr_VAR_stringA(xdrs, &ack->text);
    }
    return xdr_int(xdrs, &ack->number) && xdr_VAR_stringA(xdrs, &ack->text) ? 1 : 0;
}

unsigned int xdrsize_cnrJobUpdateAck(const struct cnrJobUpdateAck* ack) {
    return ack != nullptr ? 12 + xdrTextPart_(ack->text) : 0;
}

int xdr_cnrJobStatusUpdateReply(XDR* xdrs, struct cnrJobStatusUpdateReply* reply,
                                struct VYRHeader* hdr) {
    // The acknowledgements lie inside the reply, so their texts are all there is to free. That is
    // why the reply list needs no release function.
    if (xdrs->x_op == XDR_FREE) {
        for (cnrJobUpdateAck& ack : reply->acks) {
            (void)xdr_cnrJobUpdateAck(xdrs, &ack, hdr);
        }
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // The free pass after a failure visits all three acknowledgements, also those not yet
        // reached, and must find null texts there.
        memset(reply, 0, sizeof *reply);
    }
    int number = 0;
    int index = 0;
    // No text has been read at this point, so a failure has nothing to release.
    if (!codeJobId(xdrs, &reply->jobId, &number, &index)) {
        return 0;
    }
    if (decode) {
        reply->jobId = jobId32To64(number, index);
    }
    for (cnrJobUpdateAck& ack : reply->acks) {
        if (!xdr_arrayElement(xdrs, &ack, hdr, ackElement, nullptr)) {
            if (decode) {
                xdrFreeByFunc(replyElement, reply, hdr);
            }
            return 0;
        }
    }
    return 1;
}

unsigned int xdrsize_cnrJobStatusUpdateReply(const struct cnrJobStatusUpdateReply* reply) {
    if (reply == nullptr) {
        return 0;
    }
    // With null texts this is 8 + 3 * (4 + 12) = 56, the 4 being the frame of an acknowledgement.
    unsigned int size = 8;
    for (const cnrJobUpdateAck& ack : reply->acks) {
        size += 4 + xdrsize_cnrJobUpdateAck(&ack);
    }
    return size;
}

// The least reply is 4 + 8 + 36 = 48 bytes: the frame, the two halves of the id and three framed
// acknowledgements of 12.
int xdr_cnrJobStatusUpdateReplyList(XDR* xdrs, struct cnrJobStatusUpdateReplyList* list,
                                    struct VYRHeader* hdr) {
    return xdr_framedListOf_(xdrs, &list->count, &list->replies, REPLY_BYTES, hdr, replyElement,
                             nullptr, 0);
}

unsigned int xdrsize_cnrJobStatusUpdateReplyList(const struct cnrJobStatusUpdateReplyList* list) {
    if (list == nullptr) {
        return 0;
    }
    unsigned int size = 4;
    for (int i = 0; list->replies != nullptr && i < list->count; ++i) {
        size += 4 + xdrsize_cnrJobStatusUpdateReply(&list->replies[i]);
    }
    return size;
}

void freeCnrJobStatusUpdateReplyList_(struct cnrJobStatusUpdateReplyList* list) {
    if (list != nullptr) {
        freeFramedListOf_(&list->count, &list->replies, replyElement, nullptr);
    }
}

unsigned int xdrsize_cnrRecordThreeTexts(const struct cnrRecordThreeTexts* rec) {
    if (rec == nullptr) {
        return 0;
    }
    return 60 + xdrTextPart_(rec->text1) + xdrTextPart_(rec->text2) + xdrTextPart_(rec->text3);
}

unsigned int xdrsize_cnrRecordTwoTexts(const struct cnrRecordTwoTexts* rec) {
    return rec != nullptr ? 52 + xdrTextPart_(rec->text1) + xdrTextPart_(rec->text2) : 0;
}
