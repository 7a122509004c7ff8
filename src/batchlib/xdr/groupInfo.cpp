/*
 * Codes, sizes and frees the group query's reply, its group entries with their user shares, and
 * the share-account record. The reply coder passes each entry as a framed element to the entry
 * coder, which passes the shares on in the same way. The header's version decides which fields
 * travel, by the same tests for encoding and decoding, so both sides must work with the same
 * version. Freeing ignores the version and walks the arrays by their stored counts, so a count
 * must not outlive its array.
 */
#include "batchlib/xdr/groupInfo.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/strUtil.h"

namespace {

unsigned int textPart(const char* text) {
    return xdrTextPart_(text);
}

int userSharesElement(XDR* xdrs, void* share, VYRHeader* hdr) {
    return xdr_userShares(xdrs, static_cast<userShares*>(share), hdr);
}

int groupEntElement(XDR* xdrs, void* ent, VYRHeader* hdr) {
    return xdr_groupInfoEnt(xdrs, static_cast<groupInfoEnt*>(ent), hdr);
}

// The names go first, as they are reachable only through the array. Clearing pointer and count
// makes a second call do nothing.
void releaseShares(groupInfoEnt* ent) {
    for (int i = 0; ent->userShares != nullptr && i < ent->numUserShares; ++i) {
        free(ent->userShares[i].user);
    }
    free(ent->userShares);
    ent->userShares = nullptr;
    ent->numUserShares = 0;
}

// Shared by the entry's free mode, freeGroupInfoEnt_ and the reply's release. freeTextArray_ gets
// the count by value, so the count is cleared here, and only after the call has used it.
void releaseEntry(groupInfoEnt* ent) {
    releaseFields_(&ent->group, &ent->memberList, &ent->adminList);
    releaseShares(ent);
    freeTextArray_(&ent->texts, ent->numTexts);
    ent->numTexts = 0;
}

bool codeShares(XDR* xdrs, groupInfoEnt* ent, VYRHeader* hdr) {
    // A framed share: the frame, a name and a number, 12 bytes at the least.
    void* shares = ent->userShares;
    bool ok = xdr_int(xdrs, &ent->numUserShares) &&
              xdr_framedElements_(xdrs, &shares, ent->numUserShares, sizeof(userShares), 12, hdr,
                                  userSharesElement);
    // Stored back even when the read failed: an array read in part stays reachable for
    // releaseShares.
    ent->userShares = static_cast<userShares*>(shares);
    return ok;
}

}  // namespace

int xdr_userShares(XDR* xdrs, struct userShares* share, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(share->user);
        share->user = nullptr;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        share->user = nullptr;
        share->shares = 0;
    }
    return xdr_var_string(xdrs, &share->user) && xdr_int(xdrs, &share->shares) ? 1 : 0;
}

// A share of user "alice" gives 28 + 4 = 32, as 5 + 1 rounds down to 4.
unsigned int xdrsize_userShares_(const struct userShares* share) {
    return share != nullptr ? 28 + textPart(share->user) : 0;
}

// A failed decode releases nothing here; the fields read so far stay in the entry for its free
// routine. The order of the blocks is the wire order, so a field of a newer version needs its test
// in the place where it travels.
int xdr_groupInfoEnt(XDR* xdrs, struct groupInfoEnt* ent, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseEntry(ent);
        return 1;
    }
    int version = xdrVersionOf_(hdr);
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        ent->group = nullptr;
        ent->memberList = nullptr;
        ent->adminList = nullptr;
        ent->numTexts = 0;
        ent->texts = nullptr;
        if (version >= 5) {
            ent->numUserShares = 0;
            ent->userShares = nullptr;
        }
    }
    if (!xdr_var_string(xdrs, &ent->group) || !xdr_var_string(xdrs, &ent->memberList)) {
        return 0;
    }
    if (version >= 5 && !codeShares(xdrs, ent, hdr)) {
        return 0;
    }
    if (!xdr_int(xdrs, &ent->options)) {
        return 0;
    }
    // An older sender has no administrators, and the decoder then makes an allocated empty text. A
    // literal would not do, because releaseEntry releases this field the same way whichever branch
    // filled it.
    if (version >= 21) {
        if (!xdr_stringOrEmpty(xdrs, &ent->adminList)) {
            return 0;
        }
    } else if (decode && (ent->adminList = putstr_("")) == nullptr) {
        return 0;
    }
    if (version >= 22) {
        if (!xdr_int(xdrs, &ent->integerA)) {
            return 0;
        }
    } else if (decode) {
        ent->integerA = 0;
    }
    if (version >= 27) {
        if (!xdr_int(xdrs, &ent->numTexts)) {
            return 0;
        }
        if (!xdr_textArray_(xdrs, &ent->texts, ent->numTexts)) {
            // Only a decoder drops the count, so that the release does not walk texts that were
            // not read. An encoder's count still describes its caller's array.
            if (decode) {
                ent->numTexts = 0;
            }
            return 0;
        }
    }
    // Depends on the options coded above, so they must stay ahead of this field. Options 0x28000
    // contain the bit 0x20000: at version 34 integer B follows, at version 33 it does not and
    // decodes as 0.
    if (version >= 34 && (ent->options & GRP_OPT_INTEGER_B) != 0) {
        return xdr_int(xdrs, &ent->integerB) ? 1 : 0;
    }
    if (decode) {
        ent->integerB = 0;
    }
    return 1;
}

// Counts the fields whatever the version. Group "dev", members "ann bob" and null administrators
// give 128 + 4 + 8 = 140; one share of "ann" adds 28 + 4 and makes 172.
unsigned int xdrsize_groupInfoEnt_(const struct groupInfoEnt* ent) {
    if (ent == nullptr) {
        return 0;
    }
    unsigned int size =
        128 + textPart(ent->group) + textPart(ent->memberList) + textPart(ent->adminList);
    for (int i = 0; ent->userShares != nullptr && i < ent->numUserShares; ++i) {
        size += xdrsize_userShares_(&ent->userShares[i]);
    }
    for (int i = 0; ent->texts != nullptr && i < ent->numTexts; ++i) {
        size += 8 + textPart(ent->texts[i]);
    }
    return size;
}

void freeGroupInfoEnt_(struct groupInfoEnt* ent) {
    if (ent != nullptr) {
        releaseEntry(ent);
    }
}

int xdr_groupInfoReply(XDR* xdrs, struct groupInfoReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        // Whatever the version: a reply freed with another header than the
        // one it was decoded with gives back all it holds.
        freeGroupInfoReply_(reply);
        return 1;
    }
    if (xdrVersionOf_(hdr) <= 14) {
        // Nothing travels. An encoder leaves its caller's reply whole: a
        // count cleared there would strand the groups it still holds.
        if (xdrs->x_op == XDR_DECODE) {
            reply->numGroups = 0;
        }
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        reply->numGroups = 0;
        reply->groups = nullptr;
    }
    // Each entry is framed and holds at least two texts and the options.
    void* groups = reply->groups;
    // The 16 is 4 for the frame, 4 for each of two length words and 4 for the options; the other
    // fields only make an entry longer.
    int ok = xdr_int(xdrs, &reply->numGroups) &&
             xdr_framedElements_(xdrs, &groups, reply->numGroups, sizeof(groupInfoEnt), 16, hdr,
                                 groupEntElement);
    // Taken back before the result is looked at, so that groups read before a failure can still be
    // released.
    reply->groups = static_cast<groupInfoEnt*>(groups);
    if (!ok && decode && reply->groups == nullptr) {
        // A count with no array behind it would send the free pass astray.
        reply->numGroups = 0;
    }
    return ok;
}

unsigned int xdrsize_groupInfoReply(const struct groupInfoReply* reply) {
    if (reply == nullptr) {
        return 0;
    }
    unsigned int size = 20;
    for (int i = 0; reply->groups != nullptr && i < reply->numGroups; ++i) {
        size += xdrsize_groupInfoEnt_(&reply->groups[i]);
    }
    return size;
}

void freeGroupInfoReply_(struct groupInfoReply* reply) {
    if (reply == nullptr) {
        return;
    }
    for (int i = 0; reply->groups != nullptr && i < reply->numGroups; ++i) {
        releaseEntry(&reply->groups[i]);
    }
    free(reply->groups);
    reply->groups = nullptr;
    reply->numGroups = 0;
}

int xdr_shareAcctInfoEnt(XDR* xdrs, struct shareAcctInfoEnt* ent, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeShareAcctInfoEnt_(ent);
        return 1;
    }
    int version = xdrVersionOf_(hdr);
    // The fields of versions 22 and 27 are zeroed up front, as an older sender does not fill them.
    // From version 25, float 3 is read while float 4 and integer 6 stay 0.
    if (xdrs->x_op == XDR_DECODE) {
        ent->shareAcctPath = nullptr;
        ent->float3 = 0;
        ent->float4 = 0;
        ent->integer6 = 0;
    }
    // The wire order is that of these calls and differs from the struct, where integer 1 is
    // followed by float 1. On failure the path stays with the record for freeShareAcctInfoEnt_.
    if (!xdr_var_string(xdrs, &ent->shareAcctPath) || !xdr_int(xdrs, &ent->integer1) ||
        !xdr_int(xdrs, &ent->integer2) || !xdr_float(xdrs, &ent->float1) ||
        !xdr_float(xdrs, &ent->float2) || !xdr_int(xdrs, &ent->integer3) ||
        !xdr_int(xdrs, &ent->integer4) || !xdr_int(xdrs, &ent->integer5)) {
        return 0;
    }
    if (version >= 22 && !xdr_float(xdrs, &ent->float3)) {
        return 0;
    }
    if (version >= 27 && (!xdr_float(xdrs, &ent->float4) || !xdr_int(xdrs, &ent->integer6))) {
        return 0;
    }
    return 1;
}

unsigned int xdrsize_shareAcctInfoEnt_(const struct shareAcctInfoEnt* ent) {
    return ent != nullptr ? 48 + textPart(ent->shareAcctPath) : 0;
}

void freeShareAcctInfoEnt_(struct shareAcctInfoEnt* ent) {
    if (ent != nullptr) {
        free(ent->shareAcctPath);
        ent->shareAcctPath = nullptr;
    }
}
