/*
 * Codes host partition replies in three nested layers: a reply holds partitions, and a partition
 * holds its users' shares. One function per layer serves encoding, decoding and freeing, switching
 * on the stream's x_op, and reaches the layer below through a void* adapter handed to a framing
 * helper. A failed decode releases what that layer had built before returning 0. The last decoded
 * partition array is also remembered in file-level state, so a later decode with a positive count
 * frees it, and an earlier reply still pointing there must no longer be read.
 */
#include "batchlib/xdr/hostPartInfo.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/batchErrors.h"

namespace {

// One above the smallest 32-bit int; it marks integer3 and integer4 as not sent, which a plain 0
// could not do.
const int kUnsetInt = -2147483647;

// The array of the last decode and its count.
hostPartInfoEnt* g_kept = nullptr;
int g_keptCount = 0;

int codeShare(XDR* xdrs, void* share, VYRHeader* hdr) {
    return xdr_hostPartShareAcct(xdrs, static_cast<hostPartShareAcct*>(share), hdr);
}

int codePart(XDR* xdrs, void* part, VYRHeader* hdr) {
    return xdr_hostPartInfoEnt(xdrs, static_cast<hostPartInfoEnt*>(part), hdr);
}

// Empties each partition before freeing the array that holds them. A null array skips the loop and
// makes free a no-op, so this may run when nothing is kept.
void releaseParts(hostPartInfoEnt* parts, int count, VYRHeader* hdr) {
    for (int i = 0; parts != nullptr && i < count; ++i) {
        xdrFreeByFunc(codePart, &parts[i], hdr);
    }
    free(parts);
}

}  // namespace

int xdr_hostPartShareAcct(XDR* xdrs, struct hostPartShareAcct* share, struct VYRHeader* hdr) {
    if (share == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(share->shareAcctPath);
        share->shareAcctPath = nullptr;
        return 1;
    }
    int version = xdrVersionOf_(hdr);
    // Defaults go in before any read, so fields the peer's version omits keep them: from a version
    // 10 sender, integers 3 and 4 are read but float3 stays 0. The null path also lets the failure
    // branch call free when the string was never reached.
    if (xdrs->x_op == XDR_DECODE) {
        share->shareAcctPath = nullptr;
        share->integer3 = kUnsetInt;
        share->integer4 = kUnsetInt;
        share->float3 = 0;
    }
    bool ok = xdr_var_string(xdrs, &share->shareAcctPath) && xdr_int(xdrs, &share->integer1) &&
              xdr_int(xdrs, &share->integer2) && xdr_float(xdrs, &share->float1) &&
              xdr_float(xdrs, &share->float2);
    if (ok && version >= 4) {
        ok = xdr_int(xdrs, &share->integer3) && xdr_int(xdrs, &share->integer4);
    }
    if (ok && version >= 22) {
        ok = xdr_float(xdrs, &share->float3);
    }
    if (!ok && xdrs->x_op == XDR_DECODE) {
        free(share->shareAcctPath);
        share->shareAcctPath = nullptr;
    }
    return ok ? 1 : 0;
}

int xdr_hostPartInfoEnt(XDR* xdrs, struct hostPartInfoEnt* part, struct VYRHeader* hdr) {
    if (part == nullptr) {
        return 0;
    }
    auto releaseOwned = [part, hdr] {
        free(part->hostList);
        part->hostList = nullptr;
        for (int i = 0; part->users != nullptr && i < part->numUsers; ++i) {
            xdrFreeByFunc(codeShare, &part->users[i], hdr);
        }
        free(part->users);
        part->users = nullptr;
        part->numUsers = 0;
    };
    if (xdrs->x_op == XDR_FREE) {
        releaseOwned();
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(part->hostPart, 0, sizeof part->hostPart);
        free(part->hostList);
        part->hostList = nullptr;
        part->users = nullptr;
    } else if (strnlen(part->hostPart, sizeof part->hostPart) > HOST_PART_NAME_MAX) {
        return 0;
    }
    // Given a non-null pointer, xdr_string decodes into that buffer instead of allocating, so the
    // name lands in the record itself; 60 characters and the terminator take 61 of its 64 bytes.
    char* name = part->hostPart;
    bool ok = xdr_string(xdrs, &name, HOST_PART_NAME_MAX) &&
              xdr_var_string(xdrs, &part->hostList) && xdr_int(xdrs, &part->numUsers) &&
              part->numUsers >= 0 &&
              xdr_framedElements_(xdrs, reinterpret_cast<void**>(&part->users), part->numUsers,
                                  sizeof(hostPartShareAcct), 24, hdr, codeShare);
    if (!ok && decode) {
        if (part->users == nullptr) {
            part->numUsers = 0;
        }
        releaseOwned();
    }
    return ok ? 1 : 0;
}

int xdr_hostPartInfoReply(XDR* xdrs, struct hostPartInfoReply* reply, struct VYRHeader* hdr) {
    if (reply == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        // Without this, the next decode with a positive count would free the same array a second
        // time.
        if (reply->hostParts != nullptr && reply->hostParts == g_kept) {
            g_kept = nullptr;
            g_keptCount = 0;
        }
        releaseParts(reply->hostParts, reply->numHostParts, hdr);
        reply->hostParts = nullptr;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (!xdr_int(xdrs, &reply->numHostParts) || !xdr_int(xdrs, &reply->replyInt) ||
        reply->numHostParts < 0) {
        return 0;
    }
    if (reply->numHostParts == 0) {
        return 1;
    }
    if (decode) {
        releaseParts(g_kept, g_keptCount, hdr);
        g_kept = nullptr;
        g_keptCount = 0;
        reply->hostParts = nullptr;
        // Each partition takes at least its frame, two lengths and a count.
        if (!xdrCountFits_(xdrs, reply->numHostParts, 16)) {
            return 0;
        }
        reply->hostParts = static_cast<hostPartInfoEnt*>(
            calloc(static_cast<size_t>(reply->numHostParts), sizeof(hostPartInfoEnt)));
        if (reply->hostParts == nullptr) {
            vyqerrno = 55;
            return 0;
        }
    } else if (reply->hostParts == nullptr) {
        return 0;
    }
    for (int i = 0; i < reply->numHostParts; ++i) {
        if (!xdr_arrayElement(xdrs, &reply->hostParts[i], hdr, codePart, nullptr)) {
            if (decode) {
                // The entries after the failed one are still zeroed.
                releaseParts(reply->hostParts, i + 1, hdr);
                reply->hostParts = nullptr;
            }
            return 0;
        }
    }
    // Recorded only once every partition has decoded; after a failure part-way the array is
    // already released, and a kept pointer to it would be freed twice.
    if (decode) {
        g_kept = reply->hostParts;
        g_keptCount = reply->numHostParts;
    }
    return 1;
}
