#include "batchlib/calls/infoQueries.h"

#include <limits.h>
#include <rpc/xdr.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/libServices.h"
#include "batchlib/calls/batchErrors.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/calls/settings.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/infoReq.h"

namespace {

parameterInfo g_parameters{};
infoReq g_parameterReq{};
// The one-name array of a query that names nothing, kept to the next call.
char** g_noNames = nullptr;

int codeInfoReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_infoReq(xdrs, static_cast<infoReq*>(record), hdr);
}

}  // namespace

struct parameterInfo* vyq_parameterinfo(char** names, int* numNames, int options) {
    freeParameterInfo(&g_parameters);
    g_parameters = parameterInfo{};
    // A master that does not list it has no limit on pending slots.
    g_parameters.maxPendSlots = INT_MAX;

    if (g_noNames != nullptr) {
        free(g_noNames[0]);
        free(g_noNames);
        g_noNames = nullptr;
    }
    g_parameterReq.options = options;
    g_parameterReq.numNames = numNames != nullptr ? *numNames : 0;
    g_parameterReq.names = names;
    g_parameterReq.resReq = const_cast<char*>("");
    if (names == nullptr) {
        g_noNames = static_cast<char**>(calloc(1, sizeof(char*)));
        if (g_noNames == nullptr || (g_noNames[0] = strdup("")) == nullptr) {
            free(g_noNames);
            g_noNames = nullptr;
            vyqerrno = 55;
            return nullptr;
        }
        g_parameterReq.names = g_noNames;
    }

    vyrAuth auth{};
    if (authWithoutEauth_(&auth) < 0) {
        return nullptr;
    }
    if ((options & 0x2) != 0) {
        setAuthNonInteractBit(&auth);
    }
    // The request is a few words and the names: room for what the names need
    // too, so that a long list is sent rather than refused.
    size_t size = static_cast<size_t>(xdrsize_vyrAuth(&auth)) +
                  static_cast<size_t>(vyrHeaderSize_()) + 124 + (g_noNames != nullptr ? 65 : 0) +
                  xdrsize_infoReq(&g_parameterReq);
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        free(auth.data);
        vyqerrno = 55;
        return nullptr;
    }
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    hdr.opcode = 20;
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(size), XDR_ENCODE);
    bool encoded = xdr_encodeMsg(&xdrs, &g_parameterReq, &hdr, codeInfoReq, 0, &auth) != 0;
    int length = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    free(auth.data);
    if (!encoded) {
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
    parameterInfo* answer = nullptr;
    if (hdr.opcode == 0 || hdr.opcode == 16) {
        XDR in;
        xdrmem_create(&in, body, static_cast<u_int>(rc), XDR_DECODE);
        if (xdr_parameterReply(&in, &g_parameters, &hdr)) {
            answer = &g_parameters;
        } else {
            vyqerrno = 61;
        }
        xdr_destroy(&in);
    }
    free(body);
    return answer;
}
