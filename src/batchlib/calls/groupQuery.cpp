#include "batchlib/calls/groupQuery.h"

#include <rpc/xdr.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/calls/settings.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/coderNames.h"
#include "batchlib/xdr/infoReq.h"

namespace {

groupInfoReply g_reply{};
VYRHeader g_replyHdr{};

int codeInfoReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_infoReq(xdrs, static_cast<infoReq*>(record), hdr);
}

int codeGroupReply(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_groupInfoReply(xdrs, static_cast<groupInfoReply*>(record), hdr);
}

// Whether host-group queries expand all remote groups: the setting read
// into a table of this query's own.
bool expandAllRemote() {
    paramRow rows[] = {{"VYQ_VQMGROUP_ALLREMOTE_EXPAND", nullptr}, {nullptr, nullptr}};
    initenv_(rows, nullptr);
    bool expand = rows[0].paramValue == nullptr ||
                  (rows[0].paramValue[0] != 'n' && rows[0].paramValue[0] != 'N');
    free(rows[0].paramValue);
    return expand;
}

groupInfoEnt* none(int* count) {
    *count = 0;
    return nullptr;
}

}  // namespace

int loadVyqParams_(void) {
    if (vyqParams[VYQ_SHAREDIR].paramValue != nullptr) {
        return 0;
    }
    return initenv_(vyqParams, nullptr);
}

void freeGroupInfoTextReply_(struct groupInfoTextReply* reply) {
    if (reply == nullptr) {
        return;
    }
    if (reply->reply != nullptr) {
        freeGroupInfoReply_(reply->reply);
    }
    free(reply->text);
    reply->text = nullptr;
}

struct groupInfoEnt* getGroupInfo_(char** names, int* count, int options, char** text) {
    if (count == nullptr || *count < 0 || *count > GRP_MAX_NAMES ||
        ((options & GRP_COMPUTE_UNIT) != 0 && text == nullptr)) {
        vyqerrno = 35;
        return nullptr;
    }
    if ((options & GRP_HOST) != 0) {
        options |= GRP_ALL_REMOTE_EXPAND;
        if (!expandAllRemote()) {
            options &= ~GRP_ALL_REMOTE_EXPAND;
        }
    }
    infoReq request{};
    std::string target;
    if (names == nullptr || *count == 0) {
        options |= GRP_ALL;
    } else {
        if ((options & GRP_USER) == 0) {
            for (int i = 0; i < *count; ++i) {
                if (names[i] != nullptr && isKnownCluster_(names[i]) > 0) {
                    target = names[i];
                    options |= GRP_ALL;
                }
            }
        }
        if (target.empty()) {
            request.numNames = *count;
            request.names = names;
        }
    }
    request.options = options;
    request.resReq = const_cast<char*>("");

    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    vyrAuth auth{};
    if (authWithoutEauth_(&auth) < 0) {
        return none(count);
    }
    if ((options & GRP_NON_INTERACTIVE) != 0) {
        setAuthNonInteractBit(&auth);
    }
    xdrFreeByFunc(codeGroupReply, &g_reply, &g_replyHdr);
    g_reply = groupInfoReply{};
    // Room for the record and 4096 bytes, or for the whole request when its
    // names need more: every count the query accepts can be sent.
    size_t size = static_cast<size_t>(xdrsize_vyrAuth(&auth)) +
                  std::max<size_t>(4096, xdrsize_infoReq(&request) + 64);
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        vyqerrno = 55;
        return none(count);
    }
    if ((options & (GRP_USER | GRP_COMPUTE_UNIT)) == GRP_USER) {
        hdr.reserved0 |= 1;
    }
    hdr.opcode = 7;
    int length = encodeMsgInto_(buffer, size, &request, &hdr, codeInfoReq, &auth);
    free(auth.data);
    if (length < 0) {
        vyqerrno = 61;
        free(buffer);
        return none(count);
    }
    char* body = nullptr;
    int rc = callmaster(target.empty() ? nullptr : target.c_str(), buffer, length, &body, &hdr,
                        nullptr, 0, nullptr);
    free(buffer);
    if (rc < 0) {
        free(body);
        return none(count);
    }
    vyqerrno = hdr.opcode;
    bool decoded = false;
    // The compute-unit form's reply carries a text before the groups.
    groupInfoTextReply withText{&g_reply, nullptr};
    if (hdr.opcode == 0 || hdr.opcode == 28) {
        XDR in;
        xdrmem_create(&in, body, static_cast<u_int>(rc), XDR_DECODE);
        decoded = (options & GRP_COMPUTE_UNIT) != 0
                      ? xdr_groupInfoTextReply(&in, &withText, &hdr) != 0
                      : xdr_groupInfoReply(&in, &g_reply, &hdr) != 0;
        xdr_destroy(&in);
        g_replyHdr = hdr;
        if (!decoded) {
            freeGroupInfoTextReply_(&withText);
            g_reply = groupInfoReply{};
            vyqerrno = 61;
        }
    }
    free(body);
    if (!decoded) {
        return none(count);
    }
    if ((options & GRP_COMPUTE_UNIT) != 0) {
        // No text means no groups for the caller.
        if (withText.text == nullptr || withText.text[0] == '\0') {
            freeGroupInfoTextReply_(&withText);
            g_reply = groupInfoReply{};
            return none(count);
        }
        *text = withText.text;
    }
    *count = g_reply.numGroups;
    return g_reply.groups;
}

struct groupInfoEnt* vyq_usergrpinfo(char** names, int* count, int options) {
    return getGroupInfo_(names, count, options | GRP_USER, nullptr);
}

struct groupInfoEnt* vyq_hostgrpinfo(char** names, int* count, int options) {
    return getGroupInfo_(names, count, options | GRP_HOST, nullptr);
}

struct groupInfoEnt* vyq_hostgrpinfo_ext(char** names, int* count, int options, char** text) {
    return getGroupInfo_(names, count, options | GRP_HOST, text);
}
