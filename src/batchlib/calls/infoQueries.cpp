#include "batchlib/calls/infoQueries.h"

#include <limits.h>
#include <rpc/xdr.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/calls/settings.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/coderNames.h"
#include "batchlib/xdr/infoReq.h"

namespace {

parameterInfo g_parameters{};
infoReq g_parameterReq{};
// The one-name array of a query that names nothing, kept to the next call.
char** g_noNames = nullptr;

int codeInfoReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_infoReq(xdrs, static_cast<infoReq*>(record), hdr);
}

int codeClusterReq(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_cInfoReq(xdrs, static_cast<cInfoReq*>(record));
}

// Sends the request with the caller's identity and waits for the master's
// answer: the body's length (the body in *body, the reply's header in *hdr),
// or -1 with vyqerrno set. room is what the request needs beyond the caller
// record and the header.
int askMaster(int opcode, vyXdrFunc_ coder, void* request, size_t room, bool nonInteractive,
              char** body, VYRHeader* hdr) {
    *body = nullptr;
    vyrAuth auth{};
    if (authWithoutEauth_(&auth) < 0) {
        return -1;
    }
    if (nonInteractive) {
        setAuthNonInteractBit(&auth);
    }
    return askMasterAs_(&auth, opcode, coder, request, room, body, hdr);
}

// The body decoded by the coder: true, or false with vyqerrno 61.
bool decodeBody(char* body, int length, vyXdrFunc_ coder, void* record, VYRHeader* hdr) {
    XDR in;
    xdrmem_create(&in, body, static_cast<u_int>(length), XDR_DECODE);
    bool ok = coder(&in, record, hdr) != 0;
    xdr_destroy(&in);
    if (!ok) {
        vyqerrno = 61;
    }
    return ok;
}

int codePoolReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_guaranteedResourcePoolInfoReq(
        xdrs, static_cast<guaranteedResourcePoolInfoReq*>(record), hdr);
}

int codePoolList(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_poolEntriesReply(xdrs, static_cast<guaranteedPoolList*>(record), hdr);
}

int codeParameterReply(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_parameterReply(xdrs, static_cast<parameterInfo*>(record), hdr);
}

int codeClusterReplyExt(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_clusterEntriesReplyExt(xdrs, static_cast<rmbCluInfoReplyExt*>(record), hdr);
}

int codeClusterReply(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_clusterEntriesReply(xdrs, static_cast<rmbCluInfoReply*>(record), hdr);
}

// Room for the names of a cluster request beyond the fixed 2048 bytes.
size_t clusterRoom(const cInfoReq& req) {
    size_t room = 2048;
    for (int i = 0; i < req.numClusters; ++i) {
        room += 8 + (req.clusters[i] != nullptr ? strlen(req.clusters[i]) : 0);
    }
    return room;
}

// The cluster query's common part: the reply's length and body for a
// reply of code 0, else -1 (count 0).
int askClusters(int* count, char** names, int numNames, bool nonInteractive, char** body,
                VYRHeader* hdr) {
    *body = nullptr;
    if (numNames != 0 && names == nullptr) {
        vyerrno = 3;
        return -1;
    }
    cInfoReq req{numNames, names};
    int rc = askMaster(24, codeClusterReq, &req, clusterRoom(req), nonInteractive, body, hdr);
    if (rc < 0) {
        return -1;
    }
    vyqerrno = hdr->opcode;
    if (hdr->opcode != 0) {
        *count = 0;
        free(*body);
        *body = nullptr;
        return -1;
    }
    return rc;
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
    // The request is a few words and the names: room for what the names
    // need too, so that a long list is sent rather than refused.
    size_t room = 124 + (g_noNames != nullptr ? 65 : 0) + xdrsize_infoReq(&g_parameterReq);
    char* body = nullptr;
    VYRHeader hdr{};
    int rc = askMaster(20, codeInfoReq, &g_parameterReq, room, (options & 0x2) != 0, &body, &hdr);
    if (rc < 0) {
        return nullptr;
    }
    vyqerrno = hdr.opcode;
    bool decoded = (hdr.opcode == 0 || hdr.opcode == 16) &&
                   decodeBody(body, rc, codeParameterReply, &g_parameters, &hdr);
    free(body);
    return decoded ? &g_parameters : nullptr;
}

struct rmbCluInfoEnt* vyq_clusterQuery(int* count, char** names, int numNames) {
    char* body = nullptr;
    VYRHeader hdr{};
    int rc = askClusters(count, names, numNames, false, &body, &hdr);
    if (rc < 0) {
        return nullptr;
    }
    rmbCluInfoReply reply{};
    bool decoded = decodeBody(body, rc, codeClusterReply, &reply, &hdr);
    free(body);
    if (!decoded) {
        return nullptr;
    }
    *count = reply.numClusters;
    return reply.clusters;
}

struct rmbCluInfoExt* vyq_clusterQueryExt(int* count, char** names, int numNames, int options) {
    char* body = nullptr;
    VYRHeader hdr{};
    int rc = askClusters(count, names, numNames, (options & 0x2) != 0, &body, &hdr);
    if (rc < 0) {
        return nullptr;
    }
    rmbCluInfoReplyExt reply{};
    bool decoded = decodeBody(body, rc, codeClusterReplyExt, &reply, &hdr);
    free(body);
    if (!decoded) {
        // The lists a failed decode began are released here; the entries at
        // the next decode.
        XDR freeing;
        freeing.x_op = XDR_FREE;
        (void)xdr_rmbCluInfoReplyExt(&freeing, &reply, &hdr);
        return nullptr;
    }
    auto* info = static_cast<rmbCluInfoExt*>(calloc(1, sizeof(rmbCluInfoExt)));
    if (info == nullptr) {
        XDR freeing;
        freeing.x_op = XDR_FREE;
        (void)xdr_rmbCluInfoReplyExt(&freeing, &reply, &hdr);
        *count = 0;
        vyqerrno = 55;
        return nullptr;
    }
    *count = reply.base.numClusters;
    *info = {reply.base.clusters, reply.number,    reply.numFirst,
             reply.first,         reply.numSecond, reply.second};
    return info;
}

struct rmbCluInfoExt* vyq_clusterQueryExtDefault(int* count, char** names, int numNames) {
    return vyq_clusterQueryExt(count, names, numNames, 0);
}

void freeRmbCluInfoExt(struct rmbCluInfoExt* info) {
    if (info == nullptr) {
        return;
    }
    for (int i = 0; info->first != nullptr && i < info->numFirst; ++i) {
        free(info->first[i].name);
    }
    for (int i = 0; info->second != nullptr && i < info->numSecond; ++i) {
        free(info->second[i].name);
    }
    free(info->first);
    free(info->second);
    free(info);
}

int vyq_guaranteedResourcePoolInfo(struct guaranteedResourcePoolInfoReq* request,
                                   struct guaranteedResourcePoolEnt** entries, int* count) {
    if (request == nullptr || entries == nullptr || count == nullptr) {
        vyqerrno = 35;
        if ((logclass & (LC_EXEC | LC_TRACE)) != 0) {
            vy_syslog(LOG_DEBUG, "%s: Bad argument for guaranteedResourcePoolInfo call. ",
                      "vyq_guaranteedResourcePoolInfo");
        }
        return -1;
    }
    char* body = nullptr;
    VYRHeader hdr{};
    int rc = askMaster(135, codePoolReq, request, xdrsize_guaranteedResourcePoolInfoReq(request),
                       false, &body, &hdr);
    if (rc < 0) {
        return -1;
    }
    vyqerrno = hdr.opcode;
    if (rc > 0 && hdr.opcode == 0) {
        guaranteedPoolList list{};
        if (decodeBody(body, rc, codePoolList, &list, &hdr)) {
            *count = list.numPools > 0 ? list.numPools : 0;
            *entries = list.numPools >= 1 ? list.pools : nullptr;
            if (list.numPools < 1) {
                free(list.pools);
            }
        } else {
            // The pools read before the failure are the query's to release.
            freeGuaranteedPoolEnts(list.pools, list.numPools);
        }
    }
    free(body);
    return vyqerrno != 0 ? -1 : 0;
}

void freeGuaranteedPoolEnts(struct guaranteedResourcePoolEnt* entries, int count) {
    if (entries == nullptr || count <= 0) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        releaseGuaranteedPoolEnt_(&entries[i]);
    }
    free(entries);
}

void freePtrAndClear_(void** slot) {
    if (slot != nullptr) {
        free(*slot);
        *slot = nullptr;
    }
}
