#pragma once

// The cpuset integration's options of the -ext text: a section CPUSET[...]
// (or SGI_CPUSET[...]) and, in the older form, keyword=value entries outside
// any section.

struct hostInfoEnt;

enum cpusetType {
    CPUSET_TYPE_NONE_GIVEN = 0,
    CPUSET_TYPE_STATIC,
    CPUSET_TYPE_DYNAMIC,
    CPUSET_TYPE_NONE
};

// The bits of `specified`.
enum {
    CPUSET_SPEC_TYPE = 0x1,
    CPUSET_SPEC_NAME = 0x2,
    CPUSET_SPEC_MAX_RADIUS = 0x4,
    CPUSET_SPEC_RESUME = 0x8,
    CPUSET_SPEC_CPU_LIST = 0x10,
    CPUSET_SPEC_OPTIONS = 0x20,
    CPUSET_SPEC_MAX_CPU_PER_NODE = 0x40,
    CPUSET_SPEC_NODE_EX = 0x80,
    CPUSET_SPEC_MEM_LIST = 0x100,
};

// The bits of `cpusetOptions`, in the order of their names.
enum {
    CPUSET_CPU_EXCLUSIVE = 0x1,
    CPUSET_MEMORY_LOCAL = 0x2,
    CPUSET_MEMORY_EXCLUSIVE = 0x4,
    CPUSET_MEMORY_KERNEL_AVOID = 0x8,
    CPUSET_MEMORY_MANDATORY = 0x10,
    CPUSET_POLICY_PAGE = 0x20,
    CPUSET_POLICY_KILL = 0x40,
};

struct cpusetExtSchedOpt {
    int cpusetType;     // enum cpusetType
    char* cpusetName;   // owned
    int maxRadius;      // -1 not given
    int resumeOption;   // 0 none, 1 any CPUs, 2 the CPUs held before
    char* cpuList;      // owned
    char* memList;      // owned
    int cpusetOptions;  // CPUSET_ bits
    int maxCpuPerNode;  // -1 not given
    int nodeEx;         // 1 yes, 0 no, -1 not given
    int specified;      // CPUSET_SPEC_ bits
};

// A new record with the initial values; null when out of memory (logged).
struct cpusetExtSchedOpt* createCpusetExtSchedOptObj(void);
// Copies every field, the texts as new copies (a null text as ""). 0 or -1.
int dupCpusetExtSchedOptObj(struct cpusetExtSchedOpt* dst, const struct cpusetExtSchedOpt* src);
void freeCpusetExtSchedOptObj(struct cpusetExtSchedOpt* opt);
// Writes the record at level 7.
void printCpusetExtSchedOptObj(const struct cpusetExtSchedOpt* opt);
// 0 with the result filled, or -1 with the reason in cpusetErrMsg().
int cpusetSyntaxCheck(const char* text, struct cpusetExtSchedOpt* result);
const char* cpusetErrMsg(void);
// 1 when one of the host's resources is named exactly "cpuset", else 0.
int checkCpusetBooleanRsrc(const struct hostInfoEnt* host);
