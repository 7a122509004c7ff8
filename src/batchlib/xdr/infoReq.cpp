#include "batchlib/xdr/infoReq.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/strUtil.h"
#include "batchlib/xdr/nameLists.h"

namespace {

// S of the estimators: (length + 1 rounded down to 4) + 8, or 8 for null.
unsigned int textEstimate(const char* text) {
    return xdrTextTerm_(text);
}

unsigned int namesEstimate(char* const* names, long count) {
    unsigned int size = 0;
    for (long i = 0; i < count; ++i) {
        size += textEstimate(names != nullptr ? names[i] : nullptr);
    }
    return size;
}

// The texts an infoReq holds: its names and the extras its options announce.
long codedNames(const infoReq* req) {
    long count = req->numNames > 0 ? req->numNames : 0;
    count += (req->options & INFOREQ_EXTRA_NAME) != 0 ? 1 : 0;
    count += (req->options & INFOREQ_SECOND_EXTRA_NAME) != 0 ? 1 : 0;
    return count;
}

void releaseInfoReq(infoReq* req) {
    long count = codedNames(req);
    for (long i = 0; req->names != nullptr && i < count; ++i) {
        free(req->names[i]);
    }
    free(req->names);
    req->names = nullptr;
    free(req->resReq);
    req->resReq = nullptr;
}

}  // namespace

int xdr_infoReq(XDR* xdrs, struct infoReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseInfoReq(req);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        req->names = nullptr;
        req->resReq = nullptr;
    }
    if (!xdr_int(xdrs, &req->options) || !xdr_int(xdrs, &req->numNames) || req->numNames < 0) {
        return 0;
    }
    if (decode) {
        // Two more slots than names, so that both extra names fit; zero-filled
        // so that a decode that stops part-way frees cleanly.
        if (!xdrCountFits_(xdrs, req->numNames, 4)) {
            return 0;
        }
        req->names =
            static_cast<char**>(calloc(static_cast<size_t>(req->numNames) + 2, sizeof(char*)));
        if (req->names == nullptr) {
            return 0;
        }
    } else if (req->names == nullptr && codedNames(req) > 0) {
        return 0;
    }
    for (int i = 0; i < req->numNames; ++i) {
        if (!xdr_var_string(xdrs, &req->names[i])) {
            return 0;
        }
    }
    int cursor = req->numNames;
    if ((req->options & INFOREQ_EXTRA_NAME) != 0 && !xdr_var_string(xdrs, &req->names[cursor++])) {
        return 0;
    }
    if ((req->options & INFOREQ_SECOND_EXTRA_NAME) != 0 &&
        !xdr_var_string(xdrs, &req->names[cursor])) {
        return 0;
    }
    if (xdrVersionOf_(hdr) >= 4) {
        return xdr_var_string(xdrs, &req->resReq);
    }
    // A sender before version 4 has no requirement; one is not sent to it.
    if (decode) {
        req->resReq = putstr_("");
        return req->resReq != nullptr ? 1 : 0;
    }
    return 1;
}

unsigned int xdrsize_infoReq(const struct infoReq* req) {
    if (req == nullptr) {
        return 0;
    }
    // The extra names are counted too: an encode buffer sized without them
    // is too small for a long local host name.
    long names = req->names != nullptr ? codedNames(req) : req->numNames;
    return 32 + namesEstimate(req->names, names) + textEstimate(req->resReq);
}

void freeInfoReq(struct infoReq* req) {
    if (req == nullptr) {
        return;
    }
    releaseInfoReq(req);
    req->numNames = 0;
}

int xdr_nameListReq(XDR* xdrs, struct nameListReq* req) {
    if (xdrs->x_op == XDR_FREE) {
        freeNameListReq(req);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        req->names = nullptr;
        req->text = nullptr;
    }
    if (!xdr_int(xdrs, &req->options) || !xdr_int(xdrs, &req->numNames) || req->numNames < 0) {
        return 0;
    }
    // Zero-filled: a decode that stops part-way leaves no stray pointer for
    // the free pass.
    if (!xdrReadyArrayOf_(xdrs, &req->names, req->numNames, 4)) {
        return 0;
    }
    for (int i = 0; i < req->numNames; ++i) {
        if (!xdr_var_string(xdrs, &req->names[i])) {
            return 0;
        }
    }
    return xdr_var_string(xdrs, &req->text);
}

unsigned int xdrsize_nameListReq(const struct nameListReq* req) {
    if (req == nullptr) {
        return 0;
    }
    return 8 + namesEstimate(req->names, req->numNames) + textEstimate(req->text);
}

void freeNameListReq(struct nameListReq* req) {
    if (req == nullptr) {
        return;
    }
    for (int i = 0; req->names != nullptr && i < req->numNames; ++i) {
        free(req->names[i]);
    }
    free(req->names);
    req->names = nullptr;
    free(req->text);
    req->text = nullptr;
    req->numNames = 0;
}

int xdr_keyVal(XDR* xdrs, struct keyVal* pair, struct VYRHeader* hdr) {
    return xdr_kvPair_(xdrs, pair, hdr);
}

int xdr_intArray(XDR* xdrs, struct intArray* array) {
    if (xdrs->x_op == XDR_FREE) {
        freeIntArray(array);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        array->count = 0;
        array->values = nullptr;
    }
    if (!xdr_int(xdrs, &array->count)) {
        return 0;
    }
    if (!xdr_intValues_(xdrs, &array->values, array->count)) {
        if (xdrs->x_op == XDR_DECODE) {
            array->count = 0;
        }
        return 0;
    }
    return 1;
}

unsigned int xdrsize_intArray(const struct intArray* array) {
    if (array == nullptr) {
        return 0;
    }
    return 4 + 4 * static_cast<unsigned int>(array->count > 0 ? array->count : 0);
}

void freeIntArray(struct intArray* array) {
    if (array == nullptr) {
        return;
    }
    free(array->values);
    array->values = nullptr;
    array->count = 0;
}

int xdr_jobIdOnly(XDR* xdrs, int64_t* jobId, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    int number = 0;
    int index = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        jobId64To32(*jobId, &number, &index);
    }
    if (!xdr_int(xdrs, &number)) {
        return 0;
    }
    // A peer before version 8 knows no array index: it sends none, gets none,
    // and its job ids have index 0.
    if (xdrVersionOf_(hdr) >= 8 && !xdr_int(xdrs, &index)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        *jobId = jobId32To64(number, index);
    }
    return 1;
}

int xdr_stringField(XDR* xdrs, char** text) {
    return xdr_var_string(xdrs, text) ? 1 : 0;
}
