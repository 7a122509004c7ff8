/*
 * Encodes, decodes, frees and sizes the grid broker replies, each a counted list of framed
 * entries. The reply coders hand an element coder to xdr_framedListOf_, which works on untyped
 * entries, so small adapters restore the type. An entry coder takes its direction from x_op:
 * freeing is handled first and returns, while encoding and decoding share one sequence of calls
 * that fixes the wire order. The size functions follow the same structure and must change together
 * with the coders.
 */
#include "batchlib/xdr/gridBroker.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Smallest framed forms: the frame, five empty texts, eleven ints and two
// counts; the frame, an empty name, an int and four reals.
enum { INFO_BYTES = 4 + 20 + 44 + 8, RESOURCE_BYTES = 4 + 4 + 4 + 16 };

int infoElement(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_gridBrokerInfo(xdrs, static_cast<gridBrokerInfo*>(entry), hdr);
}

int resourceElement(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_gridBrokerResource(xdrs, static_cast<gridBrokerResource*>(entry), hdr);
}

// The counts are reset after the arrays are freed, because freeTextArray_ needs them to know how
// many texts there are.
void releaseInfo(gridBrokerInfo* entry) {
    freeTextRowOf_(entry->texts);
    freeTextArray_(&entry->first, entry->numFirst);
    entry->numFirst = 0;
    freeTextArray_(&entry->second, entry->numSecond);
    entry->numSecond = 0;
}

// Stops at the first integer that fails, so a failed decode may leave the earlier ones filled in.
bool codeInts(XDR* xdrs, int* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!xdr_int(xdrs, &values[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The header goes unused; the parameter keeps the signature in line with the other coders.
int xdr_gridBrokerInfo(XDR* xdrs, struct gridBrokerInfo* entry, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        releaseInfo(entry);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Starts from null pointers and zero counts, so that releaseInfo can run after a failure
        // at any point. Whatever the entry held before is overwritten, not freed, so it must own
        // nothing on entry.
        memset(entry, 0, sizeof *entry);
    }
    bool ok = xdr_textRowOf_(xdrs, entry->texts) != 0;
    // The eleven integers are coded in runs of 3, 2 and 6, starting at 0, 3 and 5, with a text
    // list between the runs. Each step runs only if the ones before it succeeded.
    ok = ok && codeInts(xdrs, &entry->integers[0], 3) &&
         xdr_countedTexts_(xdrs, &entry->numFirst, &entry->first) &&
         codeInts(xdrs, &entry->integers[3], 2) &&
         xdr_countedTexts_(xdrs, &entry->numSecond, &entry->second) &&
         codeInts(xdrs, &entry->integers[5], 6);
    // A failed encode frees nothing, since the entry still belongs to the caller.
    if (!ok && decode) {
        releaseInfo(entry);
    }
    return ok ? 1 : 0;
}

unsigned int xdrsize_gridBrokerInfo(const struct gridBrokerInfo* entry) {
    if (entry == nullptr) {
        return 0;
    }
    unsigned int size = 120 + xdrTextPart_(entry->texts[0]);
    for (int i = 1; i < 5; ++i) {
        size += xdrTextTerm_(entry->texts[i]);
    }
    return size + xdrTextTerms_(entry->first, entry->numFirst) +
           xdrTextTerms_(entry->second, entry->numSecond);
}

int xdr_gridBrokerInfoReply(XDR* xdrs, struct gridBrokerInfoReply* reply, struct VYRHeader* hdr) {
    return xdr_framedListOf_(xdrs, &reply->count, &reply->entries, INFO_BYTES, hdr, infoElement,
                             nullptr, 1);
}

unsigned int xdrsize_gridBrokerInfoReply(const struct gridBrokerInfoReply* reply) {
    if (reply == nullptr) {
        return 0;
    }
    // Starts with 4 for the count and adds 4 for the frame of each entry. A null array gives 4
    // whatever the count says.
    unsigned int size = 4;
    for (int i = 0; reply->entries != nullptr && i < reply->count; ++i) {
        size += xdrsize_gridBrokerInfo(&reply->entries[i]) + 4;
    }
    return size;
}

int xdr_gridBrokerResource(XDR* xdrs, struct gridBrokerResource* entry, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(entry->name);
        entry->name = nullptr;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(entry, 0, sizeof *entry);
    }
    bool ok = xdr_var_string(xdrs, &entry->name) && xdr_int(xdrs, &entry->integer);
    // After a failure the loop still runs, but the test of ok keeps it from coding further values.
    for (float& real : entry->reals) {
        ok = ok && xdr_float(xdrs, &real);
    }
    if (!ok && decode) {
        free(entry->name);
        entry->name = nullptr;
    }
    return ok ? 1 : 0;
}

unsigned int xdrsize_gridBrokerResource(const struct gridBrokerResource* entry) {
    return entry != nullptr ? 28 + xdrTextPart_(entry->name) : 0;
}

int xdr_gridBrokerResourceReply(XDR* xdrs, struct gridBrokerResourceReply* reply,
                                struct VYRHeader* hdr) {
    return xdr_framedListOf_(xdrs, &reply->count, &reply->entries, RESOURCE_BYTES, hdr,
                             resourceElement, nullptr, 1);
}

unsigned int xdrsize_gridBrokerResourceReply(const struct gridBrokerResourceReply* reply) {
    if (reply == nullptr) {
        return 0;
    }
    // Two entries come to 4 + 2 * (28 + 4) = 68, plus the parts of their two names.
    unsigned int size = 4;
    for (int i = 0; reply->entries != nullptr && i < reply->count; ++i) {
        size += xdrsize_gridBrokerResource(&reply->entries[i]) + 4;
    }
    return size;
}
