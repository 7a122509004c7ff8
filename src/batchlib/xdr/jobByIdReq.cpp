#include "batchlib/xdr/jobByIdReq.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/xdr/longTextIds.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

int submitReqElement(XDR* xdrs, void* req, VYRHeader* hdr) {
    return xdr_submitReq(xdrs, static_cast<submitReq*>(req), hdr);
}

// Every pair of the list as an entry; 0 when the list is full.
int pushPairs(longStringList* list, const valuePairList* pairs) {
    for (int i = 0; pairs != nullptr && i < pairs->numPairs; ++i) {
        if (!pushLongString_(list, static_cast<int>(pairs->ids[i]), pairs->values[i])) {
            return 0;
        }
    }
    return 1;
}

unsigned truncated(unsigned size) {
    return size & ~3u;
}

}  // namespace

int xdr_modifyReq(XDR* xdrs, struct modifyReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        xdrFreeByFunc(submitReqElement, &req->req, hdr);
        releaseFields_(&req->jobIdStr, &req->jobIds);
        req->numJobs = 0;
        return 1;
    }
    const int version = xdrVersionOf_(hdr);
    const bool decode = xdrs->x_op == XDR_DECODE;
    XdrJobIdParts id(xdrs, req->jobId);
    if (decode) {
        free(req->jobIdStr);
        req->jobIdStr = nullptr;
    }
    if (!xdr_int(xdrs, &id.number) || !xdr_int(xdrs, &req->options) ||
        !xdr_arrayElement(xdrs, &req->req, hdr, submitReqElement, nullptr)) {
        return 0;
    }
    if (version >= 6) {
        if (!xdr_ownedText_(xdrs, &req->jobIdStr)) {
            return 0;
        }
    } else if (decode) {
        req->jobIdStr = strdup(jobId2Str(jobId32To64(id.number, 0)));
        if (req->jobIdStr == nullptr) {
            return 0;
        }
    }
    if (version >= 8 && !xdr_int(xdrs, &req->options2)) {
        return 0;
    }
    if (!xdr_arrayIndexFrom8_(xdrs, &id.index, version)) {
        return 0;
    }
    id.joinInto(xdrs, &req->jobId);
    if (version >= 17 && !xdr_int(xdrs, &req->options3)) {
        return 0;
    }
    if (version >= 25) {
        if (!xdr_int(xdrs, &req->options4)) {
            return 0;
        }
    } else if (decode) {
        req->options4 = 0;
    }
    if (decode) {
        free(req->jobIds);
        req->jobIds = nullptr;
        req->numJobs = 0;
    }
    if (version < 34) {
        return 1;
    }
    if (!xdr_int(xdrs, &req->numJobs)) {
        return 0;
    }
    if (!xdr_jobIdArray_(xdrs, &req->jobIds, req->numJobs)) {
        if (decode) {
            req->numJobs = 0;
        }
        return 0;
    }
    return 1;
}

namespace {

int isJobInfoPairId(int id) {
    static const int ids[] = {1003, 1005, 1009, 1012, 1013, 1015, 1016, 1017, 1022, 1024, 1026,
                              1029, 1030, 1031, 1032, 1033, 1042, 1043, 1058, 1059, 1060};
    for (int one : ids) {
        if (id == one) {
            return 1;
        }
    }
    return 0;
}

void releaseJobInfoReq(struct jobInfoReq* req) {
    char** texts[] = {&req->userName,   &req->jobName,        &req->queue,      &req->host,
                      &req->app,        &req->jobDescription, &req->selectionB, &req->selectionA,
                      &req->selectionD, &req->selectionC,     &req->extraText,  &req->rsvName};
    for (char** one : texts) {
        free(*one);
        *one = nullptr;
    }
    freeValuePairs(&req->pairs);
}

int jobInfoBody(XDR* xdrs, struct jobInfoReq* req, int version, longStringList* list) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    XdrJobIdParts id(xdrs, req->jobId);
    if (!xdr_ownedText_(xdrs, &req->userName) || !xdr_int(xdrs, &id.number) ||
        !xdr_int(xdrs, &req->options) || !xdr_ownedText_(xdrs, &req->queue) ||
        !xdr_ownedText_(xdrs, &req->host) || !xdr_ownedText_(xdrs, &req->jobName)) {
        return 0;
    }
    if (!xdr_arrayIndexFrom8_(xdrs, &id.index, version)) {
        return 0;
    }
    id.joinInto(xdrs, &req->jobId);
    // The profile travels from 17 only: an older peer does not read it.
    if (version >= 17) {
        if (!xdr_ownedText_(xdrs, &req->app)) {
            return 0;
        }
    } else if (decode && !xdrEmptyText_(&req->app)) {
        return 0;
    }
    if (!decode) {
        if (!pushLongString_(list, LS_DESCRIPTION, req->jobDescription) ||
            !pushPairs(list, req->pairs) ||
            !pushLongString_(list, LS_SELECTION_A, req->selectionA) ||
            !pushLongString_(list, LS_SELECTION_B, req->selectionB) ||
            !pushLongString_(list, LS_SELECTION_C, req->selectionC) ||
            !pushLongString_(list, LS_SELECTION_D, req->selectionD) ||
            !pushLongString_(list, LS_RSV_NAME, req->rsvName)) {
            return 0;
        }
    }
    if (version >= 23) {
        if (!xdr_longStringList(xdrs, list)) {
            return 0;
        }
        if (decode) {
            for (int i = 0; i < list->count; ++i) {
                if (isJobInfoPairId(list->entries[i].field)) {
                    addValuePair(&req->pairs, list->entries[i].field, list->entries[i].text);
                }
            }
            const longStringField fields[] = {
                {LS_DESCRIPTION, &req->jobDescription}, {LS_SELECTION_A, &req->selectionA},
                {LS_SELECTION_B, &req->selectionB},     {LS_SELECTION_C, &req->selectionC},
                {LS_SELECTION_D, &req->selectionD},     {LS_RSV_NAME, &req->rsvName}};
            takeLongStrings_(list, fields, static_cast<int>(sizeof fields / sizeof fields[0]));
        }
    } else if (decode) {
        if (!xdrEmptyText_(&req->jobDescription) || !xdrEmptyText_(&req->selectionA) ||
            !xdrEmptyText_(&req->selectionB) || !xdrEmptyText_(&req->selectionC) ||
            !xdrEmptyText_(&req->selectionD)) {
            return 0;
        }
    }
    if (version >= 26 && !xdr_ownedText_(xdrs, &req->extraText)) {
        return 0;
    }
    if (version >= 34) {
        return xdr_int(xdrs, &req->extra1) && xdr_int(xdrs, &req->extra2);
    }
    if (decode) {
        req->extra2 = 0;
    }
    return 1;
}

}  // namespace

int xdr_jobInfoReq(XDR* xdrs, struct jobInfoReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op != XDR_ENCODE) {
        releaseJobInfoReq(req);
        if (xdrs->x_op == XDR_FREE) {
            return 1;
        }
    }
    longStringList list{};
    int ok = jobInfoBody(xdrs, req, xdrVersionOf_(hdr), &list);
    freeLongStringList_(&list);
    if (!ok && xdrs->x_op == XDR_DECODE) {
        releaseJobInfoReq(req);
    }
    return ok;
}

int xdr_jobIdListReq(XDR* xdrs, struct jobIdListReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(req->jobIds);
        req->jobIds = nullptr;
        req->numJobs = 0;
        free(req->text);
        req->text = nullptr;
        freeValuePairs(&req->pairs);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        req->jobIds = nullptr;
        req->text = nullptr;
        req->pairs = nullptr;
    }
    if (!xdr_countedArrayOf_(xdrs, &req->numJobs, &req->jobIds, 4)) {
        return 0;
    }
    for (int i = 0; i < req->numJobs; ++i) {
        int number = static_cast<int>(static_cast<uint32_t>(req->jobIds[i]));
        if (!xdr_int(xdrs, &number)) {
            if (decode) {
                free(req->jobIds);
                req->jobIds = nullptr;
                req->numJobs = 0;
            }
            return 0;
        }
        req->jobIds[i] = number;
    }
    if (!xdr_ownedText_(xdrs, &req->text)) {
        return 0;
    }
    if (xdrVersionOf_(hdr) < 26) {
        return 1;
    }
    longStringList list{};
    int ok = decode || pushPairs(&list, req->pairs);
    ok = ok && xdr_longStringList(xdrs, &list);
    if (ok && decode) {
        for (int i = 0; i < list.count; ++i) {
            addValuePair(&req->pairs, list.entries[i].field, list.entries[i].text);
        }
    }
    freeLongStringList_(&list);
    return ok;
}

int xdr_jobCodeReply(XDR* xdrs, struct jobCodeReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    const int version = xdrVersionOf_(hdr);
    XdrJobIdParts id(xdrs, reply->jobId);
    if (!xdr_int(xdrs, &reply->code) || !xdr_int(xdrs, &id.number)) {
        return 0;
    }
    if ((reply->code == -1 || reply->code == -3 || reply->code == -27) &&
        (!xdr_time_t(xdrs, &reply->time) || !xdr_int(xdrs, &reply->detail))) {
        return 0;
    }
    if (!xdr_arrayIndexFrom8_(xdrs, &id.index, version)) {
        return 0;
    }
    id.joinInto(xdrs, &reply->jobId);
    return version < 24 || xdr_int(xdrs, &reply->last);
}

unsigned xdrsize_textBlock(const struct textBlock* block) {
    if (block == nullptr) {
        return 0;
    }
    // The inline text is read within its room, terminated or not.
    size_t inlineLength = strnlen(block->inlineText, sizeof block->inlineText);
    return 40 + xdrTextPart_(block->first) +
           static_cast<unsigned>((inlineLength + 1) & ~static_cast<size_t>(3)) +
           xdrTextPart_(block->last);
}

unsigned xdrsize_valuePairs(const struct valuePairList* pairs) {
    if (pairs == nullptr) {
        return 0;
    }
    if (pairs->numPairs <= 0) {
        return 4;
    }
    unsigned size = 0;
    for (int i = 0; i < pairs->numPairs; ++i) {
        size += 12 + xdrTextPart_(pairs->values[i]);
    }
    return truncated(size) + 4;
}

unsigned xdrsize_jobIdListReq(const struct jobIdListReq* req) {
    if (req == nullptr) {
        return 0;
    }
    return 36 + 12 * static_cast<unsigned>(req->numJobs > 0 ? req->numJobs : 0) +
           xdrsize_valuePairs(req->pairs) + 8 + xdrTextPart_(req->text);
}
