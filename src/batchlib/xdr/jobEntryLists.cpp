#include "batchlib/xdr/jobEntryLists.h"

#include <stdlib.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/xdrBlocks.h"

namespace {

template <typename T, int (*F)(XDR*, T*, struct VYRHeader*)>
int asElement(XDR* xdrs, void* element, struct VYRHeader* hdr) {
    return F(xdrs, static_cast<T*>(element), hdr);
}

// count framed elements; decode allocates the array first (vyqerrno 55 when
// memory runs out), once the count fits in the bytes left.
template <typename T, int (*F)(XDR*, T*, struct VYRHeader*)>
int framedList(XDR* xdrs, T** array, int count, size_t minBytes, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_DECODE) {
        int fits = 0;
        *array = static_cast<T*>(xdrCallocArray_(xdrs, count, sizeof(T), minBytes, &fits));
        if (*array == nullptr) {
            if (fits) {
                vyqerrno = 55;
            }
            return 0;
        }
    } else if (*array == nullptr) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!xdr_arrayElement(xdrs, &(*array)[i], hdr, asElement<T, F>, nullptr)) {
            return 0;
        }
    }
    return 1;
}

}  // namespace

int xdr_jobIdTwoInts(XDR* xdrs, struct jobIdTwoInts* rec, struct VYRHeader*) {
    return xdr_jobIdHalves_(xdrs, &rec->jobId) && xdr_int(xdrs, &rec->first) &&
           xdr_int(xdrs, &rec->second);
}

int xdr_jobIdTextInt(XDR* xdrs, struct jobIdTextInt* rec, struct VYRHeader*) {
    return xdr_jobIdHalves_(xdrs, &rec->jobId) && xdr_var_string(xdrs, &rec->text) &&
           xdr_int(xdrs, &rec->number);
}

int xdr_jobPairEntry(XDR* xdrs, struct jobPairEntry* rec, struct VYRHeader*) {
    return xdr_jobIdHalves_(xdrs, &rec->jobId) && xdr_var_string(xdrs, &rec->text) &&
           xdr_int(xdrs, &rec->n1) && xdr_int(xdrs, &rec->n2) && xdr_int(xdrs, &rec->n4) &&
           xdr_int(xdrs, &rec->n3) && xdr_var_string(xdrs, &rec->text2) &&
           xdr_jobIdHalves_(xdrs, &rec->jobId2);
}

int xdr_jobEntryLists(XDR* xdrs, struct jobEntryLists* rec, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; rec->list1 != nullptr && i < rec->count1; ++i) {
            free(rec->list1[i].text);
        }
        free(rec->list1);
        rec->list1 = nullptr;
        for (int i = 0; rec->list2 != nullptr && i < rec->count2; ++i) {
            free(rec->list2[i].text);
            free(rec->list2[i].text2);
        }
        free(rec->list2);
        rec->list2 = nullptr;
        return 1;
    }
    if (!xdr_int(xdrs, &rec->number1) || !xdr_int(xdrs, &rec->count1)) {
        return 0;
    }
    if (rec->count1 == 0) {
        vyqerrno = 61;
        return 0;
    }
    if (!framedList<jobIdTextInt, xdr_jobIdTextInt>(xdrs, &rec->list1, rec->count1, 24, hdr) ||
        !xdr_int(xdrs, &rec->number2) || !xdr_int(xdrs, &rec->count2)) {
        return 0;
    }
    if (rec->count2 == 0) {
        return 1;
    }
    return framedList<jobPairEntry, xdr_jobPairEntry>(xdrs, &rec->list2, rec->count2, 48, hdr);
}

unsigned int xdrsize_jobEntryLists(const struct jobEntryLists* rec) {
    unsigned int size = 32 + 28 * static_cast<unsigned int>(rec->count1 > 0 ? rec->count1 : 0) +
                        60 * static_cast<unsigned int>(rec->count2 > 0 ? rec->count2 : 0);
    for (int i = 0; rec->list1 != nullptr && i < rec->count1; ++i) {
        size += 12 + xdrTextPart_(rec->list1[i].text);
    }
    for (int i = 0; rec->list2 != nullptr && i < rec->count2; ++i) {
        size += 24 + xdrTextPart_(rec->list2[i].text) + xdrTextPart_(rec->list2[i].text2);
    }
    return (size & ~3U) + 4;
}
