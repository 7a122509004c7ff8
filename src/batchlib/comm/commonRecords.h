#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <sys/stat.h>

#include "batchlib/base/vyrRusage.h"

// Records that several requests and replies embed, coded here once: the
// resource usage of jobs and processes (64-bit times whose high halves travel
// only to peers of version 34 and above), the file status and the parameter
// list. Every coder takes a stream, a record and the message header and
// returns 1 or 0.

struct VYRHeader;

struct pidInfo {
    int pid;
    int ppid;
    int pgid;
    int jobid;
};

// The usage of a job's processes as its execution host reports it.
struct jRusage {
    int mem;
    int swap;
    int64_t utime;
    int64_t stime;
    int npids;
    struct pidInfo* pidInfo;
    int npgids;
    int* pgid;
    int nthreads;
    double energy;
    double hwCounters[4];
};

// The power and hardware counters added to a job's usage by later peers.
enum { VY_HW_COUNTERS = 5 };
struct jRusageExtension {
    double power;
    int nHwCounters;
    double hwCounters[VY_HW_COUNTERS];
};

// One parameter: the coder's presence bits (1 value, 2 extra), a name, its
// value and a second value.
struct paramEntry {
    int flags;
    char* key;
    char* value;
    char* extra;
};

// A count, the time the list was made and the entries; every text is owned
// by the list.
struct paramList {
    int numParams;
    char* timeStamp;
    struct paramEntry* params;
};

// The client's protocol version, -1 until set: it limits what the usage
// encoders send. Set returns the previous value.
int setClientXdrVersion_(int version);
int clientXdrVersion_(void);

int xdr_pidInfo(XDR* xdrs, struct pidInfo* info, struct VYRHeader* hdr);
int xdr_rusage_time_low_half(XDR* xdrs, int64_t* value, struct VYRHeader* hdr);
int xdr_rusage_time_high_half(XDR* xdrs, int64_t* value, struct VYRHeader* hdr);
int xdr_jRusage(XDR* xdrs, struct jRusage* ru, struct VYRHeader* hdr);
int xdr_jRusage2(XDR* xdrs, struct jRusage* ru, struct VYRHeader* hdr);
int xdr_jRusage3(XDR* xdrs, struct jRusage* ru, struct VYRHeader* hdr);
int xdr_jRusageExtension(XDR* xdrs, struct jRusageExtension* ext, struct VYRHeader* hdr);
int xdr_vyrRusage(XDR* xdrs, struct vyrRusage* ru, struct VYRHeader* hdr);
int xdr_stat(XDR* xdrs, struct stat* st, struct VYRHeader* hdr);
int xdr_param_entry(XDR* xdrs, struct paramEntry* entry, struct VYRHeader* hdr);
int xdr_paramList(XDR* xdrs, struct paramList* list, struct VYRHeader* hdr);

int xdrsize_pidInfo_(const struct pidInfo* info);
int xdrsize_jRusage_(const struct jRusage* ru);
int xdrsize_jRusage2_(const struct jRusage* ru);
int xdrsize_jRusageExtension_(const struct jRusageExtension* ext);
int xdrsize_param_entry_(const struct paramEntry* entry);
int xdrsize_paramList(const struct paramList* list);
