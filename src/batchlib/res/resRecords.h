#pragma once

// The bodies of the remote execution server's requests and replies and the
// key-value records of the network I/O server. Every coder works in the three
// directions of its stream; decoders check each count and length against the
// bytes left before allocating and free what they decoded when a field fails.

#include <rpc/xdr.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>

#include "batchlib/base/confServices.h"
#include "batchlib/comm/describedStruct.h"
#include "batchlib/comm/procLimits.h"
#include "batchlib/comm/xdrBlocks.h"

struct VYRHeader;
struct jRusage;

enum { RES_CWD_MAX = 4096, RES_PATH_MAX = 256, RES_LONG_PATH_FIELD = 21 };

typedef struct resConnect {
    afsTokenList_ tokens;
    resExtData eexec;
    int options;
} resConnect;
int xdr_resConnect(XDR* xdrs, resConnect* connect, struct VYRHeader* hdr);
void freeResConnect_(resConnect* connect);

typedef struct resCmdBill {
    char niosPort[2];
    int rpid;
    int filemask;
    int priority;
    int options;
    char cwd[RES_CWD_MAX];
    char** argv;
    struct vyrLimit lims[VY_RLIMIT_COUNT];
} resCmdBill;
int xdr_resCmdBill(XDR* xdrs, resCmdBill* cmd, struct VYRHeader* hdr);
void freeResCmdBill_(resCmdBill* cmd);

// A null-ended environment vector; DISPLAY entries of this machine are sent
// with the host name in front.
int xdr_resSetenv(XDR* xdrs, char*** env);
void freeTextVector_(char*** texts);

// Terminal settings and window size; 108 bytes on the wire, every flag word
// a portable bit set over a fixed table of the terminal interface's flags.
typedef struct resStty {
    struct termios termattr;
    struct winsize ws;
} resStty;
int xdr_resStty(XDR* xdrs, resStty* tty);
int encodeTermios_(XDR* xdrs, struct termios* attr);
int decodeTermios_(XDR* xdrs, struct termios* attr);

typedef struct resRKill {
    int rid;
    int whatid;
    int signal;
} resRKill;
int xdr_resRKill(XDR* xdrs, resRKill* kill);

// A path of at most 256 bytes in the caller's 256-byte buffer.
int xdr_resChdir(XDR* xdrs, char* path, struct VYRHeader* hdr);

typedef struct resGetpid {
    int rpid;
    int pid;
} resGetpid;
int xdr_resGetpid(XDR* xdrs, resGetpid* req, struct VYRHeader* hdr);

typedef struct resGetRusage {
    int rid;
    int whatid;
    int options;
} resGetRusage;
int xdr_resGetRusage(XDR* xdrs, resGetRusage* req);

typedef struct ropenReq {
    char* fn;
    int flags;
    int mode;
} ropenReq;
int xdr_ropenReq(XDR* xdrs, ropenReq* req, struct VYRHeader* hdr);
void freeRopenReq_(ropenReq* req);
// Local open flags in their portable form, and back.
int openFlagsToWire_(int flags);
int openFlagsFromWire_(int wire);

typedef struct rrdwrReq {
    int fd;
    int len;
} rrdwrReq;
int xdr_rrdwrReq(XDR* xdrs, rrdwrReq* req);

typedef struct rlseekReq {
    int fd;
    int whence;
    int offset;
} rlseekReq;
int xdr_rlseekReq(XDR* xdrs, rlseekReq* req);

typedef struct resSignal {
    int first;
    int second;
} resSignal;
int xdr_resSignal(XDR* xdrs, resSignal* sig);
int xdr_intPair_(XDR* xdrs, int* pair, struct VYRHeader* hdr);
unsigned xdrsize_resSignal_(const resSignal* sig);

// A word and, from header version 5, a pair (-1 and -1 from older peers).
int xdr_resIntTriple_(XDR* xdrs, int* triple, struct VYRHeader* hdr);

// A task's status and, for status 1, a value and the process's resource usage.
typedef struct resRusageStatus {
    int status;
    int value;
    struct rusage usage;
} resRusageStatus;
int xdr_resRusageStatus_(XDR* xdrs, resRusageStatus* rec, struct VYRHeader* hdr);

typedef struct niosKVEntry {
    char* key;
    char* value;
} niosKVEntry;
typedef struct niosConnectKVP {
    int words[3];
    int count;
    niosKVEntry* entries;
} niosConnectKVP;
typedef struct niosReplyKVP {
    int count;
    niosKVEntry* entries;
} niosReplyKVP;
int xdr_niosConnectKVP(XDR* xdrs, niosConnectKVP* rec, struct VYRHeader* hdr);
int xdr_niosReplyKVP(XDR* xdrs, niosReplyKVP* rec, struct VYRHeader* hdr);
unsigned xdrsize_niosConnectKVP(const niosConnectKVP* rec);
unsigned xdrsize_niosReplyKVP(const niosReplyKVP* rec);
void freeNiosConnectKVP_(niosConnectKVP* rec);
void freeNiosReplyKVP_(niosReplyKVP* rec);

// The directory path of a create-directory request.
int xdr_rcreatedir(XDR* xdrs, char** path, struct VYRHeader* hdr);

typedef struct usageEntry {
    int first;
    int second;
    struct jRusage* usage;
    KVPairList extension;
} usageEntry;
typedef struct usageEntryList {
    int count;
    usageEntry* entries;
} usageEntryList;
int xdr_usageEntry_(XDR* xdrs, usageEntry* entry, struct VYRHeader* hdr);
int xdr_usageEntryList_(XDR* xdrs, usageEntryList* list, struct VYRHeader* hdr);
void freeUsageEntryList_(usageEntryList* list);

// A host entry of the protocol's vocabulary: two int lists of count entries,
// interleaved on the wire.
enum { RES_HOST_NAME_MAX = 64, RES_HOST_TEXT_MAX = 512 };
typedef struct resHostEntry {
    char hostName[RES_HOST_NAME_MAX];
    int value;
    char text[RES_HOST_TEXT_MAX];
    int count;
    int* first;
    int* second;
    time_t time;
    int values[3];
} resHostEntry;
int xdr_resHostEntry_(XDR* xdrs, resHostEntry* entry, struct VYRHeader* hdr);
unsigned xdrsize_resHostEntry_(const resHostEntry* entry);
void freeResHostEntry_(resHostEntry* entry);

typedef struct intTriple {
    int values[3];
} intTriple;
typedef struct intTripleList {
    int count;
    intTriple* entries;
} intTripleList;
int xdr_intTriple_(XDR* xdrs, intTriple* triple, struct VYRHeader* hdr);
int xdr_intTripleList_(XDR* xdrs, intTripleList* list, struct VYRHeader* hdr);

typedef struct resSignalList {
    int count;
    resSignal* entries;
} resSignalList;
int xdr_resSignalList_(XDR* xdrs, resSignalList* list, struct VYRHeader* hdr);
unsigned xdrsize_resSignalList_(const resSignalList* list);

// Places the stream after a header written at the offset; answers 1.
int xdrSetPosAfterHeader_(XDR* xdrs, int offset);
