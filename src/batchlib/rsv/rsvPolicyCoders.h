#pragma once

#include <rpc/xdr.h>

#include "batchlib/rsv/rsvPolicy.h"

// The reservation policy reply: the number of entries, the index of a name
// the master did not know, then each entry framed as an array element.

struct VYRHeader;

typedef struct rsvPolicyReply {
    int index;
    int numEntries;
    struct rsvPolicyInfoEnt* entries;
} rsvPolicyReply;

// The four texts in order; a failed decode releases them. Free releases them.
int xdr_rsvPolicyInfoEnt(XDR* xdrs, struct rsvPolicyInfoEnt* ent, struct VYRHeader* hdr);
// Decode allocates the zero-filled entries (none for 0); an entry that fails
// releases those before it and the array. Free releases every entry and the
// array.
int xdr_rsvPolicyReply(XDR* xdrs, struct rsvPolicyReply* reply, struct VYRHeader* hdr);
// 32 + P of each text.
unsigned int xdrsize_rsvPolicyInfoEnt(const struct rsvPolicyInfoEnt* ent);
// 8 + each entry's estimate + 4.
unsigned int xdrsize_rsvPolicyReply(const struct rsvPolicyReply* reply);
