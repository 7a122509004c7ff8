#pragma once

#include "batchlib/base/confPreproc.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/userGroups.h"

// The hosts file (vyq.hosts): which hosts the batch system schedules on and
// how, with the host groups, compute units and host partitions.

// What the reader returns: fresh arrays of the tables' records, whose texts
// stay the tables' until the next read. The record is the reader's own.
typedef struct hostsFileConf {
    int numHosts;
    hostConfEnt* hosts;
    int numHparts;
    hostPartition* hparts;
    int numHgroups;
    groupConfEnt* hgroups;
} hostsFileConf;

// Options the reader adds itself: the ComputeUnit section's, and every Host
// section's after the first.
enum { HOSTS_OPT_COMPUTE_UNIT = 0x10, HOSTS_OPT_LATER_HOST_SECTION = 0x1000 };
// The attribute a marked cluster host gets.
enum { HOST_ATTR_MARKED = 0x4 };

// The reader's result (null before the first read).
extern hostsFileConf* hostsConf;
// The include expression of every HOST_NAME range of the last read, made by
// the compile hook (null without one, or without ranges).
extern void* re_hosts_pattern;

// Job-VM hosts are handled while the registered predicate answers true.
typedef int (*jobVmPredicateFn)(void);
void setJobVmPredicate(jobVmPredicateFn predicate);
// 1 for a host of the job-VM table of the last read, made only while the
// predicate answered true; else 0.
int isJobVmHost(const char* name);

// The result, or null (vyqerrno 97: no cluster information or file, no
// memory; 0: no cluster configuration while options ask for checks). A read
// with warnings leaves vyqerrno 98.
hostsFileConf* vyq_readhost(confHandle* handle, vyInfo* info, int options, clusterConf* cluster);
// One Host section after its Begin line: 1 when read (to its End line or the
// end of the file), 0 when refused or on a fatal error (vyqerrno 55).
int do_Hosts(confHandle* handle, const char* fileName, int* lineNum, const vyInfo* info,
             int options);
// The host into the host table: a new entry, or with replace the existing
// entry of that host refilled; a marked cluster host gets attribute 4 and
// one slot per processor. 1, or 0 (vyqerrno 55).
int addHost(const hostConfEnt* host, const clusterHostEntry* clusterHost, int replace);
// Empties the result's arrays (deep 1: their texts too) and releases
// re_hosts_pattern.
void freeHostsConf(hostsFileConf* conf, int deep);
// The cluster configuration the readers check names against.
void setClusterConfForRead(clusterConf* cluster);
clusterConf* getClusterConfForRead(void);
// The default exit-rate threshold the last "default" line set (2147483648.0
// when none did).
float getDefaultExitRate(void);
