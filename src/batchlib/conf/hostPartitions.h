#pragma once

#include "batchlib/base/confPreproc.h"
#include "batchlib/conf/userGroups.h"

// The HostPartition sections of the hosts file: a set of hosts whose jobs are
// charged to the partition's share tree.

// Reads the section after its Begin line and appends the partition: 1, or 0
// when the section was refused (vyqerrno 98) or memory ran out (55).
int do_hPartition(confHandle* handle, const char* fileName, int* lineNum, int options);
// Appends a partition (copies of the texts, the share arrays taken over):
// 1, or 0 with vyqerrno 55.
int addHpart(const char* name, const char* members, int numShares, char** names, int* shares,
             const char* hostSpec);
