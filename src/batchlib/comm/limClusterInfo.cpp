#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/limRecords.h"

namespace {

int versionOf(const VYRHeader* hdr) {
    return hdr != nullptr ? static_cast<int>(hdr->version) : static_cast<int>(VYR_XDR_VERSION);
}

// The entries of the last cluster information reply.
shortCInfo* g_clusters = nullptr;
int g_clusterCount = 0;

void releaseClusterBlock() {
    freeShortCInfos_(g_clusters, g_clusterCount);
    free(g_clusters);
    g_clusters = nullptr;
    g_clusterCount = 0;
}

void releaseAdmins(shortCInfo* info) {
    for (int i = 0; info->admins != nullptr && i < info->nAdmins; ++i) {
        free(info->admins[i].name);
    }
    free(info->admins);
    info->admins = nullptr;
    info->nAdmins = 0;
}

bool codeAdmins(XDR* xdrs, shortCInfo* info) {
    if (!xdr_int(xdrs, &info->nAdmins)) {
        return false;
    }
    if (!xdrReadyArrayOf_(xdrs, &info->admins, info->nAdmins, 8)) {
        if (xdrs->x_op == XDR_DECODE) {
            info->nAdmins = 0;
        }
        return false;
    }
    for (int i = 0; i < info->nAdmins; ++i) {
        if (!xdr_var_string(xdrs, &info->admins[i].name) || !xdr_int(xdrs, &info->admins[i].id)) {
            return false;
        }
    }
    return true;
}

// The entry's fields in order. The extended entry differs in three places:
// after the version-6 int it carries, from version 5, the name tables and the
// names of its hosts; its version-9 text has bound 40; from version 11 it
// carries one name, not two.
bool codeCluster(XDR* xdrs, shortCInfo* info, clusterEntryEx* ex, VYRHeader* hdr) {
    int version = versionOf(hdr);
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        info->admins = nullptr;
        info->nAdmins = 0;
        info->resBitMaps = nullptr;
        info->nRes = 0;
        info->hostTypeBitMaps = nullptr;
        info->nTypes = 0;
        info->hostModelBitMaps = nullptr;
        info->nModels = 0;
        info->value6 = 0;
        info->text9[0] = '\0';
        info->name11a[0] = '\0';
        info->name11b[0] = '\0';
    }
    if (!xdr_textSlot_(xdrs, info->clName, sizeof info->clName, 40) ||
        !xdr_textSlot_(xdrs, info->masterName, sizeof info->masterName, 64) ||
        !xdr_textSlot_(xdrs, info->managerName, sizeof info->managerName, 40)) {
        return false;
    }
    for (int& value : info->values) {
        if (!xdr_int(xdrs, &value)) {
            return false;
        }
    }
    if (version >= 3 && !codeAdmins(xdrs, info)) {
        return false;
    }
    if (version >= 4 && !xdr_bitSet_(xdrs, &info->nRes, &info->resBitMaps)) {
        info->nRes = info->resBitMaps != nullptr ? info->nRes : 0;
        return false;
    }
    if (version >= 6 && !xdr_int(xdrs, &info->value6)) {
        return false;
    }
    if (ex != nullptr && version >= 5) {
        int hosts = info->values[CLUSTER_EX_HOSTS];
        if (!xdr_hostInfoTables_(xdrs, &ex->tables, hdr) ||
            !xdr_namesArray_(xdrs, &ex->hosts, hosts, 40)) {
            return false;
        }
    }
    if (version >= 8) {
        if (!xdr_bitSet_(xdrs, &info->nTypes, &info->hostTypeBitMaps)) {
            info->nTypes = info->hostTypeBitMaps != nullptr ? info->nTypes : 0;
            return false;
        }
        if (!xdr_bitSet_(xdrs, &info->nModels, &info->hostModelBitMaps)) {
            info->nModels = info->hostModelBitMaps != nullptr ? info->nModels : 0;
            return false;
        }
    }
    if (version >= 9 && !xdr_textSlot_(xdrs, info->text9, sizeof info->text9, ex ? 40 : 512)) {
        return false;
    }
    if (version >= 11) {
        if (!xdr_textSlot_(xdrs, info->name11a, sizeof info->name11a, 40)) {
            return false;
        }
        if (ex == nullptr && !xdr_textSlot_(xdrs, info->name11b, sizeof info->name11b, 40)) {
            return false;
        }
    }
    return true;
}

int shortCInfoElement(XDR* xdrs, void* info, VYRHeader* hdr) {
    return xdr_shortCInfo(xdrs, static_cast<shortCInfo*>(info), hdr);
}

int tablesElement(XDR* xdrs, void* tables, VYRHeader* hdr) {
    return xdr_hostInfoTables_(xdrs, static_cast<hostInfoTables*>(tables), hdr);
}

int resourceEntryElement(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_resourceEntry_(xdrs, static_cast<resourceEntry*>(entry), hdr);
}

int resourceInstanceElement(XDR* xdrs, void* inst, VYRHeader* hdr) {
    return xdr_resourceInstance_(xdrs, static_cast<resourceInstance*>(inst), hdr);
}

}  // namespace

int xdr_shortCInfo(XDR* xdrs, struct shortCInfo* info, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeShortCInfo_(info);
        return 1;
    }
    return codeCluster(xdrs, info, nullptr, hdr) ? 1 : 0;
}

void freeShortCInfo_(struct shortCInfo* info) {
    if (info == nullptr) {
        return;
    }
    releaseAdmins(info);
    free(info->resBitMaps);
    info->resBitMaps = nullptr;
    info->nRes = 0;
    free(info->hostTypeBitMaps);
    info->hostTypeBitMaps = nullptr;
    info->nTypes = 0;
    free(info->hostModelBitMaps);
    info->hostModelBitMaps = nullptr;
    info->nModels = 0;
}

void freeShortCInfos_(struct shortCInfo* infos, int count) {
    for (int i = 0; infos != nullptr && i < count; ++i) {
        freeShortCInfo_(&infos[i]);
    }
}

int xdr_clusterInfoReply(XDR* xdrs, struct clusterInfoReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeClusterInfoReply_(reply);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        reply->clusterMatrix = nullptr;
    } else if (reply->nClus < 0 || (reply->nClus > 0 && reply->clusterMatrix == nullptr)) {
        return 0;
    }
    if (!xdr_int(xdrs, &reply->nClus) ||
        !xdr_arrayElement(xdrs, &reply->tables, hdr, tablesElement, nullptr)) {
        if (decode) {
            reply->nClus = 0;
        }
        return 0;
    }
    if (decode) {
        // The entries kept from the last reply go before these come.
        releaseClusterBlock();
        // A framed entry: the frame, three names and ten ints at least.
        if (!xdrReadyArrayOf_(xdrs, &g_clusters, reply->nClus, 56)) {
            reply->nClus = 0;
            return 0;
        }
        g_clusterCount = reply->nClus;
        reply->clusterMatrix = g_clusters;
    }
    for (int i = 0; i < reply->nClus; ++i) {
        if (!xdr_arrayElement(xdrs, &reply->clusterMatrix[i], hdr, shortCInfoElement, nullptr)) {
            if (decode) {
                releaseClusterBlock();
                reply->clusterMatrix = nullptr;
                reply->nClus = 0;
            }
            return 0;
        }
    }
    return 1;
}

void freeClusterInfoReply_(struct clusterInfoReply* reply) {
    if (reply == nullptr) {
        return;
    }
    if (reply->clusterMatrix == g_clusters) {
        releaseClusterBlock();
    }
    reply->clusterMatrix = nullptr;
    reply->nClus = 0;
    freeHostInfoTables_(&reply->tables);
}

int xdr_clusterEntryEx_(XDR* xdrs, struct clusterEntryEx* entry, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeClusterEntryEx_(entry);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        entry->hosts = nullptr;
        entry->tables = hostInfoTables{};
    }
    if (codeCluster(xdrs, &entry->info, entry, hdr)) {
        return 1;
    }
    return 0;
}

void freeClusterEntryEx_(struct clusterEntryEx* entry) {
    if (entry == nullptr) {
        return;
    }
    int hosts = entry->hosts != nullptr ? entry->info.values[CLUSTER_EX_HOSTS] : 0;
    freeTextArray_(&entry->hosts, hosts);
    freeShortCInfo_(&entry->info);
    freeHostInfoTables_(&entry->tables);
}

int xdr_resourceInstance_(XDR* xdrs, struct resourceInstance* inst, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(inst->value);
        inst->value = nullptr;
        freeTextArray_(&inst->hostList, inst->nHosts);
        inst->nHosts = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        inst->value = nullptr;
        inst->hostList = nullptr;
    }
    if (!xdr_var_string(xdrs, &inst->value) || !xdr_int(xdrs, &inst->nHosts) ||
        !xdr_namesArray_(xdrs, &inst->hostList, inst->nHosts, 64)) {
        if (xdrs->x_op == XDR_DECODE && inst->hostList == nullptr) {
            inst->nHosts = 0;
        }
        return 0;
    }
    return 1;
}

int xdr_resourceEntry_(XDR* xdrs, struct resourceEntry* entry, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(entry->resourceName);
        entry->resourceName = nullptr;
        for (int i = 0; entry->instances != nullptr && i < entry->nInstances; ++i) {
            (void)xdr_resourceInstance_(xdrs, &entry->instances[i], hdr);
        }
        free(entry->instances);
        entry->instances = nullptr;
        entry->nInstances = 0;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        entry->resourceName = nullptr;
        entry->instances = nullptr;
    }
    if (!xdr_var_string(xdrs, &entry->resourceName) || !xdr_int(xdrs, &entry->nInstances)) {
        return 0;
    }
    // A framed instance: the frame, a text and a count.
    void* instances = entry->instances;
    int ok = xdr_framedElements_(xdrs, &instances, entry->nInstances, sizeof(resourceInstance), 12,
                                 hdr, resourceInstanceElement);
    entry->instances = static_cast<resourceInstance*>(instances);
    if (!ok && decode && entry->instances == nullptr) {
        entry->nInstances = 0;
    }
    return ok;
}

int xdr_resourceInfoReply(XDR* xdrs, struct resourceInfoReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; reply->resources != nullptr && i < reply->numResources; ++i) {
            (void)xdr_resourceEntry_(xdrs, &reply->resources[i], hdr);
        }
        free(reply->resources);
        reply->resources = nullptr;
        reply->numResources = 0;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        reply->resources = nullptr;
    }
    if (!xdr_int(xdrs, &reply->numResources) || !xdr_int(xdrs, &reply->value)) {
        return 0;
    }
    if (!xdrReadyArrayOf_(xdrs, &reply->resources, reply->numResources, 12)) {
        if (decode) {
            reply->numResources = 0;
        }
        return 0;
    }
    for (int i = 0; i < reply->numResources; ++i) {
        if (!xdr_arrayElement(xdrs, &reply->resources[i], hdr, resourceEntryElement, nullptr)) {
            if (decode) {
                // The entries decoded so far stay and are counted; the failed
                // one is released.
                xdrFreeByFunc(resourceEntryElement, &reply->resources[i], hdr);
                reply->numResources = i;
            }
            return 0;
        }
    }
    return 1;
}
