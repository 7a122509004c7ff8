#pragma once

// Small services the remote execution client shares with the rest of the
// library: the process priority, error numbers in the portable numbering the
// remote file protocol carries, and the host that holds a path's file system.
// (The process limits of a command record come from getProcessRLimits.)

#include "batchlib/comm/procLimits.h"

// 1 with the process priority in *priority, 0 when it cannot be read.
int getMyPriority_(int* priority);
// Changes the priority by the increment, clamped to -40..40: 1, or 0.
int setMyPriority_(int increment);

// A local error number in the portable numbering (the first position that
// holds it); one up to 71 that has no position gives 0, larger ones and
// negative ones pass unchanged.
int errnoToPortable_(int number);
// The local error number of a portable one; outside 0..71 it passes unchanged.
int portableToErrno_(int number);

// The official name of the host whose file system holds the path: the host
// before the colon of a remote mount, this host for a local one; null when the
// path or its mount cannot be found. The answer lives in a static buffer.
const char* vy_getmnthost(const char* path);
// Tests read another mount table; null goes back to /etc/mtab.
void setMountTable_(const char* path);
