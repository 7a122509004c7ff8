/*
 * Codes the host query's reply and its host entries to and from an XDR stream. xdr_hostInfoReply
 * branches on the stream's operation: a decode sizes the file's static pool, clears each entry,
 * points it at its slices of the shared blocks and hands it to xdr_hostInfoEnt, while an encode
 * walks the caller's own array. The entry coder asks the header's version which later fields are
 * on the wire. Because the pool outlives the call, what a decoded entry owns stays until the entry
 * is decoded into again, the table grows or a free pass runs.
 */
#include "batchlib/xdr/hostEntry.h"

#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/readerServices.h"
#include "batchlib/xdr/xdrConventions.h"

int vyqSharedResConfigured_ = 0;

namespace {

// The least a host entry takes on the wire (its fixed words), and a network.
constexpr size_t kHostBytes = 64;
constexpr size_t kNetworkBytes = 20;

int failed(const char* routine) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_hostInfoEnt", routine);
    return 0;
}

int failedField(const char* routine, const char* field) {
    vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "xdr_hostInfoEnt", routine, field);
    return 0;
}

int networkElement(XDR* xdrs, void* network, VYRHeader*) {
    return xdr_networkInfoEnt(xdrs, static_cast<networkInfoEnt*>(network));
}

// Names go before the array that holds them. Clearing the pointer and the count makes a second
// call harmless, as when codeNetworks has failed and clearEntry runs later on the same entry.
void releaseNetworks(batchHostInfoEnt* host) {
    for (int i = 0; host->networkInfoArray != nullptr && i < host->numNetwork; ++i) {
        clearNameField(&host->networkInfoArray[i].name);
    }
    free(host->networkInfoArray);
    host->networkInfoArray = nullptr;
    host->numNetwork = 0;
}

bool codeInts(XDR* xdrs, int* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!xdr_int(xdrs, &values[i])) {
            return false;
        }
    }
    return true;
}

bool codeFloats(XDR* xdrs, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!xdr_float(xdrs, &values[i])) {
            return false;
        }
    }
    return true;
}

// Pairs of arrays interleaved, first[i] then second[i].
template <typename T, typename Code>
bool codePairs(XDR* xdrs, T* first, T* second, int count, Code code) {
    if (count > 0 && (first == nullptr || second == nullptr)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!code(xdrs, &first[i]) || !code(xdrs, &second[i])) {
            return false;
        }
    }
    return true;
}

bool codeNetworks(XDR* xdrs, batchHostInfoEnt* host, VYRHeader* hdr) {
    if (!xdr_int(xdrs, &host->numNetwork)) {
        return failedField("xdr_int", "numNetwork");
    }
    if (xdrs->x_op == XDR_DECODE) {
        int fits = 0;
        // The count has come from the stream and sizes an allocation, so the least wire size of a
        // network goes along with it. Success is read from fits, not from the returned pointer.
        host->networkInfoArray = static_cast<networkInfoEnt*>(
            xdrCallocArray_(xdrs, host->numNetwork, sizeof(networkInfoEnt), kNetworkBytes, &fits));
        if (!fits) {
            host->numNetwork = 0;
            return failedField("calloc", "networkInfoArray");
        }
    } else if (host->numNetwork < 0 ||
               (host->numNetwork > 0 && host->networkInfoArray == nullptr)) {
        return failedField("xdr_int", "numNetwork");
    }
    for (int i = 0; i < host->numNetwork; ++i) {
        if (!xdr_arrayElement(xdrs, &host->networkInfoArray[i], hdr, networkElement, nullptr)) {
            failedField("xdr_arrayElement", "networkInfoArray");
            if (xdrs->x_op == XDR_DECODE) {
                releaseNetworks(host);
            }
            return false;
        }
    }
    return true;
}

// One int tells whether a tree follows, and only the value 1 does. With any other value a decode
// leaves the topology pointer as it was, so it has to be null beforehand, which clearEntry sees to
// for pool entries.
bool codeTopology(XDR* xdrs, batchHostInfoEnt* host) {
    int hasTopology = host->topology != nullptr ? 1 : 0;
    if (!xdr_int(xdrs, &hasTopology)) {
        return false;
    }
    if (hasTopology != 1) {
        return true;
    }
    if (xdrs->x_op == XDR_DECODE) {
        host->topology = static_cast<xtreeNode*>(calloc(1, sizeof(xtreeNode)));
        if (host->topology == nullptr) {
            return false;
        }
        hostTopologyInit(host->topology);
    }
    return xtree_xdr(xdrs, host->topology) != 0;
}

// What an entry decoded from an older sender holds in the fields its
// version had not yet: no pool entry keeps a previous reply's values.
void olderSenderDefaults(batchHostInfoEnt* host, int version) {
    // The pool's E and F blocks come from malloc and hold no meaningful values here; null pointers
    // keep readers from taking them for data.
    if (version < 4) {
        host->indexE = nullptr;
        host->indexF = nullptr;
        host->integer10 = 0;
    }
    if (version < 11) {
        memset(host->floats2to6, 0, sizeof host->floats2to6);
    }
    if (version < 13) {
        memset(host->floats7and8, 0, sizeof host->floats7and8);
    }
    if (version < 28) {
        memset(host->integers11to13, 0, sizeof host->integers11to13);
    }
    if (version < 30) {
        // Fills the five ints from values already decoded: integers1to6 of 1, 2, 3, 4, 5, 6 and
        // integer10 of 7 give 3, 4, 5, 6, 7. Below version 4 the last becomes 0, which is why
        // integer10 is reset first.
        const int copied[5] = {host->integers1to6[2], host->integers1to6[3], host->integers1to6[4],
                               host->integers1to6[5], host->integer10};
        memcpy(host->integers14to18, copied, sizeof copied);
    }
}

}  // namespace

int xdr_networkInfoEnt(XDR* xdrs, struct networkInfoEnt* network) {
    if (xdrs->x_op == XDR_FREE) {
        clearNameField(&network->name);
        return 1;
    }
    return xdr_ownedText_(xdrs, &network->name) && codeInts(xdrs, network->integers, 3);
}

unsigned int xdrsize_networkInfoEnt(const struct networkInfoEnt* network) {
    return xdrTextTerm_(network->name) + 12;
}

// Gives 1 for 0 and for 31, and 2 for 32, so a multiple of 32 carries a spare word, and at least
// one word of each set travels even without indices. Pool sizing and the coder both call this and
// must agree.
int hostBitSetWords_(int nIdx) {
    return nIdx / 32 + 1;
}

// Fields carry no tags on the wire, so their order here is the format. A decode that returns 0
// leaves the entry partly filled; what it owns by then is for clearEntry to release.
int xdr_hostInfoEnt(XDR* xdrs, struct batchHostInfoEnt* host, struct VYRHeader* hdr, int* nIdx) {
    if (xdrs->x_op == XDR_FREE) {
        free(host->text2);
        free(host->text3);
        host->text2 = nullptr;
        host->text3 = nullptr;
        // The array and its count stay, since clearEntry calls releaseNetworks next. Neither hdr
        // nor nIdx is looked at in this branch, so both may be null.
        for (int i = 0; host->networkInfoArray != nullptr && i < host->numNetwork; ++i) {
            clearNameField(&host->networkInfoArray[i].name);
        }
        return 1;
    }
    if (nIdx == nullptr || *nIdx < 0 || host->host == nullptr || host->hostText == nullptr) {
        return 0;
    }
    int version = xdrVersionOf_(hdr);
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        host->host[0] = '\0';
        host->hostText[0] = '\0';
        free(host->text2);
        host->text2 = nullptr;
    }
    if (!xdr_textSlot_(xdrs, host->host, BHOST_NAME_SLOT, BHOST_NAME_SLOT - 1) ||
        !xdr_float(xdrs, &host->float1) ||
        !xdr_textSlot_(xdrs, host->hostText, BHOST_TEXT_SLOT, BHOST_TEXT_SLOT - 1) ||
        !codeInts(xdrs, host->integers1to6, 6) || !xdr_int(xdrs, &host->integer7) ||
        !xdr_int(xdrs, &host->integer8) || !xdr_int(xdrs, &host->integer9)) {
        return 0;
    }
    int n = *nIdx;
    host->nIdx = n;
    if (!codePairs(xdrs, host->bitSetA, host->bitSetB, hostBitSetWords_(n), xdr_int) ||
        !codePairs(xdrs, host->indexC, host->indexD, n, xdr_float)) {
        return 0;
    }
    if (!decode || version >= 4) {
        if (!codePairs(xdrs, host->indexE, host->indexF, n, xdr_float) ||
            !xdr_int(xdrs, &host->integer10)) {
            return 0;
        }
    }
    if ((!decode || version >= 11) && !codeFloats(xdrs, host->floats2to6, 5)) {
        return failed(" xdr_float");
    }
    if (version >= 13) {
        if (!codeFloats(xdrs, host->floats7and8, 2)) {
            return failed(" xdr_float");
        }
        if (!xdr_ownedText_(xdrs, &host->text2)) {
            return failed(" xdr_var_string");
        }
    }
    if (decode) {
        olderSenderDefaults(host, version);
        // Pointers are overwritten without being freed, so the entry must own no networks, text3
        // or topology on the way in. decodeReply clears each entry first, which meets this.
        if (version < 27) {
            host->numNetwork = 0;
            host->networkInfoArray = nullptr;
            host->text3 = nullptr;
            host->topology = nullptr;
        }
    }
    if (version >= 27) {
        if (!codeNetworks(xdrs, host, hdr)) {
            return 0;
        }
        if (!xdr_ownedText_(xdrs, &host->text3)) {
            return failed(" xdr_var_string");
        }
        if (!codeTopology(xdrs, host)) {
            return 0;
        }
    }
    if (version >= 28 && !codeInts(xdrs, host->integers11to13, 3)) {
        return 0;
    }
    if (version >= 30 && !codeInts(xdrs, host->integers14to18, 5)) {
        return 0;
    }
    if (!xdr_hostInfoEnt_gpuData_(xdrs, &host->gpuData, hdr)) {
        return failed(" xdr_gpuHostData");
    }
    return 1;
}

namespace {

// The decode pool: entries with their text buffers, the per-index blocks and
// the bit-set blocks of the last reply.
struct HostReplyPool {
    batchHostInfoEnt* entries = nullptr;
    int capacity = 0;
    char* texts = nullptr;
    float* blockC = nullptr;
    float* blockD = nullptr;
    size_t capacity2 = 0;
    float* blockE = nullptr;
    float* blockF = nullptr;
    int* bitsA = nullptr;
    int* bitsB = nullptr;
};
HostReplyPool pool;

template <typename T>
void release(T** block) {
    free(*block);
    *block = nullptr;
}

// Grows to exactly the host count and keeps a larger table as it is; a smaller reply reuses it and
// leaves the entries past its end with what they own.
bool growEntries(int numHosts) {
    if (pool.capacity >= numHosts) {
        return true;
    }
    size_t count = static_cast<size_t>(numHosts);
    auto* entries = static_cast<batchHostInfoEnt*>(calloc(count, sizeof(batchHostInfoEnt)));
    auto* texts = entries != nullptr
                      ? static_cast<char*>(malloc(count * (BHOST_NAME_SLOT + BHOST_TEXT_SLOT)))
                      : nullptr;
    // One test covers both allocations, since texts stays null when entries failed. The old pool
    // has not been touched yet and survives this return.
    if (texts == nullptr) {
        free(entries);
        vyqerrno = 55;
        return false;
    }
    // The old entries' owned parts go before their table does.
    XDR freeing{};
    // This pass also drops the C and D blocks and zeroes capacity2, so decodeReply has to call
    // growEntries before it sizes those blocks. The reply argument is not read.
    freeing.x_op = XDR_FREE;
    hostInfoReply none{};
    xdr_hostInfoReply(&freeing, &none, nullptr);
    pool.entries = entries;
    pool.texts = texts;
    pool.capacity = numHosts;
    // Each entry gets 65 + 513 = 578 bytes of the one text block: entry 2 has its name at offset
    // 1156 and its text at 1221.
    for (size_t i = 0; i < count; ++i) {
        entries[i].host = texts + i * (BHOST_NAME_SLOT + BHOST_TEXT_SLOT);
        entries[i].hostText = entries[i].host + BHOST_NAME_SLOT;
        entries[i].host[0] = '\0';
        entries[i].hostText[0] = '\0';
    }
    return true;
}

// The owned parts a previous reply left in a pool entry.
void clearEntry(batchHostInfoEnt* host) {
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    // Names are freed while the array is still there; releaseNetworks then drops the array.
    // Afterwards each owned pointer is null, so the next decode may overwrite it.
    xdr_hostInfoEnt(&freeing, host, nullptr, nullptr);
    releaseNetworks(host);
    freeHostTopology_(host->topology);
    host->topology = nullptr;
    releaseDecodedGpuData_(&host->gpuData);
}

int hostElement(XDR* xdrs, void* host, VYRHeader* hdr, void* nIdx) {
    return xdr_hostInfoEnt(xdrs, static_cast<batchHostInfoEnt*>(host), hdr,
                           static_cast<int*>(nIdx));
}

// Returns 1 only when every host and the flags word, if the version has one, were read. After a 0
// the reply may already point into the pool, at entries that were not set up for it, so its hosts
// are not to be used; the memory stays with the pool.
int decodeReply(XDR* xdrs, hostInfoReply* reply, VYRHeader* hdr) {
    int numHosts = 0;
    int n = 0;
    if (!xdr_int(xdrs, &numHosts) || !xdr_int(xdrs, &reply->replyInt) || !xdr_int(xdrs, &n)) {
        return 0;
    }
    // Counts are checked against the bytes left before any product is
    // taken: each host carries at least its fixed words and two floats an
    // index.
    if (numHosts < 0 || n < 0 || !xdrCountFits_(xdrs, numHosts, kHostBytes) ||
        (numHosts > 0 && !xdrCountFits_(xdrs, n, 8 * static_cast<size_t>(numHosts)))) {
        return 0;
    }
    if (!growEntries(numHosts)) {
        return 0;
    }
    reply->numHosts = numHosts;
    reply->nIdx = n;
    reply->hosts = pool.entries;
    size_t words = static_cast<size_t>(hostBitSetWords_(n));
    size_t floats = static_cast<size_t>(n) * static_cast<size_t>(numHosts);
    // Blocks that are large enough are reused. The capacity drops to 0 before the allocation, so
    // after a failure the next decode that needs floats tries again.
    if (floats > pool.capacity2) {
        release(&pool.blockC);
        release(&pool.blockD);
        pool.capacity2 = 0;
        pool.blockC = static_cast<float*>(calloc(floats, sizeof(float)));
        pool.blockD = static_cast<float*>(calloc(floats, sizeof(float)));
        if (pool.blockC == nullptr || pool.blockD == nullptr) {
            return 0;
        }
        pool.capacity2 = floats;
    }
    release(&pool.blockE);
    release(&pool.blockF);
    release(&pool.bitsA);
    release(&pool.bitsB);
    if (numHosts > 0) {
        size_t hostsCount = static_cast<size_t>(numHosts);
        // Asks for at least one float when there are no indices, so that null means a failed
        // allocation and nothing else.
        pool.blockE = static_cast<float*>(malloc((floats > 0 ? floats : 1) * sizeof(float)));
        pool.blockF = static_cast<float*>(malloc((floats > 0 ? floats : 1) * sizeof(float)));
        pool.bitsA = static_cast<int*>(malloc(words * hostsCount * sizeof(int)));
        pool.bitsB = static_cast<int*>(malloc(words * hostsCount * sizeof(int)));
        if (pool.blockE == nullptr || pool.blockF == nullptr || pool.bitsA == nullptr ||
            pool.bitsB == nullptr) {
            return 0;
        }
    }
    for (int i = 0; i < numHosts; ++i) {
        batchHostInfoEnt* host = &pool.entries[i];
        clearEntry(host);
        // With 40 indices, host 2 starts at float 80 in each float block; its bit sets, two words
        // a host, start at word 4.
        size_t at = static_cast<size_t>(i) * static_cast<size_t>(n);
        host->indexC = pool.blockC + at;
        host->indexD = pool.blockD + at;
        host->indexE = pool.blockE + at;
        host->indexF = pool.blockF + at;
        host->bitSetA = pool.bitsA + static_cast<size_t>(i) * words;
        host->bitSetB = pool.bitsB + static_cast<size_t>(i) * words;
        if (!xdr_arrayElementExt_(xdrs, host, hdr, hostElement, &n)) {
            return 0;
        }
    }
    reply->flags = 0;
    if (xdrVersionOf_(hdr) >= 5 && !xdr_int(xdrs, &reply->flags)) {
        return 0;
    }
    if ((reply->flags & 0x1) != 0) {
        vyqSharedResConfigured_ = 1;
    }
    return 1;
}

}  // namespace

int xdr_hostInfoReply(XDR* xdrs, struct hostInfoReply* reply, struct VYRHeader* hdr) {
    switch (xdrs->x_op) {
        case XDR_DECODE:
            return decodeReply(xdrs, reply, hdr);
        case XDR_FREE:
            // Runs to the capacity, because entries beyond the last reply's host count can still
            // own parts of an earlier one.
            for (int i = 0; pool.entries != nullptr && i < pool.capacity; ++i) {
                clearEntry(&pool.entries[i]);
            }
            release(&pool.texts);
            release(&pool.blockC);
            release(&pool.blockD);
            release(&pool.blockE);
            release(&pool.blockF);
            release(&pool.bitsA);
            release(&pool.bitsB);
            release(&pool.entries);
            pool.capacity = 0;
            pool.capacity2 = 0;
            return 1;
        case XDR_ENCODE:
            break;
    }
    if (reply->numHosts < 0 || reply->nIdx < 0 ||
        (reply->numHosts > 0 && reply->hosts == nullptr)) {
        return 0;
    }
    if (!xdr_int(xdrs, &reply->numHosts) || !xdr_int(xdrs, &reply->replyInt) ||
        !xdr_int(xdrs, &reply->nIdx)) {
        return 0;
    }
    // Every entry is coded with the reply's count, so each host's arrays must hold that many
    // values, whatever nIdx the entry itself carries.
    for (int i = 0; i < reply->numHosts; ++i) {
        if (!xdr_arrayElementExt_(xdrs, &reply->hosts[i], hdr, hostElement, &reply->nIdx)) {
            return 0;
        }
    }
    return xdr_int(xdrs, &reply->flags);
}

void hostReplyPoolSize_(int* capacity, size_t* capacity2) {
    *capacity = pool.capacity;
    *capacity2 = pool.capacity2;
}
