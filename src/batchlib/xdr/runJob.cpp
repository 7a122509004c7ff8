#include "batchlib/xdr/runJob.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

void releaseRunJobHosts(runJobReq* req) {
    releaseTexts_(req->hostname, req->numHosts);
    free(req->hostname);
    free(req->slots);
    req->hostname = nullptr;
    req->slots = nullptr;
    req->numHosts = 0;
}

// The host texts of a request, each built in a scratch buffer sized to its
// name: a name of any length travels whole.
int encodeHosts(XDR* xdrs, runJobReq* req) {
    char* scratch = nullptr;
    size_t size = 0;
    int ok = 1;
    for (int i = 0; ok && i < req->numHosts; ++i) {
        const char* name = req->hostname[i] != nullptr ? req->hostname[i] : "";
        size_t need = strlen(name) + 102;
        if (need > size) {
            char* grown = static_cast<char*>(myrealloc(scratch, need));
            if (grown == nullptr) {
                ok = 0;
                break;
            }
            scratch = grown;
            size = need;
        }
        if (req->slots != nullptr && req->slots[i] > 0) {
            snprintf(scratch, size, "%s#%d", name, req->slots[i]);
        } else {
            snprintf(scratch, size, "%s", name);
        }
        ok = xdr_string(xdrs, &scratch, static_cast<u_int>(size));
    }
    free(scratch);
    return ok;
}

int decodeHosts(XDR* xdrs, runJobReq* req) {
    int count = req->numHosts;
    req->numHosts = 0;
    // A host text is a length word at the least.
    if (!xdrCountFits_(xdrs, count, 4)) {
        return 0;
    }
    size_t n = static_cast<size_t>(count > 0 ? count : 1);
    req->hostname = static_cast<char**>(calloc(n, sizeof(char*)));
    req->slots = static_cast<int*>(calloc(n, sizeof(int)));
    if (req->hostname == nullptr || req->slots == nullptr) {
        releaseRunJobHosts(req);
        return 0;
    }
    req->numHosts = count;
    for (int i = 0; i < count; ++i) {
        if (!xdrDecodeString_(xdrs, &req->hostname[i], static_cast<unsigned>(INT_MAX) - 8)) {
            return 0;
        }
        char* mark = dbcsStrrchr_(req->hostname[i], '#');
        if (mark != nullptr) {
            *mark = '\0';
            // A count past the int range is the range's end, not undefined.
            long slots = strtol(mark + 1, nullptr, 10);
            req->slots[i] = static_cast<int>(slots > INT_MAX   ? INT_MAX
                                             : slots < INT_MIN ? INT_MIN
                                                               : slots);
        }
    }
    return 1;
}

}  // namespace

int xdr_runJobReq(XDR* xdrs, struct runJobReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseRunJobHosts(req);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    int number = 0;
    int index = 0;
    if (decode) {
        releaseRunJobHosts(req);
    } else {
        jobId64To32(req->jobId, &number, &index);
        if (req->numHosts < 0 || (req->numHosts > 0 && req->hostname == nullptr)) {
            return 0;
        }
    }
    if (!xdr_int(xdrs, &req->numHosts) || !xdr_int(xdrs, &number) ||
        !xdr_int(xdrs, &req->options)) {
        if (decode) {
            req->numHosts = 0;
        }
        return 0;
    }
    if (!(decode ? decodeHosts(xdrs, req) : encodeHosts(xdrs, req))) {
        return 0;
    }
    if (!xdr_arrayIndexFrom8_(xdrs, &index, xdrVersionOf_(hdr))) {
        return 0;
    }
    if (decode) {
        req->jobId = jobId32To64(number, index);
    }
    return 1;
}

int xdr_jobShortNameReq(XDR* xdrs, struct jobShortNameReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    XdrJobIdParts id(xdrs, req->jobId);
    if (!xdr_int(xdrs, &id.number) || !xdr_u_short(xdrs, &req->number) ||
        !xdr_textSlot_(xdrs, req->name, sizeof req->name, VY_SHORT_NAME) ||
        !xdr_arrayIndexFrom8_(xdrs, &id.index, xdrVersionOf_(hdr))) {
        return 0;
    }
    id.joinInto(xdrs, &req->jobId);
    return 1;
}

namespace {

// A data size travels as a 32-bit int: a larger one is refused on encode.
int codeDataSize(XDR* xdrs, int64_t* size) {
    if (xdrs->x_op == XDR_ENCODE && (*size > INT_MAX || *size < INT_MIN)) {
        return 0;
    }
    int value = static_cast<int>(*size);
    if (!xdr_int(xdrs, &value)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        *size = value;
    }
    return 1;
}

int codeTime(XDR* xdrs, time_t* value) {
    return xdr_time_t(xdrs, value);
}

// The user name of a sender before 9: the batch user of the id, or none.
int userNameOf(int userId, char** userName) {
    char buffer[60];
    if (getVYRUserByUid_(static_cast<uid_t>(userId), buffer, sizeof buffer) != 0) {
        return 0;
    }
    free(*userName);
    *userName = putstr_(buffer);
    return *userName != nullptr;
}

int codeUserName(XDR* xdrs, char** userName, int userId, int version, bool emptyWhenUnknown) {
    if (version >= 9) {
        return xdr_ownedText_(xdrs, userName);
    }
    if (xdrs->x_op != XDR_DECODE) {
        return 1;
    }
    if (userNameOf(userId, userName)) {
        return 1;
    }
    return emptyWhenUnknown && xdrEmptyText_(userName);
}

}  // namespace

int xdr_jobExtMsgReq(XDR* xdrs, struct jobExtMsgReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op != XDR_ENCODE) {
        releaseFields_(&req->jobName, &req->desc, &req->userName);
        if (xdrs->x_op == XDR_FREE) {
            return 1;
        }
    }
    const int version = xdrVersionOf_(hdr);
    XdrJobIdParts id(xdrs, req->jobId);
    if (!xdr_int(xdrs, &id.number) || !xdr_int(xdrs, &req->options) ||
        !xdr_ownedText_(xdrs, &req->jobName) || !xdr_int(xdrs, &req->msgIdx) ||
        !xdr_ownedText_(xdrs, &req->desc) || !xdr_int(xdrs, &req->userId) ||
        !codeDataSize(xdrs, &req->dataSize) || !codeTime(xdrs, &req->postTime) ||
        !xdr_arrayIndexFrom8_(xdrs, &id.index, version)) {
        return 0;
    }
    id.joinInto(xdrs, &req->jobId);
    return codeUserName(xdrs, &req->userName, req->userId, version, true);
}

int xdr_jobExtMsgInfo(XDR* xdrs, struct jobExtMsgInfo* info, struct VYRHeader* hdr) {
    if (xdrs->x_op != XDR_ENCODE) {
        releaseFields_(&info->desc, &info->userName);
        if (xdrs->x_op == XDR_FREE) {
            return 1;
        }
    }
    const int version = xdrVersionOf_(hdr);
    XdrJobIdParts id(xdrs, info->jobId);
    if (!xdr_int(xdrs, &id.number) || !xdr_int(xdrs, &info->msgIdx) ||
        !xdr_ownedText_(xdrs, &info->desc) || !xdr_int(xdrs, &info->userId) ||
        !codeDataSize(xdrs, &info->dataSize) || !codeTime(xdrs, &info->postTime) ||
        !xdr_int(xdrs, &info->dataStatus) || !xdr_arrayIndexFrom8_(xdrs, &id.index, version)) {
        return 0;
    }
    id.joinInto(xdrs, &info->jobId);
    return codeUserName(xdrs, &info->userName, info->userId, version, false);
}
