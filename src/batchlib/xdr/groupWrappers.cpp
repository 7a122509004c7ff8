/*
 * Codes two replies that carry a group reply beside a text or a host reply, leaving the parts to
 * their own coders. The blocks that hold the parts stay the caller's, so free mode empties them
 * without freeing them.
 */
#include "batchlib/xdr/groupWrappers.h"

#include <stdlib.h>

#include "batchlib/xdr/xdrConventions.h"

namespace {

int groupReplyElement(XDR* xdrs, void* reply, VYRHeader* hdr) {
    return xdr_groupInfoReply(xdrs, static_cast<groupInfoReply*>(reply), hdr);
}

}  // namespace

// The caller must set the reply block before encoding or decoding; without it the call fails. Free
// mode accepts a null block and still releases the text.
int xdr_groupInfoReplyText(XDR* xdrs, struct groupInfoTextReply* record, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(record->text);
        record->text = nullptr;
        if (record->reply != nullptr) {
            xdrFreeByFunc(groupReplyElement, record->reply, hdr);
        }
        return 1;
    }
    if (record->reply == nullptr) {
        return 0;
    }
    if (xdrVersionOf_(hdr) <= 21) {
        // Encode leaves the caller's groups alone: they are still its to
        // release.
        if (xdrs->x_op == XDR_DECODE) {
            record->reply->numGroups = 0;
        }
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // The old text is freed before a new one is read, so the field must be null or an
        // allocated text on entry.
        free(record->text);
        record->text = nullptr;
    }
    if (!xdr_stringOrEmpty(xdrs, &record->text)) {
        return 0;
    }
    return xdr_arrayElement(xdrs, record->reply, hdr, groupReplyElement, nullptr);
}

unsigned int xdrsize_groupInfoReplyText(const struct groupInfoTextReply* record) {
    unsigned int size = 28 + xdrTextPart_(record->text);
    if (record->reply != nullptr) {
        size += xdrsize_groupInfoReply(record->reply);
    }
    // With the text "abc" and no reply, 28 + 4 = 32 is already a multiple of 4, and the result is
    // 36.
    return (size & ~3u) + 4;
}

int xdr_hostInfoAndGroupReply(XDR* xdrs, struct hostInfoAndGroupReply* record,
                              struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_DECODE) {
        // A block the caller already has is kept and decoded into.
        if (record->hosts == nullptr) {
            record->hosts = static_cast<hostInfoReply*>(calloc(1, sizeof(hostInfoReply)));
        }
        if (record->groups == nullptr) {
            record->groups = static_cast<groupInfoReply*>(calloc(1, sizeof(groupInfoReply)));
        }
    }
    if (record->hosts == nullptr || record->groups == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        xdr_hostInfoReply(xdrs, record->hosts, hdr);
        xdr_groupInfoReply(xdrs, record->groups, hdr);
        return 1;
    }
    return xdr_hostInfoReply(xdrs, record->hosts, hdr) &&
           xdr_groupInfoReply(xdrs, record->groups, hdr);
}
