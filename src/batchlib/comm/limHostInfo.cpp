#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/hostRecords.h"
#include "batchlib/comm/limRecords.h"
#include "batchlib/comm/sockAddr.h"

int sharedResConfigured_ = 0;

namespace {

// Frees a field and leaves it empty, so that a second release is harmless.
template <typename T>
void freeField(T*& field) {
    free(field);
    field = nullptr;
}

int versionOf(const VYRHeader* hdr) {
    return hdr != nullptr ? static_cast<int>(hdr->version) : static_cast<int>(VYR_XDR_VERSION);
}

// The name tables the host and cluster information replies share: what the
// last decode of either made, released by the next.
hostInfoTables g_tables{};
// The host entries of the last host information reply.
shortHInfo* g_hosts = nullptr;
int g_hostCount = 0;
// The load reply's index-name slots and host entries.
char** g_indexNames = nullptr;
int g_indexSlots = 0;
hostLoad* g_loads = nullptr;
int g_loadCount = 0;

void releaseTables(hostInfoTables* tables) {
    freeTextArray_(&tables->resNames, tables->nRes);
    freeTextArray_(&tables->hostTypes, tables->nTypes);
    freeTextArray_(&tables->hostModels, tables->nModels);
    free(tables->cpuFactors);
    *tables = hostInfoTables{};
}

bool sameTables(const hostInfoTables& a, const hostInfoTables& b) {
    return a.resNames == b.resNames && a.hostTypes == b.hostTypes && a.hostModels == b.hostModels &&
           a.cpuFactors == b.cpuFactors;
}

void releaseHostBlock() {
    for (int i = 0; g_hosts != nullptr && i < g_hostCount; ++i) {
        freeShortHInfo_(&g_hosts[i]);
    }
    free(g_hosts);
    g_hosts = nullptr;
    g_hostCount = 0;
}

void releaseLoads() {
    for (int i = 0; g_loads != nullptr && i < g_loadCount; ++i) {
        free(g_loads[i].status);
        free(g_loads[i].li);
    }
    free(g_loads);
    g_loads = nullptr;
    g_loadCount = 0;
}

void releaseIndexNames() {
    for (int i = 0; g_indexNames != nullptr && i < g_indexSlots; ++i) {
        free(g_indexNames[i]);
    }
    free(g_indexNames);
    g_indexNames = nullptr;
    g_indexSlots = 0;
}

// The index a peer of this version knows, or the last one it knows.
int clampIndex(int index, int limit) {
    return index >= 0 && index < limit ? index : limit - 1;
}

bool codeIndexWord(XDR* xdrs, shortHInfo* entry, int version) {
    u_int word = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        int typeLimit = version < 6 ? 26 : 129;
        int modelLimit = version < 6 ? 31 : version < 18 ? 129 : 1027;
        u_int type = static_cast<u_int>(clampIndex(entry->hTypeIndx, typeLimit));
        u_int model = static_cast<u_int>(clampIndex(entry->hModelIndx, modelLimit));
        bool window = entry->windows != nullptr && strcmp(entry->windows, "-") != 0;
        word = (window ? HINFO_WINDOW_BIT : 0u) | (type << 16) | model;
    }
    if (!xdr_u_int(xdrs, &word)) {
        return false;
    }
    if (xdrs->x_op == XDR_DECODE) {
        entry->hTypeIndx = static_cast<int>((word >> 16) & 0x7FFFu);
        entry->hModelIndx = static_cast<int>(word & 0xFFFFu);
        // The window text is read only when the bit says it follows.
        entry->windows = (word & HINFO_WINDOW_BIT) != 0 ? nullptr : putstr_("-");
        return (word & HINFO_WINDOW_BIT) != 0 || entry->windows != nullptr;
    }
    return true;
}

bool codeWindows(XDR* xdrs, shortHInfo* entry, bool follows) {
    if (xdrs->x_op == XDR_ENCODE) {
        return !follows || xdr_string(xdrs, &entry->windows, 512);
    }
    return !follows || xdrDecodeString_(xdrs, &entry->windows, 512);
}

int shortHInfoExElement(XDR* xdrs, void* entry, VYRHeader* hdr, void* nIndex) {
    return xdr_shortHInfoEx(xdrs, static_cast<shortHInfo*>(entry), hdr, *static_cast<int*>(nIndex));
}

// What the host information reply carries for every host after the entries,
// pass by pass.
bool codeHostPasses(XDR* xdrs, limHostInfoReply* reply, int version) {
    bool decode = xdrs->x_op == XDR_DECODE;
    shortHInfo* hosts = reply->hostMatrix;
    int n = reply->nHost;
    for (int i = 0; i < n; ++i) {
        if (version >= 7) {
            if (!xdr_int(xdrs, &hosts[i].word7)) {
                return false;
            }
        } else if (decode) {
            hosts[i].word7 = 0;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (version >= 14) {
            if (!xdr_intValues_(xdrs, &hosts[i].ints14, hosts[i].nRes)) {
                return false;
            }
        } else if (decode && hosts[i].nRes > 0) {
            hosts[i].ints14 =
                static_cast<int*>(calloc(static_cast<size_t>(hosts[i].nRes), sizeof(int)));
            if (hosts[i].ints14 == nullptr) {
                return false;
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        if (version >= 15) {
            if (!xdr_int(xdrs, &hosts[i].pair15[0]) || !xdr_int(xdrs, &hosts[i].pair15[1])) {
                return false;
            }
        } else if (decode) {
            hosts[i].pair15[0] = 2;
            hosts[i].pair15[1] = 1;
        }
    }
    for (int i = 0; i < n; ++i) {
        char text[LIM_ADDR_SLOT] = "";
        if (version >= 16) {
            if (!decode &&
                (hosts[i].addr.ss_family == AF_INET || hosts[i].addr.ss_family == AF_INET6)) {
                if (addrToStr_(reinterpret_cast<const sockaddr*>(&hosts[i].addr), text, sizeof text,
                               0) == nullptr) {
                    text[0] = '\0';
                }
            }
            if (!xdr_textSlot_(xdrs, text, sizeof text, 46)) {
                return false;
            }
        }
        if (decode) {
            memset(&hosts[i].addr, 0, sizeof hosts[i].addr);
            hosts[i].addr.ss_family = AF_UNSPEC;
            // A text that is no address fails the reply.
            if (text[0] != '\0' && sockaddr_pton(&hosts[i].addr, text) != 0) {
                return false;
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        if (version >= 18) {
            for (int& value : hosts[i].triple18) {
                if (!xdr_int(xdrs, &value)) {
                    return false;
                }
            }
        } else if (decode) {
            hosts[i].triple18[0] = -1;
            hosts[i].triple18[1] = hosts[i].pair15[1];
            hosts[i].triple18[2] = -1;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!xdr_time_t(xdrs, &hosts[i].time)) {
            return false;
        }
    }
    return true;
}

bool decodeLimHostInfoReply(XDR* xdrs, limHostInfoReply* reply, VYRHeader* hdr) {
    reply->hostMatrix = nullptr;
    if (!xdr_int(xdrs, &reply->nHost) || !xdr_int(xdrs, &reply->nIndex) || reply->nIndex < 0 ||
        !xdr_hostInfoTables_(xdrs, &reply->tables, hdr)) {
        reply->nHost = 0;
        return false;
    }
    releaseHostBlock();
    // A framed entry takes 40 bytes at the least, and every host a time.
    if (!xdrReadyArrayOf_(xdrs, &g_hosts, reply->nHost, 44)) {
        reply->nHost = 0;
        vyerrno = 23;
        return false;
    }
    g_hostCount = reply->nHost;
    reply->hostMatrix = g_hosts;
    bool ok = true;
    for (int i = 0; ok && i < reply->nHost; ++i) {
        ok = xdr_arrayElementExt_(xdrs, &g_hosts[i], hdr, shortHInfoExElement, &reply->nIndex) == 1;
    }
    ok = ok && codeHostPasses(xdrs, reply, versionOf(hdr));
    if (!ok) {
        releaseHostBlock();
        reply->hostMatrix = nullptr;
        reply->nHost = 0;
    }
    return ok;
}

int xdr_loadEntry_(XDR* xdrs, void* entry, VYRHeader*, void* nIndex) {
    auto* load = static_cast<hostLoad*>(entry);
    int indices = *static_cast<int*>(nIndex);
    if (xdrs->x_op == XDR_DECODE) {
        load->status = nullptr;
        load->li = nullptr;
    }
    return xdr_textSlot_(xdrs, load->hostName, sizeof load->hostName, 64) &&
           xdr_intValues_(xdrs, &load->status, loadStatusWords_(indices)) &&
           xdr_floatValues_(xdrs, &load->li, indices);
}

// New index-name slots for count names and the null pointer after them.
bool makeIndexSlots(int count) {
    releaseIndexNames();
    g_indexNames = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    if (g_indexNames == nullptr) {
        return false;
    }
    g_indexSlots = count;
    for (int i = 0; i < count; ++i) {
        g_indexNames[i] = static_cast<char*>(calloc(LIM_NAME_SLOT, 1));
        if (g_indexNames[i] == nullptr) {
            return false;
        }
    }
    return true;
}

int resItemElement(XDR* xdrs, void* item, VYRHeader* hdr) {
    return xdr_resItem(xdrs, static_cast<resItem*>(item), hdr);
}

}  // namespace

int xdr_hostInfoTables_(XDR* xdrs, struct hostInfoTables* tables, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeHostInfoTables_(tables);
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        hostInfoTables copy = *tables;
        return xdr_int(xdrs, &copy.nRes) && xdr_int(xdrs, &copy.nTypes) &&
               xdr_int(xdrs, &copy.nModels) && copy.nTypes <= LIM_MAX_TYPES &&
               copy.nModels <= LIM_MAX_MODELS &&
               xdr_namesArray_(xdrs, &copy.resNames, copy.nRes, 40) &&
               xdr_namesArray_(xdrs, &copy.hostTypes, copy.nTypes, 40) &&
               xdr_namesArray_(xdrs, &copy.hostModels, copy.nModels, 40) &&
               xdr_floatValues_(xdrs, &copy.cpuFactors, copy.nModels);
    }
    // The previous decode's tables go: the process keeps one set.
    releaseTables(&g_tables);
    hostInfoTables fresh{};
    bool ok = xdr_int(xdrs, &fresh.nRes) && xdr_int(xdrs, &fresh.nTypes) &&
              xdr_int(xdrs, &fresh.nModels) && fresh.nTypes >= 0 && fresh.nTypes <= LIM_MAX_TYPES &&
              fresh.nModels >= 0 && fresh.nModels <= LIM_MAX_MODELS &&
              xdr_namesArray_(xdrs, &fresh.resNames, fresh.nRes, 40) &&
              xdr_namesArray_(xdrs, &fresh.hostTypes, fresh.nTypes, 40) &&
              xdr_namesArray_(xdrs, &fresh.hostModels, fresh.nModels, 40) &&
              xdr_floatValues_(xdrs, &fresh.cpuFactors, fresh.nModels);
    if (!ok) {
        // Counts whose arrays never came are not kept.
        fresh.nRes = fresh.resNames != nullptr ? fresh.nRes : 0;
        fresh.nTypes = fresh.hostTypes != nullptr ? fresh.nTypes : 0;
        fresh.nModels = fresh.hostModels != nullptr ? fresh.nModels : 0;
        releaseTables(&fresh);
        *tables = hostInfoTables{};
        return 0;
    }
    *tables = fresh;
    g_tables = fresh;
    return 1;
}

void freeHostInfoTables_(struct hostInfoTables* tables) {
    if (tables == nullptr) {
        return;
    }
    if (sameTables(*tables, g_tables)) {
        releaseTables(&g_tables);
    }
    *tables = hostInfoTables{};
}

int xdr_shortHInfo(XDR* xdrs, struct shortHInfo* entry, struct VYRHeader* hdr, int nIndex) {
    if (xdrs->x_op == XDR_FREE) {
        freeShortHInfo_(entry);
        return 1;
    }
    int version = versionOf(hdr);
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        entry->windows = nullptr;
        entry->busyThreshold = nullptr;
        entry->resBitMaps = nullptr;
        entry->resBitMaps2 = nullptr;
        entry->ints14 = nullptr;
    }
    if (!xdr_textSlot_(xdrs, entry->hostName, sizeof entry->hostName, 64) ||
        !codeIndexWord(xdrs, entry, version)) {
        return 0;
    }
    u_int halves = 0;
    if (!decode) {
        halves = (static_cast<u_int>(entry->halfHigh) << 16) |
                 (static_cast<u_int>(entry->halfLow) & 0xFFFFu);
    }
    if (!xdr_u_int(xdrs, &halves) || !xdr_int(xdrs, &entry->value3)) {
        return 0;
    }
    if (decode) {
        entry->halfLow = static_cast<int>(halves & 0xFFFFu);
        entry->halfHigh = static_cast<int>(halves >> 16);
    }
    bool follows = decode ? entry->windows == nullptr
                          : entry->windows != nullptr && strcmp(entry->windows, "-") != 0;
    if (!codeWindows(xdrs, entry, follows) ||
        !xdr_floatValues_(xdrs, &entry->busyThreshold, nIndex) || !xdr_int(xdrs, &entry->flags)) {
        return 0;
    }
    for (int& value : entry->values) {
        if (!xdr_int(xdrs, &value)) {
            return 0;
        }
    }
    if (decode && (entry->flags & 4) != 0) {
        sharedResConfigured_ = 1;
    }
    if (version >= 4) {
        if (!xdr_int(xdrs, &entry->nRes) ||
            !xdr_intValues_(xdrs, &entry->resBitMaps, entry->nRes) ||
            !xdr_int(xdrs, &entry->resWord)) {
            if (decode && entry->resBitMaps == nullptr) {
                entry->nRes = 0;
            }
            return 0;
        }
    } else if (decode) {
        entry->nRes = 0;
        entry->resWord = 0;
    }
    if (version >= 24 && !xdr_intValues_(xdrs, &entry->resBitMaps2, entry->nRes)) {
        return 0;
    }
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG2, "xdr_shortHInfo: host <%s>  type = %d, model = %d", entry->hostName,
                  entry->hTypeIndx, entry->hModelIndx);
    }
    return 1;
}

void freeShortHInfo_(struct shortHInfo* entry) {
    if (entry == nullptr) {
        return;
    }
    freeField(entry->windows);
    freeField(entry->busyThreshold);
    freeField(entry->resBitMaps);
    freeField(entry->resBitMaps2);
    freeField(entry->ints14);
    freeHostTopology_(entry->topology);
    entry->topology = nullptr;
}

int xdr_limHostInfoReply(XDR* xdrs, struct limHostInfoReply* reply, struct VYRHeader* hdr) {
    switch (xdrs->x_op) {
        case XDR_FREE:
            freeLimHostInfoReply_(reply);
            return 1;
        case XDR_DECODE:
            return decodeLimHostInfoReply(xdrs, reply, hdr) ? 1 : 0;
        case XDR_ENCODE:
            break;
    }
    if (reply->nHost < 0 || reply->nIndex < 0 ||
        (reply->nHost > 0 && reply->hostMatrix == nullptr) || !xdr_int(xdrs, &reply->nHost) ||
        !xdr_int(xdrs, &reply->nIndex) || !xdr_hostInfoTables_(xdrs, &reply->tables, hdr)) {
        return 0;
    }
    for (int i = 0; i < reply->nHost; ++i) {
        if (!xdr_arrayElementExt_(xdrs, &reply->hostMatrix[i], hdr, shortHInfoExElement,
                                  &reply->nIndex)) {
            return 0;
        }
    }
    return codeHostPasses(xdrs, reply, versionOf(hdr)) ? 1 : 0;
}

void freeLimHostInfoReply_(struct limHostInfoReply* reply) {
    if (reply == nullptr) {
        return;
    }
    if (reply->hostMatrix == g_hosts) {
        releaseHostBlock();
    }
    reply->hostMatrix = nullptr;
    reply->nHost = 0;
    freeHostInfoTables_(&reply->tables);
}

int xdr_hostInfoOrText_(XDR* xdrs, struct hostInfoOrText* rec, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeHostInfoOrText_(rec);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        rec->reply = nullptr;
        rec->text = nullptr;
    }
    if (!xdr_int(xdrs, &rec->status)) {
        return 0;
    }
    if (rec->status != 0) {
        return xdr_stringOrEmpty(xdrs, &rec->text);
    }
    if (xdrs->x_op == XDR_DECODE) {
        rec->reply = static_cast<limHostInfoReply*>(calloc(1, sizeof(limHostInfoReply)));
        if (rec->reply == nullptr) {
            return 0;
        }
        if (!xdr_limHostInfoReply(xdrs, rec->reply, hdr)) {
            // The tables, then the record.
            freeLimHostInfoReply_(rec->reply);
            free(rec->reply);
            rec->reply = nullptr;
            return 0;
        }
        return 1;
    }
    return rec->reply != nullptr && xdr_limHostInfoReply(xdrs, rec->reply, hdr);
}

void freeHostInfoOrText_(struct hostInfoOrText* rec) {
    if (rec == nullptr) {
        return;
    }
    freeLimHostInfoReply_(rec->reply);
    free(rec->reply);
    rec->reply = nullptr;
    free(rec->text);
    rec->text = nullptr;
}

int xdr_resItem(XDR* xdrs, struct resItem* item, struct VYRHeader*) {
    return xdr_textSlot_(xdrs, item->name, sizeof item->name, 40) &&
           xdr_textSlot_(xdrs, item->des, sizeof item->des, 256) &&
           xdr_enum(xdrs, reinterpret_cast<enum_t*>(&item->valueType)) &&
           xdr_enum(xdrs, reinterpret_cast<enum_t*>(&item->orderType)) &&
           xdr_int(xdrs, &item->flags) && xdr_int(xdrs, &item->interval);
}

int xdr_vyInfo(XDR* xdrs, struct vyInfo* info, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(info->resTable);
        info->resTable = nullptr;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (!xdr_int(xdrs, &info->nRes)) {
        return 0;
    }
    // A framed resource takes 28 bytes at the least.
    void* table = info->resTable;
    bool ok = xdr_framedElements_(xdrs, &table, info->nRes, sizeof(resItem), 28, hdr,
                                  resItemElement) == 1;
    info->resTable = static_cast<resItem*>(table);
    ok = ok && xdr_int(xdrs, &info->nTypes) && info->nTypes >= 0 && info->nTypes <= MAX_HOST_TYPES;
    for (int i = 0; ok && i < info->nTypes; ++i) {
        ok = xdr_textSlot_(xdrs, info->hostTypes[i], MAX_NAME_LEN, 40) == 1;
    }
    ok = ok && xdr_int(xdrs, &info->nModels) && info->nModels >= 0 &&
         info->nModels <= MAX_HOST_MODELS;
    for (int i = 0; ok && i < info->nModels; ++i) {
        ok = xdr_textSlot_(xdrs, info->hostModels[i], MAX_NAME_LEN, 40) == 1;
    }
    ok = ok && xdr_int(xdrs, &info->extraIndexCount) && xdr_int(xdrs, &info->loadIndexCount);
    for (int i = 0; ok && i < info->nModels; ++i) {
        ok = xdr_float(xdrs, &info->cpuFactor[i]) == 1;
    }
    if (ok && versionOf(hdr) >= 8) {
        for (int i = 0; ok && i < info->nModels; ++i) {
            ok = xdr_textSlot_(xdrs, info->hostArchs[i], MAX_ARCH_LEN, 128) == 1;
        }
        for (int i = 0; ok && i < info->nModels; ++i) {
            ok = xdr_int(xdrs, &info->modelRefs[i]) == 1;
        }
    } else if (ok && decode) {
        for (int i = 0; i < info->nModels; ++i) {
            info->hostArchs[i][0] = '\0';
            info->modelRefs[i] = 1;
        }
    }
    if (!ok && decode) {
        // Counts are kept within the slots whatever came.
        free(info->resTable);
        info->resTable = nullptr;
        info->nRes = 0;
        info->nTypes = info->nTypes >= 0 && info->nTypes <= MAX_HOST_TYPES ? info->nTypes : 0;
        info->nModels = info->nModels >= 0 && info->nModels <= MAX_HOST_MODELS ? info->nModels : 0;
    }
    return ok ? 1 : 0;
}

int loadStatusWords_(int nIndex) {
    return nIndex / 32 + 2;
}

int xdr_loadReply(XDR* xdrs, struct loadReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeLoadReply_(reply);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (!decode && (reply->nEntry < 0 || reply->nIndex < 0 ||
                    (reply->nEntry > 0 && reply->loadMatrix == nullptr) ||
                    (reply->nIndex > 0 && reply->indicies == nullptr))) {
        return 0;
    }
    if (decode) {
        reply->indicies = nullptr;
        reply->loadMatrix = nullptr;
    }
    if (!xdr_int(xdrs, &reply->nEntry) || !xdr_int(xdrs, &reply->nIndex) || reply->nEntry < 0 ||
        reply->nIndex < 0) {
        return 0;
    }
    if (decode) {
        if (!xdrCountFits_(xdrs, reply->nIndex, 4) || !makeIndexSlots(reply->nIndex)) {
            releaseIndexNames();
            return 0;
        }
        reply->indicies = g_indexNames;
    }
    for (int i = 0; i < reply->nIndex; ++i) {
        if (!xdr_textSlot_(xdrs, reply->indicies[i], LIM_NAME_SLOT, 40)) {
            return 0;
        }
    }
    if (decode) {
        releaseLoads();
        // A framed entry: the frame, the name and its status words at least.
        size_t least = 8 + 4 * static_cast<size_t>(loadStatusWords_(reply->nIndex));
        if (!xdrReadyArrayOf_(xdrs, &g_loads, reply->nEntry, least)) {
            reply->nEntry = 0;
            return 0;
        }
        g_loadCount = reply->nEntry;
        reply->loadMatrix = g_loads;
    }
    bool ok = true;
    for (int i = 0; ok && i < reply->nEntry; ++i) {
        ok = xdr_arrayElementExt_(xdrs, &reply->loadMatrix[i], hdr, xdr_loadEntry_,
                                  &reply->nIndex) == 1;
    }
    int version = versionOf(hdr);
    if (ok && version >= 5) {
        ok = xdr_int(xdrs, &reply->flags) == 1;
    } else if (decode) {
        reply->flags = 0;
    }
    if (ok && version >= 13) {
        ok = xdr_u_int(xdrs, &reply->word13) == 1;
    } else if (decode) {
        reply->word13 = 0;
    }
    if (!ok && decode) {
        releaseLoads();
        reply->loadMatrix = nullptr;
        reply->nEntry = 0;
    }
    return ok ? 1 : 0;
}

void freeLoadReply_(struct loadReply* reply) {
    if (reply == nullptr) {
        return;
    }
    if (reply->loadMatrix == g_loads) {
        releaseLoads();
    }
    if (reply->indicies == g_indexNames) {
        releaseIndexNames();
    }
    reply->loadMatrix = nullptr;
    reply->indicies = nullptr;
    reply->nEntry = 0;
}
