/*
 * Carries lists of texts and lists of per-job usage records over XDR, with matching size and
 * release routines. One coder serves encode, decode and free: the stream's x_op picks the path,
 * and free needs no header. The record list coder frames each record through xdr_arrayElement,
 * which gets the record coder as a callback, and the header's version decides which trailing
 * fields travel. A record list that fails to decode is released before the return, so the caller
 * gets it back empty.
 */
#include "batchlib/xdr/extSchedInfo.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/res/kvPairs.h"
#include "batchlib/xdr/xdrConventions.h"

// The struct itself stays with the caller. Only the texts and the array go, and the reset members
// let a second call find nothing to release.
void freeStringList(struct stringList* list) {
    if (list == nullptr) {
        return;
    }
    releaseTexts_(list->strings, list->num);
    free(list->strings);
    list->strings = nullptr;
    list->num = 0;
}

int xdr_stringList(XDR* xdrs, struct stringList* list, struct VYRHeader* hdr) {
    if (xdrs == nullptr || list == nullptr || (hdr == nullptr && xdrs->x_op != XDR_FREE)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeStringList(list);
        return 1;
    }
    // A framed text is a framing word and a length word at the least.
    return xdr_framedListOf_(xdrs, &list->num, &list->strings, 8, hdr, xdr_varStringRec_, nullptr,
                             1);
}

unsigned xdrsize_stringList(const struct stringList* list) {
    if (list == nullptr) {
        return 0;
    }
    // Four bytes for the count, then 12 and the text part for each text. A null array counts as
    // empty whatever num says, which gives 4.
    unsigned size = 4;
    for (int i = 0; list->strings != nullptr && i < list->num; ++i) {
        size += 12 + xdrTextPart_(list->strings[i]);
    }
    return size;
}

int xdr_jobExtschInfo(XDR* xdrs, struct jobExtschInfo* info, struct VYRHeader* hdr) {
    if (xdrs == nullptr || info == nullptr || (hdr == nullptr && xdrs->x_op != XDR_FREE)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        (void)xdr_jRusage(xdrs, &info->usage, hdr);
        freeKVPairList_(&info->jruKVP);
        return 1;
    }
    const int version = xdrVersionOf_(hdr);
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Zeroed first: what a record held before is the caller's to release.
        memset(info, 0, sizeof *info);
    }
    XdrJobIdParts id(xdrs, info->jobId);
    if (!xdr_int(xdrs, &id.number) || !xdr_int(xdrs, &id.index) || !xdr_int(xdrs, &info->number) ||
        !xdr_time_t(xdrs, &info->time) || !xdr_jRusage(xdrs, &info->usage, hdr)) {
        return 0;
    }
    // Number and index travel as two ints, and the 64-bit id is joined from them only after both
    // have been coded.
    id.joinInto(xdrs, &info->jobId);
    // A version 12 peer sends no thread count, so decode sets 0. Versions 13 to 33 carry the count
    // but no pairs, which then stay zeroed from the memset.
    if (version >= 13) {
        if (!xdr_int(xdrs, &info->usage.nthreads)) {
            return 0;
        }
    } else if (decode) {
        info->usage.nthreads = 0;
    }
    if (version >= 34 && !xdr_KVPair(xdrs, &info->jruKVP, hdr)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_jobExtschInfo", "xdr_jruKVP");
        return 0;
    }
    return 1;
}

namespace {

void releaseRecord(jobExtschInfo* record) {
    if (record != nullptr) {
        free(record->usage.pidInfo);
        free(record->usage.pgid);
        freeKVPairList_(&record->jruKVP);
        free(record);
    }
}

int extschElement(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_jobExtschInfo(xdrs, static_cast<jobExtschInfo*>(record), hdr);
}

// Records 0 to last and the array go; the list is left empty.
int dropDecoded(jobExtschInfoList* list, int last) {
    // The bound is inclusive. A failed allocation of record i passes i - 1, because slot i is
    // null; a failed decode passes i, because that record may already own arrays. For i = 0 the
    // former passes -1 and just the array is freed.
    for (int i = 0; i <= last && i < list->num; ++i) {
        releaseRecord(list->records[i]);
    }
    free(list->records);
    list->records = nullptr;
    list->num = 0;
    return 0;
}

}  // namespace

void freeJobExtschInfoList(struct jobExtschInfoList* list) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; list->records != nullptr && i < list->num; ++i) {
        releaseRecord(list->records[i]);
    }
    free(list->records);
    list->records = nullptr;
    list->num = 0;
}

int xdr_jobExtschInfoList(XDR* xdrs, struct jobExtschInfoList* list, struct VYRHeader* hdr) {
    if (xdrs == nullptr || list == nullptr || (hdr == nullptr && xdrs->x_op != XDR_FREE)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeJobExtschInfoList(list);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        list->num = 0;
        list->records = nullptr;
    }
    if (!xdr_int(xdrs, &list->num)) {
        if (decode) {
            list->num = 0;
        }
        return 0;
    }
    if (decode) {
        int fits = 0;
        // A framed record is at least its framing word and 12 words.
        list->records = static_cast<jobExtschInfo**>(
            xdrCallocArray_(xdrs, list->num, sizeof(jobExtschInfo*), 52, &fits));
        // A null array is fine only for a count of 0. For any other count, negative ones included,
        // the decode fails and the count is reset so that the list reads as empty.
        if (list->records == nullptr && list->num != 0) {
            list->num = 0;
            return 0;
        }
    } else if (list->num < 0 || (list->num > 0 && list->records == nullptr)) {
        return 0;
    }
    for (int i = 0; i < list->num; ++i) {
        if (decode) {
            list->records[i] = static_cast<jobExtschInfo*>(calloc(1, sizeof(jobExtschInfo)));
            if (list->records[i] == nullptr) {
                return dropDecoded(list, i - 1);
            }
        } else if (list->records[i] == nullptr) {
            return 0;
        }
        if (!xdr_arrayElement(xdrs, list->records[i], hdr, extschElement, nullptr)) {
            // On encode the records are the caller's, so a failure releases nothing.
            return decode ? dropDecoded(list, i) : 0;
        }
    }
    return 1;
}

unsigned xdrsize_jobExtschInfoList(const struct jobExtschInfoList* list) {
    if (list == nullptr) {
        return 0;
    }
    unsigned size = 4;
    for (int i = 0; list->records != nullptr && i < list->num; ++i) {
        const jobExtschInfo* record = list->records[i];
        if (record == nullptr) {
            continue;
        }
        // With npgids 2 and npids 3 this adds 60 + 16 + 60 = 136 bytes, and the size of the pairs
        // on top.
        size += 60 + 8 * static_cast<unsigned>(record->usage.npgids) +
                20 * static_cast<unsigned>(record->usage.npids) + xdrsize_KVPair(&record->jruKVP);
    }
    return size;
}
