#pragma once

#include <sys/socket.h>

#include "batchlib/comm/limRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"

// The calls to the load information daemon: one request encoded into memory,
// sent over UDP (by default) or TCP to the local daemon, the master or a host
// asked by name, the reply awaited with a time limit and matched by its
// refcode, the master's redirections followed, the local daemon and the
// configured server hosts used as fall-backs, the whole exchange retried, and
// the reply code mapped to vyerrno or the body decoded into the caller's
// record. The endpoints, channels and the master learnt are process-wide; one
// recursive lock serialises every call of this module, so the daemon's threads
// cannot interleave them.

// The four endpoints, indexing sockIds_ and limchans_.
enum { LIM_PRIMARY = 0, LIM_MASTER = 1, LIM_UNBOUND = 2, LIM_TCP = 3 };
// Options of a call.
enum {
    LIM_SEND_ONLY = 1,  // no reply awaited
    LIM_LOCAL = 2,      // the local daemon when no server hosts or master list are set
    LIM_USE_TCP = 4,
    LIM_KEEP_TCP = 8,      // keep the TCP channel after a good reply
    LIM_USE_PRIMARY = 16,  // a named host through the PRIMARY endpoint
};
enum { LIM_SEND_BUFSIZE = 262144, LIM_RECV_BUFSIZE = 524288 };

extern struct sockaddr_storage sockIds_[4];
extern struct masterInfo masterInfo_;
extern int masterknown_;
extern int vyr_lim_version;
extern int flagFloatClient;
extern int limAddrFamily_;
extern int limConnTimeout_;
extern int limRecvTimeout_;
extern int limRetryCount_;
extern int limTcpRunning_;
extern char* lastTcpHost_;
extern char* lastTcpMaster_;

// The encoded size of a request body.
typedef int (*vySizeFunc_)(const void* record);

// 0, or -1 with vyerrno. A null host asks the master; the reply header, when
// given, receives the decoded reply header.
int callLim_(int reqCode, void* request, vyXdrFunc_ requestCoder, void* reply,
             vyXdrFunc_ replyCoder, const char* host, int options, struct VYRHeader* replyHdr);
int callLimVarXdrSize_(int reqCode, void* request, vyXdrFunc_ requestCoder, vySizeFunc_ sizeFunc,
                       void* reply, vyXdrFunc_ replyCoder, const char* host, int options,
                       struct VYRHeader* replyHdr);
int callLimTcpOnly_(int reqCode, void* request, vyXdrFunc_ requestCoder, void* reply,
                    vyXdrFunc_ replyCoder, const char* host, int options,
                    struct VYRHeader* replyHdr);
// One UDP exchange: 0 with the reply datagram in the receive buffer.
int callLimUdp_(char* sendBuf, char* recvBuf, int length, int recvSize, struct VYRHeader* hdr,
                const char* host, int options);
// The TCP road: 0 with the reply header and the reply body (the caller frees
// *body; null for an empty body).
int callLimTcp_(char* message, int length, const char* host, int options,
                struct VYRHeader* replyHdr, char** body, int* bodyLength);
// One TCP exchange with the daemon of a host for an encoded request: the
// reply's length with the body stored (the caller frees it), or -1.
int cmdCallLIM_(const char* host, char* request, int length, char** replyBody,
                struct VYRHeader* replyHdr);
void callLimCode10_(const char* host);

int getLimAddrFamily_(void);
int initLimSockIds_(void);
// Marks the four channels not open, without closing them.
void resetLimChans_(void);
int getForceMulticast_(void);
void setForceMulticast_(int on);
int getMulticastMasterName_(void);
void setMulticastMasterName_(int on);

int setISVMode(const char* mode);
const char* getISVMode_(void);
int isISVRequest_(int reqCode);
// The ISV mode the master serves (request 18), set in the environment; null
// when there is none.
char* fetchISVMode_(void);
// The vyerrno of a reply code.
int limReplyToErrno_(int replyCode);

typedef struct vyrLiveConf {
    char* text;
    int count;
    char** names;
    char** values;
} vyrLiveConf;
void freeupVyrLiveConf(vyrLiveConf* conf);
const char* limAddrText_(const struct sockaddr* address);

// The master's name (code 5, into masterInfo_, which also sets the master's
// endpoints) or the cluster's name (code 4) into the buffer; 0 or -1.
int getname_(int code, char* buffer, int size);
// The master's host name, asked anew at every call; null on failure.
const char* vy_getmastername(void);

// Forgets the endpoints, the settings read once and the master learnt
// (tests that change the configuration in one process).
void resetLimCalls_(void);
