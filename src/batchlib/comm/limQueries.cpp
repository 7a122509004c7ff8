/*
 * Sends queries about clusters, hosts, load and resources to the daemon and turns the replies into
 * arrays for the caller. A query usually builds a request record, passes it with its coders to
 * callLim_ or callLimVarXdrSize_, and decodes the answer into a file-level static. Host and
 * cluster entries are then rebuilt as result structs whose type, model and resource names still
 * point into the tables of that reply. Callers therefore read the results without freeing them,
 * and must be done with them before the next query of the same kind. Listed names are expanded and
 * resolved against the cached cluster list and the name service before a host or load request goes
 * out.
 */
#include "batchlib/comm/limQueries.h"

#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/hostList.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/hostRecords.h"
#include "batchlib/comm/hostTopology.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/sockAddr.h"

namespace {

// The results the queries keep until their next call.
clusterList g_clusters{};
// Tells an answered but empty cluster list from one not fetched yet, so the daemon is asked once
// and not at each name check.
bool g_clustersKnown = false;
// Owned here together with its count. The two must change as a pair, since freeClusterResults
// walks exactly that many entries.
clusterInfoEnt* g_clusterResult = nullptr;
int g_clusterResultCount = 0;
hostInfoEnt* g_hostResult = nullptr;
int g_hostResultCount = 0;
// Must outlive g_hostResult: the type, model and resource names in the results are pointers into
// the tables of this reply.
limHostInfoReply g_hostReply{};
clusterInfoReply g_clusterReply{};
loadReply g_loadReply{};
vyInfo g_confInfo{};
resItem** g_selected = nullptr;
resourceInfoReply g_sharedReply{};
bool g_sharedFirst = true;
// The header of the last shared-resource reply, kept because xdrFreeByFunc is given it again when
// that reply is released.
VYRHeader g_sharedHdr{};
char* g_filter = nullptr;
// Storage behind the pointer vy_hostcpufactor returns, so a later successful call changes the
// value an earlier caller still points at.
float g_factor = 0;
float g_modelFactor = 0;
char g_modelName[LIM_NAME_SLOT];
char g_typeName[LIM_NAME_SLOT];
// While true, a load query for just the asking host may go to the local daemon. Cleared by
// disableLocalLoadShortcut_ and set again by resetLimQueries_.
bool g_localLoadShortcut = true;

void trace(int level, const char* fn) {
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(level, "%s: Entering this routine...", fn);
    }
}

// The record coders callLim_ takes, each one the typed coder of its record.
template <typename Record, int (*code)(XDR*, Record*, VYRHeader*)>
int codeAs(XDR* xdrs, void* record, VYRHeader* hdr) {
    return code(xdrs, static_cast<Record*>(record), hdr);
}
constexpr auto codeClusterList = codeAs<clusterList, xdr_clusterList>;
constexpr auto codeClusterInfoReq = codeAs<clusterInfoReq, xdr_clusterInfoReq>;
constexpr auto codeClusterInfoReply = codeAs<clusterInfoReply, xdr_clusterInfoReply>;
constexpr auto codeDecisionReq = codeAs<decisionReq, xdr_decisionReq>;
constexpr auto codeHostInfoReply = codeAs<limHostInfoReply, xdr_limHostInfoReply>;
constexpr auto codeLoadReply = codeAs<loadReply, xdr_loadReply>;
constexpr auto codeVyInfo = codeAs<vyInfo, xdr_vyInfo>;
constexpr auto codeResourceInfoReq = codeAs<resourceInfoReq, xdr_resourceInfoReq>;
constexpr auto codeResourceInfoReply = codeAs<resourceInfoReply, xdr_resourceInfoReply>;
constexpr auto codeJobXfer = codeAs<jobXfer, xdr_jobXfer>;
// The size estimates of the records sent with a variable size.
template <typename Record, int (*size)(const Record*)>
int sizeAs(const void* record) {
    return size(static_cast<const Record*>(record));
}
constexpr auto sizeDecisionReq = sizeAs<decisionReq, xdrsize_decisionReq>;
constexpr auto sizeJobXfer = sizeAs<jobXfer, xdrsize_jobXfer>;
// The record is the address of a char*, not the text itself, as xdr_string may set the pointer
// when decoding. Texts longer than 40 characters fail to encode.
int codeText40(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_string(xdrs, static_cast<char**>(record), 40);
}
int codeFloat(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_float(xdrs, static_cast<float*>(record));
}
// A counted text: its length, then the text.
struct countedText {
    int length;
    char* text;
};
// The length goes first and the text follows only if that succeeded. The order is part of the wire
// format.
int codeCountedText(XDR* xdrs, void* record, VYRHeader*) {
    auto* counted = static_cast<countedText*>(record);
    return xdr_int(xdrs, &counted->length) && xdr_var_string(xdrs, &counted->text);
}

// Fills the cluster cache on first use. It lasts until resetLimQueries_, so clusters added
// meanwhile are not seen.
bool fetchClusters() {
    if (g_clustersKnown) {
        return true;
    }
    // Decoded into a local first: a failed call leaves the cache marked unknown, and the next name
    // check asks again.
    clusterList list{};
    if (callLim_(12, nullptr, nullptr, &list, codeClusterList, nullptr, 0, nullptr) < 0) {
        return false;
    }
    g_clusters = list;
    g_clustersKnown = true;
    return true;
}

// Releases only the pointer array and clears both fields, so a second release of the same entry
// does nothing.
void freeNames(char*** names, int* count) {
    free(*names);  // the texts refer into the name tables
    *names = nullptr;
    *count = 0;
}

// Takes finished and half-filled entries alike, because the arrays come from calloc and unset
// pointers are null. A null result is accepted whatever the count.
void freeHostResults(hostInfoEnt* result, int count) {
    for (int i = 0; result != nullptr && i < count; ++i) {
        freeNames(&result[i].resources, &result[i].nRes);
        freeNames(&result[i].resources2, &result[i].nRes2);
        freeHostTopology_(result[i].topology);
        result[i].topology = nullptr;
    }
    free(result);
}

void freeClusterResults(clusterInfoEnt* result, int count) {
    for (int i = 0; result != nullptr && i < count; ++i) {
        freeNames(&result[i].resources, &result[i].nRes);
        freeNames(&result[i].hostTypes, &result[i].nTypes);
        freeNames(&result[i].hostModels, &result[i].nModels);
        // Unlike the resource, type and model names, the administrator names are copies made with
        // putstr_, so the texts are freed along with their array.
        freeTextArray_(&result[i].admins, result[i].nAdmins);
        free(result[i].adminIds);
        result[i].adminIds = nullptr;
        result[i].nAdmins = 0;
    }
    free(result);
}

// The names of a bit array over the names table, else of the 32-bit mask.
int namesOf(char*** out, int bitCount, const int* bits, int mask, char** names, int nameCount) {
    if (bits != nullptr && bitCount > 0) {
        return bitArrayToNames_(out, bitCount < nameCount ? bitCount : nameCount, bits, names);
    }
    // bitMaskToNames_ looks at 32 slots whatever the table size. A table of 5 names is copied into
    // slots 0 to 4 and the null slots after them are passed over, which keeps the read inside the
    // array.
    char* limited[32] = {};
    for (int i = 0; i < 32 && i < nameCount; ++i) {
        limited[i] = names[i];
    }
    return bitMaskToNames_(out, mask, limited);
}

// Fills one zeroed result from one reply entry. On false the entry may be partly filled, and the
// caller releases it with the others. Type, model and resource names are borrowed from the reply,
// while the host name, address and topology belong to the result.
bool hostFromEntry(const shortHInfo& entry, const limHostInfoReply& reply, hostInfoEnt* out) {
    const hostInfoTables& tables = reply.tables;
    snprintf(out->hostName, sizeof out->hostName, "%s", entry.hostName);
    // The index is checked against the number of types this reply really carries, as well as
    // against the reserved value LIM_MAX_TYPES, before it selects a name.
    out->hostType = entry.hTypeIndx == LIM_MAX_TYPES || entry.hTypeIndx >= tables.nTypes
                        ? "unknown"
                        : tables.hostTypes[entry.hTypeIndx];
    // An index outside the limit or the received table yields the model "unknown" with a factor of
    // 1.0, so that cpuFactor is set on both paths.
    if (entry.hModelIndx > LIM_MAX_MODELS - 1 || entry.hModelIndx >= tables.nModels) {
        out->hostModel = "unknown";
        out->cpuFactor = 1.0f;
    } else {
        out->hostModel = tables.hostModels[entry.hModelIndx];
        out->cpuFactor = tables.cpuFactors[entry.hModelIndx];
    }
    // Gathers five separate fields into one array in the order the result expects. Changing the
    // order here changes what callers find at each index.
    int values5[5] = {entry.halfLow, entry.halfHigh, entry.value3, entry.pair15[0],
                      entry.pair15[1]};
    memcpy(out->values5, values5, sizeof values5);
    // The entry's words hold 32 bits each.
    int bits = entry.nRes * 32 < tables.nRes ? entry.nRes * 32 : tables.nRes;
    // One word against a table of 40 names gives 32 bits, two words give 40. Without a bit array
    // the single mask word is used instead, and the second name list stays empty.
    if (entry.resBitMaps != nullptr && entry.nRes > 0) {
        out->nRes = bitArrayToNames_(&out->resources, bits, entry.resBitMaps, tables.resNames);
        out->nRes2 =
            entry.resBitMaps2 != nullptr
                ? bitArrayToNames_(&out->resources2, bits, entry.resBitMaps2, tables.resNames)
                : 0;
    } else {
        out->nRes =
            namesOf(&out->resources, 0, nullptr, entry.resWord, tables.resNames, tables.nRes);
        out->nRes2 = 0;
    }
    // Tested after both lists are built, since either one can report a failed allocation as -1.
    if (out->nRes < 0 || out->nRes2 < 0) {
        return false;
    }
    out->windows = entry.windows;
    out->numIndx = reply.nIndex;
    out->busyThreshold = entry.busyThreshold;
    // Bit 8 outranks bit 1: flags of 9 give 2, flags of 1 give 1, and flags with neither bit give
    // 0.
    out->isServer = (entry.flags & 8) != 0 ? 2 : (entry.flags & 1) != 0 ? 1 : 0;
    out->addr[0] = '\0';
    // Other address families leave the text empty, as does a failed conversion, so addr is a
    // terminated string in every case.
    if (entry.addr.ss_family == AF_INET || entry.addr.ss_family == AF_INET6) {
        if (addrToStr_(reinterpret_cast<const struct sockaddr*>(&entry.addr), out->addr,
                       sizeof out->addr, 0) == nullptr) {
            out->addr[0] = '\0';
        }
    }
    memcpy(out->values4, entry.values, sizeof out->values4);
    memcpy(out->values3, entry.triple18, sizeof out->values3);
    if (copyResultTopology_(entry.topology, &out->topology) < 0) {
        return false;
    }
    // The copy is null for an empty tree even when the call succeeded, so the pointer is checked
    // before the attribute is set on it.
    if (out->topology != nullptr && (entry.flags & 32) != 0 &&
        xtreeSetAttr_(out->topology, XATTR_QUERIED, XVALUE_INT, 1) < 0) {
        return false;
    }
    out->extra = entry.extra;
    out->flag16 = (entry.flags & 16) != 0 ? 1 : 0;
    return true;
}

// Cluster counterpart of hostFromEntry, with the same contract: the output starts zeroed, false
// means out of memory, and the caller releases whatever was filled.
bool clusterFromEntry(const shortCInfo& entry, const hostInfoTables& tables, clusterInfoEnt* out) {
    snprintf(out->clusterName, sizeof out->clusterName, "%s", entry.clName);
    out->status = entry.values[0];
    snprintf(out->masterName, sizeof out->masterName, "%s", entry.masterName);
    snprintf(out->managerName, sizeof out->managerName, "%s", entry.managerName);
    // The values are reordered on the way: entry positions 3, 1 and 2 become result positions 0, 1
    // and 2.
    out->values3[0] = entry.values[3];
    out->values3[1] = entry.values[1];
    out->values3[2] = entry.values[2];
    out->nRes = namesOf(&out->resources, entry.nRes, entry.resBitMaps, entry.values[4],
                        tables.resNames, tables.nRes);
    out->nTypes = namesOf(&out->hostTypes, entry.nTypes, entry.hostTypeBitMaps, entry.values[5],
                          tables.hostTypes, tables.nTypes);
    out->nModels = namesOf(&out->hostModels, entry.nModels, entry.hostModelBitMaps, entry.values[6],
                           tables.hostModels, tables.nModels);
    if (out->nRes < 0 || out->nTypes < 0 || out->nModels < 0) {
        return false;
    }
    if (entry.nAdmins > 0) {
        out->adminIds = static_cast<int*>(calloc(static_cast<size_t>(entry.nAdmins), sizeof(int)));
        out->admins =
            static_cast<char**>(calloc(static_cast<size_t>(entry.nAdmins), sizeof(char*)));
        if (out->adminIds == nullptr || out->admins == nullptr) {
            return false;
        }
        // Set only once both arrays exist, and before the loop, so that a failure at a later name
        // still lets the release cover the names already copied.
        out->nAdmins = entry.nAdmins;
        for (int i = 0; i < entry.nAdmins; ++i) {
            out->adminIds[i] = entry.admins[i].id;
            // A missing name becomes an empty copy, so a null slot can only mean that the
            // allocation failed.
            out->admins[i] = putstr_(entry.admins[i].name != nullptr ? entry.admins[i].name : "");
            if (out->admins[i] == nullptr) {
                return false;
            }
        }
    }
    out->afterResources = entry.value6;
    snprintf(out->text512, sizeof out->text512, "%s", entry.text9);
    snprintf(out->name1, sizeof out->name1, "%s", entry.name11a);
    snprintf(out->name2, sizeof out->name2, "%s", entry.name11b);
    return true;
}

// Lets a caller set the error and return -1 in one expression.
int noMemory() {
    vyerrno = 23;
    return -1;
}

// One listed name as the daemon wants it: a known cluster unchanged, a host
// by its official name, "host@cluster" with the host's official name. 0, 1
// when the name is unknown (left out with the skip option), -1 with vyerrno.
int resolveListedName(const char* name, char** out) {
    *out = nullptr;
    if (name == nullptr) {
        vyerrno = 3;
        return -1;
    }
    // Only an answer of 1 counts as a cluster. With 0 or -1 the name goes on to be looked up as a
    // host.
    if (isKnownCluster_(name) == 1) {
        *out = putstr_(name);
    } else {
        std::string host = name;
        std::string cluster;
        size_t at = host.find('@');
        if (at != std::string::npos) {
            // "hostA@east" becomes host "hostA" and cluster "east". The cluster part has to be
            // taken before the resize, which cuts it off.
            cluster = host.substr(at + 1);
            host.resize(at);
        }
        char official[LIM_HOST_SLOT];
        // The host is looked up before the cluster is checked, so an unknown host gives 1, which
        // may be skipped, even when the cluster is unknown too.
        if (ns_getHostNameByName_(host.c_str(), official, sizeof official) == nullptr) {
            return 1;
        }
        if (at != std::string::npos) {
            if (isKnownCluster_(cluster.c_str()) != 1) {
                vyerrno = 51;
                return -1;
            }
            *out = putstr_((std::string(official) + "@" + cluster).c_str());
        } else {
            *out = putstr_(official);
        }
    }
    // Both branches above end in putstr_, so a null here means the copy failed. On success the
    // caller owns the text.
    return *out == nullptr ? noMemory() : 0;
}

// The caller's list expanded, or -1 (the offending item printed for a
// condensed-list error).
int expandNames(char** names, int nameCount, char*** expanded) {
    int failIndex = -1;
    int expander = 0;
    int count = expandHostlist(names, nameCount, expanded, &failIndex, &expander);
    // Errors outside this range are left for the caller to report. The index is checked because it
    // stays -1 when the expander names no item.
    if (count < 0 && vyerrno >= 139 && vyerrno <= 148) {
        vy_printErrno(failIndex >= 0 && failIndex < nameCount ? names[failIndex] : nullptr);
    }
    return count;
}

void tellUnknownName(const char* name) {
    fprintf(stderr, "%s: %s.\n", name, "unknown host name");
}

void tellUnknownLoadName(const char* name) {
    fprintf(stderr, "vyload: %s %s\n", "unknown host name", name);
}

// Resolves the expanded names into the request's preferred hosts after those
// already there, and frees them. An unknown name is told and left out when
// the options allow it. Returns how many were left out; -1 (the request
// freed) when a name cannot be resolved. clusterNamed, when given, learns
// whether a listed name is a cluster.
int addPreferredHosts(decisionReq* request, char** expanded, int count, int options,
                      void (*tellUnknown)(const char*), bool* clusterNamed) {
    int left = 0;
    for (int i = 0; i < count; ++i) {
        char* name = nullptr;
        int rc = resolveListedName(expanded[i], &name);
        if (rc == 1 && (options & VY_SKIP_UNKNOWN) != 0) {
            tellUnknown(expanded[i]);
            ++left;
            continue;
        }
        // An unknown name becomes an error only here, when skipping is not allowed. For -1,
        // resolveListedName has already set vyerrno.
        if (rc != 0) {
            if (rc == 1) {
                vyerrno = 46;
            }
            // The list is freed on failure as well as on success, so the caller's own pointer to
            // it is dead after this call either way.
            freeTextArray_(&expanded, count);
            freeDecisionReq_(request);
            return -1;
        }
        // Looks at the name as listed, not at the resolved one. Once true, the flag stays true for
        // the rest of the list.
        if (clusterNamed != nullptr) {
            *clusterNamed = *clusterNamed || isKnownCluster_(expanded[i]) == 1;
        }
        // The copy moves into the request, and freeDecisionReq_ is then responsible for it.
        request->preferredHosts[request->numPrefs++] = name;
    }
    freeTextArray_(&expanded, count);
    return left;
}

}  // namespace

// Returns 1 for a known cluster, 0 for an unknown or null name, and -1 when the list could not be
// fetched. The comparison is exact, including case.
int isKnownCluster_(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    if (!fetchClusters()) {
        return -1;
    }
    for (int i = 0; i < g_clusters.numClusters; ++i) {
        if (g_clusters.clusters[i] != nullptr && strcmp(g_clusters.clusters[i], name) == 0) {
            return 1;
        }
    }
    return 0;
}

// Returns an array owned here, valid until the next call. A reply with no clusters also returns
// null, but with *count set to 0.
clusterInfoEnt* vy_clusterinfo(const char* resReq, int* count, char** names, int nameCount,
                               int options) {
    if (nameCount != 0 && names == nullptr) {
        vyerrno = 3;
        return nullptr;
    }
    if (initenv_(nullptr, nullptr) < 0) {
        return nullptr;
    }
    for (int i = 0; i < nameCount; ++i) {
        int known = isKnownCluster_(names[i]);
        // Only a plain "not known" sets the error here. After a failed fetch, vyerrno is left as
        // the failing call set it.
        if (known <= 0) {
            if (known == 0) {
                vyerrno = 51;
            }
            return nullptr;
        }
    }
    clusterInfoReq request{};
    request.resReq = const_cast<char*>(resReq != nullptr ? resReq : "");
    request.numClusters = nameCount;
    request.clusters = names;
    request.options = options;
    if (callLim_(9, &request, codeClusterInfoReq, &g_clusterReply, codeClusterInfoReply, nullptr,
                 LIM_USE_TCP, nullptr) < 0) {
        return nullptr;
    }
    // The old array is dropped only after the daemon has answered. Its borrowed names may be gone
    // by then, which does no harm because the release never reads them.
    freeClusterResults(g_clusterResult, g_clusterResultCount);
    g_clusterResult = nullptr;
    g_clusterResultCount = 0;
    int n = g_clusterReply.nClus;
    if (n > 0) {
        g_clusterResult =
            static_cast<clusterInfoEnt*>(calloc(static_cast<size_t>(n), sizeof(clusterInfoEnt)));
        if (g_clusterResult == nullptr) {
            if (count != nullptr) {
                *count = 0;
            }
            vyerrno = 23;
            return nullptr;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!clusterFromEntry(g_clusterReply.clusterMatrix[i], g_clusterReply.tables,
                              &g_clusterResult[i])) {
            // i + 1 includes the entry that failed, whose arrays may be partly built. The stored
            // count is still 0, so it matches the null pointer set next.
            freeClusterResults(g_clusterResult, i + 1);
            g_clusterResult = nullptr;
            vyerrno = 23;
            return nullptr;
        }
    }
    g_clusterResultCount = n;
    if (count != nullptr) {
        *count = n;
    }
    return g_clusterResult;
}

// Builds the request for a host query. Slot 0 of preferredHosts is always the local host and the
// listed names follow from slot 1. On success the caller must release the request; on failure
// nothing is left to free.
int hostQueryRequest_(const char* resReq, char** names, int nameCount, int options,
                      decisionReq* request) {
    *request = decisionReq{};
    const char* local = vy_getmyhostname2();
    if (local == nullptr) {
        return -1;
    }
    if (nameCount > 0 && names == nullptr) {
        vyerrno = 3;
        return -1;
    }
    char** expanded = nullptr;
    int count = 0;
    if (nameCount > 0 && (count = expandNames(names, nameCount, &expanded)) < 0) {
        return -1;
    }
    // One slot more than the list for the local host: three listed names need four pointers.
    request->preferredHosts =
        static_cast<char**>(calloc(static_cast<size_t>(count + 1), sizeof(char*)));
    if (request->preferredHosts == nullptr ||
        (request->preferredHosts[0] = putstr_(local)) == nullptr) {
        freeTextArray_(&expanded, count);
        freeDecisionReq_(request);
        vyerrno = 23;
        return -1;
    }
    request->numPrefs = 1;
    int left = addPreferredHosts(request, expanded, count, options, tellUnknownName, nullptr);
    if (left < 0) {
        return -1;
    }
    // With every listed name skipped, the request would say "these hosts" and name none, so it
    // ends as an unknown-host error instead.
    if (count > 0 && left == count) {
        freeDecisionReq_(request);
        vyerrno = 46;
        return -1;
    }
    request->ofWhat = nameCount > 0 ? 1 : 0;
    request->options = options;
    snprintf(request->hostType, sizeof request->hostType, " ");
    request->numHosts = 0;
    request->resReq = putstr_(resReq != nullptr ? resReq : " ");
    if (request->resReq == nullptr) {
        freeDecisionReq_(request);
        return noMemory();
    }
    return 0;
}

// Chooses where the request goes. The general case uses TCP and leaves the host null;
// VY_LOCAL_ONLY switches to the local daemon or is refused.
int hostQueryRoute_(decisionReq* request, int* limOption, const char** host) {
    *limOption = LIM_USE_TCP;
    *host = nullptr;
    if ((request->options & VY_LOCAL_ONLY) == 0) {
        return 0;
    }
    // Only the asking host, named by itself, may be asked of the local daemon.
    if (request->ofWhat != 1 || request->numPrefs != 2 ||
        strcmp(request->preferredHosts[0], request->preferredHosts[1]) != 0) {
        vyerrno = 3;
        return -1;
    }
    // The option only steers this routing, so it is removed before the request is encoded.
    request->options &= ~VY_LOCAL_ONLY;
    *limOption = LIM_LOCAL;
    *host = vy_getmyhostname2();
    return 0;
}

// The common path of the host queries: build, route, call, release. The request is released before
// returning on every path, so only the reply reaches the caller.
int hostQueryCall_(int reqCode, const char* resReq, char** names, int nameCount, int options,
                   void* reply, int (*replyCoder)(XDR*, void*, VYRHeader*)) {
    decisionReq request{};
    if (hostQueryRequest_(resReq, names, nameCount, options, &request) < 0) {
        return -1;
    }
    int limOption = 0;
    const char* host = nullptr;
    if (hostQueryRoute_(&request, &limOption, &host) < 0) {
        freeDecisionReq_(&request);
        return -1;
    }
    int rc = callLimVarXdrSize_(reqCode, &request, codeDecisionReq, sizeDecisionReq, reply,
                                replyCoder, host, limOption, nullptr);
    freeDecisionReq_(&request);
    return rc < 0 ? -1 : 0;
}

// A node of kind 0 with no attributes and no children counts as no topology: the call succeeds
// with a null output. Otherwise the caller owns the duplicate.
int copyResultTopology_(const xtreeNode* source, xtreeNode** out) {
    *out = nullptr;
    if (source == nullptr ||
        (source->kind == 0 && source->attrs.count == 0 && source->children.count == 0)) {
        return 0;
    }
    *out = xtreeDup_(source);
    return *out == nullptr ? noMemory() : 0;
}

// Returns an array owned here and replaced by the next successful call.
hostInfoEnt* vy_gethostinfo(const char* resReq, int* count, char** names, int nameCount,
                            int options) {
    trace(LOG_DEBUG1, "vy_gethostinfo");
    if (hostQueryCall_(6, resReq, names, nameCount, options, &g_hostReply, codeHostInfoReply) < 0) {
        return nullptr;
    }
    int n = g_hostReply.nHost;
    if (count != nullptr) {
        *count = n;
    }
    // Room for at least one entry, so an answer with no hosts still returns a non-null pointer.
    // Callers have to look at the count to see that it is empty.
    auto* fresh =
        static_cast<hostInfoEnt*>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(hostInfoEnt)));
    if (fresh == nullptr) {
        vyerrno = 23;
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        if (!hostFromEntry(g_hostReply.hostMatrix[i], g_hostReply, &fresh[i])) {
            freeHostResults(fresh, i + 1);
            vyerrno = 23;
            return nullptr;
        }
    }
    // The new array is complete before the stored one is replaced, so g_hostResult never points at
    // a half-built array.
    freeHostResults(g_hostResult, g_hostResultCount);
    g_hostResult = fresh;
    g_hostResultCount = n;
    return g_hostResult;
}

// Returns 0 with the factor set, -1 with vyerrno, or -2 when the name matched more than one host,
// as a cluster name can. A null host means the local one.
int hostCpuFactorInto_(const char* host, float* factor) {
    const char* name = host != nullptr ? host : vy_getmyhostname2();
    if (name == nullptr || factor == nullptr) {
        // When the local name could not be found, the error already set is kept; only a missing
        // output pointer is reported as 3.
        vyerrno = name == nullptr ? vyerrno : 3;
        return -1;
    }
    char* list[1] = {const_cast<char*>(name)};
    int count = 0;
    hostInfoEnt* info = vy_gethostinfo("-", &count, list, 1, 0);
    if (info == nullptr) {
        return -1;
    }
    if (count > 1) {
        return -2;
    }
    if (count < 1) {
        vyerrno = 46;
        return -1;
    }
    *factor = info[0].cpuFactor;
    return 0;
}

float* vy_hostcpufactor(const char* host) {
    return hostCpuFactorInto_(host, &g_factor) == 0 ? &g_factor : nullptr;
}

namespace {

// Gives the first host of the answer, null on failure. An empty answer has a non-null pointer, so
// the count has to be tested before the entry is used.
const hostInfoEnt* oneHost(const char* host) {
    const char* name = host != nullptr ? host : vy_getmyhostname2();
    if (name == nullptr) {
        return nullptr;
    }
    char* list[1] = {const_cast<char*>(name)};
    int count = 0;
    hostInfoEnt* info = vy_gethostinfo("-", &count, list, 1, 0);
    if (info != nullptr && count < 1) {
        vyerrno = 46;
        return nullptr;
    }
    return info;
}

// A copy of a text of the library's answer in the static buffer the caller
// hands back.
const char* keepText(const char* text, char* out, size_t size) {
    snprintf(out, size, "%s", text);
    return out;
}

}  // namespace

// A null model asks for the factor of the local host. The result lies in a static that the next
// successful call overwrites.
float* vy_modelcpufactor(const char* model) {
    if (model == nullptr) {
        return vy_hostcpufactor(nullptr);
    }
    if (initenv_(nullptr, nullptr) < 0) {
        return nullptr;
    }
    char name[LIM_NAME_SLOT];
    snprintf(name, sizeof name, "%s", model);
    // codeText40 takes the address of a pointer, so the array needs this variable; &name would
    // have the wrong type.
    char* text = name;
    if (callLim_(7, &text, codeText40, &g_modelFactor, codeFloat, nullptr, 0, nullptr) < 0) {
        return nullptr;
    }
    return &g_modelFactor;
}

// The name is copied because info points into the last host reply, which the next host query
// replaces. The copy lasts until the next call of this function.
const char* vy_hostmodelname(const char* host) {
    const hostInfoEnt* info = oneHost(host);
    return info == nullptr ? nullptr : keepText(info->hostModel, g_modelName, sizeof g_modelName);
}

const char* vy_gethosttype(const char* host) {
    const hostInfoEnt* info = oneHost(host);
    return info == nullptr ? nullptr : keepText(info->hostType, g_typeName, sizeof g_typeName);
}

vyInfo* vy_confinfo(void) {
    if (initenv_(nullptr, nullptr) < 0) {
        return nullptr;
    }
    // The old table is freed and cleared before decoding, so the coder starts with a null pointer
    // and a failed call leaves no stale table. Pointers that selectResEntries_ took from it end
    // here.
    free(g_confInfo.resTable);
    g_confInfo.resTable = nullptr;
    g_confInfo.nRes = 0;
    if (callLim_(8, nullptr, nullptr, &g_confInfo, codeVyInfo, nullptr, LIM_USE_TCP, nullptr) < 0) {
        return nullptr;
    }
    return &g_confInfo;
}

// Returns a null-terminated list of the entries with both flag bits 2 and 4 set: flags of 6 or 7
// are selected, flags of 2 or 4 are not. The list points into the table of info, so it is usable
// only while that table exists.
resItem** selectResEntries_(vyInfo* info) {
    if (info == nullptr && (info = vy_confinfo()) == nullptr) {
        return nullptr;
    }
    free(g_selected);
    // One extra zeroed slot keeps the list terminated even when every entry is selected.
    g_selected =
        static_cast<resItem**>(calloc(static_cast<size_t>(info->nRes + 1), sizeof(resItem*)));
    if (g_selected == nullptr) {
        vyerrno = 23;
        return nullptr;
    }
    int n = 0;
    for (int i = 0; i < info->nRes; ++i) {
        if ((info->resTable[i].flags & 2) != 0 && (info->resTable[i].flags & 4) != 0) {
            g_selected[n++] = &info->resTable[i];
        }
    }
    return g_selected;
}

// On entry *count is the number of names asked for, on success the number of resources returned.
// The entries belong to the kept reply and last until the next call.
resourceEntry* vy_sharedresourceinfo(char** resources, int* count, const char* host, int options) {
    trace(LOG_DEBUG1, "vy_sharedresourceinfo");
    if (g_sharedFirst) {
        g_sharedReply = resourceInfoReply{};
        g_sharedFirst = false;
    } else if (g_sharedReply.numResources > 0) {
        // The previous reply is released before the arguments are checked, so even a call that is
        // then refused ends the life of the earlier results.
        xdrFreeByFunc(codeResourceInfoReply, &g_sharedReply, &g_sharedHdr);
        g_sharedReply = resourceInfoReply{};
    }
    if (count == nullptr || *count < 0 || (*count > 0 && resources == nullptr)) {
        vyerrno = 3;
        return nullptr;
    }
    for (int i = 0; resources != nullptr && i < *count; ++i) {
        // The longest name accepted has LIM_NAME_SLOT - 3 characters. On a bad name *count becomes
        // its index, which tells the caller which one was refused.
        if (resources[i] == nullptr || strlen(resources[i]) + 1 >= LIM_NAME_SLOT - 1) {
            vyerrno = 90;
            *count = i;
            return nullptr;
        }
    }
    // Without a host the request carries this blank text. The buffer must stay in scope until the
    // call returns, as request.hostName points at it.
    char official[LIM_HOST_SLOT] = " ";
    if (host != nullptr &&
        (strlen(host) >= 64 || ns_getHostNameByName_(host, official, sizeof official) == nullptr)) {
        vyerrno = 46;
        return nullptr;
    }
    char* all[1] = {const_cast<char*>("")};
    resourceInfoReq request{};
    // With *count at 0 the request still carries a list of one entry, taken from the local array.
    request.numResourceNames = *count > 0 ? *count : 1;
    request.resourceNames = *count > 0 ? resources : all;
    request.hostName = official;
    request.options = options;
    if (callLim_(14, &request, codeResourceInfoReq, &g_sharedReply, codeResourceInfoReply, nullptr,
                 LIM_USE_TCP, &g_sharedHdr) < 0) {
        return nullptr;
    }
    *count = g_sharedReply.numResources;
    return g_sharedReply.resources;
}

// Sends a prepared load request and returns the matrix of the kept reply. The request stays the
// caller's to free, on failure too. Slot 0 of preferredHosts must exist, since the asking host is
// written there.
hostLoad* loadinfo_(const char* resReq, decisionReq* request, const char* fromHost, int* wanted,
                    char*** indexNames) {
    trace(LOG_DEBUG, "loadinfo_");
    if (request->numPrefs <= 0) {
        vyerrno = 3;
        return nullptr;
    }
    const char* asking = fromHost != nullptr ? fromHost : vy_getmyhostname2();
    free(request->preferredHosts[0]);
    request->preferredHosts[0] = asking != nullptr ? putstr_(asking) : nullptr;
    free(request->resReq);
    request->resReq = putstr_(resReq != nullptr ? resReq : " ");
    if (request->preferredHosts[0] == nullptr || request->resReq == nullptr) {
        vyerrno = 23;
        return nullptr;
    }
    int option = LIM_USE_TCP;
    bool forced = false;
    // The shortcut fits only one wanted host and one listed name that matches the asking host:
    // ofWhat 1, two preferred hosts (the asker and the name) and numHosts 1.
    if (g_localLoadShortcut && request->ofWhat == 1 && request->numPrefs == 2 &&
        request->numHosts == 1 &&
        hostNamePrefixEq_(request->preferredHosts[1], request->preferredHosts[0]) != 0) {
        option = LIM_LOCAL;
        // Multicast is forced for this one call only, and only if it was not forced before, so a
        // setting made elsewhere is not undone afterwards.
        if (getMulticastMasterName_() != 0 && getForceMulticast_() == 0) {
            setForceMulticast_(1);
            forced = true;
        }
    }
    const char* host = nullptr;
    if ((request->options & VY_LOCAL_ONLY) != 0) {
        // A local-only request that did not qualify for the shortcut is refused instead of being
        // sent to another daemon.
        if (option != LIM_LOCAL) {
            vyerrno = 3;
            return nullptr;
        }
        request->options &= ~VY_LOCAL_ONLY;
        host = fromHost == nullptr ? vy_getmyhostname2() : nullptr;
    }
    int rc = callLimVarXdrSize_(2, request, codeDecisionReq, sizeDecisionReq, &g_loadReply,
                                codeLoadReply, host, option, nullptr);
    // Restored before the result is checked, so a failed call does not leave multicast forced.
    if (forced) {
        setForceMulticast_(0);
    }
    if (rc < 0) {
        return nullptr;
    }
    // Only ever set here, never cleared: a later reply without the bit leaves it at 1.
    if ((g_loadReply.flags & 1) != 0) {
        sharedResConfigured_ = 1;
    }
    if (wanted != nullptr) {
        *wanted = g_loadReply.nEntry;
    }
    if (indexNames != nullptr) {
        *indexNames = g_loadReply.indicies;
    }
    return g_loadReply.loadMatrix;
}

// indexNames must not be null, but what it points at may be: a null-terminated list there narrows
// the reply to those indices, and on success it is replaced by the names in the reply. A null
// wanted means one host.
hostLoad* vy_loadinfo(const char* resReq, int* wanted, int options, const char* fromHost,
                      char** names, int nameCount, char*** indexNames) {
    trace(LOG_DEBUG, "vy_loadinfo");
    if (indexNames == nullptr) {
        vyerrno = 3;
        return nullptr;
    }
    int wantedCount = wanted != nullptr ? *wanted : 1;
    decisionReq request{};
    bool listed = names != nullptr && nameCount != 0;
    request.ofWhat = listed ? 1 : 0;
    request.options = options;
    snprintf(request.hostType, sizeof request.hostType, " ");
    request.numHosts = wantedCount;
    char** expanded = nullptr;
    int count = 0;
    if (listed && (count = expandNames(names, nameCount, &expanded)) < 0) {
        return nullptr;
    }
    // A wanted count of 0 sets no fixed number: the length of the list is used, or 99999 without a
    // list, and an exact count makes no sense then.
    if (wantedCount == 0) {
        request.options &= ~VY_EXACT;
        request.numHosts = listed ? count : 99999;
    }
    request.preferredHosts =
        static_cast<char**>(calloc(static_cast<size_t>(count + 1), sizeof(char*)));
    if (request.preferredHosts == nullptr) {
        freeTextArray_(&expanded, count);
        vyerrno = 23;
        return nullptr;
    }
    // Slot 0 is counted but still null. loadinfo_ puts the asking host there, and the listed names
    // start at slot 1.
    request.numPrefs = 1;
    bool clusterNamed = false;
    int left =
        addPreferredHosts(&request, expanded, count, options, tellUnknownLoadName, &clusterNamed);
    if (left < 0) {
        return nullptr;
    }
    if (listed) {
        // Two listed hosts cannot satisfy an exact request for three. A cluster in the list lifts
        // this check, as one such name may stand for many hosts.
        if (count < request.numHosts && (request.options & VY_EXACT) != 0 && !clusterNamed) {
            freeDecisionReq_(&request);
            vyerrno = 10;
            return nullptr;
        }
        if (clusterNamed && wantedCount == 0) {
            request.options &= ~VY_EXACT;
            request.numHosts = 99999;
        } else {
            // Skipped names lower the count: five names with none wanted in particular and two
            // skipped ask for 3 hosts. If nothing remains, the check further down reports an
            // unknown host.
            request.numHosts -= left;
        }
    }
    std::string filtered;
    if (*indexNames != nullptr) {
        std::string joined;
        for (char** name = *indexNames; *name != nullptr; ++name) {
            joined += *name;
            joined += ":";
        }
        free(g_filter);
        g_filter = putstr_(joined.c_str());
        if (g_filter == nullptr) {
            freeDecisionReq_(&request);
            vyerrno = 98;
            return nullptr;
        }
        // The names "a" and "b" give "filter[a:b:]", placed after the caller's own requirement if
        // there is one.
        filtered = resReq != nullptr ? std::string(resReq) + " filter[" + joined + "]"
                                     : "filter[" + joined + "]";
        // resReq now points into filtered, which is therefore declared outside this block and
        // lives until loadinfo_ has made its own copy.
        resReq = filtered.c_str();
    }
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s: loadReq.ofWhat=%d loadReq.numHosts=%d loadReq..numPrefs=%d",
                  "vy_loadinfo", request.ofWhat, request.numHosts, request.numPrefs);
    }
    if (request.numHosts <= 0) {
        freeDecisionReq_(&request);
        vyerrno = 46;
        return nullptr;
    }
    hostLoad* loads = loadinfo_(resReq, &request, fromHost, wanted, indexNames);
    freeDecisionReq_(&request);
    return loads;
}

hostLoad* vy_loadforhosts(const char* resReq, int* wanted, int options, const char* fromHost,
                          char** names, int nameCount) {
    // The address of a null list satisfies vy_loadinfo without asking for a filter. The index
    // names it returns are dropped.
    char** indices = nullptr;
    return vy_loadinfo(resReq, wanted, options, fromHost, names, nameCount, &indices);
}

hostLoad* vy_loadforall(const char* resReq, int* wanted, int options, const char* fromHost) {
    return vy_loadforhosts(resReq, wanted, options, fromHost, nullptr, 0);
}

void disableLocalLoadShortcut_(void) {
    g_localLoadShortcut = false;
}

// Reports the placed jobs per host. The caller's array is changed in place: names become official
// names and negative counts become 0. If a later host is unknown, the entries before it stay
// changed and nothing is sent.
int vy_sendjobxfer(const char* resReq, hostCount* placements, int count) {
    if (count <= 0 || placements == nullptr) {
        vyerrno = 3;
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        char official[LIM_HOST_SLOT];
        if (ns_getHostNameByName_(placements[i].hostName, official, sizeof official) == nullptr) {
            vyerrno = 46;
            return -1;
        }
        snprintf(placements[i].hostName, sizeof placements[i].hostName, "%s", official);
        if (placements[i].count < 0) {
            placements[i].count = 0;
        }
    }
    jobXfer xfer{};
    xfer.numHosts = count;
    xfer.placement = placements;
    xfer.resReq = putstr_(resReq != nullptr ? resReq : " ");
    if (xfer.resReq == nullptr) {
        vyerrno = 23;
        return -1;
    }
    int rc = callLimVarXdrSize_(3, &xfer, codeJobXfer, sizeJobXfer, nullptr, nullptr, nullptr,
                                LIM_USE_TCP, nullptr);
    free(xfer.resReq);
    return rc < 0 ? -1 : 0;
}

// Returns 0 when the daemon accepts the text and -1 otherwise. No reply record is expected; the
// return code of the call is the answer.
int checkResReqByLim_(const char* text) {
    if (initenv_(nullptr, nullptr) < 0) {
        return -1;
    }
    countedText counted{};
    counted.text = const_cast<char*>(text != nullptr ? text : "");
    // The length leaves out the terminating null and must be taken after a null text has been
    // replaced.
    counted.length = static_cast<int>(strlen(counted.text));
    return callLim_(11, &counted, codeCountedText, nullptr, nullptr, nullptr, 0, nullptr) < 0 ? -1
                                                                                              : 0;
}

// Collects the names whose bits are set, in table order. A first word of 5 over the names a, b, c
// gives a and c and returns 2. The caller frees the array but not the texts, which still belong to
// the table.
int bitArrayToNames_(char*** out, int bitCount, const int* bits, char** names) {
    *out = nullptr;
    if (bitCount <= 0 || bits == nullptr) {
        return 0;
    }
    auto** array = static_cast<char**>(calloc(static_cast<size_t>(bitCount), sizeof(char*)));
    if (array == nullptr) {
        vyerrno = 23;
        return -1;
    }
    int n = 0;
    for (int bit = 0; bit < bitCount; ++bit) {
        // A bit past the end of a short table names nothing.
        if ((static_cast<unsigned>(bits[bit / 32]) >> (bit % 32) & 1u) != 0 &&
            names[bit] != nullptr) {
            array[n++] = names[bit];
        }
    }
    // No match returns a null array, the same as for empty input, so a count of 0 never comes with
    // memory to free.
    if (n == 0) {
        free(array);
        return 0;
    }
    *out = array;
    return n;
}

// The mask is treated as an array of one word, so names must have 32 readable slots, with null
// where there is no name.
int bitMaskToNames_(char*** out, int mask, char** names) {
    return bitArrayToNames_(out, 32, &mask, names);
}

// Drops the cached cluster list and the host and cluster results, so pointers handed out earlier
// for those are dead afterwards. The next name check fetches the clusters anew.
void resetLimQueries_(void) {
    // Only a fetched list holds decoded memory to release; the fields are cleared in both cases.
    if (g_clustersKnown) {
        xdrFreeByFunc(codeClusterList, &g_clusters, nullptr);
    }
    g_clusters = clusterList{};
    g_clustersKnown = false;
    freeHostResults(g_hostResult, g_hostResultCount);
    g_hostResult = nullptr;
    g_hostResultCount = 0;
    freeClusterResults(g_clusterResult, g_clusterResultCount);
    g_clusterResult = nullptr;
    g_clusterResultCount = 0;
    g_localLoadShortcut = true;
    resetClusterName_();
}
