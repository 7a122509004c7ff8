#pragma once

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AccountDb.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/hostsReader.h"
#include "batchlib/conf/userGroups.h"
#include "batchlib/support/ResolverHook.h"
#include "support/TempDir.h"

// A host of the hosts file's table, as its reader leaves them.
inline void addHostEntry(const char* name) {
    hostEntries =
        static_cast<hostConfEnt**>(realloc(hostEntries, (numofhosts + 1) * sizeof(void*)));
    auto* host = static_cast<hostConfEnt*>(malloc(sizeof(hostConfEnt)));
    initHostConf(host);
    host->host = strdup(name);
    hostEntries[numofhosts++] = host;
}

// The cluster clA (hostA to hostE, hostE no static server; clB remote), the
// account database and empty group tables.
struct ClusterFixture {
    ClusterFixture() {
        for (const char* name : {"hostA", "hostB", "hostC", "hostD", "hostE"}) {
            // The name service may ask in lower case.
            std::string address = "192.0.2." + std::to_string(name[4] - 'A' + 1);
            std::string lower = name;
            lower[4] = static_cast<char>(tolower(lower[4]));
            resolver.add(name, address, name);
            resolver.add(lower, address, name);
        }
        resetConfEnv_();
        shared = vy_readshared(
            (std::string(WK_SOURCE_DIR) + "/tests/fixtures/batchlib/conf/vyr.shared").c_str());
        std::string path = dir.write("vyr.cluster.clA",
                                     "Begin Host\nHOSTNAME MODEL TYPE server RESOURCES\n"
                                     "hostA X86_64 LINUX64 1 ()\nhostB X86_64 LINUX64 1 ()\n"
                                     "hostC X86_64 LINUX64 1 ()\nhostD X86_64 LINUX64 1 ()\n"
                                     "hostE X86_64 LINUX64 0 ()\nEnd Host\n");
        if (shared != nullptr) {
            vy_readcluster(path.c_str(), shared->lsinfo, 0);
        }
        char* clusters[] = {const_cast<char*>("clA"), const_cast<char*>("clB")};
        setKnownClusters("clA", clusters, 2);
    }
    ~ClusterFixture() {
        setKnownClusters(nullptr, nullptr, 0);
        // The readers' results share the tables' texts, which go below.
        freeUsersConf(usersConf, 0);
        freeHostsConf(hostsConf, 0);
        // What a hosts read leaves for the readers after it.
        assignHostDefaultValue(nullptr, 1);
        resetDefaultUserJobLimit();
        for (groupConfEnt** table : {usergroups, hostgroups}) {
            int& count = table == usergroups ? numofugroups : numofhgroups;
            for (int i = 0; i < count; ++i) {
                freeGroupRecord(table[i]);
                free(table[i]);
            }
            count = 0;
        }
        freeHostTables(1);
    }
    groupConfEnt* group(const char* name, int kind) {
        return addGroup(kind == 1 ? usergroups : hostgroups, name,
                        kind == 1 ? &numofugroups : &numofhgroups, 0);
    }
    ResolverHook resolver;
    AccountDb accounts;
    TempDir dir;
    sharedConf* shared = nullptr;
    int line = 7;
};
