/*
 * Encodes, decodes and frees submission replies, packs of requests and replies, and the bulk
 * forms, and estimates the buffers needed to encode them. The direction comes from xdrs->x_op, and
 * the version in the header decides whether the late parts of a reply travel. Records inside
 * arrays go through xdr_arrayElement, which calls back the small adapters with an untyped pointer.
 * Decoding a single reply writes its queue into one static buffer, so the pack decoder copies the
 * queue after each element. The size functions follow the coders' layout and have to change
 * together with them.
 */
#include "batchlib/xdr/submitReply.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/longTextIds.h"
#include "batchlib/xdr/submitSize.h"

namespace {

// The queue of the last decoded single reply.
char replyQueue[SUBMIT_REPLY_QUEUE_MAX + 1];

// Rounds down to a multiple of four. The callers add 4 afterwards, so an estimate ends up higher
// than the raw sum: 33 becomes 32 and then 36, and 32 becomes 36 as well.
unsigned truncated(unsigned size) {
    return size & ~3u;
}

int submitReqElement(XDR* xdrs, void* req, VYRHeader* hdr) {
    return xdr_submitReq(xdrs, static_cast<submitReq*>(req), hdr);
}

int replyElement(XDR* xdrs, void* reply, VYRHeader* hdr) {
    return xdr_submitVqmReply(xdrs, static_cast<submitVqmReply*>(reply), hdr);
}

int intElement(XDR* xdrs, void* value, VYRHeader*) {
    return xdr_int(xdrs, static_cast<int*>(value));
}

// The queue is heap memory only when it is a copy; a pointer to the static buffer must not reach
// free(). Both pointers end up null, so releasing the same reply twice does no harm.
void releaseReply(submitVqmReply* reply) {
    if (reply->queue != replyQueue) {
        free(reply->queue);
    }
    reply->queue = nullptr;
    free(reply->jobName);
    reply->jobName = nullptr;
}

// Works on a half-filled pack too, because freeSubmitReq_ and free() both accept a null slot.
// freeSubmitReq_ empties a record but leaves its block, which is why the block is freed
// separately.
void releaseRequests(struct packSubmitReq* pack) {
    for (int i = 0; pack->reqs != nullptr && i < pack->count; ++i) {
        freeSubmitReq_(pack->reqs[i]);
        free(pack->reqs[i]);
    }
    free(pack->reqs);
    pack->reqs = nullptr;
    pack->count = 0;
}

void releaseReplies(struct packSubmitVqmReply* pack) {
    for (int i = 0; pack->replies != nullptr && i < pack->count; ++i) {
        releaseReply(&pack->replies[i]);
    }
    free(pack->replies);
    free(pack->codes);
    pack->replies = nullptr;
    pack->codes = nullptr;
    pack->count = 0;
}

}  // namespace

// Codes the job number, the reply index, the queue, the job name and the job's array index, in
// that order, then the long-string list from version 19 on. A decode expects jobName to be null or
// a heap text, since it frees the old one.
int xdr_submitVqmReply(XDR* xdrs, struct submitVqmReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseReply(reply);
        return 1;
    }
    const int version = xdrVersionOf_(hdr);
    const bool decode = xdrs->x_op == XDR_DECODE;
    XdrJobIdParts id(xdrs, reply->jobId);
    if (decode) {
        replyQueue[0] = '\0';
        reply->queue = replyQueue;
    } else if (reply->queue != nullptr && strlen(reply->queue) >= SUBMIT_REPLY_QUEUE_MAX) {
        reply->queue[SUBMIT_REPLY_QUEUE_MAX - 1] = '\0';
    }
    char empty[1] = {'\0'};
    // xdr_string needs a real string to encode, so a null queue goes out as an empty text. On
    // decode the non-null pointer makes it fill replyQueue instead of allocating, and the buffer
    // has the one byte more than the bound that the terminator takes.
    char* queue = decode ? replyQueue : (reply->queue != nullptr ? reply->queue : empty);
    if (!xdr_int(xdrs, &id.number) || !xdr_int(xdrs, &reply->replyIndex) ||
        !xdr_string(xdrs, &queue, SUBMIT_REPLY_QUEUE_MAX)) {
        return 0;
    }
    longStringList list{};
    // The name is read into a local first, so a failed read leaves the reply's old job name valid
    // and still owned by the reply.
    if (decode) {
        char* name = nullptr;
        if (!xdrDecodeString_(xdrs, &name, 256)) {
            return 0;
        }
        free(reply->jobName);
        reply->jobName = name;
    } else if (!xdr_longCapableString_(xdrs, &reply->jobName, 256, &list, LS_JOB_NAME)) {
        freeLongStringList_(&list);
        return 0;
    }
    if (!xdr_arrayIndexFrom8_(xdrs, &id.index, version)) {
        freeLongStringList_(&list);
        return 0;
    }
    // The id can be joined only here, because its index part is coded well after its number part.
    id.joinInto(xdrs, &reply->jobId);
    int ok = 1;
    // A job name too long for its place arrives in this list and replaces the text read above. If
    // the list fails, the decoded name stays in the reply, and the caller has to release it.
    if (version >= 19) {
        ok = xdr_longStringList(xdrs, &list);
        if (ok && decode) {
            const longStringField fields[] = {{LS_JOB_NAME, &reply->jobName}};
            takeLongStrings_(&list, fields, 1);
        }
    }
    freeLongStringList_(&list);
    return ok;
}

// Takes the record by value, but the texts are still the caller's and are only measured. The limit
// of 256 matches the bound the encoder uses for the job name.
unsigned xdrsize_submitVqmReply(struct submitVqmReply reply) {
    unsigned size = 32 + xdrTextPart_(reply.jobName) + xdrTextPart_(reply.queue);
    // A long job name travels again in the long-string list with its id.
    if (reply.jobName != nullptr && strlen(reply.jobName) >= 256) {
        size += 12;
    }
    return size;
}

int xdr_packSubmitReq(XDR* xdrs, struct packSubmitReq* pack, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseRequests(pack);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    // The old array pointer is dropped without being freed, so a pack that still holds requests
    // has to go through XDR_FREE before it is decoded into again.
    if (decode) {
        pack->reqs = nullptr;
    }
    if (!xdr_countedArrayOf_(xdrs, &pack->count, &pack->reqs, 8)) {
        return 0;
    }
    for (int i = 0; i < pack->count; ++i) {
        // The block must be zeroed: xdr_submitReq starts a decode by freeing whatever the record
        // points to.
        if (decode) {
            pack->reqs[i] = static_cast<submitReq*>(calloc(1, sizeof(submitReq)));
            if (pack->reqs[i] == nullptr) {
                vyqerrno = 55;
                releaseRequests(pack);
                return 0;
            }
        } else if (pack->reqs[i] == nullptr) {
            return 0;
        }
        if (!xdr_arrayElement(xdrs, pack->reqs[i], hdr, submitReqElement, nullptr)) {
            // Only a decode owns what it has built so far. On encode the requests belong to the
            // caller and stay intact.
            if (decode) {
                releaseRequests(pack);
            }
            return 0;
        }
    }
    return 1;
}

int xdr_packSubmitVqmReply(XDR* xdrs, struct packSubmitVqmReply* pack, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseReplies(pack);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        pack->replies = nullptr;
        pack->codes = nullptr;
    }
    if (!xdr_int(xdrs, &pack->count)) {
        return 0;
    }
    if (!xdrReadyArrayOf_(xdrs, &pack->replies, pack->count, 24) ||
        !xdrReadyArrayOf_(xdrs, &pack->codes, pack->count, 8)) {
        // If the count fits the remaining input at 32 a reply, the sum of the 24 and 8 used above,
        // the failure is put down to the allocation and logged. The codes are made ready last, so
        // only the replies array can need freeing here.
        if (decode) {
            if (pack->count > 0 && xdrCountFits_(xdrs, pack->count, 32)) {
                vyqerrno = 55;
                vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "xdr_packSubmitVqmReply", "calloc");
            }
            free(pack->replies);
            pack->replies = nullptr;
            pack->count = 0;
        }
        return 0;
    }
    int ok = 1;
    for (int i = 0; ok && i < pack->count; ++i) {
        ok = xdr_arrayElement(xdrs, &pack->replies[i], hdr, replyElement, nullptr);
        // Each element decode overwrites the static buffer, so without a copy made right away
        // three replies would all show the queue of the third.
        if (ok && decode) {
            // The pack's replies keep their own queues, never the coder's.
            pack->replies[i].queue = strdup(replyQueue);
            ok = pack->replies[i].queue != nullptr;
        }
    }
    for (int i = 0; ok && i < pack->count; ++i) {
        ok = xdr_arrayElement(xdrs, &pack->codes[i], hdr, intElement, nullptr);
    }
    // The element that failed may still point at the static buffer; releaseReply recognises that
    // pointer and does not free it.
    if (!ok && decode) {
        releaseReplies(pack);
    }
    return ok;
}

unsigned xdrsize_packSubmitVqmReply(const struct packSubmitVqmReply* pack) {
    if (pack == nullptr) {
        return 0;
    }
    // A negative count is taken as zero. An empty pack gives 8, which the rounding turns into 12.
    unsigned size = 8 + 8 * static_cast<unsigned>(pack->count > 0 ? pack->count : 0);
    for (int i = 0; pack->replies != nullptr && i < pack->count; ++i) {
        size += xdrsize_submitVqmReply(pack->replies[i]) + 4;
    }
    return truncated(size) + 4;
}

namespace {

int authElement(XDR* xdrs, void* auth, VYRHeader* hdr) {
    return xdr_vyrAuth(xdrs, static_cast<vyrAuth*>(auth), hdr);
}

int bulkElement(XDR* xdrs, void* elem, VYRHeader* hdr) {
    return xdr_bulkSubReqElem(xdrs, static_cast<bulkSubReqElem*>(elem), hdr);
}

int headerElement(XDR* xdrs, void* header, VYRHeader*) {
    return xdr_VYRHeader(xdrs, static_cast<VYRHeader*>(header));
}

int submitReplyElement(XDR* xdrs, void* reply, VYRHeader* hdr) {
    return xdr_submitReply(xdrs, static_cast<submitReply*>(reply), hdr);
}

int bulkReplyElement(XDR* xdrs, void* elem, VYRHeader* hdr) {
    return xdr_bulkSubReplyElem(xdrs, static_cast<bulkSubReplyElem*>(elem), hdr);
}

}  // namespace

int xdr_bulkSubReqElem(XDR* xdrs, struct bulkSubReqElem* elem, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return xdr_vyrAuth(xdrs, &elem->auth, hdr);
    }
    // The bit is set in the caller's own request and stays there after the encode.
    if (xdrs->x_op == XDR_ENCODE) {
        elem->req.options3 |= SUB3_BULK_SUBMIT;
    }
    return xdr_arrayElement(xdrs, &elem->auth, hdr, authElement, nullptr) &&
           xdr_arrayElement(xdrs, &elem->req, hdr, submitReqElement, nullptr);
}

int xdr_bulkSubReq(XDR* xdrs, struct bulkSubReq* bulk, struct VYRHeader* hdr) {
    if (!xdr_int(xdrs, &bulk->count)) {
        return 0;
    }
    // A decode stops after the count and leaves elems untouched: the elements are still unread in
    // the stream. XDR_FREE also ends here and releases nothing.
    if (xdrs->x_op != XDR_ENCODE) {
        return 1;
    }
    // This check runs after the count has been written, so a refused encode leaves the count in
    // the stream.
    if (bulk->count < 0 || (bulk->count > 0 && bulk->elems == nullptr)) {
        return 0;
    }
    for (int i = 0; i < bulk->count; ++i) {
        if (!xdr_arrayElement(xdrs, &bulk->elems[i], hdr, bulkElement, nullptr)) {
            return 0;
        }
    }
    return 1;
}

// The 64-bit job id travels as two ints, number and index, after both texts and the reply's own
// number.
int xdr_submitReply(XDR* xdrs, struct submitReply* reply, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(reply->text1);
        free(reply->text2);
        reply->text1 = reply->text2 = nullptr;
        return 1;
    }
    int number = 0;
    int index = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        jobId64To32(reply->jobId, &number, &index);
    } else {
        // Starting from null means the failure path below frees only texts that this decode
        // allocated.
        reply->text1 = reply->text2 = nullptr;
    }
    if (!xdr_var_string(xdrs, &reply->text1) || !xdr_var_string(xdrs, &reply->text2) ||
        !xdr_int(xdrs, &reply->number) || !xdr_int(xdrs, &number) || !xdr_int(xdrs, &index)) {
        if (xdrs->x_op == XDR_DECODE) {
            free(reply->text1);
            free(reply->text2);
            reply->text1 = reply->text2 = nullptr;
        }
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        reply->jobId = jobId32To64(number, index);
    }
    return 1;
}

int xdr_bulkSubReplyElem(XDR* xdrs, struct bulkSubReplyElem* elem, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return xdr_submitReply(xdrs, &elem->reply, hdr);
    }
    return xdr_arrayElement(xdrs, &elem->hdr, hdr, headerElement, nullptr) &&
           xdr_arrayElement(xdrs, &elem->reply, hdr, submitReplyElement, nullptr);
}

// A decode drops the old elems pointer without freeing it, so release an earlier result with
// XDR_FREE first.
int xdr_bulkSubReply(XDR* xdrs, struct bulkSubReply* bulk, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; bulk->elems != nullptr && i < bulk->count; ++i) {
            free(bulk->elems[i].reply.text2);
            free(bulk->elems[i].reply.text1);
        }
        free(bulk->elems);
        bulk->elems = nullptr;
        bulk->count = 0;
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        bulk->elems = nullptr;
    }
    if (!xdr_int(xdrs, &bulk->count)) {
        return 0;
    }
    if (!xdrReadyArrayOf_(xdrs, &bulk->elems, bulk->count, 8)) {
        // Resetting the count keeps a later release or size estimate from relying on elements that
        // were never set up.
        if (decode) {
            if (bulk->count > 0 && xdrCountFits_(xdrs, bulk->count, 8)) {
                vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "xdr_bulkSubReply", "calloc");
            }
            bulk->count = 0;
        }
        return 0;
    }
    for (int i = 0; i < bulk->count; ++i) {
        // Unlike the pack decoders, a failed decode keeps the array and the count here, and the
        // caller releases them through XDR_FREE.
        if (!xdr_arrayElement(xdrs, &bulk->elems[i], hdr, bulkReplyElement, nullptr)) {
            return 0;
        }
    }
    return 1;
}

unsigned xdrsize_submitReqExt(const struct submitReq* req) {
    unsigned size = 1288;
    if (req == nullptr) {
        return size;
    }
    // The limit is 255, one below the encoder's bound of 256, so a text of exactly 255 characters
    // is counted although it still fits in place. That makes the estimate higher, not lower.
    for (const char* text : {req->cwd, req->inFile, req->errFile, req->outFile}) {
        if (text != nullptr && strlen(text) >= 255) {
            size += xdrTextPart_(text) + 8;
        }
    }
    return size;
}

unsigned xdrsize_bulkSubReqElem(const struct bulkSubReqElem* elem) {
    unsigned size = xdrsize_submitReq(&elem->req) + xdrsize_submitReqExt(&elem->req) + 4 +
                    static_cast<unsigned>(xdrsize_vyrAuth(&elem->auth)) + 4;
    return truncated(size) + 4;
}

unsigned xdrsize_bulkSubReq(const struct bulkSubReq* bulk) {
    // Starts with the count's 4 bytes. With no elements the result is 4 rounded to 4, plus 4, so
    // 8.
    unsigned size = 4;
    for (int i = 0; bulk->elems != nullptr && i < bulk->count; ++i) {
        size += 4 + xdrsize_bulkSubReqElem(&bulk->elems[i]);
    }
    return truncated(size) + 4;
}

unsigned xdrsize_submitReply(const struct submitReply* reply) {
    return truncated(28 + xdrTextPart_(reply->text1) + xdrTextPart_(reply->text2)) + 4;
}

unsigned xdrsize_bulkSubReplyElem(const struct bulkSubReplyElem* elem) {
    return truncated(static_cast<unsigned>(vyrHeaderSize_()) + 4 +
                     xdrsize_submitReply(&elem->reply) + 4) +
           4;
}

unsigned xdrsize_bulkSubReply(const struct bulkSubReply* bulk) {
    unsigned size = 4;
    for (int i = 0; bulk->elems != nullptr && i < bulk->count; ++i) {
        size += 4 + xdrsize_bulkSubReplyElem(&bulk->elems[i]);
    }
    return truncated(size) + 4;
}
