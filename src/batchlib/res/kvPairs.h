#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/describedStruct.h"

struct VYRHeader;

// A key-value list (count and pairs of owned texts) as the described-structure
// coder carries it, so a peer that describes the pair differently still reads
// the texts it knows. Decode fills the list with new texts; free releases
// them and the array and leaves the list empty.
int xdr_KVPair(XDR* xdrs, struct KVPairList* list, struct VYRHeader* hdr);
// The encoded size of the list: at least what xdr_KVPair writes; 0 when the
// list cannot be described.
unsigned xdrsize_KVPair(const struct KVPairList* list);
// Releases the pairs' texts and the array; the count becomes 0.
void freeKVPairList_(struct KVPairList* list);
