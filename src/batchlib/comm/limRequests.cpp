/*
 * Codes the load daemon's request records, and a few small companions, to and from an XDR stream;
 * the stream's operation decides whether a call encodes, decodes or releases. The two requests
 * that can carry a long resource requirement code it in place, gather an overlong text in a local
 * list, and code that list after their other fields. Decoded host-count pairs live in two
 * process-wide blocks, one per record kind, so a second decode of the same kind invalidates the
 * first one's pairs. Other decoded texts and arrays belong to the record until its free routine or
 * an XDR_FREE pass.
 */
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/limRecords.h"

namespace {

// Without a header the library's own protocol version applies, so version-dependent fields are
// coded as for a current peer.
int versionOf(const VYRHeader* hdr) {
    return hdr != nullptr ? static_cast<int>(hdr->version) : static_cast<int>(VYR_XDR_VERSION);
}

// The pairs of the last job transfer and of the last place reply.
hostCount* g_xferPairs = nullptr;
hostCount* g_placePairs = nullptr;

int xdr_hostCount_(XDR* xdrs, void* pair, VYRHeader*) {
    auto* count = static_cast<hostCount*>(pair);
    return xdr_textSlot_(xdrs, count->hostName, sizeof count->hostName, 64) &&
           xdr_int(xdrs, &count->count);
}

// count pairs, each framed; decode puts them in the process-wide block.
bool codePairs(XDR* xdrs, hostCount** pairs, int* count, hostCount** block, VYRHeader* hdr) {
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // The previous decode's pairs go before the new count is even checked, so an older record
        // still pointing at them dangles whether or not this decode succeeds.
        free(*block);
        *block = nullptr;
        *pairs = nullptr;
    }
    // The frame, a name and the number: 12 bytes at the least.
    if (!xdrReadyArrayOf_(xdrs, decode ? block : pairs, *count, 12)) {
        // The count is cleared together with the pointer, so a failed decode never leaves a
        // positive count over a missing array.
        if (decode) {
            *count = 0;
        }
        return false;
    }
    if (decode) {
        *pairs = *block;
    }
    for (int i = 0; i < *count; ++i) {
        if (!xdr_arrayElement(xdrs, &(*pairs)[i], hdr, xdr_hostCount_, nullptr)) {
            // One bad pair discards the whole block, so a caller never sees a half-filled array.
            // An encoder's array is its own and stays untouched.
            if (xdrs->x_op == XDR_DECODE) {
                free(*block);
                *block = nullptr;
                *pairs = nullptr;
                *count = 0;
            }
            return false;
        }
    }
    return true;
}

// Only an array that is the current block is freed. One the caller supplied for encoding is merely
// unlinked and stays the caller's to release.
void releasePairs(hostCount** pairs, hostCount** block) {
    if (*pairs == *block) {
        free(*block);
        *block = nullptr;
    }
    *pairs = nullptr;
}

// A resource requirement: bound 512; a longer one travels empty and goes
// into the list under field 33. Decode reads it into new memory, releasing
// what the field held.
bool codeRequirement(XDR* xdrs, char** text, longStringList* list) {
    if (xdrs->x_op == XDR_ENCODE) {
        char empty[1] = {'\0'};
        return xdr_boundedString(xdrs, *text != nullptr ? *text : empty, list, LIM_RESREQ_FIELD,
                                 512) == 1;
    }
    // Decoding into a separate pointer keeps the old text intact if the read fails. The field must
    // therefore hold null or heap memory on entry, because success frees it.
    char* fresh = nullptr;
    if (!xdrDecodeString_(xdrs, &fresh, 512)) {
        return false;
    }
    free(*text);
    *text = fresh;
    return true;
}

// From version 34 the long-string list; a received field 33 replaces the
// requirement.
bool codeRequirementList(XDR* xdrs, char** text, longStringList* list, VYRHeader* hdr) {
    // Such a peer neither sends nor expects the list. Coding even an empty one would shift what
    // follows in the stream, so whatever encoding gathered is just dropped.
    if (versionOf(hdr) < 34) {
        freeLongStringList_(list);
        return true;
    }
    if (!xdr_longStringList(xdrs, list)) {
        freeLongStringList_(list);
        return false;
    }
    // An encoder only empties its list.
    longStringField field{LIM_RESREQ_FIELD, text};
    takeLongStrings_(list, &field, xdrs->x_op == XDR_DECODE ? 1 : 0);
    return true;
}

// Null is measured as an empty text because that is how the encoder sends it.
int xdrsize_text(const char* text) {
    return xdrsize_string(text != nullptr ? text : "");
}

}  // namespace

int xdr_masterInfo(XDR* xdrs, struct masterInfo* info, struct VYRHeader*) {
    // The record has only fixed slots, so there is nothing to release.
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    return xdr_textSlot_(xdrs, info->hostName, sizeof info->hostName, 64) &&
           xdr_address_(xdrs, info->addr) && xdr_port_(xdrs, info->portno);
}

int xdr_decisionReq(XDR* xdrs, struct decisionReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeDecisionReq_(req);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    // The pointers are cleared, not freed: a record reused for decoding must be released first or
    // its old texts leak. Clearing also lets the failure path below free only what this decode
    // allocated.
    if (decode) {
        req->resReq = nullptr;
        req->preferredHosts = nullptr;
    }
    longStringList list{};
    // The order is the wire order, and numPrefs must precede the names because it sizes their
    // array. The first failure stops the chain.
    bool ok = xdr_enum(xdrs, reinterpret_cast<enum_t*>(&req->ofWhat)) &&
              xdr_int(xdrs, &req->options) &&
              xdr_textSlot_(xdrs, req->hostType, sizeof req->hostType, 40) &&
              xdr_int(xdrs, &req->numHosts) && codeRequirement(xdrs, &req->resReq, &list) &&
              xdr_int(xdrs, &req->numPrefs) &&
              xdr_namesArray_(xdrs, &req->preferredHosts, req->numPrefs, 64);
    if (ok && !codeRequirementList(xdrs, &req->resReq, &list, hdr)) {
        if (decode) {
            vy_syslog(LOG_ERR, "xdr_decisionReq:version=%d", versionOf(hdr));
        }
        ok = false;
    }
    // This also covers a chain that failed after an overlong requirement was gathered but before
    // the list was coded.
    freeLongStringList_(&list);
    if (!ok && decode) {
        freeDecisionReq_(req);
    }
    return ok ? 1 : 0;
}

// The 64 is six words of 4 bytes (ofWhat, options, the host type's length, numHosts, numPrefs, the
// list's count) plus 40 for the host type's characters.
int xdrsize_decisionReq(const struct decisionReq* req) {
    if (req == nullptr) {
        return 0;
    }
    // The fixed words, the host type at its bound and the list's count; a
    // requirement that goes into the list adds its entry's id and the empty
    // text sent in its place.
    int size = 64 + xdrsize_text(req->resReq);
    // The 8 bytes are 4 for the field id and 4 for the length word of the empty text; the long
    // text itself is already counted above.
    if (req->resReq != nullptr && strlen(req->resReq) >= 512) {
        size += 8;
    }
    for (int i = 0; req->preferredHosts != nullptr && i < req->numPrefs; ++i) {
        size += xdrsize_text(req->preferredHosts[i]);
    }
    return size;
}

// The requirement and the names must be heap memory, even in a request built for encoding.
// Pointers and count are reset, so a second call finds nothing left.
void freeDecisionReq_(struct decisionReq* req) {
    if (req == nullptr) {
        return;
    }
    free(req->resReq);
    req->resReq = nullptr;
    freeTextArray_(&req->preferredHosts, req->numPrefs);
    req->numPrefs = 0;
}

int xdr_jobXfer(XDR* xdrs, struct jobXfer* xfer, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeJobXfer_(xfer);
        return 1;
    }
    // Unlike the host query's request, resReq is not cleared before decoding: the old text is
    // freed when the new one arrives, so it must start as null or heap memory.
    bool decode = xdrs->x_op == XDR_DECODE;
    longStringList list{};
    bool ok = xdr_int(xdrs, &xfer->numHosts) && codeRequirement(xdrs, &xfer->resReq, &list) &&
              codePairs(xdrs, &xfer->placement, &xfer->numHosts, &g_xferPairs, hdr) &&
              codeRequirementList(xdrs, &xfer->resReq, &list, hdr);
    freeLongStringList_(&list);
    // The pairs may have decoded well before the trailing list failed, so they are released here.
    // A requirement already read stays in the record for freeJobXfer_.
    if (!ok && decode) {
        releasePairs(&xfer->placement, &g_xferPairs);
        xfer->numHosts = 0;
    }
    return ok ? 1 : 0;
}

// A pair's 76 bytes are a 4-byte frame, a 4-byte length, 64 name characters and a 4-byte number,
// so two hosts add 152. A negative count adds nothing.
int xdrsize_jobXfer(const struct jobXfer* xfer) {
    if (xfer == nullptr) {
        return 0;
    }
    // The count, the requirement and the list's count; a framed pair at its
    // longest is 76 bytes.
    int size = 8 + xdrsize_text(xfer->resReq) + 76 * (xfer->numHosts > 0 ? xfer->numHosts : 0);
    if (xfer->resReq != nullptr && strlen(xfer->resReq) >= 512) {
        size += 8;
    }
    return size;
}

void freeJobXfer_(struct jobXfer* xfer) {
    if (xfer == nullptr) {
        return;
    }
    free(xfer->resReq);
    xfer->resReq = nullptr;
    releasePairs(&xfer->placement, &g_xferPairs);
    xfer->numHosts = 0;
}

int xdr_placeReply_(XDR* xdrs, struct placeReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freePlaceReply_(reply);
        return 1;
    }
    // There is no requirement here, so no long-string list follows, and codePairs does its own
    // cleanup on failure.
    return xdr_int(xdrs, &reply->numHosts) &&
           codePairs(xdrs, &reply->placement, &reply->numHosts, &g_placePairs, hdr);
}

void freePlaceReply_(struct placeReply* reply) {
    if (reply == nullptr) {
        return;
    }
    releasePairs(&reply->placement, &g_placePairs);
    reply->numHosts = 0;
}

int xdr_clusterInfoReq(XDR* xdrs, struct clusterInfoReq* req, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeClusterInfoReq_(req);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    bool ok;
    if (decode) {
        req->resReq = nullptr;
        req->clusters = nullptr;
        ok = xdrDecodeString_(xdrs, &req->resReq, 512);
    } else {
        // xdr_string cannot take a null text, so null goes out as empty. This request has no
        // long-string list: a requirement over 512 characters makes encoding fail.
        char empty[1] = {'\0'};
        char* text = req->resReq != nullptr ? req->resReq : empty;
        ok = xdr_string(xdrs, &text, 512);
    }
    ok = ok && xdr_int(xdrs, &req->numClusters) && xdr_int(xdrs, &req->options) &&
         xdr_namesArray_(xdrs, &req->clusters, req->numClusters, 40);
    if (!ok && decode) {
        freeClusterInfoReq_(req);
    }
    return ok ? 1 : 0;
}

void freeClusterInfoReq_(struct clusterInfoReq* req) {
    if (req == nullptr) {
        return;
    }
    free(req->resReq);
    req->resReq = nullptr;
    freeTextArray_(&req->clusters, req->numClusters);
    req->numClusters = 0;
}

int xdr_clusterList(XDR* xdrs, struct clusterList* list, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeTextArray_(&list->clusters, list->numClusters);
        list->numClusters = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        list->clusters = nullptr;
    }
    if (!xdr_int(xdrs, &list->numClusters) ||
        !xdr_namesArray_(xdrs, &list->clusters, list->numClusters, 40)) {
        // Clearing the count keeps a later XDR_FREE pass from walking names that were never
        // decoded.
        if (xdrs->x_op == XDR_DECODE) {
            list->numClusters = 0;
        }
        return 0;
    }
    return 1;
}

int xdr_resourceInfoReq(XDR* xdrs, struct resourceInfoReq* req, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        (void)xdr_textArray_(xdrs, &req->resourceNames, req->numResourceNames);
        // The array coder needs the old count to release the names, so the count is cleared only
        // afterwards.
        req->numResourceNames = 0;
        free(req->hostName);
        req->hostName = nullptr;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        req->resourceNames = nullptr;
        req->hostName = nullptr;
    }
    if (!xdr_int(xdrs, &req->numResourceNames) || !xdr_int(xdrs, &req->options)) {
        return 0;
    }
    if (!xdr_textArray_(xdrs, &req->resourceNames, req->numResourceNames)) {
        if (decode) {
            req->numResourceNames = 0;
        }
        return 0;
    }
    // If the host name fails to decode, the resource names already read stay in the record, and
    // the caller releases them with an XDR_FREE pass.
    return xdr_var_string(xdrs, &req->hostName);
}

int xdr_vyrConfFile(XDR* xdrs, struct vyrConfFile* file, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(file->confFileBuf);
        file->confFileBuf = nullptr;
        // A count of -1 means no list, and must not reach the array coder as a length.
        if (file->numTexts > 0) {
            (void)xdr_textArray_(xdrs, &file->texts, file->numTexts);
        }
        file->texts = nullptr;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        file->confFileBuf = nullptr;
        file->texts = nullptr;
    }
    if (!xdr_textSlot_(xdrs, file->confFileName, sizeof file->confFileName, 256) ||
        !xdr_int(xdrs, &file->len)) {
        return 0;
    }
    // A length of 0 or less carries no bytes, and a decoder then leaves confFileBuf null.
    if (file->len > 0) {
        if (decode) {
            // The length is checked against the bytes left before allocating, so a corrupt value
            // cannot demand a huge buffer.
            if (!xdrCountFits_(xdrs, file->len, 1)) {
                return 0;
            }
            // The extra zeroed byte terminates the text: a length of 5 allocates 6 bytes, though
            // only 5 travel.
            file->confFileBuf = static_cast<char*>(calloc(static_cast<size_t>(file->len) + 1, 1));
            if (file->confFileBuf == nullptr) {
                vyerrno = 23;
                return 0;
            }
        } else if (file->confFileBuf == nullptr) {
            return 0;
        }
        if (!xdr_opaque(xdrs, file->confFileBuf, static_cast<u_int>(file->len))) {
            return 0;
        }
    }
    if (versionOf(hdr) < 18) {
        if (decode) {
            file->numTexts = -1;
        }
        return 1;
    }
    // -1 says there is no list.
    if (!xdr_int(xdrs, &file->numTexts) || file->numTexts < -1) {
        return 0;
    }
    if (file->numTexts == -1) {
        return 1;
    }
    if (!xdr_textArray_(xdrs, &file->texts, file->numTexts)) {
        // With -1 a later XDR_FREE pass skips the list but still releases the file's text.
        if (decode) {
            file->numTexts = -1;
        }
        return 0;
    }
    return 1;
}

int xdr_userStamp_(XDR* xdrs, struct userStamp* stamp, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (!xdr_int(xdrs, &stamp->opCode) || !xdr_time_t(xdrs, &stamp->time) ||
        !xdr_int(xdrs, &stamp->uid)) {
        return 0;
    }
    if (versionOf(hdr) >= 9) {
        return xdr_textSlot_(xdrs, stamp->userName, sizeof stamp->userName, 40);
    }
    // An encoder simply omits the name for an older peer. A decoder resolves the user id on this
    // machine, and an unknown id yields an empty name, not a failure.
    if (xdrs->x_op == XDR_DECODE &&
        getVYRUserByUid_(static_cast<uid_t>(stamp->uid), stamp->userName,
                         static_cast<int>(sizeof stamp->userName)) != 0) {
        stamp->userName[0] = '\0';
    }
    return 1;
}
