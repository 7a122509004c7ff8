#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/comm/hostRecords.h"
#include "batchlib/xdr/xdrConventions.h"

// The information request of the host, group, parameter and reservation
// policy queries, and the small records other families share: a plain
// name-list request, the key and value pair, a counted int array, a bare job
// id and a single text. Each record's coder, size estimate and free routine
// stand together.

// The option bits the coder reads: each names one more text after the names.
enum { INFOREQ_EXTRA_NAME = 0x80, INFOREQ_SECOND_EXTRA_NAME = 0x100 };

typedef struct infoReq {
    int options;
    int numNames;
    // numNames names, then the extra names the option bits announce; a
    // decoded array has numNames + 2 zero-filled slots.
    char** names;
    // The resource requirement; the empty text when there is none.
    char* resReq;
} infoReq;

// Options and the count, the names, the extra names (bit 0x80: slot
// numNames; bit 0x100: the next free slot), then from version 4 resReq (an
// older sender's request gets the empty text). A negative count is refused.
// Fields a version does not carry travel neither way.
int xdr_infoReq(XDR* xdrs, struct infoReq* req, struct VYRHeader* hdr);
// 32 + S(name) for each name (the extra ones included) + S(resReq), where
// S(null) is 8 and S(text) (length + 1 rounded down to 4) + 8. 0 for null.
unsigned int xdrsize_infoReq(const struct infoReq* req);
// Releases the names (the extra ones the option bits announce included), the
// array and resReq; the count becomes 0. Null accepted.
void freeInfoReq(struct infoReq* req);

typedef struct nameListReq {
    int options;
    int numNames;
    char** names;
    char* text;
} nameListReq;
int xdr_nameListReq(XDR* xdrs, struct nameListReq* req);
unsigned int xdrsize_nameListReq(const struct nameListReq* req);
void freeNameListReq(struct nameListReq* req);

// The key and value pair is the communication layer's keyVal; its coder is
// that layer's pair coder: a failed decode leaves both texts null.
int xdr_keyVal(XDR* xdrs, struct keyVal* pair, struct VYRHeader* hdr);

typedef struct intArray {
    int count;
    int* values;
} intArray;
int xdr_intArray(XDR* xdrs, struct intArray* array);
unsigned int xdrsize_intArray(const struct intArray* array);
void freeIntArray(struct intArray* array);

// The job number, then from version 8 the array index (0 from an older
// sender; none sent to one).
int xdr_jobIdOnly(XDR* xdrs, int64_t* jobId, struct VYRHeader* hdr);

// One owned text; exactly 1 or 0.
int xdr_stringField(XDR* xdrs, char** text);
