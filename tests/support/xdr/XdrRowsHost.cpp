// Rows of the host topology tree and of the host records.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batchlib/comm/hostRecords.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

void buildHost(xtreeNode* host, int numas, int socketsPerNuma, int coresPerSocket, int pusPerCore) {
    host->kind = XTREE_HOST;
    (void)xtreeSetAttr_(host, XATTR_NODE_MEMORY, XVALUE_FLOAT, 2048.0 * numas);
    int pu = 0;
    int core = 0;
    for (int n = 0; n < numas; ++n) {
        xtreeNode* numa = nullptr;
        (void)xtreeAddChild_(host, &numa);
        numa->kind = XTREE_NUMA;
        numa->index = n;
        (void)xtreeSetAttr_(numa, XATTR_NODE_MEMORY, XVALUE_FLOAT, 2048.0 * (n + 1));
        (void)xtreeSetAttr_(numa, XATTR_NODE_USED_MEMORY, XVALUE_FLOAT, 512.0);
        for (int s = 0; s < socketsPerNuma; ++s) {
            xtreeNode* socket = nullptr;
            (void)xtreeAddChild_(numa, &socket);
            socket->kind = XTREE_SOCKET;
            socket->index = n * socketsPerNuma + s;
            xtreeNode* cache = nullptr;
            (void)xtreeAddChild_(socket, &cache);
            cache->kind = XTREE_CACHE;
            (void)xtreeSetAttr_(cache, XATTR_CACHE_SIZE, XVALUE_UINT, 1u << 20);
            for (int c = 0; c < coresPerSocket; ++c) {
                xtreeNode* coreNode = nullptr;
                (void)xtreeAddChild_(cache, &coreNode);
                coreNode->kind = XTREE_CORE;
                coreNode->index = core++;
                for (int p = 0; p < pusPerCore; ++p) {
                    xtreeNode* puNode = nullptr;
                    (void)xtreeAddChild_(coreNode, &puNode);
                    puNode->kind = XTREE_PU;
                    puNode->index = pu;
                    (void)xtreeSetAttr_(puNode, XATTR_NODE_IN_USE, XVALUE_INT, pu % 3 == 1 ? 1 : 0);
                    ++pu;
                }
            }
        }
    }
}

void buildWideTree(xtreeNode* root, int nodes) {
    root->kind = XTREE_HOST;
    // Breadth first, eight children a node: about five levels for 10,000.
    std::vector<xtreeNode*> open = {root};
    size_t next = 0;
    int made = 1;
    while (made < nodes) {
        xtreeNode* parent = open[next];
        xtreeNode* child = nullptr;
        (void)xtreeAddChild_(parent, &child);
        child->kind = XTREE_NUMA + static_cast<int>(open.size() % 5);
        child->index = made;
        (void)xtreeSetAttr_(child, XATTR_L, XVALUE_INT, made);
        (void)xtreeSetAttr_(child, XATTR_NODE_MEMORY, XVALUE_FLOAT, 1.5 * made);
        (void)xtreeSetAttr_(child, XATTR_NAME, XVALUE_STRING, "node name");
        open.push_back(child);
        ++made;
        if (parent->children.count == 8) {
            ++next;
        }
    }
}

namespace {

void prepareTree(void* record) {
    xtreeNodeInit_(static_cast<xtreeNode*>(record));
}

void releaseTree(void* record) {
    xtreeNodeFini_(static_cast<xtreeNode*>(record));
}

int treeCoder(XDR* xdrs, void* record, VYRHeader*) {
    return xtree_xdr(xdrs, static_cast<xtreeNode*>(record));
}

unsigned treeEstimate(const void* record) {
    return static_cast<unsigned>(xdrsize_xtree_(static_cast<const xtreeNode*>(record)));
}

void buildTree(void* record, int variant) {
    auto* root = static_cast<xtreeNode*>(record);
    xtreeNodeInit_(root);
    switch (variant) {
        case 0: {
            buildHost(root, 2, 1, 2, 2);
            (void)xtreeSetAttr_(root, XATTR_NAME, XVALUE_STRING, "host1.example");
            (void)xtreeSetAttr_(root, XATTR_FLAGS, XVALUE_UINT, 0x80000001u);
            (void)xtreeSetAttr_(root, 20, XVALUE_LONG64, (int64_t{1} << 40) + 5);
            xtreeNode* pci = nullptr;
            (void)xtreeAddChild_(root, &pci);
            pci->kind = XTREE_PCI_DEVICE;
            (void)xtreeSetAttr_(pci, XATTR_PCI_BUS_ID, XVALUE_STRING, "0000:3b:00.0");
            (void)xtreeSetAttr_(pci, XATTR_AVAIL_GPUS, XVALUE_INT, 2);
            break;
        }
        case 1:
            root->kind = XTREE_PU;
            root->index = -1;
            break;
        default:
            root->kind = 99;
            root->index = 2147483647;
            (void)xtreeSetAttr_(root, XATTR_KEY_MASK, XVALUE_LONG64, int64_t{-1});
            (void)xtreeSetAttr_(root, 21, XVALUE_LONG64, int64_t{0x7FFFFFFF});
            (void)xtreeSetAttr_(root, 22, XVALUE_STRING, "");
            (void)xtreeSetAttr_(root, 23, XVALUE_INT, -2147483647 - 1);
            (void)xtreeSetAttr_(root, 24, XVALUE_FLOAT, -0.0);
            break;
    }
}

const int kIndexCount = 3;

}  // namespace

void buildHostEntry(shortHInfo* entry, int variant, bool withTree, int nIndex) {
    if (variant == 0) {
        strcpy(entry->hostName, "hostA.example");
        entry->hTypeIndx = 5;
        entry->hModelIndx = 600;
        entry->halfLow = 16;
        entry->halfHigh = 65535;
        entry->value3 = -7;
        entry->windows = dupText("8:00-17:00 18:00-19:00");
        entry->flags = 4 | 8 | 32;
        entry->values[0] = 1;
        entry->values[1] = 2;
        entry->values[2] = 3;
        entry->values[3] = -4;
        entry->nRes = 2;
        entry->resBitMaps = static_cast<int*>(calloc(2, sizeof(int)));
        entry->resBitMaps[0] = 0x11;
        entry->resBitMaps[1] = -1;
        entry->resWord = 9;
        entry->resBitMaps2 = static_cast<int*>(calloc(2, sizeof(int)));
        entry->resBitMaps2[1] = 0x22;
    } else {
        strcpy(entry->hostName, letters(64).c_str());
        entry->hTypeIndx = 128;
        entry->hModelIndx = 1026;
        entry->windows = dupText("-");
    }
    entry->busyThreshold =
        static_cast<float*>(calloc(static_cast<size_t>(nIndex > 0 ? nIndex : 1), sizeof(float)));
    for (int i = 0; i < nIndex; ++i) {
        entry->busyThreshold[i] = i % 2 == 0 ? 3.5f * static_cast<float>(i + 1) : 1e10f;
    }
    if (withTree && variant == 0) {
        entry->topology = static_cast<xtreeNode*>(malloc(sizeof(xtreeNode)));
        xtreeNodeInit_(entry->topology);
        buildHost(entry->topology, 1, 1, 2, 1);
    }
}

namespace {

void buildEntry(void* record, int variant) {
    buildHostEntry(static_cast<shortHInfo*>(record), variant, false, kIndexCount);
}

void buildEntryEx(void* record, int variant) {
    buildHostEntry(static_cast<shortHInfo*>(record), variant, true, kIndexCount);
}

int entryCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_shortHInfo(xdrs, static_cast<shortHInfo*>(record), hdr, kIndexCount);
}

int entryExCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_shortHInfoEx(xdrs, static_cast<shortHInfo*>(record), hdr, kIndexCount);
}

unsigned entryEstimate(const void* record) {
    auto* entry = static_cast<const shortHInfo*>(record);
    return static_cast<unsigned>(
        xdrsize_shortHInfo_(entry->hostName, entry->windows, kIndexCount, entry->nRes));
}

void buildCpuBind(void* record, int variant) {
    auto* list = static_cast<cpuBindInfoList*>(record);
    if (variant != 0) {
        return;
    }
    list->numEntries = 2;
    list->entries = static_cast<cpuBindInfo*>(calloc(2, sizeof(cpuBindInfo)));
    list->entries[0] = {1, 2, 3, static_cast<int*>(calloc(3, sizeof(int)))};
    list->entries[0].cpus[1] = 7;
    list->entries[0].cpus[2] = 63;
    // An entry of no CPUs.
    list->entries[1] = {4, -1, 0, nullptr};
}

int cpuBindCoder(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_cpuBindInfoList(xdrs, static_cast<cpuBindInfoList*>(record));
}

void fillGpu(hostGpuInfo* info, int variant) {
    strcpy(info->hostName, variant == 1 ? letters(64).c_str() : "gpuhost");
    strcpy(info->secondName, variant == 1 ? "" : "second");
    if (variant == 1) {
        // Nothing but the two names and a count of 0.
        return;
    }
    int count = variant == 0 ? 2 : 1;
    info->numGpus = count;
    info->values[0] = 1.0f;
    info->values[1] = 250.5f;
    info->values[2] = -1.0f;
    info->devices = static_cast<gpuDevice*>(calloc(static_cast<size_t>(count), sizeof(gpuDevice)));
    info->states = static_cast<gpuState*>(calloc(static_cast<size_t>(count), sizeof(gpuState)));
    for (int i = 0; i < count; ++i) {
        gpuDevice& device = info->devices[i];
        device.id = i;
        strcpy(device.model, "Model X");
        strcpy(device.busId, ("0000:" + std::to_string(i) + "b:00.0").c_str());
        strcpy(device.serial, variant == 0 ? "S123" : letters(64).c_str());
        device.memory = 16384.0f;
        strcpy(device.socket, "0");
        device.numNvlinks = i;
        device.nvlinkMasks =
            i > 0 ? static_cast<int*>(calloc(static_cast<size_t>(i), sizeof(int))) : nullptr;
        for (int m = 0; m < i; ++m) {
            device.nvlinkMasks[m] = 0x5 << m;
        }
        gpuState& state = info->states[i];
        state.id = i;
        state.value = 0.5f;
        state.mode = 3;
        strcpy(state.text, variant == 0 ? "ok" : letters(1024).c_str());
        state.value2 = 2;
        state.value3 = -3;
        state.value4 = 4.0f;
        state.value5 = 5.0f;
        state.value6 = 6.0f;
    }
    if (variant == 0) {
        info->topology = static_cast<xtreeNode*>(malloc(sizeof(xtreeNode)));
        xtreeNodeInit_(info->topology);
        buildHost(info->topology, 1, 1, 1, 2);
    }
}

void buildGpu(void* record, int variant) {
    fillGpu(static_cast<hostGpuInfo*>(record), variant);
}

void buildGpuReply(void* record, int variant) {
    auto* reply = static_cast<hostGpuInfoReply*>(record);
    reply->value = 77;
    if (variant != 0) {
        return;
    }
    reply->numHosts = 2;
    reply->hosts = static_cast<hostGpuInfo**>(calloc(2, sizeof(hostGpuInfo*)));
    for (int i = 0; i < 2; ++i) {
        reply->hosts[i] = static_cast<hostGpuInfo*>(calloc(1, sizeof(hostGpuInfo)));
        fillGpu(reply->hosts[i], i);
    }
}

void buildKvPair(void* record, int variant) {
    auto* pair = static_cast<keyVal*>(record);
    pair->key = dupText(variant == 0 ? "cuda" : "");
    pair->value = dupText(variant == 0 ? "12.1" : "");
}

unsigned kvPairEstimate(const void* record) {
    return static_cast<unsigned>(xdrsize_kvPair_(static_cast<const keyVal*>(record)));
}

}  // namespace

const Row& xtreeRow() {
    static const Row row{"xtree_xdr",  sizeof(xtreeNode), treeCoder,   buildTree, 3,
                         treeEstimate, prepareTree,       releaseTree, nullptr,   {}};
    return row;
}

const Row& shortHInfoRow() {
    static const Row row{"xdr_shortHInfo",
                         sizeof(shortHInfo),
                         entryCoder,
                         buildEntry,
                         2,
                         entryEstimate,
                         nullptr,
                         releaseOf<shortHInfo, freeShortHInfo_>,
                         nullptr,
                         {3, 4, 5, 6, 17, 18, 23, 24}};
    return row;
}

const Row& shortHInfoExRow() {
    static const Row row{"xdr_shortHInfoEx",
                         sizeof(shortHInfo),
                         entryExCoder,
                         buildEntryEx,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<shortHInfo, freeShortHInfo_>,
                         nullptr,
                         {18, 24, 25, 26}};
    return row;
}

const Row& cpuBindInfoListRow() {
    static const Row row{"xdr_cpuBindInfoList",
                         sizeof(cpuBindInfoList),
                         cpuBindCoder,
                         buildCpuBind,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& hostGpuInfoRow() {
    static const Row row{"xdr_hostGpuInfo",
                         sizeof(hostGpuInfo),
                         coderOf<hostGpuInfo, xdr_hostGpuInfo>,
                         buildGpu,
                         3,
                         nullptr,
                         nullptr,
                         releaseOf<hostGpuInfo, freeGpuInfoContents_>,
                         nullptr,
                         {}};
    return row;
}

const Row& hostGpuInfoReplyRow() {
    static const Row row{"xdr_hostGpuInfoReply",
                         sizeof(hostGpuInfoReply),
                         coderOf<hostGpuInfoReply, xdr_hostGpuInfoReply>,
                         buildGpuReply,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<hostGpuInfoReply, freeGpuInfoReply_>,
                         nullptr,
                         {}};
    return row;
}

const Row& kvPairRow() {
    static const Row row{"xdr_kvPair_",
                         sizeof(keyVal),
                         coderOf<keyVal, xdr_kvPair_>,
                         buildKvPair,
                         2,
                         kvPairEstimate,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

}  // namespace wktest::xdr
