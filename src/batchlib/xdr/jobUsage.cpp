/*
 * Moves job usage between records and an XDR stream, with encode, decode and free sharing one
 * routine per record. A host usage is the smallest unit; a list of them is filtered on encode, and
 * the pack carries such a list in its usage block. The pack and the job message share the head
 * helpers, which must run in order: ready the head, code its start, then its array index. Later
 * fields depend on the header's version, so both ends must go by the same one. A failed pack or
 * message decode leaves its partial record in place for a later free.
 */
#include "batchlib/xdr/jobUsage.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/res/kvPairs.h"
#include "batchlib/xdr/xdrConventions.h"

int xdr_hRusage(XDR* xdrs, struct hRusage* usage, struct VYRHeader* hdr) {
    // Free returns before the header is read, so it does not depend on hdr.
    if (xdrs->x_op == XDR_FREE) {
        free(usage->host);
        usage->host = nullptr;
        freeParamList(&usage->hostExtendInfo);
        return 1;
    }
    const int version = xdrVersionOf_(hdr);
    // A peer below 24 sends no parameters. Without this release, those of an earlier decode would
    // stay in a reused record and pass for received ones.
    if (xdrs->x_op == XDR_DECODE) {
        freeParamList(&usage->hostExtendInfo);
    }
    // The times are split: their low halves go here and their high halves close the record, after
    // the parameters. The order of these calls is the wire format.
    if (!xdr_ownedText_(xdrs, &usage->host) || !xdr_int(xdrs, &usage->mem) ||
        !xdr_int(xdrs, &usage->swap) || !xdr_rusage_time_low_half(xdrs, &usage->utime, hdr) ||
        !xdr_rusage_time_low_half(xdrs, &usage->stime, hdr)) {
        return 0;
    }
    if (version >= 24 && !xdr_paramList(xdrs, &usage->hostExtendInfo, hdr)) {
        return 0;
    }
    return xdr_rusage_time_high_half(xdrs, &usage->utime, hdr) &&
           xdr_rusage_time_high_half(xdrs, &usage->stime, hdr);
}

// An absent name counts 8, and a present one its text part plus 8. The parameters are rounded down
// to a multiple of 4, so with no name and a parameter estimate of 30 the result is 80 + 8 + 28 =
// 116.
unsigned xdrsize_hRusage(const struct hRusage* usage) {
    unsigned host = usage->host != nullptr ? xdrTextPart_(usage->host) + 8 : 8;
    unsigned params = static_cast<unsigned>(xdrsize_paramList(&usage->hostExtendInfo)) & ~3u;
    return 80 + host + params;
}

// Both passes of the list encoder ask this, so the answer must not change between them. A mem of 0
// with a named host is sent.
int hRusageIsSent_(const struct hRusage* usage) {
    return usage->mem >= 0 && usage->host != nullptr && strcmp(usage->host, "NULL") != 0;
}

namespace {

int hRusageElement(XDR* xdrs, void* usage, VYRHeader* hdr) {
    return xdr_hRusage(xdrs, static_cast<hRusage*>(usage), hdr);
}

// Frees what the element owns but not the element itself, which lies inside the list's array.
void releaseHRusage(void* element) {
    auto* usage = static_cast<hRusage*>(element);
    free(usage->host);
    usage->host = nullptr;
    freeParamList(&usage->hostExtendInfo);
}

// A host usage on the wire is a framing word, a host name, four words and
// an empty parameter list at the least.
const size_t kHRusageMinBytes = 24;

}  // namespace

int xdr_hRusageList_(XDR* xdrs, int* count, struct hRusage** usages, struct VYRHeader* hdr) {
    // Encode alone has its own path, because it leaves out some of the elements; decode and free
    // use the general list routine.
    if (xdrs->x_op != XDR_ENCODE) {
        return xdr_framedListOf_(xdrs, count, usages, kHRusageMinBytes, hdr, hRusageElement,
                                 releaseHRusage, 1);
    }
    // The count must be known before the first element is written. Three named hosts with mem 5,
    // -1 and 0 give a count of 2, followed by two elements.
    int sent = 0;
    for (int i = 0; *usages != nullptr && i < *count; ++i) {
        sent += hRusageIsSent_(&(*usages)[i]);
    }
    if (!xdr_int(xdrs, &sent)) {
        return 0;
    }
    // Applies the same test as the counting pass. If the two differed, the peer would read too few
    // or too many elements.
    for (int i = 0; *usages != nullptr && i < *count; ++i) {
        if (hRusageIsSent_(&(*usages)[i]) &&
            !xdr_arrayElement(xdrs, &(*usages)[i], hdr, hRusageElement, nullptr)) {
            return 0;
        }
    }
    return 1;
}

namespace {

int codeHeadText(XDR* xdrs, char** text) {
    if (xdrs->x_op == XDR_DECODE) {
        // The new text is read into a local and replaces the old one after success, so a failed
        // read leaves *text as it was.
        char* fresh = nullptr;
        if (!xdrDecodeString_(xdrs, &fresh, VY_JOB_MSG_TEXT)) {
            return 0;
        }
        free(*text);
        *text = fresh;
        return 1;
    }
    // A null text goes out as an empty one, since xdr_string needs a string to read from.
    char empty[1] = {'\0'};
    char* p = *text != nullptr ? *text : empty;
    return xdr_string(xdrs, &p, VY_JOB_MSG_TEXT);
}

void releaseHead(jobMsgHead** head) {
    if (*head != nullptr) {
        free((*head)->text1);
        free((*head)->text2);
        free(*head);
        *head = nullptr;
    }
}

// Decode gives a record without a head a new one and clears the texts of
// the one it has.
int readyHead(XDR* xdrs, jobMsgHead** head) {
    if (xdrs->x_op != XDR_DECODE) {
        return *head != nullptr;
    }
    if (*head == nullptr) {
        *head = static_cast<jobMsgHead*>(calloc(1, sizeof(jobMsgHead)));
        return *head != nullptr;
    }
    // The pointers are nulled at once because codeHeadText later frees whatever they hold; a stale
    // pointer would be freed twice.
    free((*head)->text1);
    free((*head)->text2);
    (*head)->text1 = nullptr;
    (*head)->text2 = nullptr;
    return 1;
}

// The header up to its texts; the caller sends what follows them and then
// the array index.
int codeHeadStart(XDR* xdrs, jobMsgHead* head, int* number, int* index) {
    // Encode splits the job id here. Decode fills number from the stream, and codeHeadIndex joins
    // it with the index afterwards.
    if (xdrs->x_op == XDR_ENCODE) {
        jobId64To32(head->jobId, number, index);
    }
    // The wire order is i2, i1, number, i3, which is not the order of the struct's fields.
    return xdr_int(xdrs, &head->i2) && xdr_int(xdrs, &head->i1) && xdr_int(xdrs, number) &&
           xdr_int(xdrs, &head->i3) && codeHeadText(xdrs, &head->text1) &&
           codeHeadText(xdrs, &head->text2);
}

int codeHeadIndex(XDR* xdrs, jobMsgHead* head, int number, int* index, int version) {
    if (!xdr_arrayIndexFrom8_(xdrs, index, version)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        head->jobId = jobId32To64(number, *index);
    }
    return 1;
}

// Copes with a block that was only partly built, as after a failed allocation, and nulls the
// pointer so a second release does nothing.
void releaseBlock(jRusageBlock** block) {
    if (*block == nullptr) {
        return;
    }
    jRusageBlock* b = *block;
    if (b->usage != nullptr) {
        free(b->usage->pidInfo);
        free(b->usage->pgid);
        free(b->usage);
    }
    // The summary is freed as a bare record because codeSummaryLow gives it no lists.
    free(b->summary);
    freeHRusageList(b->numHostRusage, &b->hostRusage);
    freeKVPairList_(&b->kvp);
    free(b);
    *block = nullptr;
}

int jRusageExtensionElement(XDR* xdrs, void* ext, VYRHeader* hdr) {
    return xdr_jRusageExtension(xdrs, static_cast<jRusageExtension*>(ext), hdr);
}

// The summary's numbers: never its lists.
int codeSummaryLow(XDR* xdrs, jRusage* ru, VYRHeader* hdr) {
    return xdr_int(xdrs, &ru->mem) && xdr_int(xdrs, &ru->swap) &&
           xdr_rusage_time_low_half(xdrs, &ru->utime, hdr) &&
           xdr_rusage_time_low_half(xdrs, &ru->stime, hdr) && xdr_int(xdrs, &ru->npids) &&
           xdr_int(xdrs, &ru->npgids) && xdr_int(xdrs, &ru->nthreads);
}

}  // namespace

int xdr_jRusagePack(XDR* xdrs, struct jRusagePack* pack, struct VYRHeader* hdr) {
    const char* tag = "xdr_jRusagePack";
    if (xdrs->x_op == XDR_FREE) {
        releaseHead(&pack->head);
        releaseBlock(&pack->block);
        return 1;
    }
    const int version = xdrVersionOf_(hdr);
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (!readyHead(xdrs, &pack->head)) {
        return 0;
    }
    int number = 0;
    int index = 0;
    if (!codeHeadStart(xdrs, pack->head, &number, &index) ||
        !codeHeadIndex(xdrs, pack->head, number, &index, version)) {
        return 0;
    }
    // Decode always starts from a new zero-filled block, so what an older peer does not send reads
    // as 0 or null.
    if (decode) {
        releaseBlock(&pack->block);
        pack->block = static_cast<jRusageBlock*>(calloc(1, sizeof(jRusageBlock)));
        if (pack->block == nullptr) {
            return 0;
        }
        pack->block->usage = static_cast<jRusage*>(calloc(1, sizeof(jRusage)));
        pack->block->summary = static_cast<jRusage*>(calloc(1, sizeof(jRusage)));
        // The block already hangs on the pack here, so a free of the pack still reaches whichever
        // half was allocated.
        if (pack->block->usage == nullptr || pack->block->summary == nullptr) {
            return 0;
        }
    } else if (pack->block == nullptr || pack->block->usage == nullptr ||
               pack->block->summary == nullptr) {
        return 0;
    }
    jRusageBlock* block = pack->block;
    if (!xdr_jRusage2(xdrs, block->usage, hdr) || !codeSummaryLow(xdrs, block->summary, hdr) ||
        !xdr_int(xdrs, &block->packInt)) {
        return 0;
    }
    // These gates add up: a peer at 24 gets the host list, one at 30 also the extension, one at 34
    // also the key-value pairs. The order of the parts must stay fixed for all of them.
    if (version >= 24 && !xdr_hRusageList_(xdrs, &block->numHostRusage, &block->hostRusage, hdr)) {
        return 0;
    }
    if (version >= 30 &&
        !xdr_arrayElement(xdrs, &block->ext, hdr, jRusageExtensionElement, nullptr)) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed.", tag, "xdr_arrayElement", "xdr_jRusageExtension");
        return 0;
    }
    if (version >= 34 && !xdr_KVPair(xdrs, &block->kvp, hdr)) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed.", tag, "xdr_jruKVP", "xdr_jruKVP");
        return 0;
    }
    return xdr_rusage_time_high_half(xdrs, &block->summary->utime, hdr) &&
           xdr_rusage_time_high_half(xdrs, &block->summary->stime, hdr);
}

int xdr_jobMsgReq(XDR* xdrs, struct jobMsgReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseHead(&req->head);
        free(req->msg);
        req->msg = nullptr;
        return 1;
    }
    if (!readyHead(xdrs, &req->head)) {
        return 0;
    }
    int number = 0;
    int index = 0;
    // The message text travels between the head's texts and the array index, which is why the head
    // is coded in two steps.
    return codeHeadStart(xdrs, req->head, &number, &index) && xdr_ownedText_(xdrs, &req->msg) &&
           codeHeadIndex(xdrs, req->head, number, &index, xdrVersionOf_(hdr));
}
