/*
 * Codes, sizes and frees host summaries nested as reply, info record and host, where a reply is
 * exactly two info records sent one after the other without frames. Decoding clears a host or info
 * record before reading into it, so that on failure the same release helpers used by free mode can
 * walk a half-filled record: unread lists are still null with a count of 0. The size functions
 * follow the same nesting and add up an estimate from the counts and texts, without touching a
 * stream.
 */
#include "batchlib/xdr/hostSummaries.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

namespace {

// Smallest framed summary: the frame, three empty texts, three ints and
// five counts.
enum { HOST_BYTES = 4 + 12 + 12 + 20 };

int hostElement(XDR* xdrs, void* host, VYRHeader* hdr) {
    return xdr_pydMegaHost(xdrs, static_cast<pydMegaHost*>(host), hdr);
}

int infoCoder(XDR* xdrs, void* info, VYRHeader* hdr) {
    return xdr_pydMegaHostInfo(xdrs, static_cast<pydMegaHostInfo*>(info), hdr);
}

// Takes pointers to the caller's fields so that it can leave them null and 0, which makes a second
// release of the same list do nothing.
void releaseValued(int* count, pydNamedValue** valued) {
    for (int i = 0; *valued != nullptr && i < *count; ++i) {
        free((*valued)[i].name);
    }
    free(*valued);
    *valued = nullptr;
    *count = 0;
}

// Counts are cleared only after the arrays they bound have been freed. The pairs are released by
// their own coder, run on a throwaway XDR_FREE stream that needs no buffer because freeing moves
// no bytes.
void releaseHost(pydMegaHost* host) {
    freeTextRowOf_(host->texts);
    freeTextArray_(&host->names1, host->numNames1);
    host->numNames1 = 0;
    freeTextArray_(&host->names2, host->numNames2);
    host->numNames2 = 0;
    freeTextArray_(&host->names3, host->numNames3);
    host->numNames3 = 0;
    releaseValued(&host->numValued, &host->valued);
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    (void)xdr_textPairs_(&freeing, &host->pairs, host->numPairs);
    host->numPairs = 0;
}

// Codes the count, then name and float per item. The 8 is the least an item takes on the wire: 4
// bytes for an empty name's length and 4 for the float. Nothing is released here on failure;
// xdr_pydMegaHost does that through releaseHost, which visits all *count entries, including those
// not yet read.
bool codeValued(XDR* xdrs, int* count, pydNamedValue** valued) {
    if (!xdr_int(xdrs, count) || !xdrReadyArrayOf_(xdrs, valued, *count, 8)) {
        return false;
    }
    for (int i = 0; i < *count; ++i) {
        if (!xdr_var_string(xdrs, &(*valued)[i].name) || !xdr_float(xdrs, &(*valued)[i].value)) {
            return false;
        }
    }
    return true;
}

void releaseInfo(pydMegaHostInfo* info) {
    freeTextArray_(&info->names, info->numNames);
    info->numNames = 0;
    for (int i = 0; info->hosts != nullptr && i < info->numHosts; ++i) {
        releaseHost(&info->hosts[i]);
    }
    free(info->hosts);
    info->hosts = nullptr;
    info->numHosts = 0;
}

void releaseReply(pydMegaHostInfoReply* reply) {
    for (pydMegaHostInfo** info : {&reply->first, &reply->second}) {
        if (*info != nullptr) {
            releaseInfo(*info);
            free(*info);
            *info = nullptr;
        }
    }
}

}  // namespace

int xdr_pydMegaHost(XDR* xdrs, struct pydMegaHost* host, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        if (host != nullptr) {
            releaseHost(host);
        }
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    // The old contents are overwritten, not freed, so a record that still owns memory must go
    // through free mode before it is decoded into again.
    if (decode) {
        memset(host, 0, sizeof *host);
    }
    bool ok = xdr_textRowOf_(xdrs, host->texts) != 0;
    for (int& value : host->integers) {
        ok = ok && xdr_int(xdrs, &value);
    }
    ok = ok && xdr_countedTexts_(xdrs, &host->numNames1, &host->names1) &&
         xdr_countedTexts_(xdrs, &host->numNames2, &host->names2) &&
         xdr_countedTexts_(xdrs, &host->numNames3, &host->names3) &&
         codeValued(xdrs, &host->numValued, &host->valued) && xdr_int(xdrs, &host->numPairs) &&
         xdr_textPairs_(xdrs, &host->pairs, host->numPairs);
    if (!ok && decode) {
        releaseHost(host);
    }
    return ok ? 1 : 0;
}

unsigned int xdrsize_pydMegaHost(const struct pydMegaHost* host) {
    if (host == nullptr) {
        return 0;
    }
    // Eight 4-byte values: three integers and five list counts. A valued item adds its name's term
    // and 4 for the float, so one named "ab" adds 8 + 4 = 12.
    unsigned int size = 32;
    for (const char* text : host->texts) {
        size += xdrTextTerm_(text);
    }
    size += xdrTextTerms_(host->names1, host->numNames1) +
            xdrTextTerms_(host->names2, host->numNames2) +
            xdrTextTerms_(host->names3, host->numNames3);
    for (int i = 0; host->valued != nullptr && i < host->numValued; ++i) {
        size += xdrTextTerm_(host->valued[i].name) + 4;
    }
    for (int i = 0; host->pairs != nullptr && i < host->numPairs; ++i) {
        size += xdrTextTerm_(host->pairs[i].first) + xdrTextTerm_(host->pairs[i].second);
    }
    return size;
}

int xdr_pydMegaHostInfo(XDR* xdrs, struct pydMegaHostInfo* info, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseInfo(info);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(info, 0, sizeof *info);
    }
    void* hosts = info->hosts;
    bool ok = xdr_countedTexts_(xdrs, &info->numNames, &info->names) &&
              xdr_int(xdrs, &info->numHosts) &&
              xdr_framedElements_(xdrs, &hosts, info->numHosts, sizeof(pydMegaHost), HOST_BYTES,
                                  hdr, hostElement);
    // Stored back before the failure check, because releaseInfo frees whatever info->hosts points
    // to; an array left only in the local would leak.
    info->hosts = static_cast<pydMegaHost*>(hosts);
    if (!ok && decode) {
        releaseInfo(info);
    }
    return ok ? 1 : 0;
}

unsigned int xdrsize_pydMegaHostInfo(const struct pydMegaHostInfo* info) {
    if (info == nullptr) {
        return 0;
    }
    // The 8 covers the two counts, and the 4 added per host is its frame. A host with no texts and
    // empty lists comes to 32 + 3 * 8 = 56, so 60 here.
    unsigned int size = 8 + xdrTextTerms_(info->names, info->numNames);
    for (int i = 0; info->hosts != nullptr && i < info->numHosts; ++i) {
        size += xdrsize_pydMegaHost(&info->hosts[i]) + 4;
    }
    return size;
}

int xdr_pydMegaHostInfoReply(XDR* xdrs, struct pydMegaHostInfoReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseReply(reply);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        reply->first = static_cast<pydMegaHostInfo*>(calloc(1, sizeof(pydMegaHostInfo)));
        // Skipped when the first allocation failed, so testing second alone covers both. Zeroed
        // memory matters too: if the first record fails to decode, releaseReply still walks the
        // untouched second one.
        reply->second = reply->first != nullptr
                            ? static_cast<pydMegaHostInfo*>(calloc(1, sizeof(pydMegaHostInfo)))
                            : nullptr;
        if (reply->second == nullptr) {
            releaseReply(reply);
            return 0;
        }
    } else if (reply->first == nullptr || reply->second == nullptr) {
        return 0;
    }
    if (infoCoder(xdrs, reply->first, hdr) && infoCoder(xdrs, reply->second, hdr)) {
        return 1;
    }
    // The record that failed has already emptied itself; this pass frees the other record's
    // contents and both allocations.
    if (decode) {
        releaseReply(reply);
    }
    return 0;
}

unsigned int xdrsize_pydMegaHostInfoReply(const struct pydMegaHostInfoReply* reply) {
    if (reply == nullptr) {
        return 0;
    }
    // A null record counts as 0 here, although encoding a reply with either record null is
    // refused.
    return xdrsize_pydMegaHostInfo(reply->first) + xdrsize_pydMegaHostInfo(reply->second);
}
