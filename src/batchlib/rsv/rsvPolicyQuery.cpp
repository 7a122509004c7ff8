#include "batchlib/rsv/rsvPolicyQuery.h"

#include <rpc/xdr.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/infoReq.h"

namespace {

// The decoded reply; the next query overwrites it.
rsvPolicyReply g_reply{};
VYRHeader g_replyHdr{};

constexpr int kOpcode = 48;
constexpr int kUnknownPolicy = 208;

int codeInfoReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_infoReq(xdrs, static_cast<infoReq*>(record), hdr);
}

int codeReply(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_rsvPolicyReply(xdrs, static_cast<rsvPolicyReply*>(record), hdr);
}

// -1 when the names are fine, else the index of the first missing or too
// long one.
int badNameIndex(char** names, int count) {
    for (int i = 0; i < count; ++i) {
        if (names[i] == nullptr ||
            strnlen(names[i], RSV_POLICY_NAME_MAX + 1) > static_cast<size_t>(RSV_POLICY_NAME_MAX)) {
            return i;
        }
    }
    return -1;
}

}  // namespace

struct rsvPolicyInfoEnt* queryRsvPolicyInfo(int* numNames, char** names, int* numEntries,
                                            int options) {
    if (numEntries != nullptr) {
        *numEntries = 0;
    }
    infoReq request{};
    request.options = options;
    request.resReq = const_cast<char*>("");
    if ((options & RSV_POLICY_ALL) == 0) {
        if (numNames == nullptr || *numNames < 0 || (names == nullptr && *numNames > 0)) {
            vyqerrno = 35;
            return nullptr;
        }
        int bad = badNameIndex(names, *numNames);
        if (bad >= 0) {
            *numNames = bad;
            vyqerrno = kUnknownPolicy;
            return nullptr;
        }
        request.numNames = *numNames;
        request.names = names;
    }
    vyrAuth auth{};
    if (authWithoutEauth_(&auth) < 0) {
        return nullptr;
    }
    // The identity record, the header and the request with its names (a
    // 59-character name takes 64 bytes; the estimate gives it room).
    size_t size = static_cast<size_t>(xdrsize_vyrAuth(&auth)) + xdrsize_infoReq(&request) +
                  static_cast<size_t>(vyrHeaderSize_()) + 24;
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        free(auth.data);
        vyqerrno = 55;
        return nullptr;
    }
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    hdr.opcode = kOpcode;
    int length = encodeMsgInto_(buffer, size, &request, &hdr, codeInfoReq, &auth);
    free(auth.data);
    if (length < 0) {
        free(buffer);
        vyqerrno = 61;
        return nullptr;
    }
    char* body = nullptr;
    int rc = callmaster(nullptr, buffer, length, &body, &hdr, nullptr, 0, nullptr);
    free(buffer);
    if (rc < 0) {
        free(body);
        return nullptr;
    }
    vyqerrno = hdr.opcode;
    if (hdr.opcode != 0 && hdr.opcode != kUnknownPolicy) {
        free(body);
        return nullptr;
    }
    xdrFreeByFunc(codeReply, &g_reply, &g_replyHdr);
    g_reply = rsvPolicyReply{};
    XDR in;
    xdrmem_create(&in, body, static_cast<u_int>(rc), XDR_DECODE);
    bool decoded = xdr_rsvPolicyReply(&in, &g_reply, &hdr) != 0;
    xdr_destroy(&in);
    free(body);
    g_replyHdr = hdr;
    if (!decoded) {
        g_reply = rsvPolicyReply{};
        vyqerrno = 61;
        return nullptr;
    }
    if (hdr.opcode == kUnknownPolicy) {
        if (numNames != nullptr) {
            *numNames = g_reply.index;
        }
        return nullptr;
    }
    if (numEntries != nullptr) {
        *numEntries = g_reply.numEntries;
    }
    return g_reply.entries;
}
