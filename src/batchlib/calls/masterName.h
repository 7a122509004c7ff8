#pragma once

// Where the batch daemons listen: the master daemon's host (the master load
// daemon's answer, with an optional site plug-in in front of it and caches
// for submission), the ports of the master, its query port, the host
// daemon, the GPD daemon, and the local host's official name. Ports are in
// network order, 0 when none can be found (vyqerrno 56).

extern int isUsedBySubmission;
// The master's and the cluster's names as a submission first learnt them.
extern char* subCachedMasterName;
extern char* subCachedClusterName;
// The submit client's removal of its cached master and cluster name file,
// called when a fresh master name is learnt in submission; none by default.
extern void (*delCachedFileHook_)(void);

const char* getMasterName(void);
void clearCachedMasterName(void);
const char* getMasterNameCaching(void);
const char* getJbHost(void);
unsigned short getVqmPort_(void);
unsigned short getQueryPort_(void);
unsigned short getVqhPort_(void);
unsigned short getGpdPort_(void);
const char* getLocalHostOfficialName(void);
// The CPU factor of the host (mode 1) or of the host model, asked again
// while the load daemon does not answer; null with vyqerrno 53.
float* cpuFactorRetry_(const char* name, int mode);
// VYQ_NTRIES, read once; 2147483647 when unset.
int vyqNtries_(void);
// Forgets every kept value and the plug-in (tests).
void resetMasterName_(void);
