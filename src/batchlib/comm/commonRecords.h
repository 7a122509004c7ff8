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

// Releases the texts and the entries of a list, leaving it empty.
void freeParamList(struct paramList* list);

// The usage of a job on one execution host.
struct hRusage {
    char* host;
    int mem;
    int swap;
    int64_t utime;
    int64_t stime;
    // Extended pairs; only the key and the value of each entry travel on a line.
    struct paramList hostExtendInfo;
};

// Releases the first count entries' host names and lists and the array, and
// nulls the holder; nothing for a count of 0 or less or a null array.
void freeHRusageList(int count, struct hRusage** array);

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

// AFS tokens (the list of the configuration services) and the Kerberos 4
// ticket text. A decoded token list is released with freeAfsTokens_; neither
// coder runs in free mode.
struct afsToken_;
struct afsTokenList_;
int xdr_afstokensElem_(XDR* xdrs, struct afsToken_* token, struct VYRHeader* hdr);
int xdr_afstokens(XDR* xdrs, struct afsTokenList_* list, struct VYRHeader* hdr);
int xdrsize_afstokens_(const struct afsTokenList_* list);

enum { VY_KTEXT_MAX = 1250 };
struct ktext {
    int length;
    unsigned char dat[VY_KTEXT_MAX];
    unsigned int mbz;
};
int xdr_ktext(XDR* xdrs, struct ktext* ticket, struct VYRHeader* hdr);

// The debug request of the batch-layer calls: the operation, the log class,
// level and options, a host name of at most 64 characters, a log file name of
// at most 4095, from version 24 a module text and from version 34 a flag word.
// Decoded texts live in process-wide buffers replaced by the next decode.
struct debugReq {
    int opCode;
    int logClass;
    int level;
    int options;
    char* hostName;
    char logFileName[4096];
    char* moduleName;
    int flags;
};
int xdr_debugReq(XDR* xdrs, struct debugReq* req, struct VYRHeader* hdr);
