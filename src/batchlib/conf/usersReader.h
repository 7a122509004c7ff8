#pragma once

#include "batchlib/base/confPreproc.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/conf/userGroups.h"

// The users file (vyq.users): user groups, per-user and per-group job limits
// and the mapping of local user names to those of remote clusters.

// The clusters a remote name may name: the local cluster's name, then the
// remote clusters.
typedef struct remoteClusterList {
    char* localCluster;
    int numClusters;
    char** clusters;
} remoteClusterList;

// The most UserMap lines a read keeps.
enum { VY_MAX_USER_MAPS = 128 };

// The users result (the reader's own record), or null (vyqerrno 97: no file,
// or memory ran out). vyqerrno 98 tells a read with warnings. A null list
// keeps the clusters of the last read.
usersFileConf* vyq_readuser_ex(confHandle* handle, int options, clusterConf* cluster,
                               const remoteClusterList* remote);
usersFileConf* vyq_readuser(confHandle* handle, int options, clusterConf* cluster);
// One User or UserMap section after its Begin line: 1 when read to its End
// line, else 0 (vyqerrno 55 when memory ran out, else 98).
int do_Users(confHandle* handle, const char* fileName, int* lineNum, int options);
int do_UserMapping(confHandle* handle, const char* fileName, int* lineNum, int options);
