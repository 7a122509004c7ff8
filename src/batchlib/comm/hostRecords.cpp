/*
 * Moves host records through an XDR stream: an encoder sends them, a decoder builds them on the
 * heap, and the free direction releases what a decoder built. GPU information nests: a reply codes
 * its hosts as framed elements, and a host codes its devices, its states, an optional topology
 * tree and its key-value pairs. Fields travel in the order of the calls, so that order is the wire
 * format for both ends. The size functions work from the values alone, without a stream. No state
 * is kept between calls; ownership sits in the records.
 */
#include "batchlib/comm/hostRecords.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

namespace {

// "abcde" gives (5 + 1) rounded down to 4, plus 8, so 12; an empty text gives 8, the same as null.
int textEstimate(const char* text) {
    return text != nullptr ? static_cast<int>((strlen(text) + 1) & ~static_cast<size_t>(3)) + 8 : 8;
}

// A tree worth sending: an initialised node that never received anything
// stands for none, so a decoded "no tree" sends "no tree" again.
bool holdsTree(const xtreeNode* node) {
    return node != nullptr && (node->kind != 0 || node->index != 0 || node->attrs.count > 0 ||
                               node->children.count > 0);
}

// The flag and, when it is 1, the tree. Decode allocates the tree when the
// place has none.
bool codeOptionalTree(XDR* xdrs, xtreeNode** place) {
    // A free pass touches neither flag nor tree. xdr_hostGpuInfo releases its tree through
    // freeGpuInfoContents_ without coming here.
    if (xdrs->x_op == XDR_FREE) {
        return true;
    }
    int present = xdrs->x_op == XDR_ENCODE && holdsTree(*place) ? 1 : 0;
    if (!xdr_int(xdrs, &present)) {
        return false;
    }
    // A flag other than 1 means no tree follows; a decoder then leaves the place as it was.
    if (present != 1) {
        return true;
    }
    if (xdrs->x_op == XDR_DECODE && *place == nullptr) {
        *place = static_cast<xtreeNode*>(malloc(sizeof(xtreeNode)));
        if (*place == nullptr) {
            vyerrno = 23;
            return false;
        }
        // xtree_xdr appends to the node's arrays, so their counts and hooks must be set before it
        // runs. If it fails, the partly filled tree stays in the place for the owner to release.
        xtreeNodeInit_(*place);
    }
    return xtree_xdr(xdrs, *place) == 1;
}

// These three wrappers give the typed coders the void pointer signature that the element functions
// call.
int kvPairElement(XDR* xdrs, void* pair, VYRHeader* hdr) {
    return xdr_kvPair_(xdrs, static_cast<keyVal*>(pair), hdr);
}

int nvlinkElement(XDR* xdrs, void* mask, VYRHeader* hdr) {
    return xdr_nvlinkMask_int(xdrs, static_cast<int*>(mask), hdr);
}

int gpuInfoElement(XDR* xdrs, void* info, VYRHeader* hdr) {
    return xdr_hostGpuInfo(xdrs, static_cast<hostGpuInfo*>(info), hdr);
}

// The mask pointers of the first count devices must be null or heap blocks. The device pointer is
// cleared, so a later release with the old GPU count finds nothing to walk.
void releaseDevices(hostGpuInfo* info, int count) {
    for (int i = 0; info->devices != nullptr && i < count; ++i) {
        free(info->devices[i].nvlinkMasks);
    }
    free(info->devices);
    info->devices = nullptr;
}

bool codeDevice(XDR* xdrs, gpuDevice* device, VYRHeader* hdr) {
    if (!xdr_int(xdrs, &device->id) ||
        !xdr_textSlot_(xdrs, device->model, sizeof device->model, 64) ||
        !xdr_textSlot_(xdrs, device->busId, sizeof device->busId, 64) ||
        !xdr_textSlot_(xdrs, device->serial, sizeof device->serial, 64) ||
        !xdr_float(xdrs, &device->memory) ||
        !xdr_textSlot_(xdrs, device->socket, sizeof device->socket, 64) ||
        !xdr_int(xdrs, &device->numNvlinks)) {
        return false;
    }
    // Each mask is framed: 8 bytes at the least.
    void* masks = device->nvlinkMasks;
    bool ok = xdr_framedElements_(xdrs, &masks, device->numNvlinks, sizeof(int), 8, hdr,
                                  nvlinkElement) == 1;
    // Stored back before the result is returned, so that an array set by a failed call can still
    // be reached by releaseDevices.
    device->nvlinkMasks = static_cast<int*>(masks);
    return ok;
}

bool codeState(XDR* xdrs, gpuState* state) {
    // enum_t is an int in the XDR library, which is why the int field can be coded through the
    // cast.
    return xdr_int(xdrs, &state->id) && xdr_float(xdrs, &state->value) &&
           xdr_enum(xdrs, reinterpret_cast<enum_t*>(&state->mode)) &&
           xdr_textSlot_(xdrs, state->text, sizeof state->text, 1024) &&
           xdr_int(xdrs, &state->value2) && xdr_int(xdrs, &state->value3) &&
           xdr_float(xdrs, &state->value4) && xdr_float(xdrs, &state->value5) &&
           xdr_float(xdrs, &state->value6);
}

// All devices travel first, then all states. The 28 bytes are id, four empty texts, memory and
// link count, 7 words of 4; the 36 are the nine fields of a state.
bool codeDevicesAndStates(XDR* xdrs, hostGpuInfo* info, VYRHeader* hdr) {
    bool decode = xdrs->x_op == XDR_DECODE;
    // A device takes 28 bytes at the least, a state 36.
    if (!xdrReadyArrayOf_(xdrs, &info->devices, info->numGpus, 28) ||
        (!decode && !xdrReadyArrayOf_(xdrs, &info->states, info->numGpus, 36))) {
        if (decode) {
            vyerrno = 23;
        }
        return false;
    }
    for (int i = 0; i < info->numGpus; ++i) {
        if (!codeDevice(xdrs, &info->devices[i], hdr)) {
            if (decode) {
                // Device i may already hold a mask list, so the release covers i + 1 devices.
                releaseDevices(info, i + 1);
            }
            return false;
        }
    }
    if (decode && !xdrReadyArrayOf_(xdrs, &info->states, info->numGpus, 36)) {
        vyerrno = 23;
        return false;
    }
    for (int i = 0; i < info->numGpus; ++i) {
        if (!codeState(xdrs, &info->states[i])) {
            // Only the states go here. The devices stay in the record with their count, for
            // freeGpuInfoContents_ to release.
            if (decode) {
                free(info->states);
                info->states = nullptr;
            }
            return false;
        }
    }
    return true;
}

// Logs the failure for the pairs and for the record around them, and returns false so that a
// caller can return the call itself.
bool failPairs(const char* step, const char* what) {
    vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "xdr_kvs", step, what);
    vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "xdr_hostGpuInfo", "xdr_kvs", "gpuInfo->gKvs");
    return false;
}

// The pairs: an encoder sends the record's; a decoder reads them into a
// scratch list and drops them, keeping the count.
bool codePairs(XDR* xdrs, hostGpuInfo* info, VYRHeader* hdr) {
    // Without a pair array the count goes out as 0, whatever numKvs says.
    int count = info->kvs != nullptr ? info->numKvs : 0;
    if (!xdr_int(xdrs, &count)) {
        return failPairs("xdr_int", "numkvs");
    }
    if (xdrs->x_op == XDR_ENCODE) {
        for (int i = 0; i < count; ++i) {
            if (!xdr_arrayElement(xdrs, &info->kvs[i], hdr, kvPairElement, nullptr)) {
                char label[32];
                snprintf(label, sizeof label, "kvs[%d]", i);
                return failPairs("xdr_arrayElement", label);
            }
        }
        // A negative count has been sent by now, with no pair after it, and the result is a
        // failure.
        return count >= 0;
    }
    // Cleared before the checks, so a failed decode leaves no pairs and a count of 0.
    info->kvs = nullptr;
    info->numKvs = 0;
    if (!xdrCountFits_(xdrs, count, 12)) {
        return failPairs("calloc", "kvs");
    }
    for (int i = 0; i < count; ++i) {
        keyVal scratch{};
        int ok = xdr_arrayElement(xdrs, &scratch, hdr, kvPairElement, nullptr);
        // Released whether the pair was read or not. The scratch pair starts zeroed and
        // xdr_kvPair_ leaves null texts on failure, so there is no stale pointer to free.
        xdrFreeByFunc(kvPairElement, &scratch, hdr);
        if (!ok) {
            char label[32];
            snprintf(label, sizeof label, "kvs[%d]", i);
            return failPairs("xdr_arrayElement", label);
        }
    }
    // The count is kept once every pair has been read.
    info->numKvs = count;
    return true;
}

}  // namespace

int xdr_kvPair_(XDR* xdrs, struct keyVal* pair, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(pair->key);
        free(pair->value);
        pair->key = nullptr;
        pair->value = nullptr;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // The old pointers are overwritten, not freed, so the pair must own nothing before a
        // decode.
        pair->key = nullptr;
        pair->value = nullptr;
    }
    if (xdr_var_string(xdrs, &pair->key) && xdr_var_string(xdrs, &pair->value)) {
        return 1;
    }
    // The key may have been read before the value failed, and it is released here.
    if (xdrs->x_op == XDR_DECODE) {
        xdrFreeByFunc(kvPairElement, pair, nullptr);
    }
    return 0;
}

int xdrsize_kvPair_(const struct keyVal* pair) {
    return pair != nullptr ? textEstimate(pair->key) + textEstimate(pair->value) : 0;
}

int xdrsize_kvs_(const struct keyVal* pairs, int count) {
    if (pairs == nullptr || count == 0) {
        return 0;
    }
    if (count < 0) {
        return 4;
    }
    // Two pairs with four null texts take 4 + 2 * (4 + 16) = 44 bytes.
    int size = 4;
    for (int i = 0; i < count; ++i) {
        // Each pair travels framed.
        size += 4 + xdrsize_kvPair_(&pairs[i]);
    }
    return size;
}

int xdr_shortHInfoEx(XDR* xdrs, struct shortHInfo* entry, struct VYRHeader* hdr, int nIndex) {
    if (!xdr_shortHInfo(xdrs, entry, hdr, nIndex)) {
        return 0;
    }
    // Below version 26 neither flag nor tree travels and the entry's tree is left alone. A null
    // header counts as a version that has them.
    if (hdr != nullptr && hdr->version < 26) {
        return 1;
    }
    return codeOptionalTree(xdrs, &entry->topology) ? 1 : 0;
}

int xdrsize_shortHInfo_(const char* name, const char* windows, int nIndex, int arrayCount) {
    // Name "hostA", no windows, nIndex 11 and arrayCount 2 give 296 + 44 + 16 + 12 + 10 = 378.
    // Windows add their rounded length without the 8 of other texts.
    int size = 296 + 4 * nIndex + 8 * arrayCount;
    size += name != nullptr ? textEstimate(name) : 8;
    if (windows != nullptr) {
        size += static_cast<int>((strlen(windows) + 1) & ~static_cast<size_t>(3));
    }
    return size + 10;
}

int xdrsize_shortHInfoFixed_(int arrayCount) {
    return 288 + 8 * arrayCount;
}

int xdr_cpuBindInfoList(XDR* xdrs, struct cpuBindInfoList* list) {
    // This branch also cleans up after a failed decode and serves freeCpuBindInfo_. Counts and
    // pointers are reset, so a second release does nothing.
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; list->entries != nullptr && i < list->numEntries; ++i) {
            free(list->entries[i].cpus);
            list->entries[i].cpus = nullptr;
            list->entries[i].numCpus = 0;
        }
        free(list->entries);
        list->entries = nullptr;
        list->numEntries = 0;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        list->entries = nullptr;
    }
    if (!xdr_int(xdrs, &list->numEntries)) {
        return 0;
    }
    // 12 bytes are the three numbers of an entry with no CPUs.
    if (!xdrReadyArrayOf_(xdrs, &list->entries, list->numEntries, 12)) {
        if (decode) {
            list->numEntries = 0;
        }
        return 0;
    }
    for (int i = 0; i < list->numEntries; ++i) {
        cpuBindInfo& entry = list->entries[i];
        bool ok = xdr_int(xdrs, &entry.daemon) && xdr_int(xdrs, &entry.tag) &&
                  xdr_int(xdrs, &entry.numCpus);
        ok = ok && xdr_intValues_(xdrs, &entry.cpus, entry.numCpus);
        // No id list was obtained, so the count must not claim one.
        if (!ok && decode && entry.cpus == nullptr) {
            entry.numCpus = 0;
        }
        if (!ok) {
            if (decode) {
                XDR freeing;
                xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
                // Limits the release to the entries reached so far. The free branch reads nothing
                // from the stream, so one without a buffer will do.
                list->numEntries = i + 1;
                (void)xdr_cpuBindInfoList(&freeing, list);
            }
            return 0;
        }
    }
    return 1;
}

void freeCpuBindInfo_(struct cpuBindInfoList* list) {
    if (list == nullptr) {
        return;
    }
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    (void)xdr_cpuBindInfoList(&freeing, list);
    // The list itself must come from malloc.
    free(list);
}

int xdr_nvlinkMask_int(XDR* xdrs, int* mask, struct VYRHeader*) {
    if (xdrs == nullptr || mask == nullptr) {
        return 0;
    }
    return xdr_int(xdrs, mask);
}

int xdr_hostGpuInfo(XDR* xdrs, struct hostGpuInfo* info, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeGpuInfoContents_(info);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    // The tree pointer is not reset, because the caller may have put an initialised tree there to
    // be filled.
    if (decode) {
        info->devices = nullptr;
        info->states = nullptr;
        info->kvs = nullptr;
        info->numKvs = 0;
    }
    if (!xdr_textSlot_(xdrs, info->hostName, sizeof info->hostName, 64) ||
        !xdr_textSlot_(xdrs, info->secondName, sizeof info->secondName, 64) ||
        !xdr_int(xdrs, &info->numGpus)) {
        return 0;
    }
    // A host without GPUs ends here in both directions: values, devices, states, tree and pairs
    // are not on the wire.
    if (info->numGpus == 0) {
        return 1;
    }
    if (info->numGpus < 0) {
        // A negative count must not stay in a decoded record, whose count is later used as a loop
        // bound.
        if (decode) {
            info->numGpus = 0;
        }
        return 0;
    }
    for (float& value : info->values) {
        if (!xdr_float(xdrs, &value)) {
            return 0;
        }
    }
    if (!codeDevicesAndStates(xdrs, info, hdr)) {
        return 0;
    }
    // The tree comes before the pairs. After a failure a decoder's record keeps what was read, and
    // the caller releases it.
    return codeOptionalTree(xdrs, &info->topology) && codePairs(xdrs, info, hdr) ? 1 : 0;
}

void freeGpuInfoContents_(struct hostGpuInfo* info) {
    if (info == nullptr) {
        return;
    }
    // Needs the GPU count, so it runs before the count is cleared. The pairs are not touched: a
    // decoder keeps none, and an encoder's belong to whoever set them.
    releaseDevices(info, info->numGpus);
    free(info->states);
    info->states = nullptr;
    freeHostTopology_(info->topology);
    info->topology = nullptr;
    info->numGpus = 0;
}

void freeGpuInfoEntry_(struct hostGpuInfo** place) {
    if (place == nullptr || *place == nullptr) {
        return;
    }
    freeGpuInfoContents_(*place);
    free(*place);
    *place = nullptr;
}

int xdr_hostGpuInfoReply(XDR* xdrs, struct hostGpuInfoReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeGpuInfoReply_(reply);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        reply->hosts = nullptr;
    }
    if (!xdr_int(xdrs, &reply->numHosts) || !xdr_int(xdrs, &reply->value)) {
        return 0;
    }
    // A framed entry holds two names and a count: 16 bytes at the least.
    if (!xdrReadyArrayOf_(xdrs, &reply->hosts, reply->numHosts, 16)) {
        if (decode) {
            reply->numHosts = 0;
            vyerrno = 23;
        }
        return 0;
    }
    // All entries are created before the first is read, so a failure in the reading loop leaves
    // whole entries that freeGpuInfoReply_ can walk.
    if (decode) {
        for (int i = 0; i < reply->numHosts; ++i) {
            auto* info = static_cast<hostGpuInfo*>(calloc(1, sizeof(hostGpuInfo)));
            xtreeNode* tree = static_cast<xtreeNode*>(malloc(sizeof(xtreeNode)));
            // Either allocation may have succeeded alone, and neither is in the array yet, so both
            // are freed here before the reply is released.
            if (info == nullptr || tree == nullptr) {
                free(info);
                free(tree);
                vyerrno = 23;
                freeGpuInfoReply_(reply);
                return 0;
            }
            // If no tree arrives, this node stays empty and holdsTree reports none when the record
            // is sent on.
            xtreeNodeInit_(tree);
            info->topology = tree;
            reply->hosts[i] = info;
        }
    }
    for (int i = 0; i < reply->numHosts; ++i) {
        // A null entry makes an encode fail after the count and earlier hosts have gone out.
        if (reply->hosts[i] == nullptr ||
            !xdr_arrayElement(xdrs, reply->hosts[i], hdr, gpuInfoElement, nullptr)) {
            return 0;
        }
    }
    return 1;
}

void freeGpuInfoReply_(struct hostGpuInfoReply* reply) {
    if (reply == nullptr) {
        return;
    }
    // Null slots are skipped by freeGpuInfoEntry_, so a partly filled array can be released.
    for (int i = 0; reply->hosts != nullptr && i < reply->numHosts; ++i) {
        freeGpuInfoEntry_(&reply->hosts[i]);
    }
    free(reply->hosts);
    reply->hosts = nullptr;
    reply->numHosts = 0;
}
