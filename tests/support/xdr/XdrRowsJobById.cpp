// Rows of the requests that name jobs by id.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/jobByIdReq.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

// These requests carry job ids as 64-bit numbers, alone or in counted arrays, and the builders mix
// ids that use the upper 32 bits with ids that do not. Variant 0 fills the optional parts such as
// id lists and value pairs; variant 1 leaves them out and mostly uses empty texts and zeros. The
// modify request also embeds a whole submit request, filled by the shared builder for the same
// variant. The rows at the end connect each builder with its coder and the versions listed for it.
void buildModifyReq(void* record, int variant) {
    auto* req = static_cast<modifyReq*>(record);
    // The number and the text name the same job: 321 sits in the lower half and 7 in the upper,
    // written "321[7]". Variant 1 keeps the number but empties the text.
    req->jobId = int64_t{7} << 32 | 321;
    req->jobIdStr = dupText(variant == 0 ? "321[7]" : "");
    req->options = variant == 0 ? 0x11 : 0;
    req->options2 = variant == 0 ? 0x22 : 0;
    req->options3 = variant == 0 ? 0x33 : 0;
    req->options4 = variant == 0 ? 0x44 : 0;
    // The submit request is a member and not a pointer, so it is filled in place and needs no
    // allocation of its own.
    buildSubmitReq(&req->req, variant);
    if (variant == 0) {
        // Only variant 0 sets the list. In variant 1 numJobs and jobIds keep what they held on
        // entry, so the record must come in with both cleared to mean an empty list.
        req->numJobs = 2;
        req->jobIds = zeroed<int64_t>(2);
        req->jobIds[0] = 400;
        req->jobIds[1] = int64_t{3} << 32 | 401;
    }
}

// The sparse variant still allocates an empty text for each text field, so it exercises empty
// strings and not null pointers. Its pair list gets no additions.
void buildJobInfoReq(void* record, int variant) {
    auto* req = static_cast<jobInfoReq*>(record);
    const bool full = variant == 0;
    req->options = full ? 0x8001 : 0;
    req->userName = dupText(full ? "alice" : "");
    req->jobId = full ? (int64_t{2} << 32 | 99) : 0;
    req->jobName = dupText(full ? "job*" : "");
    req->queue = dupText(full ? "night" : "");
    req->host = dupText(full ? "hostA" : "");
    req->app = dupText(full ? "app" : "");
    req->jobDescription = dupText(full ? letters(300) : "");
    req->selectionA = dupText(full ? "a" : "");
    req->selectionB = dupText(full ? "b" : "");
    req->selectionC = dupText(full ? "c" : "");
    // Two fields hold long texts, 300 letters in the description and 600 here, while the other
    // texts stay short.
    req->selectionD = dupText(full ? letters(600) : "");
    if (full) {
        addValuePair(&req->pairs, 1003, "p1003");
        addValuePair(&req->pairs, 1060, "p1060");
    }
    req->extraText = dupText(full ? "extra" : "");
    req->extra1 = full ? 5 : 0;
    req->extra2 = full ? -5 : 0;
    req->rsvName = dupText(full ? "rsv1" : "");
}

void buildJobIdListReq(void* record, int variant) {
    auto* req = static_cast<jobIdListReq*>(record);
    req->numJobs = variant == 0 ? 3 : 0;
    if (variant == 0) {
        req->jobIds = zeroed<int64_t>(3);
        req->jobIds[0] = 1;
        req->jobIds[1] = 2147483647;
        // A negative id has its upper 32 bits set through sign extension, so it differs from its
        // lower half read as unsigned. The entry before it is the largest id that fits a signed
        // 32-bit int.
        req->jobIds[2] = -5;
        addValuePair(&req->pairs, 17, "any id");
        // The temporary string lives until the end of this statement, so its pointer is valid only
        // during the call.
        addValuePair(&req->pairs, 1042, letters(300).c_str());
    }
    req->text = dupText(variant == 0 ? "why" : "");
}

unsigned estimateJobIdListReq(const void* record) {
    return xdrsize_jobIdListReq(static_cast<const jobIdListReq*>(record));
}

// Both variants keep an id with a filled upper half, 4 above and 77 below. The code goes from
// negative to zero, and the time value still fits a signed 32-bit int.
void buildJobCodeReply(void* record, int variant) {
    auto* reply = static_cast<jobCodeReply*>(record);
    reply->code = variant == 0 ? -3 : 0;
    reply->jobId = int64_t{4} << 32 | 77;
    reply->time = variant == 0 ? 1700000000 : 0;
    reply->detail = variant == 0 ? 12 : 0;
    reply->last = 9;
}

}  // namespace

// sizeof covers the embedded submit request too, since it is part of the record.
const Row& modifyReqRow() {
    static const Row row{"xdr_modifyReq",
                         sizeof(modifyReq),
                         coderOf<modifyReq, xdr_modifyReq>,
                         buildModifyReq,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {5, 6, 7, 8, 16, 17, 24, 25, 33}};
    return row;
}

const Row& jobInfoReqRow() {
    static const Row row{"xdr_jobInfoReq",
                         sizeof(jobInfoReq),
                         coderOf<jobInfoReq, xdr_jobInfoReq>,
                         buildJobInfoReq,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {7, 8, 16, 17, 22, 23, 25, 26, 33}};
    return row;
}

// Of the four requests here only this one has an estimator, so the Row's other optional functions
// stay null.
const Row& jobIdListReqRow() {
    static const Row row{"xdr_jobIdListReq",
                         sizeof(jobIdListReq),
                         coderOf<jobIdListReq, xdr_jobIdListReq>,
                         buildJobIdListReq,
                         2,
                         estimateJobIdListReq,
                         nullptr,
                         nullptr,
                         nullptr,
                         {25, 26}};
    return row;
}

const Row& jobCodeReplyRow() {
    static const Row row{"xdr_jobCodeReply",
                         sizeof(jobCodeReply),
                         coderOf<jobCodeReply, xdr_jobCodeReply>,
                         buildJobCodeReply,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {7, 8, 23, 24}};
    return row;
}

}  // namespace wktest::xdr
