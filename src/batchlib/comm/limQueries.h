#pragma once

#include "batchlib/base/sharedConf.h"
#include "batchlib/comm/limRecords.h"

// The library's questions to the load information daemon: clusters, hosts,
// loads, shared resources and the configuration tables. Every result lives in
// storage the library owns until the next call of the same query; parts of the
// host and cluster results refer into the decoded replies (the name tables are
// one process-wide block), so a host result also ends with the next cluster
// query and the other way round. Nothing here is reentrant: callers serialise.

// Option bits the queries read themselves; the others travel unchanged.
enum {
    VY_EXACT = 0x1,
    VY_LOCAL_ONLY = 0x40000,
    VY_SKIP_UNKNOWN = 0x80000,
};

// One host of vy_gethostinfo.
typedef struct hostInfoEnt {
    char hostName[LIM_HOST_SLOT];
    // "unknown" for a type index of 128 or a model index above 1025.
    const char* hostType;
    const char* hostModel;
    float cpuFactor;
    // The entry's two 16-bit values (low first), then three of its integers.
    int values5[5];
    int nRes;
    char** resources;
    int nRes2;
    char** resources2;
    // Refers into the decoded reply.
    const char* windows;
    int numIndx;
    const float* busyThreshold;
    // 1 server, 0 client, 2 when the entry's flags carry 8.
    char isServer;
    char addr[LIM_ADDR_SLOT];
    int values4[4];
    int values3[3];
    // A copy, or none; attribute 14 is 1 when the entry's flags carry 32.
    struct xtreeNode* topology;
    void* extra;
    int flag16;
} hostInfoEnt;

// One cluster of vy_clusterinfo.
typedef struct clusterInfoEnt {
    char clusterName[LIM_NAME_SLOT];
    int status;
    char masterName[LIM_HOST_SLOT];
    char managerName[LIM_NAME_SLOT];
    int values3[3];
    int nRes;
    char** resources;
    int nTypes;
    char** hostTypes;
    int nModels;
    char** hostModels;
    int nAdmins;
    int* adminIds;
    char** admins;
    int afterResources;
    char text512[LIM_TEXT512_SLOT];
    char name1[LIM_NAME_SLOT];
    char name2[LIM_NAME_SLOT];
} clusterInfoEnt;

// 1 when the daemon lists the cluster, 0 when not (or a null name), -1 when
// the list cannot be had. The list is fetched once per process.
int isKnownCluster_(const char* name);
clusterInfoEnt* vy_clusterinfo(const char* resReq, int* count, char** names, int nameCount,
                               int options);
hostInfoEnt* vy_gethostinfo(const char* resReq, int* count, char** names, int nameCount,
                            int options);
// 0, -1, or -2 when the reply names more than one host.
int hostCpuFactorInto_(const char* host, float* factor);
float* vy_hostcpufactor(const char* host);
float* vy_modelcpufactor(const char* model);
const char* vy_hostmodelname(const char* host);
const char* vy_gethosttype(const char* host);
struct vyInfo* vy_confinfo(void);
struct resItem** selectResEntries_(struct vyInfo* info);
struct resourceEntry* vy_sharedresourceinfo(char** resources, int* count, const char* host,
                                            int options);
struct hostLoad* loadinfo_(const char* resReq, struct decisionReq* request, const char* fromHost,
                           int* wanted, char*** indexNames);
struct hostLoad* vy_loadinfo(const char* resReq, int* wanted, int options, const char* fromHost,
                             char** names, int nameCount, char*** indexNames);
struct hostLoad* vy_loadforhosts(const char* resReq, int* wanted, int options, const char* fromHost,
                                 char** names, int nameCount);
struct hostLoad* vy_loadforall(const char* resReq, int* wanted, int options, const char* fromHost);
void disableLocalLoadShortcut_(void);
int vy_sendjobxfer(const char* resReq, struct hostCount* placements, int count);
int checkResReqByLim_(const char* text);
int bitArrayToNames_(char*** out, int bitCount, const int* bits, char** names);
int bitMaskToNames_(char*** out, int mask, char** names);

// The decisionReq's name list of the host and GPU queries: the asking host,
// then every expanded name resolved (steps shared with the GPU query). 0 or -1
// with vyerrno; the caller frees the request with freeDecisionReq_.
int hostQueryRequest_(const char* resReq, char** names, int nameCount, int options,
                      struct decisionReq* request);
// The transport option and host of a host or GPU query: option 0x40000 is
// taken only for the asking host alone and then asks the local daemon. -1
// with vyerrno 3 otherwise.
int hostQueryRoute_(struct decisionReq* request, int* limOption, const char** host);
// Builds, routes and sends a host or GPU query (reqCode 6 or 210) and decodes
// its answer into reply with replyCoder: the reply's coder as limCalls.h
// takes it. 0, or -1 with vyerrno.
int hostQueryCall_(int reqCode, const char* resReq, char** names, int nameCount, int options,
                   void* reply, int (*replyCoder)(XDR*, void*, struct VYRHeader*));
// Copies an entry's tree for a result (none for an absent or empty tree).
int copyResultTopology_(const struct xtreeNode* source, struct xtreeNode** out);

// Forgets the cluster list and the results (tests that change the daemon).
void resetLimQueries_(void);
