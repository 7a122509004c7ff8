#pragma once

#include <rpc/xdr.h>
#include <sys/resource.h>
#include <sys/types.h>

// Process resource limits on the wire and their conversion to and from the
// system's 64-bit limits; the process-aggregate job calls of the optional
// system library; the working directory as the user sees it.

// One limit: the low 32 bits and the bits from 32 up of the soft and the hard
// value. Unlimited travels as low -1 and high 2147483647.
struct vyrLimit {
    unsigned int curl;
    unsigned int curh;
    unsigned int maxl;
    unsigned int maxh;
};

// The batch system's limit numbers.
enum {
    VY_RLIMIT_CPU = 0,
    VY_RLIMIT_FSIZE = 1,
    VY_RLIMIT_DATA = 2,
    VY_RLIMIT_STACK = 3,
    VY_RLIMIT_CORE = 4,
    VY_RLIMIT_RSS = 5,
    VY_RLIMIT_NOFILE = 6,
    VY_RLIMIT_SWAP = 8,
    VY_RLIMIT_PROCESS = 10,
    VY_RLIMIT_COUNT = 12,
};

int xdr_vyrLimit(XDR* xdrs, struct vyrLimit* limit);
void rlimitEncode_(struct vyrLimit* out, const struct rlimit* in, int limitNum);
void rlimitDecode_(const struct vyrLimit* in, struct rlimit* out, int limitNum);
void rlimitEncode64_(struct vyrLimit* out, const struct rlimit64* in, int limitNum);
void rlimitDecode64_(const struct vyrLimit* in, struct rlimit64* out, int limitNum);
// The calling process's limits in the 12 slots of a command record: CPU,
// FSIZE, DATA, STACK, CORE, RSS, NOFILE, -, AS, -, NPROC, - (unlimited where
// the system has no such limit). 0, or -1 when a limit cannot be read (the
// slots read so far are filled).
int getProcessRLimits(struct vyrLimit limits[VY_RLIMIT_COUNT]);
// The system's maximum number of open files, as the decoders cap limits 6
// and 7 with it; tests set their own (0 goes back to the system's).
void setOpenFileMax_(rlim_t value);

int initPAGGHandler(void);
int paggAvailable_(void);
long long createPAGGJob(const char* user);
long long getPAGGJob(pid_t pid);
int killPAGGJob(long long jobId, int sig);

// The working directory in the 4096-byte buffer, or null.
char* mygetwd_(char* buffer);
