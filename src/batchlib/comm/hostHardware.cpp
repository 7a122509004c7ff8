/*
 * Fetches hardware facts from the load daemon and turns them into data that callers can keep. Each
 * fetch passes a small XDR adapter, which gives the typed coders one common signature, to callLim_
 * or hostQueryCall_. Topology and CPU bindings go into objects of the caller, and a binding list
 * is then published as environment variables. GPU records pass through a process-wide reply into a
 * process-wide result array, which is replaced only once a complete new copy exists. The GPU query
 * uses these globals without a lock, so its calls must not overlap.
 */
#include "batchlib/comm/hostHardware.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/hostLookup.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/hostTopology.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/limQueries.h"

namespace {

enum { CPU_BIND_TEXT = 512 };

// The variable of a daemon's part; null when the table has none.
const char* bindVariable(int daemon, int tag) {
    struct Row {
        int daemon;
        int tag;
        const char* name;
    };
    // Daemon and tag form the key together, as tags 0 and 6 occur under all three daemons: {2, 6}
    // gives VQSCHED_OTHER, {3, 6} gives LIM_OTHER. An absent pair such as {1, 4} yields null.
    static const Row rows[] = {
        {1, 0, "VQMASTER_MAIN"},     {1, 1, "VQMASTER_ESTDRV"}, {1, 2, "VQMASTER_CONN"},
        {1, 3, "VQMASTER_LOG"},      {1, 6, "VQMASTER_OTHER"},  {2, 0, "VQSCHED_MAIN"},
        {2, 4, "VQSCHED_ESTIMATOR"}, {2, 6, "VQSCHED_OTHER"},   {3, 0, "LIM_MAIN"},
        {3, 5, "LIM_UDP"},           {3, 6, "LIM_OTHER"},
    };
    for (const Row& row : rows) {
        if (row.daemon == daemon && row.tag == tag) {
            return row.name;
        }
    }
    return nullptr;
}

int codeTree(XDR* xdrs, void* record, VYRHeader*) {
    return xtree_xdr(xdrs, static_cast<xtreeNode*>(record));
}
int codeInt(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_int(xdrs, static_cast<int*>(record));
}
int codeBindList(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_cpuBindInfoList(xdrs, static_cast<cpuBindInfoList*>(record));
}
int codeGpuReply(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_hostGpuInfoReply(xdrs, static_cast<hostGpuInfoReply*>(record), hdr);
}

// The last decoded reply. It is released at the start of the next query, not at the end of its
// own.
hostGpuInfoReply g_gpuReply{};
hostGpuInfo* g_gpuResult = nullptr;
int g_gpuResultCount = 0;

// Also called with the result from before the first success, which is null, and with a half-built
// array after a failed copy.
void freeGpuResults(hostGpuInfo* records, int count) {
    for (int i = 0; records != nullptr && i < count; ++i) {
        freeGpuInfoContents_(&records[i]);
    }
    free(records);
}

// Deep-copies one host into a zeroed record. On a failed allocation it returns false and leaves
// what is already attached for the caller to free.
bool gpuFromEntry(const hostGpuInfo& entry, hostGpuInfo* out) {
    snprintf(out->hostName, sizeof out->hostName, "%s", entry.hostName);
    // A host without GPUs keeps only its name; arrays, values and topology stay zero.
    if (entry.numGpus <= 0) {
        return true;
    }
    snprintf(out->secondName, sizeof out->secondName, "%s", entry.secondName);
    memcpy(out->values, entry.values, sizeof out->values);
    size_t n = static_cast<size_t>(entry.numGpus);
    out->devices = static_cast<gpuDevice*>(calloc(n, sizeof(gpuDevice)));
    out->states = static_cast<gpuState*>(calloc(n, sizeof(gpuState)));
    if (out->devices == nullptr || out->states == nullptr) {
        free(out->devices);
        free(out->states);
        out->devices = nullptr;
        out->states = nullptr;
        return false;
    }
    // Set only once both arrays exist, so that cleanup does not count devices the record lacks.
    out->numGpus = entry.numGpus;
    for (size_t i = 0; i < n; ++i) {
        out->devices[i] = entry.devices[i];
        // The assignment above copied the reply's pointer. Clearing it keeps the record from
        // freeing the reply's memory if the allocation below fails.
        out->devices[i].nvlinkMasks = nullptr;
        out->states[i] = entry.states[i];
        int masks = entry.devices[i].numNvlinks;
        if (masks > 0) {
            out->devices[i].nvlinkMasks =
                static_cast<int*>(malloc(static_cast<size_t>(masks) * sizeof(int)));
            if (out->devices[i].nvlinkMasks == nullptr) {
                out->devices[i].numNvlinks = 0;
                return false;
            }
            memcpy(out->devices[i].nvlinkMasks, entry.devices[i].nvlinkMasks,
                   static_cast<size_t>(masks) * sizeof(int));
        }
    }
    return copyResultTopology_(entry.topology, &out->topology) == 0;
}

}  // namespace

int getHostTopologyFromLim_(xtreeNode** tree) {
    if (initenv_(nullptr, nullptr) < 0 || tree == nullptr) {
        return -1;
    }
    auto* fresh = static_cast<xtreeNode*>(calloc(1, sizeof(xtreeNode)));
    if (fresh == nullptr) {
        vyerrno = 23;
        return -1;
    }
    hostTopologyInit(fresh);
    if (callLim_(41, nullptr, nullptr, fresh, codeTree, vy_getmyhostname2(), LIM_LOCAL, nullptr) <
        0) {
        freeHostTopology_(fresh);
        // No GPU topology on the host, or a daemon that predates the request.
        return vyerrno == 150 || vyerrno == 6 ? 0 : -1;
    }
    *tree = fresh;
    return 0;
}

int getCpuBindInfo_(int value, cpuBindInfoList* list, VYRHeader* replyHdr) {
    if (list == nullptr) {
        return -1;
    }
    const char* host = getMyVirtualHostName_();
    if (host == nullptr) {
        return -1;
    }
    if (callLim_(42, &value, codeInt, list, codeBindList, host, 0, replyHdr) < 0) {
        return -1;
    }
    return list->numEntries;
}

void cpuBindText_(const cpuBindInfo* entry, char* text, size_t size) {
    text[0] = '\0';
    size_t used = 0;
    for (int i = 0; i < entry->numCpus; ++i) {
        char id[16];
        int n = snprintf(id, sizeof id, i == 0 ? "%d" : " %d", entry->cpus[i]);
        // n counts the blank but not the closing null, hence >=. With a size of 8, "10 11" uses 5
        // and " 12" brings it to 8, which leaves no room for the null, so the text stays "10 11".
        if (used + static_cast<size_t>(n) >= size) {
            // The variable keeps the ids that fit whole; the rest is named in
            // the log rather than cut into a wrong number.
            vy_syslog(LOG_WARNING, "%s: CPU list of daemon %d part %d cut after %d of %d ids",
                      "cpuBindInfo2Env", entry->daemon, entry->tag, i, entry->numCpus);
            return;
        }
        memcpy(text + used, id, static_cast<size_t>(n) + 1);
        used += static_cast<size_t>(n);
    }
}

int cpuBindInfo2Env(const cpuBindInfoList* list) {
    for (int i = 0; list != nullptr && i < list->numEntries; ++i) {
        const cpuBindInfo& entry = list->entries[i];
        char text[CPU_BIND_TEXT];
        cpuBindText_(&entry, text, sizeof text);
        const char* name = bindVariable(entry.daemon, entry.tag);
        // An unknown part of daemons 1 to 3 is logged, another daemon number is passed over
        // silently, and the loop goes on either way.
        if (name != nullptr) {
            setEnv_(name, text);
        } else if (entry.daemon >= 1 && entry.daemon <= 3) {
            vy_syslog(LOG_ERR, "%s: Unknown thread/process tag <%d>", "cpuBindInfo2Env", entry.tag);
        }
    }
    return setEnv_("VYR_INTELLIGENT_CPU_BIND_ENABLED", "Y");
}

hostGpuInfo* vy_gethostgpuinfo(const char* resReq, int* count, char** names, int nameCount,
                               int options) {
    freeGpuInfoReply_(&g_gpuReply);
    g_gpuReply = hostGpuInfoReply{};
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG3, "%s: Entering this routine...", "vy_gethostgpuinfo");
    }
    if (hostQueryCall_(210, resReq, names, nameCount, options, &g_gpuReply, codeGpuReply) < 0) {
        return nullptr;
    }
    int n = g_gpuReply.numHosts;
    if (count != nullptr) {
        *count = n;
    }
    // At least one record is allocated, so a reply without hosts still gives a non-null result and
    // null keeps meaning failure.
    auto* fresh =
        static_cast<hostGpuInfo*>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(hostGpuInfo)));
    if (fresh == nullptr) {
        vyerrno = 23;
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        if (!gpuFromEntry(*g_gpuReply.hosts[i], &fresh[i])) {
            // i + 1 takes in the record whose copy stopped halfway.
            freeGpuResults(fresh, i + 1);
            vyerrno = 23;
            return nullptr;
        }
    }
    // The old array goes only now, so a failed call leaves the last good result in place.
    freeGpuResults(g_gpuResult, g_gpuResultCount);
    g_gpuResult = fresh;
    g_gpuResultCount = n;
    return g_gpuResult;
}
