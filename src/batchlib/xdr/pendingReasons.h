#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/jobAddressed.h"

// Why a pending job waits and when it is expected to start, as a job record
// carries them from 34 on.

// References into the head's pending-reason tables and four numbers. The
// block is released whole by freeTextRecordArray.
typedef struct pendingReasonInfo {
    int numRefs;
    struct reasonRefEntry* refs;
    int i1;
    int i2;
    int i3;
    int i4;
    // Not on the wire: the decoder leaves it null; the reader owns what it
    // holds, and a copy never shares it.
    void* detail;
} pendingReasonInfo;
int xdr_pendingReasonInfo(XDR* xdrs, struct pendingReasonInfo* info, struct VYRHeader* hdr);
unsigned xdrsize_pendingReasonInfo(const struct pendingReasonInfo* info);
// Releases the references and the block; null is ignored.
void freePendingReasonInfo_(struct pendingReasonInfo* info);

// The start estimate. On the wire a presence word comes first.
typedef struct estResults {
    int flag;
    time_t estJobStartTime;
    char* estJobAlloc;
    time_t estStartTime;
    time_t estUpdateTime;
} estResults;

struct jobInfoReply;
// The presence word and, when it is 1, the estimate. Decode always leaves
// the record with an estimate, zeroed when none was sent.
int xdr_jobInfoReply_estResults(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader* hdr);
// The first job id and, for a first job id of 0, the pending reasons. A
// first job id of -1 is refused on encode; before 34 nothing travels.
int xdr_jobInfoReply_pendingReasonInfo(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader* hdr);
// The count and the one record that travels, as the full record and the
// field query code them; failures are logged under the tag.
int xdr_jobInfoReplyPending_(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader* hdr,
                             const char* tag);
