// Rows of the submission replies, packs and bulk submissions.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/submitReply.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

void fillReply(submitVqmReply* reply, int variant, int i) {
    reply->jobId = variant == 0 ? (int64_t{i + 1} << 32 | (100 + i)) : 0;
    reply->queue = dupText(variant == 0 ? (i == 1 ? letters(70) : "normal") : "");
    reply->replyIndex = variant == 0 ? i : -1;
    reply->jobName = dupText(variant == 0 ? (i == 0 ? letters(300) : "job") : "");
}

void buildSubmitVqmReply(void* record, int variant) {
    fillReply(static_cast<submitVqmReply*>(record), variant, 1);
}

unsigned estimateSubmitVqmReply(const void* record) {
    return xdrsize_submitVqmReply(*static_cast<const submitVqmReply*>(record));
}

void buildPackSubmitReq(void* record, int variant) {
    auto* pack = static_cast<packSubmitReq*>(record);
    pack->count = variant == 0 ? 3 : 0;
    if (variant == 0) {
        pack->reqs = zeroed<submitReq*>(3);
        for (int i = 0; i < 3; ++i) {
            pack->reqs[i] = zeroed<submitReq>(1);
            buildSubmitReq(pack->reqs[i], i == 1 ? 0 : 1);
        }
    }
}

void buildPackSubmitVqmReply(void* record, int variant) {
    auto* pack = static_cast<packSubmitVqmReply*>(record);
    pack->count = variant == 0 ? 3 : 0;
    if (variant == 0) {
        pack->replies = zeroed<submitVqmReply>(3);
        pack->codes = zeroed<int>(3);
        for (int i = 0; i < 3; ++i) {
            fillReply(&pack->replies[i], 0, i);
            pack->codes[i] = i == 2 ? -55 : 0;
        }
    }
}

unsigned estimatePackSubmitVqmReply(const void* record) {
    return xdrsize_packSubmitVqmReply(static_cast<const packSubmitVqmReply*>(record));
}

void fillAuth(vyrAuth* auth) {
    auth->uid = 1000;
    auth->gid = 100;
    strcpy(auth->vyrUserName, "submitter");
    auth->kind = 0;
    auth->options = VYR_AUTH_ENCODED;
}

void buildBulkSubReqElem(void* record, int variant) {
    auto* elem = static_cast<bulkSubReqElem*>(record);
    fillAuth(&elem->auth);
    buildSubmitReq(&elem->req, variant);
    elem->req.options3 |= SUB3_BULK_SUBMIT;
}

unsigned estimateBulkSubReqElem(const void* record) {
    return xdrsize_bulkSubReqElem(static_cast<const bulkSubReqElem*>(record));
}

void releaseBulkSubReqElem(void* record) {
    auto* elem = static_cast<bulkSubReqElem*>(record);
    free(elem->auth.data);
    elem->auth.data = nullptr;
    freeSubmitReq_(&elem->req);
}

void fillSubmitReply(submitReply* reply, int variant, int i) {
    reply->text1 = dupText(variant == 0 ? "accepted " + std::to_string(i) : "");
    reply->jobId = int64_t{i} << 32 | (500 + i);
    reply->text2 = dupText(variant == 0 ? letters(40) : "");
    reply->number = variant == 0 ? i - 1 : 0;
}

void buildSubmitReply(void* record, int variant) {
    fillSubmitReply(static_cast<submitReply*>(record), variant, 2);
}

unsigned estimateSubmitReply(const void* record) {
    return xdrsize_submitReply(static_cast<const submitReply*>(record));
}

void fillReplyHeader(VYRHeader* hdr, int i) {
    hdr->opcode = static_cast<int16_t>(i == 1 ? 311 : 0);
    hdr->refcode = static_cast<uint16_t>(i);
    hdr->version = VYR_XDR_VERSION;
    hdr->length = 40;
}

void buildBulkSubReplyElem(void* record, int variant) {
    auto* elem = static_cast<bulkSubReplyElem*>(record);
    fillReplyHeader(&elem->hdr, 1);
    fillSubmitReply(&elem->reply, variant, 1);
}

unsigned estimateBulkSubReplyElem(const void* record) {
    return xdrsize_bulkSubReplyElem(static_cast<const bulkSubReplyElem*>(record));
}

void buildBulkSubReply(void* record, int variant) {
    auto* bulk = static_cast<bulkSubReply*>(record);
    bulk->count = variant == 0 ? 2 : 0;
    if (variant == 0) {
        bulk->elems = zeroed<bulkSubReplyElem>(2);
        for (int i = 0; i < 2; ++i) {
            fillReplyHeader(&bulk->elems[i].hdr, i);
            fillSubmitReply(&bulk->elems[i].reply, 0, i);
        }
    }
}

unsigned estimateBulkSubReply(const void* record) {
    return xdrsize_bulkSubReply(static_cast<const bulkSubReply*>(record));
}

Row replyRow(const char* name, size_t size, Coder code, void (*build)(void*, int),
             unsigned (*estimate)(const void*), std::vector<int> versions,
             void (*release)(void*) = nullptr) {
    return Row{name, size, code, build, 2, estimate, nullptr, release, nullptr, versions};
}

}  // namespace

const Row& submitVqmReplyRow() {
    static const Row row = replyRow("xdr_submitVqmReply", sizeof(submitVqmReply),
                                    coderOf<submitVqmReply, xdr_submitVqmReply>,
                                    buildSubmitVqmReply, estimateSubmitVqmReply, {7, 8, 18, 19});
    return row;
}

const Row& packSubmitReqRow() {
    static const Row row =
        replyRow("xdr_packSubmitReq", sizeof(packSubmitReq),
                 coderOf<packSubmitReq, xdr_packSubmitReq>, buildPackSubmitReq, nullptr, {17, 30});
    return row;
}

const Row& packSubmitVqmReplyRow() {
    static const Row row =
        replyRow("xdr_packSubmitVqmReply", sizeof(packSubmitVqmReply),
                 coderOf<packSubmitVqmReply, xdr_packSubmitVqmReply>, buildPackSubmitVqmReply,
                 estimatePackSubmitVqmReply, {7, 8, 18, 19});
    return row;
}

const Row& bulkSubReqElemRow() {
    static const Row row = replyRow(
        "xdr_bulkSubReqElem", sizeof(bulkSubReqElem), coderOf<bulkSubReqElem, xdr_bulkSubReqElem>,
        buildBulkSubReqElem, estimateBulkSubReqElem, {}, releaseBulkSubReqElem);
    return row;
}

const Row& submitReplyRow() {
    static const Row row =
        replyRow("xdr_submitReply", sizeof(submitReply), coderOf<submitReply, xdr_submitReply>,
                 buildSubmitReply, estimateSubmitReply, {});
    return row;
}

const Row& bulkSubReplyElemRow() {
    static const Row row = replyRow("xdr_bulkSubReplyElem", sizeof(bulkSubReplyElem),
                                    coderOf<bulkSubReplyElem, xdr_bulkSubReplyElem>,
                                    buildBulkSubReplyElem, estimateBulkSubReplyElem, {});
    return row;
}

const Row& bulkSubReplyRow() {
    static const Row row =
        replyRow("xdr_bulkSubReply", sizeof(bulkSubReply), coderOf<bulkSubReply, xdr_bulkSubReply>,
                 buildBulkSubReply, estimateBulkSubReply, {});
    return row;
}

}  // namespace wktest::xdr
