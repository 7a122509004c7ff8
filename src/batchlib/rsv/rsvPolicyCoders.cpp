#include "batchlib/rsv/rsvPolicyCoders.h"

#include <stdlib.h>

#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

int policyElement(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_rsvPolicyInfoEnt(xdrs, static_cast<rsvPolicyInfoEnt*>(record), hdr);
}

void releaseEntries(rsvPolicyReply* reply, int count, VYRHeader* hdr) {
    for (int i = count - 1; reply->entries != nullptr && i >= 0; --i) {
        xdrFreeByFunc(policyElement, &reply->entries[i], hdr);
    }
    free(reply->entries);
    reply->entries = nullptr;
}

}  // namespace

int xdr_rsvPolicyInfoEnt(XDR* xdrs, struct rsvPolicyInfoEnt* ent, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeRsvPolicyInfoEnt(ent);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        *ent = rsvPolicyInfoEnt{};
    }
    if (xdr_var_string(xdrs, &ent->first) && xdr_var_string(xdrs, &ent->second) &&
        xdr_var_string(xdrs, &ent->third) && xdr_var_string(xdrs, &ent->fourth)) {
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        freeRsvPolicyInfoEnt(ent);
    }
    return 0;
}

int xdr_rsvPolicyReply(XDR* xdrs, struct rsvPolicyReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseEntries(reply, reply->numEntries, hdr);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        reply->entries = nullptr;
    }
    if (!xdr_int(xdrs, &reply->numEntries) || !xdr_int(xdrs, &reply->index)) {
        return 0;
    }
    if (decode && reply->numEntries < 0) {
        reply->numEntries = 0;
        return 0;
    }
    // Each entry is framed and holds four texts: at least 20 bytes.
    if (!xdrReadyArrayOf_(xdrs, &reply->entries, reply->numEntries, 20)) {
        if (decode) {
            reply->numEntries = 0;
        }
        return 0;
    }
    for (int i = 0; i < reply->numEntries; ++i) {
        if (!xdr_arrayElement(xdrs, &reply->entries[i], hdr, policyElement, nullptr)) {
            if (decode) {
                // A failed entry has released its texts; one whose frame failed
                // after them still holds them, so it goes too.
                releaseEntries(reply, i + 1, hdr);
                reply->numEntries = 0;
            }
            return 0;
        }
    }
    return 1;
}

unsigned int xdrsize_rsvPolicyInfoEnt(const struct rsvPolicyInfoEnt* ent) {
    if (ent == nullptr) {
        return 0;
    }
    return 32 + xdrTextPart_(ent->first) + xdrTextPart_(ent->second) + xdrTextPart_(ent->third) +
           xdrTextPart_(ent->fourth);
}

unsigned int xdrsize_rsvPolicyReply(const struct rsvPolicyReply* reply) {
    if (reply == nullptr) {
        return 0;
    }
    unsigned int size = 8;
    for (int i = 0; reply->entries != nullptr && i < reply->numEntries; ++i) {
        size += xdrsize_rsvPolicyInfoEnt(&reply->entries[i]) + 4;
    }
    return size;
}
