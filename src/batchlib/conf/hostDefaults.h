#pragma once

#include "batchlib/base/sectionFile.h"
#include "batchlib/base/sharedConf.h"

// Host entries of the hosts file: their unset values and copies, the "default"
// host template, the per-type and per-model slot counts and templates, the
// load threshold columns shared with queues, and the AFFINITY column.

// A host of the hosts file (the load daemon's host record is another type);
// the messages still name its routines copyHostInfo and the like.
typedef struct hostConfEnt {
    char* host;
    float cpuFactor;
    char* windows;
    int userJobLimit;  // JL/U
    int maxJobs;       // MXJ
    int mig;
    int rexPriority;
    int attr;
    int chkSig;
    float exitRate;
    int nIdx;
    float* loadSched;
    float* loadStop;
    int reserved;
    char* affinity;
} hostConfEnt;

// Table capacities.
enum { VY_MAX_PTILE_TYPES = 128, VY_MAX_PTILE_MODELS = 1026, VY_MAX_TYPE_MODEL_TEMPLATES = 1154 };
// handlePredefinedPtile's table selectors and actions.
enum { PTILE_HOST_TYPE = 0x200, PTILE_HOST_MODEL = 0x400 };
enum { PTILE_ADD = 1, PTILE_COPY = 2, PTILE_CLEAR = 4, PTILE_UPDATE = 16 };
// predefinedThresholdTypeModel's actions.
enum { TM_ADD = 1, TM_FIND = 2, TM_CLEAR = 3, TM_MERGE = 4, TM_COUNT = 5 };

typedef struct ptileEnt {
    char* name;
    int slots;
    // Action PTILE_COPY: a new array of copies of the selected table.
    struct ptileEnt* copies;
} ptileEnt;

typedef struct typeModelEnt {
    char* name;
    hostConfEnt host;
} typeModelEnt;

// Both arrays get the unset value of each index (2147483648.0 growing,
// -2147483648.0 shrinking), then the sched/stop values of the load-index
// columns (the table's first entries, one per load index of the information).
void getThresh(const vyInfo* info, const keywordRow* table, float* loadSched, float* loadStop,
               const char* fileName, int* lineNum, const char* section);

// The hosts the hosts reader accepted, in order, and the host-name patterns
// it collected.
extern hostConfEnt** hostEntries;
extern int numofhosts;
extern char* hostNamePatterns;
// Empties the host table (deep 1: each entry's contents too), the partition
// and host-group tables, and frees the collected patterns.
void freeHostTables(int deep);

void initHostConf(hostConfEnt* host);
// 0, or -1 (vyqerrno 55) with the target's copies freed.
int copyHostConf(hostConfEnt* target, const hostConfEnt* source);
void freeHostConf(hostConfEnt* host);
// Save flag 1: the template becomes a copy of the entry (null: dropped).
// Save flag 0: the entry becomes a copy of the template (-1 without one).
int assignHostDefaultValue(hostConfEnt* host, int save);
int handlePredefinedPtile(ptileEnt* record, int action, int flags);
int predefinedThresholdTypeModel(typeModelEnt* record, int action, const char* type,
                                 const char* model);
void setDefaultUserJobLimit(int limit);
// 1 when a "default" Host line set the default JL/U.
int hasDefaultUserJobLimit(void);
// The default JL/U when set, else -1.
int getDefaultUserJobLimit(void);
// Unsets it, as every hosts-file read does first.
void resetDefaultUserJobLimit(void);

// A new text: "all" for Y, "" for N or nothing, the list of CPU_LIST="...".
// After a message, "" and vyerrno 68.
char* parseAffinity(const char* value, const char* fileName, int* lineNum, const char* section);
// 0 for a valid comma list of CPUs and ranges a-b (empty too); -1 for bad
// syntax, -2 for a CPU above 65535. With both outputs, the CPUs in order.
int validateCpulist(const char* list, int* count, unsigned short** cpus);
