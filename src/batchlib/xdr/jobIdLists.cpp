/*
 * Encodes, decodes and frees small request bodies, with x_op in the stream choosing the direction.
 * The decoders that build arrays null their pointers before allocating, so a failure can release
 * whatever exists without freeing stale addresses. Array contents go through shared helpers, which
 * get a count only after it has been checked for being negative. Index ranges are the exception to
 * the free pass: it leaves them alone, and their owner calls freeIndexRanges_. The size functions
 * work from the counts and texts of a record and do not touch a stream.
 */
#include "batchlib/xdr/jobIdLists.h"

#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "batchlib/base/vyLog.h"

namespace {

// Releases an array and nulls its pointer.
template <typename T>
void release(T** array) {
    free(*array);
    *array = nullptr;
}

// Adapts xdr_int to the callback that xdr_arrayElement expects; a plain int does not depend on the
// header.
int codeInt(XDR* xdrs, void* value, VYRHeader*) {
    return xdr_int(xdrs, static_cast<int*>(value));
}

}  // namespace

int xdr_textNameListText(XDR* xdrs, struct textNameListText* rec, struct VYRHeader*) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeTextArray_(&rec->names, rec->numNames);
        rec->numNames = 0;
        release(&rec->text1);
        release(&rec->text2);
        return 1;
    }
    // The record may be uninitialised on decode, so its pointers are cleared before the first read
    // that can fail. Decoding over a record that still owns texts would lose them.
    if (xdrs->x_op == XDR_DECODE) {
        rec->text1 = nullptr;
        rec->names = nullptr;
        rec->text2 = nullptr;
        rec->numNames = 0;
    }
    // A negative count would be taken for an empty list on one side only.
    bool ok = xdr_int(xdrs, &rec->options) && xdr_var_string(xdrs, &rec->text1) &&
              xdr_int(xdrs, &rec->numNames) && rec->numNames >= 0 &&
              xdr_textArray_(xdrs, &rec->names, rec->numNames) && xdr_var_string(xdrs, &rec->text2);
    if (!ok && xdrs->x_op == XDR_DECODE) {
        release(&rec->text1);
        // The count can be set while no array exists, for example -1 from the stream, or 5 when
        // the array could not be made. It is zeroed so that freeTextArray_ does not get a length
        // for a null array.
        if (rec->names == nullptr) {
            rec->numNames = 0;
        }
        freeTextArray_(&rec->names, rec->numNames);
        rec->numNames = 0;
    }
    return ok ? 1 : 0;
}

int xdr_nameAndValueLists(XDR* xdrs, struct nameAndValueLists* rec, struct VYRHeader*) {
    if (rec == nullptr) {
        return 0;
    }
    // Serves both the free pass and a failed decode. A decode can fail with both counts read and
    // neither array made, so each count is passed on only if its array exists.
    auto releaseAll = [rec] {
        freeTextArray_(&rec->names, rec->names != nullptr ? rec->numNames : 0);
        freeTextArray_(&rec->valueNames, rec->valueNames != nullptr ? rec->numValues : 0);
        release(&rec->values);
        rec->numNames = 0;
        rec->numValues = 0;
    };
    if (xdrs->x_op == XDR_FREE) {
        releaseAll();
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        rec->names = nullptr;
        rec->valueNames = nullptr;
        rec->values = nullptr;
        rec->numNames = 0;
        rec->numValues = 0;
    }
    // Both counts travel ahead of all the lists and are checked before the first allocation. With
    // 2 names and 3 values the wire holds 2, 3, two texts, three texts, then three ints.
    bool ok = xdr_int(xdrs, &rec->numNames) && xdr_int(xdrs, &rec->numValues) &&
              rec->numNames >= 0 && rec->numValues >= 0 &&
              xdr_textArray_(xdrs, &rec->names, rec->numNames) &&
              xdr_textArray_(xdrs, &rec->valueNames, rec->numValues) &&
              xdrReadyArrayOf_(xdrs, &rec->values, rec->numValues, 4);
    for (int i = 0; ok && i < rec->numValues; ++i) {
        ok = xdr_int(xdrs, &rec->values[i]);
    }
    if (!ok && xdrs->x_op == XDR_DECODE) {
        releaseAll();
    }
    return ok ? 1 : 0;
}

int xdr_jobIdList(XDR* xdrs, struct jobIdList* list, struct VYRHeader*) {
    if (list == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        release(&list->ids);
        list->count = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        list->count = 0;
        list->ids = nullptr;
    }
    bool ok = xdr_int(xdrs, &list->count) && list->count >= 0 &&
              xdr_jobIdArray_(xdrs, &list->ids, list->count);
    // The count is cleared along with the array; a count left behind would send a later loop
    // through a null pointer.
    if (!ok && xdrs->x_op == XDR_DECODE) {
        release(&list->ids);
        list->count = 0;
    }
    return ok ? 1 : 0;
}

unsigned xdrsize_jobIdList(const struct jobIdList* list) {
    if (list == nullptr) {
        return 0;
    }
    // Three ids take 4 + 24 = 28 bytes. A negative count is sized as an empty list, since the cast
    // would turn it into a huge unsigned number.
    return 4 + 8 * static_cast<unsigned>(list->count > 0 ? list->count : 0);
}

int xdr_twoIntsText(XDR* xdrs, struct twoIntsText* rec, struct VYRHeader*) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        release(&rec->text);
        return 1;
    }
    return xdr_int(xdrs, &rec->int1) && xdr_int(xdrs, &rec->int2) &&
                   xdr_VAR_stringA(xdrs, &rec->text)
               ? 1
               : 0;
}

unsigned xdrsize_twoIntsText(const struct twoIntsText* rec) {
    return rec != nullptr ? 16 + xdrTextPart_(rec->text) : 0;
}

int xdr_jobIdListInt(XDR* xdrs, struct jobIdListInt* rec, struct VYRHeader*) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        release(&rec->jobIds);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        rec->jobIds = nullptr;
    }
    // The count arrives before int2 but its ids after it, so the array step has to stay last to
    // match the wire.
    bool ok = xdr_int(xdrs, &rec->int1) && xdr_int(xdrs, &rec->numJobIds) && rec->numJobIds >= 0 &&
              xdr_int(xdrs, &rec->int2) && xdr_jobIdArray_(xdrs, &rec->jobIds, rec->numJobIds);
    if (!ok && xdrs->x_op == XDR_DECODE) {
        release(&rec->jobIds);
    }
    return ok ? 1 : 0;
}

// Accepts null and ranges that were already released. The count is reset with the arrays so that
// the two agree.
void freeIndexRanges_(struct indexRangeList* ranges) {
    if (ranges == nullptr) {
        return;
    }
    release(&ranges->indexRangeStart);
    release(&ranges->indexRangeEnd);
    release(&ranges->indexRangeStep);
    ranges->indexRangeCnt = 0;
}

int xdr_jobArrayIndex(XDR* xdrs, struct indexRangeList* ranges, struct VYRHeader* hdr) {
    if (ranges == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    static const char* const kFunc = "xdr_jobArrayIndex";
    if (!xdr_int(xdrs, &ranges->indexRangeCnt)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", kFunc, "xdr_int");
        return 0;
    }
    int count = ranges->indexRangeCnt;
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        ranges->indexRangeStart = nullptr;
        ranges->indexRangeEnd = nullptr;
        ranges->indexRangeStep = nullptr;
    }
    // A count the stream cannot hold even the starts of is refused before
    // any allocation; a stream cut later fails at the element it ends in.
    if (count < 0 || (decode && count > 0 && !xdrCountFits_(xdrs, count, 8))) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", kFunc, "xdr_int");
        return 0;
    }
    // An empty list ends after its count, with null arrays on decode. Returning here also avoids a
    // calloc of 0 entries, whose null result would look like a lack of memory.
    if (count == 0) {
        return 1;
    }
    int** arrays[] = {&ranges->indexRangeStart, &ranges->indexRangeEnd, &ranges->indexRangeStep};
    if (decode) {
        for (int** array : arrays) {
            *array = static_cast<int*>(calloc(static_cast<size_t>(count), sizeof(int)));
            if (*array == nullptr) {
                vy_syslog(LOG_ERR, "%s: %s() failed.", kFunc, "calloc");
                // Arrays not yet reached are null from the reset above, so releasing all three
                // works at any point. The release also zeroes the count, so the number read is put
                // back; after a failure the count does not tell whether arrays exist.
                freeIndexRanges_(ranges);
                ranges->indexRangeCnt = count;
                return 0;
            }
        }
    } else {
        // An encoder with a positive count must supply all three arrays; a missing step array has
        // no default.
        for (int** array : arrays) {
            if (*array == nullptr) {
                return 0;
            }
        }
    }
    static const char* const kNames[] = {"indexRangeStart", "indexRangeEnd", "indexRangeStep"};
    // All starts travel first, then all ends, then all steps. Ranges 1 to 10 step 1 and 20 to 30
    // step 2 go out as 1, 20, 10, 30, 1, 2, each framed on its own.
    for (int a = 0; a < 3; ++a) {
        for (int i = 0; i < count; ++i) {
            if (!xdr_arrayElement(xdrs, &(*arrays[a])[i], hdr, codeInt, nullptr)) {
                vy_syslog(LOG_ERR, "%s: %s() failed, %s.", kFunc, "xdr_arrayElement", kNames[a]);
                if (decode) {
                    freeIndexRanges_(ranges);
                    ranges->indexRangeCnt = count;
                }
                return 0;
            }
        }
    }
    return 1;
}

int xdr_jobArrayIndexReq(XDR* xdrs, struct jobArrayIndexReq* req, struct VYRHeader* hdr) {
    if (req == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Reset before the job id is read: if the id fails, the release below meets null pointers
        // instead of stale ones.
        req->ranges = indexRangeList{};
    }
    bool ok = xdr_jobIdHalves_(xdrs, &req->jobId) && xdr_jobArrayIndex(xdrs, &req->ranges, hdr) &&
              xdr_int(xdrs, &req->int1) && xdr_int(xdrs, &req->int2);
    if (!ok && xdrs->x_op == XDR_DECODE) {
        // Ranges decoded before a later field failed would have no owner.
        freeIndexRanges_(&req->ranges);
    }
    return ok ? 1 : 0;
}

unsigned xdrsize_jobArrayIndexReq(const struct jobArrayIndexReq* req) {
    if (req == nullptr) {
        return 0;
    }
    int count = req->ranges.indexRangeCnt;
    // The fixed 20 bytes are the job id (8), the range count (4) and two ints (8). A range is
    // three framed ints of 8 bytes, so two ranges give 20 + 48 = 68.
    return 20 + 24 * static_cast<unsigned>(count > 0 ? count : 0);
}
