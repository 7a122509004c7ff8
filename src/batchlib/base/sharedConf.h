#pragma once

// The reader of vyr.shared: the clusters with their servers, the host types,
// the host models with their CPU factors and architectures, and the resources.

enum { MAX_HOST_TYPES = 128, MAX_HOST_MODELS = 1026, MAX_NAME_LEN = 40, MAX_ARCH_LEN = 128 };

// Value types, orders and flags of a resource.
enum { RES_BOOLEAN = 0, RES_NUMERIC = 1, RES_STRING = 2, RES_EXTERNAL = 4 };
enum { RES_INCR = 0, RES_DECR = 1, RES_NA = 2 };
enum {
    RES_BUILTIN = 0x1,
    RES_DYNAMIC = 0x2,
    RES_HOSTBASED = 0x4,
    RES_SHARED = 0x8,
    RES_RELEASE = 0x40,
    RES_NOTCONSUMABLE = 0x100,
    RES_SETTABLE = 0x200
};

typedef struct resItem {
    char name[MAX_NAME_LEN];
    char des[256];
    int valueType;
    int orderType;
    int flags;
    int interval;
} resItem;

typedef struct vyInfo {
    int nRes;
    resItem* resTable;
    int nTypes;
    char hostTypes[MAX_HOST_TYPES][MAX_NAME_LEN];
    int nModels;
    char hostModels[MAX_HOST_MODELS][MAX_NAME_LEN];
    char hostArchs[MAX_HOST_MODELS][MAX_ARCH_LEN];
    int modelRefs[MAX_HOST_MODELS];
    float cpuFactor[MAX_HOST_MODELS];
    // All load indices (the first entries of the resource table, the eleven
    // built-in ones included) and those beyond the built-in ones.
    int loadIndexCount;
    int extraIndexCount;
} vyInfo;

typedef struct sharedConf {
    vyInfo* lsinfo;
    int numCls;
    char** clusterNames;
    char** servers;
} sharedConf;

// The built-in resources copied into every table, and the predefined external
// resources with the default locations of their map.
extern const resItem builtInRes[];
extern const int builtInResCount_;
extern const resItem builtInExtRes[];
extern const int builtInExtResCount_;
extern int sizeofRes;

// The filled record (valid until the next call), or null with vyerrno 80 (no
// path, file not opened) or 23.
sharedConf* vy_readshared(const char* path);
int isPredefinedExtRes_(const char* name);
int predefHasSetResources_(void);
// The location of a switched-on predefined external resource, or null.
const char* predefinedExtResLocation_(int row);
int isPredefinedExtResOn_(int row);
// Splits the buffer in place at blanks into at most limit words; "" is one word.
int splitWords_(char* buffer, int* count, char** words, int limit);
int getGpuAutoConfig_(void);
void setGpuAutoConfig_(int state);
int getGpuNewSyntax_(void);
void setGpuNewSyntax_(int state);
// 1 when the name begins with one of the GPU resource names.
int isGpuResourceName_(const char* name);
// Forgets the switches read from UXT_PREDEFINED_RESOURCES and the GPU states (tests).
void resetSharedConf_(void);
