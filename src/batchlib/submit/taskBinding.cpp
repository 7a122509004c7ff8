// What a host's task specifications mean for the job: the CPUs and NUMA nodes
// its processes are bound to, and the environment that tells the job.
#include <linux/mempolicy.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/events/fanoutHosts.h"

namespace {

constexpr int kMaxCpu = VY_BIND_CPU_WORDS * 64 - 1;
constexpr int kMaxNode = VY_BIND_NODE_WORDS * 64 - 1;

// The set mergeTaskAffSpecs fills and the copy setBindEnv keeps.
affBindSet g_merged;
affBindSet g_boundCopy;

void setBit(uint64_t* words, int bit) {
    words[bit / 64] |= uint64_t{1} << (bit % 64);
}

void logSyscallFailure(const char* call) {
    if (errno == ENOSYS) {
        vy_syslog(4,
                  "%s: The system call %s() failed because it is not supported by the Linux "
                  "kernel running on this machine.",
                  "doAffBind", call);
    } else {
        vy_syslog(4, "%s: %s() failed, %m.", "doAffBind", call);
    }
}

}  // namespace

struct affBindSet* mergeTaskAffSpecs(int count, const struct taskAffSpec* specs) {
    memset(&g_merged, 0, sizeof g_merged);
    if (count <= 0 || specs == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        const taskAffSpec& task = specs[i];
        if (task.numCpus < 1 || task.cpus == nullptr) {
            continue;
        }
        // Numbers past the sets' widths cannot be bound to: skipped, never
        // set outside the sets.
        for (int c = 0; c < task.numCpus; ++c) {
            if (task.cpus[c] > kMaxCpu) {
                vy_syslog(4, "%s: CPU %d is beyond the %d CPUs a binding can hold; skipped",
                          "mergeTaskAffSpecs", task.cpus[c], kMaxCpu + 1);
                continue;
            }
            setBit(g_merged.cpus, task.cpus[c]);
        }
        if (task.memPolicy != 0) {
            if (task.numaNode < 0 || task.numaNode > kMaxNode) {
                vy_syslog(4, "%s: NUMA node %d is outside 0 to %d; skipped", "mergeTaskAffSpecs",
                          task.numaNode, kMaxNode);
            } else {
                setBit(g_merged.nodes, task.numaNode);
            }
            if (static_cast<unsigned int>(task.memPolicy) > g_merged.memPolicy) {
                g_merged.memPolicy = static_cast<unsigned int>(task.memPolicy);
            }
        }
        g_merged.valid = 1;
    }
    return g_merged.valid ? &g_merged : nullptr;
}

int hostSpecHasBinding(const struct fanoutHostSpec* spec, const char* hostName) {
    if (spec == nullptr || spec->hostName == nullptr || hostName == nullptr ||
        !hostNamePrefixEq_(spec->hostName, hostName)) {
        return 0;
    }
    return mergeTaskAffSpecs(spec->numTaskAffSpecs, spec->taskAffSpecs) != nullptr ? 1 : 0;
}

int doAffBind(const uint64_t* cpuSet, const uint64_t* nodeSet, int policy) {
    int result = 0;
    if (cpuSet != nullptr) {
        result = sched_setaffinity(0, VY_BIND_CPU_WORDS * sizeof(uint64_t),
                                   reinterpret_cast<const cpu_set_t*>(cpuSet));
        if (result != 0) {
            logSyscallFailure("sched_setaffinity");
        }
    }
    if (policy == 0 || nodeSet == nullptr) {
        return result;
    }
    if (policy != 1 && policy != 2) {
        vy_syslog(4, "%s: Unknown VYR NUMA node policy (%d)", "doAffBind", policy);
        return -1;
    }
    int mode = policy == 1 ? MPOL_BIND : MPOL_PREFERRED;
    result = static_cast<int>(syscall(SYS_set_mempolicy, mode, nodeSet,
                                      static_cast<unsigned long>(VY_BIND_NODE_WORDS * 64)));
    if (result != 0) {
        logSyscallFailure("set_mempolicy");
    }
    return result;
}

char* getAffBindList(const uint64_t* words, int count) {
    if (words == nullptr || count <= 0) {
        return nullptr;
    }
    size_t size = 32;
    auto* text = static_cast<char*>(calloc(size, 1));
    if (text == nullptr) {
        vy_syslog(3, "%s: reallc(%d) error", "getAffBindList", static_cast<int>(size));
        return nullptr;
    }
    // A binding that comes out wrong is found by following the walk bit by
    // bit; the trace is written only under the trace class.
    const bool traced = (logclass & LC_TRACE) != 0;
    size_t used = 0;
    size_t symbolAt = 0;
    int lastBit = -1;
    bool hit = false;
    for (int w = 0; w < count; ++w) {
        if (words[w] == 0) {
            continue;
        }
        for (int b = 0; b < 64; ++b) {
            const int bit = w * 64 + b;
            const bool set = (words[w] & (uint64_t{1} << b)) != 0;
            if (set) {
                char number[16];
                int length = snprintf(number, sizeof number, "%s%d", used == 0 ? "" : ",", bit);
                while (size - used < static_cast<size_t>(length) + 2) {
                    size += 32;
                    auto* grown = static_cast<char*>(realloc(text, size));
                    if (grown == nullptr) {
                        vy_syslog(3, "%s: reallc(%d) error", "getAffBindList",
                                  static_cast<int>(size));
                        free(text);
                        return nullptr;
                    }
                    text = grown;
                }
                symbolAt = used;
                memcpy(text + used, number, static_cast<size_t>(length) + 1);
                used += static_cast<size_t>(length);
            }
            if (traced && hit) {
                vy_syslog(LOG_DEBUG1,
                          "%s: outputStr : %s outputStrLen = %d curStrPos = %d curSymbolPos = %d "
                          "tempLong = %lx curBitPos = %d lastBitPos = %d contFlg = %d i = %d j = "
                          "%d",
                          "getAffBindList", text, static_cast<int>(size), static_cast<int>(used),
                          static_cast<int>(symbolAt), static_cast<unsigned long>(words[w]), bit,
                          lastBit, set && lastBit == bit - 1 ? 1 : 0, w, b);
            }
            if (set) {
                lastBit = bit;
                hit = true;
            }
        }
    }
    if (used == 0) {
        free(text);
        return nullptr;
    }
    return text;
}

int getBindLists(const struct affBindSet* set, char** cpuList, char** nodeList) {
    if (set == nullptr) {
        return 0;
    }
    if (cpuList != nullptr) {
        *cpuList = getAffBindList(set->cpus, VY_BIND_CPU_WORDS);
    }
    if (nodeList != nullptr && set->memPolicy != 0) {
        *nodeList = getAffBindList(set->nodes, VY_BIND_NODE_WORDS);
    }
    return 0;
}

void setTaskCpuEnv(int count, const struct taskAffSpec* specs) {
    if (count < 1 || specs == nullptr) {
        return;
    }
    int threads = specs[0].threadUnits * specs[0].threadsPerUnit;
    int numbered = 0;
    unsigned int largestPolicy = 0;
    for (int i = 0; i < count; ++i) {
        const affBindSet* own = mergeTaskAffSpecs(1, &specs[i]);
        if (own == nullptr) {
            continue;
        }
        ++numbered;
        if (own->memPolicy > largestPolicy) {
            largestPolicy = own->memPolicy;
        }
        char* cpus = getAffBindList(own->cpus, VY_BIND_CPU_WORDS);
        std::string name = "RM_CPUTASK" + std::to_string(numbered);
        setEnv_(name.c_str(), cpus);
        free(cpus);
    }
    if (largestPolicy != 0) {
        setEnv_("RM_MEM_AFFINITY", largestPolicy == 1 ? "yes" : "no");
    }
    if (getenv("OMP_NUM_THREADS") == nullptr && threads > 1) {
        setEnv_("OMP_NUM_THREADS", std::to_string(threads).c_str());
        setEnv_("VYQ_OMP_NUM_THREADS", "Y");
    }
}

struct affBindSet* setBindEnv(int count, const struct taskAffSpec* specs) {
    const affBindSet* merged = mergeTaskAffSpecs(count, specs);
    if (merged == nullptr) {
        return nullptr;
    }
    g_boundCopy = *merged;
    char* cpus = nullptr;
    char* nodes = nullptr;
    (void)getBindLists(&g_boundCopy, &cpus, &nodes);
    setEnv_("VYQ_BIND_CPU_LIST", cpus);
    if (g_boundCopy.memPolicy != 0) {
        setEnv_("VYQ_BIND_MEM_LIST", nodes);
        setEnv_("VYQ_BIND_MEM_POLICY", g_boundCopy.memPolicy == 1 ? "localonly" : "localprefer");
    }
    free(cpus);
    free(nodes);
    return &g_boundCopy;
}
