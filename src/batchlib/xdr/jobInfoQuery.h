#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/xdr/valuePairs.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/jobInfoReply.h"

// The answer for one job to a query for chosen fields: for each field id of
// the list, in its order, that field of the job record as the table codes
// it; nothing else travels. A decoded answer fills the named fields of an
// ordinary job record and leaves the others as they were.

typedef struct jobInfoFieldList {
    int numFields;
    int64_t* fields;
} jobInfoFieldList;

typedef struct jobInfoQueryReply {
    struct jobInfoFieldList* fieldList;
    struct jobInfoReply* job;
} jobInfoQueryReply;

// An id above 94 or below 0 fails the answer; 65 and 94 code nothing.
int xdr_jobInfoQueryReply(XDR* xdrs, struct jobInfoQueryReply* reply, struct VYRHeader* hdr);

typedef int (*jobInfoFieldCoder)(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader* hdr);
typedef struct jobInfoFieldEntry {
    int64_t id;
    jobInfoFieldCoder coder;
} jobInfoFieldEntry;
enum { VY_JOB_INFO_FIELDS = 93, VY_JOB_INFO_FIELD_MAX = 94 };
// Ids 0 to 64, 66 to 80, 82 to 92, 81, 93.
extern const jobInfoFieldEntry jobInfoFieldCoders[VY_JOB_INFO_FIELDS];
// The row of an id in the table, or -1.
int jobInfoFieldRow(int64_t id);
// 1 when one of the first count ids is limit or above; 0 otherwise and for
// no ids, a count or a limit of 0 or less.
int checkJobInfoFieldIds(int count, const int64_t* ids, int64_t limit);

// The fields to fetch (each id travels as one 32-bit int), the selection
// text and further (id, text) pairs.
struct jobInfoQueryReq {
    int numFields;
    int64_t* fieldIds;
    char* reqText;
    struct valuePairList* extension;
};
// Wire: field count, the ids, the text, pair count, then id and text of
// each pair. Decode allocates; free releases.
int xdr_jobInfoQueryReq(XDR* xdrs, struct jobInfoQueryReq* req, struct VYRHeader* hdr);
