/*
 * Codes, frees and sizes the remote cluster query and its reply, from queue pairs and applications
 * up to the extended reply with two further lists. The coders branch on x_op, and list elements
 * are reached through the small adapters below, which share one signature. The reply decoder puts
 * its entries in an array held in g_kept, so the reply struct only borrows it. Free mode empties
 * the entries but leaves that array to releaseKept, which the next decode calls first. The header
 * version decides which trailing parts are read.
 */
#include "batchlib/xdr/clusterInfo.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/infoReq.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

// The entries of the last decoded reply, released at the next decode.
rmbCluInfoEnt* g_kept = nullptr;
// Length of the array at g_kept, set once the allocation has succeeded and cleared together with
// the pointer.
int g_keptCount = 0;

// Adapter to the element signature the list helpers call; the header is dropped because a queue
// pair has one form for every version.
int codePair(XDR* xdrs, void* element, VYRHeader*) {
    return xdr_queuePairEnt(xdrs, static_cast<queuePairEnt*>(element));
}

int codeApp(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_rmbCluAppEnt(xdrs, static_cast<rmbCluAppEnt*>(element), hdr);
}

int codeKeyVal(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_keyVal(xdrs, static_cast<keyVal*>(element), hdr);
}

int codeEntry(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_rmbCluInfoEnt(xdrs, static_cast<rmbCluInfoEnt*>(element), hdr);
}

// Runs the entry coder in free mode without a real stream: only x_op is set. The entry's own free
// branch takes no decision on the version.
void releaseEntry(rmbCluInfoEnt* entry) {
    XDR xdrs;
    xdrs.x_op = XDR_FREE;
    VYRHeader hdr{};
    hdr.version = 34;
    (void)xdr_rmbCluInfoEnt(&xdrs, entry, &hdr);
}

// Entries a failed decode never reached are still zero from calloc, and entries already emptied by
// free mode hold null pointers, so walking the full count frees nothing twice.
void releaseKept() {
    for (int i = 0; g_kept != nullptr && i < g_keptCount; ++i) {
        releaseEntry(&g_kept[i]);
    }
    free(g_kept);
    g_kept = nullptr;
    g_keptCount = 0;
}

// codeTextNumber has no free branch, so these lists are released by hand, name by name. Clearing
// pointer and count makes a second call harmless.
void releaseTextNumbers(int* count, rmbCluTextNumber** list) {
    for (int i = 0; *list != nullptr && i < *count; ++i) {
        free((*list)[i].name);
    }
    free(*list);
    *list = nullptr;
    *count = 0;
}

int codeTextNumber(XDR* xdrs, rmbCluTextNumber* element) {
    return xdr_var_string(xdrs, &element->name) && xdr_int(xdrs, &element->number);
}

int codeFirst(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_rmbCluTextNumber1(xdrs, static_cast<rmbCluTextNumber*>(element), hdr);
}

int codeSecond(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_rmbCluTextNumber2(xdrs, static_cast<rmbCluTextNumber*>(element), hdr);
}

// A count and its framed (name, number) elements.
bool codeTextNumbers(XDR* xdrs, int* count, rmbCluTextNumber** list, VYRHeader* hdr,
                     vyXdrFunc_ coder) {
    return xdr_framedListOf_(xdrs, count, list, 8, hdr, coder, nullptr, 1) != 0;
}

// (length + 1) with its two low bits cleared; 0 for no text.
unsigned rounded(const char* text) {
    // Five characters give 6, cut to 4. With the 8 that xdrsize_rmbCluAppEnt adds this makes 12,
    // the size of a five-byte XDR string: a length word and 8 padded bytes.
    return text != nullptr ? static_cast<unsigned>((strlen(text) + 1) & ~size_t{3}) : 0;
}

}  // namespace

int xdr_cInfoReq(XDR* xdrs, struct cInfoReq* req) {
    if (xdrs->x_op == XDR_FREE) {
        // With a count of 0 or below the array pointer is left untouched.
        if (req->numClusters > 0) {
            freeTextArray_(&req->clusters, req->numClusters);
        }
        return 1;
    }
    return xdr_countedTexts_(xdrs, &req->numClusters, &req->clusters);
}

int xdr_queuePairEnt(XDR* xdrs, struct queuePairEnt* pair) {
    if (xdrs->x_op == XDR_FREE) {
        free(pair->firstQueue);
        free(pair->secondQueue);
        // Cleared so that a second free pass over the same pair finds nothing to release.
        pair->firstQueue = pair->secondQueue = nullptr;
        return 1;
    }
    return xdr_var_string(xdrs, &pair->firstQueue) && xdr_var_string(xdrs, &pair->secondQueue) &&
           xdr_int(xdrs, &pair->integer1) && xdr_int(xdrs, &pair->integer2);
}

int xdr_rmbCluAppEnt(XDR* xdrs, struct rmbCluAppEnt* app, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(app->name);
        free(app->text);
        app->name = app->text = nullptr;
        // The pairs are released whatever the header version, unlike the coding path below.
        return xdr_framedListOf_(xdrs, &app->numKvs, &app->kvs, 8, hdr, codeKeyVal, nullptr, 1);
    }
    if (!xdr_var_string(xdrs, &app->name) || !xdr_var_string(xdrs, &app->text)) {
        return 0;
    }
    // Under version 27 the entry ends after the two texts. Decode sets an empty list so that the
    // free pass meets no leftover pointer; encode leaves out any pairs the entry holds.
    if (xdrVersionOf_(hdr) < 27) {
        if (xdrs->x_op == XDR_DECODE) {
            app->numKvs = 0;
            app->kvs = nullptr;
        }
        return 1;
    }
    return xdr_framedListOf_(xdrs, &app->numKvs, &app->kvs, 8, hdr, codeKeyVal, nullptr, 1);
}

int xdr_rmbCluInfoEnt(XDR* xdrs, struct rmbCluInfoEnt* entry, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(entry->cluster);
        entry->cluster = nullptr;
        // The pointer tests matter because the counts are not reset: after one free pass both
        // arrays are null while numQueuePairs and numApps keep their values.
        for (int i = 0; entry->queuePairs != nullptr && i < entry->numQueuePairs; ++i) {
            (void)xdr_queuePairEnt(xdrs, &entry->queuePairs[i]);
        }
        for (int i = 0; entry->apps != nullptr && i < entry->numApps; ++i) {
            (void)xdr_rmbCluAppEnt(xdrs, &entry->apps[i], hdr);
        }
        free(entry->queuePairs);
        free(entry->apps);
        entry->queuePairs = nullptr;
        entry->apps = nullptr;
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (!xdr_var_string(xdrs, &entry->cluster) ||
        !xdr_framedListOf_(xdrs, &entry->numQueuePairs, &entry->queuePairs, 16, hdr, codePair,
                           nullptr, 1)) {
        return 0;
    }
    // With version 16 decode stops after the queue pairs and sets an empty application list; with
    // 17 the application count is read next.
    if (xdrs->x_op != XDR_ENCODE && xdrVersionOf_(hdr) <= 16) {
        entry->numApps = 0;
        entry->apps = nullptr;
        return 1;
    }
    if (!xdr_int(xdrs, &entry->numApps)) {
        return 0;
    }
    if (decode && !xdrReadyArrayOf_(xdrs, &entry->apps, entry->numApps, 8)) {
        // Logged only for a positive count that passes the size check, which points to the
        // allocation and not to the count. The test needs numApps before it is cleared below.
        if (entry->numApps > 0 && xdrCountFits_(xdrs, entry->numApps, 8)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_rmbCluInfoEnt", "calloc");
        }
        entry->numApps = 0;
        return 0;
    }
    for (int i = 0; i < entry->numApps; ++i) {
        if (!xdr_arrayElement(xdrs, &entry->apps[i], hdr, codeApp, nullptr)) {
            if (decode) {
                // The caller's stream is in decode mode, so the clean-up needs an XDR of its own.
                // The loop includes entry i, which may already hold a name when it fails. The
                // cluster name and queue pairs stay in the entry for a later free pass.
                XDR freeing;
                freeing.x_op = XDR_FREE;
                for (int j = 0; j <= i; ++j) {
                    (void)xdr_rmbCluAppEnt(&freeing, &entry->apps[j], hdr);
                }
                free(entry->apps);
                entry->apps = nullptr;
                entry->numApps = 0;
            }
            return 0;
        }
    }
    return 1;
}

int xdr_rmbCluInfoReply(XDR* xdrs, struct rmbCluInfoReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        // Contents only: g_kept may still point at this array, and freeing it here would make
        // releaseKept free it again.
        for (int i = 0; reply->clusters != nullptr && i < reply->numClusters; ++i) {
            (void)xdr_rmbCluInfoEnt(xdrs, &reply->clusters[i], hdr);
        }
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Done before anything is read, so even a decode that fails at the count ends the life of
        // the previous reply.
        releaseKept();
        reply->clusters = nullptr;
    }
    if (!xdr_int(xdrs, &reply->numClusters)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        if (reply->numClusters != 0) {
            // A negative count has nothing to hold.
            if (reply->numClusters < 0 || !xdrCountFits_(xdrs, reply->numClusters, 12)) {
                // Keeps the count in step with the null array pointer, so a free pass over the
                // failed reply does nothing.
                reply->numClusters = 0;
                return 0;
            }
            g_kept = static_cast<rmbCluInfoEnt*>(
                calloc(static_cast<size_t>(reply->numClusters), sizeof(rmbCluInfoEnt)));
            if (g_kept == nullptr) {
                reply->numClusters = 0;
                return 0;
            }
            g_keptCount = reply->numClusters;
        }
        // Null for a count of 0, since releaseKept cleared g_kept.
        reply->clusters = g_kept;
    }
    for (int i = 0; i < reply->numClusters; ++i) {
        // After a failed decode the reply and g_kept both keep the whole array, with the failing
        // entry's partial contents; a free pass or the next decode releases them.
        if (!xdr_arrayElement(xdrs, &reply->clusters[i], hdr, codeEntry, nullptr)) {
            return 0;
        }
    }
    return 1;
}

int xdr_rmbCluTextNumber1(XDR* xdrs, struct rmbCluTextNumber* element, struct VYRHeader*) {
    return codeTextNumber(xdrs, element);
}

int xdr_rmbCluTextNumber2(XDR* xdrs, struct rmbCluTextNumber* element, struct VYRHeader*) {
    return codeTextNumber(xdrs, element);
}

int xdr_rmbCluInfoReplyExt(XDR* xdrs, struct rmbCluInfoReplyExt* reply, struct VYRHeader* hdr) {
    if (!xdr_rmbCluInfoReply(xdrs, &reply->base, hdr)) {
        return 0;
    }
    // Free mode passes this test too, so the two lists are released only under a header of version
    // 11 or later. Under an older one decode never set them, and their pointers must not be
    // followed.
    if (xdrVersionOf_(hdr) <= 10) {
        return 1;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseTextNumbers(&reply->numFirst, &reply->first);
        releaseTextNumbers(&reply->numSecond, &reply->second);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Cleared before the number is read, so a failure there leaves no stale list pointers for
        // the free pass.
        reply->numFirst = reply->numSecond = 0;
        reply->first = reply->second = nullptr;
    }
    return xdr_int(xdrs, &reply->number) &&
           codeTextNumbers(xdrs, &reply->numFirst, &reply->first, hdr, codeFirst) &&
           codeTextNumbers(xdrs, &reply->numSecond, &reply->second, hdr, codeSecond);
}

unsigned xdrsize_rmbCluAppEnt(const struct rmbCluAppEnt* app) {
    // A five-character name, a null text and no pairs give 8 + 4 + 8 + 0 + 4 = 24.
    unsigned size = 8 + rounded(app->name) + 8 + rounded(app->text) + 4;
    for (int i = 0; app->kvs != nullptr && i < app->numKvs; ++i) {
        size += static_cast<unsigned>(xdrsize_kvPair_(&app->kvs[i])) + 4;
    }
    return size;
}

unsigned xdrsize_rmbCluInfoReplyExt(const struct rmbCluInfoReplyExt* reply) {
    const rmbCluInfoReply& base = reply->base;
    unsigned size = 16;
    for (int i = 0; base.clusters != nullptr && i < base.numClusters; ++i) {
        const rmbCluInfoEnt& entry = base.clusters[i];
        // A negative pair count is taken as 0, as the cast to unsigned would turn it into a huge
        // size.
        size +=
            100 + 144 * static_cast<unsigned>(entry.numQueuePairs > 0 ? entry.numQueuePairs : 0);
        for (int a = 0; entry.apps != nullptr && a < entry.numApps; ++a) {
            size += xdrsize_rmbCluAppEnt(&entry.apps[a]) + 4;
        }
    }
    size += 100;
    // The two lists are counted whatever the version, as no header is passed in. One cluster with
    // two queue pairs, no applications and empty lists gives 16 + 100 + 288 + 100 = 504, then 12
    // for this part and 4 more: 520.
    unsigned extension = 8;
    for (int i = 0; reply->first != nullptr && i < reply->numFirst; ++i) {
        extension += rounded(reply->first[i].name) + 12;
    }
    extension += 4;
    for (int i = 0; reply->second != nullptr && i < reply->numSecond; ++i) {
        extension += rounded(reply->second[i].name) + 12;
    }
    return size + (extension & ~3u) + 4;
}
