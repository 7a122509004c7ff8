/*
 * Codes live reconfiguration requests and several small records to and from an XDR stream, and
 * estimates their encoded sizes. The direction comes from xdrs->x_op, so one function serves
 * encode, decode and, where the record owns memory, release. The pack coder builds on the
 * single-request coder: it frames each request through a small adapter and releases them through
 * another. Coders return 1 or 0, and the order of the calls inside them is the order on the wire,
 * so sender and receiver must change together.
 */
#include "batchlib/xdr/liveConfReq.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "batchlib/base/batchErrors.h"

// Nothing is cleaned up here when a decode fails midway: texts already read stay in the record for
// the caller to release, which the pack coder does. Free takes the same path, since the enum and
// int coders do nothing in that mode.
int xdr_liveConfRequest(XDR* xdrs, struct liveConfRequest* req, struct VYRHeader*) {
    if (req == nullptr) {
        return 0;
    }
    bool ok = xdr_enum(xdrs, reinterpret_cast<enum_t*>(&req->action)) &&
              xdr_enum(xdrs, reinterpret_cast<enum_t*>(&req->objectType));
    // Once ok is false the remaining texts are skipped, so a failure never reads or writes past
    // the failing field.
    for (char** text : {&req->objectName, &req->settings, &req->text3}) {
        ok = ok && xdr_VAR_stringA(xdrs, text);
    }
    return ok && xdr_int(xdrs, &req->number) ? 1 : 0;
}

unsigned xdrsize_liveConfRequest(const struct liveConfRequest* req) {
    if (req == nullptr) {
        return 0;
    }
    // The 36 equals 4 for each of the two enums and the number, plus 8 for each text. With texts
    // "abc", "a=1;b=2" and null the result is 36 + 4 + 8 + 0 = 48.
    return 36 + xdrTextPart_(req->objectName) + xdrTextPart_(req->settings) +
           xdrTextPart_(req->text3);
}

namespace {

// The pack's element coder: the element's index comes as the extra argument
// and is not needed.
int codePackElement(XDR* xdrs, void* req, VYRHeader* hdr, void*) {
    return xdr_liveConfRequest(xdrs, static_cast<liveConfRequest*>(req), hdr);
}

// Same work as codePackElement, but in the three-argument form that xdrFreeByFunc is given.
int codeRequest(XDR* xdrs, void* req, VYRHeader* hdr) {
    return xdr_liveConfRequest(xdrs, static_cast<liveConfRequest*>(req), hdr);
}

// The last request first; the array goes and the count becomes 0.
void releaseRequests(liveConfPackRequest* pack, int count, VYRHeader* hdr) {
    // The count is passed separately because a failed decode has filled only part of the array.
    // The entries beyond it are still zero from calloc and own nothing.
    for (int i = count; pack->requests != nullptr && i > 0; --i) {
        xdrFreeByFunc(codeRequest, &pack->requests[i - 1], hdr);
    }
    free(pack->requests);
    pack->requests = nullptr;
    pack->numRequests = 0;
}

}  // namespace

// After a failed decode the pack is empty, with a null array and count 0, so freeing it again is
// harmless. An array the record held before a decode is not released here.
int xdr_liveConfPackRequest(XDR* xdrs, struct liveConfPackRequest* pack, struct VYRHeader* hdr) {
    if (pack == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseRequests(pack, pack->numRequests, hdr);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Cleared before the count is read, so that an early failure leaves no stale pointer
        // beside a zero count.
        pack->requests = nullptr;
    }
    if (!xdr_int(xdrs, &pack->numRequests) || pack->numRequests < 0) {
        if (decode) {
            pack->numRequests = 0;
        }
        return 0;
    }
    if (decode) {
        // Each request takes at least its frame, two enums, three lengths
        // and the number: a count the stream cannot hold allocates nothing.
        if (pack->numRequests > 0 && !xdrCountFits_(xdrs, pack->numRequests, 28)) {
            pack->numRequests = 0;
            return 0;
        }
        if (pack->numRequests > 0) {
            pack->requests = static_cast<liveConfRequest*>(
                calloc(static_cast<size_t>(pack->numRequests), sizeof(liveConfRequest)));
            // An empty pack never gets here, so a null pointer means only that memory ran out.
            if (pack->requests == nullptr) {
                vyqerrno = 55;
                pack->numRequests = 0;
                return 0;
            }
        }
    } else if (pack->numRequests > 0 && pack->requests == nullptr) {
        // The count has already been written by now, so the stream holds a partial record when
        // this returns 0.
        return 0;
    }
    for (int i = 0; i < pack->numRequests; ++i) {
        // The index is passed on counted from 1, so the extra argument is not null even for the
        // first request.
        intptr_t index = i;
        if (!xdr_arrayElementExt_(xdrs, &pack->requests[i], hdr, codePackElement,
                                  reinterpret_cast<void*>(index + 1))) {
            if (decode) {
                // The failed request too: it may hold texts decoded before
                // the field that failed.
                releaseRequests(pack, i + 1, hdr);
            }
            return 0;
        }
    }
    return 1;
}

unsigned xdrsize_liveConfPackRequest(const struct liveConfPackRequest* pack) {
    if (pack == nullptr) {
        return 0;
    }
    // A positive count without an array is sized as an empty pack, so the loop never follows a
    // null pointer. An empty pack gives 4 + 4 = 8; one request with three null texts gives 4 + 8 +
    // 36 + 4, then 4 more, 56.
    int count = pack->numRequests > 0 && pack->requests != nullptr ? pack->numRequests : 0;
    unsigned size = 4 + 8 * static_cast<unsigned>(count);
    for (int i = 0; i < count; ++i) {
        size += xdrsize_liveConfRequest(&pack->requests[i]) + 4;
    }
    return 4 + (size & ~3U);
}

int xdr_nullableString(XDR* xdrs, char** field, struct VYRHeader* hdr) {
    if (xdrs == nullptr || field == nullptr || hdr == nullptr) {
        return 0;
    }
    switch (xdrs->x_op) {
        case XDR_ENCODE: {
            // A writable local array, because the coder takes a char** and a literal cannot be
            // bound to a plain char*.
            char empty[] = "";
            char* text = *field != nullptr ? *field : empty;
            return xdr_var_string(xdrs, &text);
        }
        case XDR_DECODE: {
            // Decoding goes into a local pointer, so the caller's field keeps its old value when
            // the read fails.
            char* text = nullptr;
            if (!xdr_var_string(xdrs, &text)) {
                return 0;
            }
            *field = text;
            return 1;
        }
        default:
            return 1;
    }
}

int xdr_numberTimeWindow(XDR* xdrs, struct numberTimeWindow* window, struct VYRHeader*) {
    if (window == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    return xdr_int(xdrs, &window->number) && xdr_time_t(xdrs, &window->begin) &&
                   xdr_time_t(xdrs, &window->end)
               ? 1
               : 0;
}

int xdr_intField(XDR* xdrs, int* value) {
    if (value == nullptr) {
        return 0;
    }
    return xdrs->x_op == XDR_FREE ? 1 : xdr_int(xdrs, value);
}

unsigned xdrsize_intField(const int* value) {
    return value != nullptr ? 4 : 0;
}

// Decode overwrites the ranges without releasing earlier ones, so the caller must free those
// first.
int xdr_jobArrayIndexNameReq(XDR* xdrs, struct jobArrayIndexNameReq* req, struct VYRHeader* hdr) {
    if (req == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Emptied first, so that the cleanup below frees only what this call decoded, even if the
        // job id already fails.
        req->ranges = indexRangeList{};
        req->name[0] = '\0';
    }
    // xdr_string wants the address of a pointer; as it is not null, decode fills the record's own
    // buffer instead of allocating. The limit of 60 leaves the last of the 61 bytes for the
    // terminator.
    char* name = req->name;
    bool ok = xdr_jobIdHalves_(xdrs, &req->jobId) && xdr_jobArrayIndex(xdrs, &req->ranges, hdr) &&
              xdr_string(xdrs, &name, JOB_ARRAY_NAME_MAX);
    if (!ok && decode) {
        freeIndexRanges_(&req->ranges);
        req->name[0] = '\0';
    }
    return ok ? 1 : 0;
}

unsigned xdrsize_jobArrayIndexNameReq(const struct jobArrayIndexNameReq* req) {
    if (req == nullptr) {
        return 0;
    }
    // The name's length does not enter the estimate. Three ranges give 80 + 72 = 152; a negative
    // count is taken as 0 and gives 80.
    int count = req->ranges.indexRangeCnt;
    return 80 + 24 * static_cast<unsigned>(count > 0 ? count : 0);
}

// Free passes through both text calls and skips the numbers. A decode that fails after the first
// text leaves that text in the record for the caller to release.
int xdr_textPairNumbers(XDR* xdrs, struct textPairNumbers* rec) {
    if (rec == nullptr) {
        return 0;
    }
    return xdr_VAR_stringA(xdrs, &rec->text1) && xdr_VAR_stringA(xdrs, &rec->text2) &&
                   (xdrs->x_op == XDR_FREE ||
                    (xdr_int(xdrs, &rec->int1) && xdr_int(xdrs, &rec->int2)))
               ? 1
               : 0;
}

unsigned xdrsize_textPairNumbers(const struct textPairNumbers* rec) {
    // The 24 is 8 for each text and 4 for each int; "abc" and a null text give 28.
    return rec != nullptr ? 24 + xdrTextPart_(rec->text1) + xdrTextPart_(rec->text2) : 0;
}

int xdr_numberText(XDR* xdrs, struct numberText* rec) {
    if (rec == nullptr) {
        return 0;
    }
    // Only the text owns memory, so free goes straight to it.
    if (xdrs->x_op == XDR_FREE) {
        return xdr_VAR_stringA(xdrs, &rec->text);
    }
    return xdr_int(xdrs, &rec->number) && xdr_VAR_stringA(xdrs, &rec->text) ? 1 : 0;
}

unsigned xdrsize_numberText(const struct numberText* rec) {
    // For "hello" the text part is 6 rounded down to 4, which gives 16.
    return rec != nullptr ? 12 + xdrTextPart_(rec->text) : 0;
}
