/*
 * Codes lists of key and value pairs, single pool hosts and job ids, and estimates the sizes of
 * GPU and network data. A pair list travels as a count and then framed pairs, each passed through
 * an adapter to its own coder. Decode builds the list aside and hands it over when complete, while
 * encode leaves the caller's list untouched. The estimates walk the same structures without a
 * stream and count absent parts as nothing or as a fixed minimum.
 */
#include "batchlib/xdr/keyValues.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/infoReq.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

// A pair on the wire: its frame word and two text length words.
constexpr size_t kPairBytes = 12;

int keyValElement(XDR* xdrs, void* pair, VYRHeader* hdr) {
    return xdr_keyVal(xdrs, static_cast<keyVal*>(pair), hdr);
}

// The count is passed apart from numkvs because a failed decode releases its local array while the
// caller's count stays untouched.
void releasePairs(int* numkvs, keyVal** kvs, int count) {
    for (int i = 0; *kvs != nullptr && i < count; ++i) {
        xdrFreeByFunc(keyValElement, &(*kvs)[i], nullptr);
    }
    free(*kvs);
    *kvs = nullptr;
    *numkvs = 0;
}

// The pairs' part of an estimate: nothing for no list, else its count word
// and the pairs.
unsigned int listEstimate(int numkvs, const keyVal* kvs) {
    // An absent list adds nothing to the estimate, not even its count word.
    if (numkvs == 0 || kvs == nullptr) {
        return 0;
    }
    unsigned int size = 4;
    for (int i = 0; i < numkvs; ++i) {
        size += xdrsize_keyVal(&kvs[i]);
    }
    return size;
}

}  // namespace

int xdr_kvs(XDR* xdrs, int* numkvs, struct keyVal** kvs, struct VYRHeader* hdr) {
    if (numkvs == nullptr || kvs == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releasePairs(numkvs, kvs, *numkvs);
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        int count = *numkvs;
        // A negative count, or pairs without their array, cannot be sent.
        int ok = count >= 0 && (count == 0 || *kvs != nullptr) && xdr_int(xdrs, &count);
        for (int i = 0; ok && i < count; ++i) {
            if (!xdr_arrayElement(xdrs, &(*kvs)[i], hdr, keyValElement, nullptr)) {
                char label[32];
                snprintf(label, sizeof label, "kvs[%d]", i);
                vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "xdr_kvs", "xdr_arrayElement", label);
                ok = 0;
            }
        }
        // The list stays the caller's: a record encoded for several peers,
        // or released by its owner afterwards, still holds its pairs.
        return ok;
    }
    // The count and array stay local until the last pair is read, so a failure leaves the caller's
    // two values as they were.
    int count = 0;
    if (!xdr_int(xdrs, &count)) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "xdr_kvs", "xdr_int", "numkvs");
        return 0;
    }
    int fits = 0;
    // The count comes from the stream, so it is weighed against kPairBytes for each pair. The flag
    // decides success, not the returned pointer.
    auto* pairs =
        static_cast<keyVal*>(xdrCallocArray_(xdrs, count, sizeof(keyVal), kPairBytes, &fits));
    if (!fits) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "xdr_kvs", "calloc", "kvs");
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!xdr_arrayElement(xdrs, &pairs[i], hdr, keyValElement, nullptr)) {
            char label[32];
            snprintf(label, sizeof label, "kvs[%d]", i);
            vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "xdr_kvs", "xdr_arrayElement", label);
            // The whole count is walked, including pairs the loop had not reached. The local zero
            // stands in for the caller's count, which releasePairs would otherwise reset.
            int left = 0;
            releasePairs(&left, &pairs, count);
            return 0;
        }
    }
    *numkvs = count;
    *kvs = pairs;
    return 1;
}

unsigned int xdrsize_keyVal(const struct keyVal* pair) {
    return static_cast<unsigned int>(xdrsize_kvPair_(pair));
}

// One GPU without basic data or pairs, but with extended data for 2 running and 1 suspended job,
// gives 16 + 16 + 1084 + 8 * 3 = 1140.
unsigned int xdrsize_gpuHostData(const struct gpuHostData* data) {
    if (data == nullptr) {
        return 0;
    }
    unsigned int size = 16;
    for (int i = 0; data->gdata != nullptr && i < data->ngpus; ++i) {
        const gpuData* gpu = data->gdata[i];
        // An empty slot adds nothing, not even the fixed 16 of a GPU.
        if (gpu == nullptr) {
            continue;
        }
        size += 16;
        if (gpu->bdata != nullptr) {
            const gpuBasicData* b = gpu->bdata;
            size += xdrTextTerm_(b->model) + xdrTextTerm_(b->socketid) + 28 +
                    4 * static_cast<unsigned int>(b->nvbits.num_seg > 0 ? b->nvbits.num_seg : 0);
        }
        if (gpu->edata != nullptr) {
            const gpuExtData* e = gpu->edata;
            // The sum is made in 64 bits because three int counts together can exceed an int. A
            // negative count is taken as 0, so it cannot shrink the estimate.
            int64_t jobs = int64_t{e->numRUN > 0 ? e->numRUN : 0} +
                           (e->numSUSP > 0 ? e->numSUSP : 0) + (e->numPEND > 0 ? e->numPEND : 0);
            size += 1084 + static_cast<unsigned int>(8 * jobs);
        }
        size += listEstimate(gpu->numkvs, gpu->kvs);
    }
    return size + listEstimate(data->numkvs, data->kvs);
}

unsigned int xdrsize_networkReq(const struct networkReq* network) {
    return 20 + (network != nullptr ? xdrTextPart_(network->protocols) : 0);
}

int xdr_guarHost(XDR* xdrs, struct guarHost* host, struct VYRHeader*) {
    if (!xdr_ownedText_(xdrs, &host->name)) {
        return 0;
    }
    // Free is finished once the name is released; the integers own nothing and must not be passed
    // to the stream.
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    for (int& value : host->integers) {
        if (!xdr_int(xdrs, &value)) {
            return 0;
        }
    }
    return 1;
}

int xdr_jobIdPair(XDR* xdrs, int64_t* jobId, struct VYRHeader* hdr) {
    // The header is required although its version plays no part: the id's two halves go out alike
    // to every peer.
    if (jobId == nullptr || hdr == nullptr) {
        return 0;
    }
    return xdr_jobIdHalves_(xdrs, jobId);
}

unsigned int xdrsize_jobIdPair(void) {
    return 8;
}
