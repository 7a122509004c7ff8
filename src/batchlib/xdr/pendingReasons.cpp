/*
 * Codes the part of a job record that explains why a job waits: a start estimate, the first job id
 * and one block of pending reasons. The same functions serve encode, decode and free, told apart
 * by x_op. Control runs from the job-level function through the count coder to the block coder,
 * which reaches each reference through an element adapter. On decode the job-level functions
 * release what the record held before they read anew. When the block fails to decode, the block
 * coder releases it and the level above clears its pointer and count.
 */
#include "batchlib/xdr/pendingReasons.h"

#include <stdlib.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/jobInfoReply.h"
#include "batchlib/xdr/xdrConventions.h"

// Frees each reference's inner array, then the reference array, then the block itself, so the
// caller must forget its pointer. What detail points to is left alone, since it belongs to the
// reader.
void freePendingReasonInfo_(struct pendingReasonInfo* info) {
    if (info == nullptr) {
        return;
    }
    for (int i = 0; info->refs != nullptr && i < info->numRefs; ++i) {
        free(info->refs[i].refs);
    }
    free(info->refs);
    free(info);
}

namespace {

int refElement(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_reasonRefEntry(xdrs, static_cast<reasonRefEntry*>(entry), hdr);
}

}  // namespace

int xdr_pendingReasonInfo(XDR* xdrs, struct pendingReasonInfo* info, struct VYRHeader* hdr) {
    const char* tag = "xdr_pendingReasonInfo";
    if (xdrs == nullptr || info == nullptr || hdr == nullptr) {
        return 0;
    }
    // Free takes the block as well as its contents; the pointer passed in must not be used
    // afterwards.
    if (xdrs->x_op == XDR_FREE) {
        freePendingReasonInfo_(info);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    auto failed = [&]() {
        // A decode failure takes the whole record: the caller only forgets
        // its pointer.
        if (decode) {
            freePendingReasonInfo_(info);
        }
        return 0;
    };
    // Both pointers are cleared before the first read, because a failure at the count already
    // hands the block to freePendingReasonInfo_.
    if (decode) {
        info->refs = nullptr;
        info->detail = nullptr;
    }
    if (!xdr_int(xdrs, &info->numRefs)) {
        info->numRefs = decode ? 0 : info->numRefs;
        return failed();
    }
    if (decode) {
        int fits = 0;
        // A reference is its framing word and four words at the least.
        info->refs = static_cast<reasonRefEntry*>(
            xdrCallocArray_(xdrs, info->numRefs, sizeof(reasonRefEntry), 20, &fits));
        // A null array with a nonzero count means either a count the message cannot hold or a
        // failed allocation. The fits flag tells them apart, and the second alone is logged. A
        // count of 0 goes on without an array.
        if (info->refs == nullptr && info->numRefs != 0) {
            if (fits) {
                vy_syslog(LOG_ERR, "%s: %s() failed.", tag, "calloc");
            }
            info->numRefs = 0;
            return failed();
        }
    } else if (info->numRefs < 0 || (info->numRefs > 0 && info->refs == nullptr)) {
        return 0;
    }
    for (int i = 0; i < info->numRefs; ++i) {
        if (!xdr_arrayElement(xdrs, &info->refs[i], hdr, refElement, nullptr)) {
            return failed();
        }
    }
    if (!xdr_int(xdrs, &info->i1) || !xdr_int(xdrs, &info->i2) || !xdr_int(xdrs, &info->i3) ||
        !xdr_int(xdrs, &info->i4)) {
        return failed();
    }
    return 1;
}

// The count and i1 to i4 are five words, which make the 20, and each reference adds its framing
// word. Two references give 28 plus their own sizes.
unsigned xdrsize_pendingReasonInfo(const struct pendingReasonInfo* info) {
    if (info == nullptr) {
        return 0;
    }
    unsigned size = 20;
    for (int i = 0; info->refs != nullptr && i < info->numRefs; ++i) {
        size += 4 + xdrsize_reasonRefEntry(&info->refs[i]);
    }
    return size;
}

namespace {

const char* kEstTag = "xdr_jobInfoReply_estResults";

int estFailed(const char* step, const char* field) {
    vy_syslog(LOG_ERR, "%s: %s() failed, %s.", kEstTag, step, field);
    return 0;
}

}  // namespace

// A failed decode leaves the new estimate attached to the job with the fields read so far. Free
// does nothing here.
int xdr_jobInfoReply_estResults(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    int has = !decode && job->est != nullptr ? 1 : 0;
    if (!xdr_int(xdrs, &has)) {
        return estFailed("xdr_int", "hasEstResults");
    }
    if (decode) {
        if (job->est != nullptr) {
            free(job->est->estJobAlloc);
            free(job->est);
        }
        job->est = static_cast<estResults*>(calloc(1, sizeof(estResults)));
        if (job->est == nullptr) {
            return estFailed("pcc_calloc", "estResults");
        }
    }
    // A presence word other than 1 counts as no estimate; on decode the job then keeps the zeroed
    // block made above.
    if (has != 1) {
        return 1;
    }
    estResults* est = job->est;
    if (!xdr_int(xdrs, &est->flag)) {
        return estFailed("xdr_int", "flag");
    }
    if (!xdr_time_t(xdrs, &est->estJobStartTime)) {
        return estFailed("xdr_time_t", "estJobStartTime");
    }
    if (decode ? !xdr_ownedText_(xdrs, &est->estJobAlloc)
               : !xdr_stringOrEmpty(xdrs, &est->estJobAlloc)) {
        return estFailed("xdr_var_string", "estJobAlloc");
    }
    if (!xdr_time_t(xdrs, &est->estStartTime)) {
        return estFailed("xdr_time_t", "estStartTime");
    }
    if (!xdr_time_t(xdrs, &est->estUpdateTime)) {
        return estFailed("xdr_time_t", "estUpdateTime");
    }
    return 1;
}

namespace {

const char* kPendTag = "xdr_jobInfoReply_pendingReasonInfo";

int pendFailed(const char* step) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", kPendTag, step);
    return 0;
}

void dropPending(jobInfoReply* job) {
    freePendingReasonInfo_(job->pending);
    job->pending = nullptr;
    job->numPending = 0;
}

}  // namespace

// Encode goes by the pointer and decode by the count, so a sender must keep numPending above 0
// exactly when pending is set, or the reader loses its place in the stream.
int xdr_jobInfoReplyPending_(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader* hdr,
                             const char* tag) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        dropPending(job);
    }
    if (!xdr_int(xdrs, &job->numPending)) {
        if (decode) {
            job->numPending = 0;
        }
        vy_syslog(LOG_ERR, "%s: %s() failed.", tag, "xdr_int");
        return 0;
    }
    // However many the count says, one record travels: one is made.
    if (decode && job->numPending > 0) {
        job->pending = static_cast<pendingReasonInfo*>(calloc(1, sizeof(pendingReasonInfo)));
        if (job->pending == nullptr) {
            job->numPending = 0;
            vy_syslog(LOG_ERR, "%s: %s() failed.", tag, "calloc");
            return 0;
        }
    }
    if (job->pending != nullptr && !xdr_pendingReasonInfo(xdrs, job->pending, hdr)) {
        if (decode) {
            // The callee released it already.
            job->pending = nullptr;
            job->numPending = 0;
        }
        vy_syslog(LOG_ERR, "%s: %s() failed.", tag, "xdr_pendingReasonInfo");
        return 0;
    }
    return 1;
}

int xdr_jobInfoReply_pendingReasonInfo(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader* hdr) {
    if (xdrs == nullptr || job == nullptr || hdr == nullptr) {
        return 0;
    }
    // Up to version 33 neither the id nor the reasons are on the wire, so nothing may be read.
    // Decode clears the fields instead of keeping values from an earlier use.
    if (xdrVersionOf_(hdr) <= 33) {
        if (xdrs->x_op == XDR_DECODE) {
            job->firstJobId = 0;
            dropPending(job);
        }
        return 1;
    }
    if (xdrs->x_op == XDR_FREE) {
        dropPending(job);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    int number = 0;
    int index = 0;
    if (!decode) {
        if (job->firstJobId == NOT_ENCODE_FIRST_JOB_ID) {
            return 0;
        }
        jobId64To32(job->firstJobId, &number, &index);
    }
    if (!xdr_int(xdrs, &number) || !xdr_int(xdrs, &index)) {
        return pendFailed("xdr_int");
    }
    if (decode) {
        job->firstJobId = jobId32To64(number, index);
        // The reserved id is refused in this direction too, and 0 is stored in its place so that
        // it does not stay in the record.
        if (job->firstJobId == NOT_ENCODE_FIRST_JOB_ID) {
            job->firstJobId = 0;
            return pendFailed("xdr_int");
        }
    }
    // This holds on encode as well: a record with a nonzero first job id loses its own pending
    // block when it is sent.
    if (job->firstJobId != 0) {
        // Only the first job of a group carries the reasons.
        dropPending(job);
        return 1;
    }
    return xdr_jobInfoReplyPending_(xdrs, job, hdr, kPendTag);
}
