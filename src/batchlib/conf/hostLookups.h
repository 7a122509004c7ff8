#pragma once

#include <string>

#include "batchlib/comm/clusterConf.h"
#include "batchlib/conf/hostDefaults.h"

// The readers' look-ups of a host by name, in the host table and among a
// cluster's host entries, with the host-name equality (case ignored, a
// domain part after a dot matching its absence). Each goes through an index
// that follows its table, so a check per member word costs the same for ten
// or a hundred thousand hosts.

// The key that names the host-name equality holds equal share: the name in
// lower case up to its first dot.
std::string hostNameKey(const char* name);

// The first host-table entry of the name, or null.
hostConfEnt* findHostEntry(const char* name);
// Tells the index of an entry just appended to the host table.
void noteHostEntryAdded(hostConfEnt* record);
// The first of the cluster's host entries of the name, or null.
const clusterHostEntry* findClusterHostEntry(const clusterConf* cluster, const char* name);
