#pragma once

#include <stdio.h>

#include "batchlib/base/resourceInstance.h"
#include "batchlib/base/sectionFile.h"
#include "batchlib/base/sharedConf.h"

// The reader of one cluster's file ("vyr.cluster.<name>") against the table of
// vyr.shared: its managers and administrators, its Parameters section, its
// hosts and its resource map.

typedef struct clusterHostEntry {
    char hostName[64];
    char* hostModel;
    char* hostType;
    int nDisks;  // 2147483647 when not given
    int nRes;
    char** resList;  // Boolean resources, a name may begin with "!"
    char* windows;   // valid run windows, or null
    float* busyThreshold;
    int nLoadIndices;
    char isServer;
    int rexPriority;
    void* topology;  // filled by the host topology records, null here
    // Non-zero for a host the cluster file marks specially, a virtual node
    // (RESOURCES holds "vnode"): the hosts reader gives it one slot per
    // processor and attribute 4.
    int mark;
} clusterHostEntry;

typedef struct sharedResourceMap {
    char* resourceName;
    int numInstances;
    resourceInstance** instances;
} sharedResourceMap;

// The members of the cluster record that this reader fills: the administrator
// list (managers first) and the first name of the ClusterManager section.
typedef struct clusterInfo {
    int nAdmins;
    int* adminIds;
    char** admins;
    char managerName[128];
} clusterInfo;

typedef struct clusterConf {
    clusterInfo* clinfo;
    int numHosts;
    clusterHostEntry* hosts;
    int numShareRes;
    sharedResourceMap* shareRes;
} clusterConf;

// The process-wide result, rebuilt by every call.
extern clusterConf* cConf;

// The record, or null with vyerrno (80 no path, no table or file not opened;
// 23 memory); with the administrators-required flag a file without a manager
// section gives null too.
clusterConf* vy_readcluster(const char* path, vyInfo* info, int adminsRequired);
clusterConf* vy_readclusterAdm_(const char* path, vyInfo* info);
int checkAndAddResourceMap(keywordRow* keys, const char* path, int lineNum);
int addResourceMap(const char* name, const char* location, const char* path, int lineNum);
int convertNegNotation_(char** location, char** allHosts, int nHosts, char*** excluded,
                        int* nExcluded);
void freeStringArray_(char** array, int count);
void freeClusterHostEntry_(clusterHostEntry* entry);
int nameInList_(char** array, const char* name, int count);

// The Host section into cConf: 1 at its End line or the end of the file, 0
// when skipped or abandoned, -1 when out of memory in the resource map.
int do_Hosts(FILE* fp, const char* path, int* lineNum, vyInfo* info);
// The first of the clusters whose file lists the local host, or null.
char* getmyclustername(char** clusterNames, int count, vyInfo* info);
