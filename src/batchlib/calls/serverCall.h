#pragma once

#include <time.h>

#include "batchlib/comm/msgHeader.h"

// One attempt of a call to a batch daemon: resolve and connect, the
// handshake, the request sent and its reply read, on one channel. The routing
// and retries above decide host, port and options; an attempt says what went
// wrong through its result and vyqerrno.

enum {
    CALL_SERVER_NO_REPLY = 0x1,
    CALL_SERVER_USE_SOCKET = 0x2,
    CALL_SERVER_NO_HANDSHAKE = 0x4,
    CALL_SERVER_ENQUEUE_ONLY = 0x8,
    CALL_SERVER_NON_PRIVILEGED = 0x10,
    CALL_SERVER_NONBLOCK_CONNECT = 0x40,
    CALL_SERVER_DEFER_SEND = 0x80,
    CALL_SERVER_NO_SEND = 0x800,
    CALL_SERVER_KEEP_ON_ERROR = 0x1000,
    CALL_SERVER_PROXY_REPLY = 0x2000,
};
// The handshake's request and the code of a daemon that accepts it.
enum { VQM_HANDSHAKE_REQUEST = 1024, VQM_HANDSHAKE_ACCEPT = 1023 };
// The largest reply body getServerMsg reads.
enum { VQM_MAX_REPLY = 16777216 };

// A block sent after the request: its length (big-endian) and its bytes.
struct vyqExtraData {
    int len;
    char* data;
};

struct chanBuf;
extern struct chanBuf* sndBuf;
extern time_t preConnTime;
extern int vyq_vqm_version;

// The body length (0 with CALL_SERVER_NO_REPLY); -2 when the exchange never
// started or failed without a handshake, -1 when it failed after one. The
// port is in network order; the body is the caller's to free.
int callserver(const char* host, unsigned short port, char* request, int length, char** body,
               struct VYRHeader* hdr, int connTimeout, int recvTimeout, int* connectedChan,
               int withExtra, struct vyqExtraData* extra, int options);
// A channel connected to the host, or -1; a negative timeout starts the
// connect without waiting.
int serv_connect(const char* host, unsigned short port, int connTimeout, int privileged);
// A program's check of the daemon a channel reached, made once it is
// connected and before anything is sent on it: 0 lets the call go on, any
// other number ends it (the channel closed, serv_connect -1) with that
// vyqerrno. The context is handed back to the check. None unless a program
// sets one; a null check removes it.
typedef int (*servPeerCheck_)(int socket, void* context);
void setServPeerCheck_(servPeerCheck_ check, void* context);
// 0 when the daemon accepts (or the flag is 0), -1 otherwise.
int handShake_(int chan, int handshake, int timeoutSeconds);
// One reply from a plain descriptor: the body length, or -1 (the descriptor
// is then closed).
int getServerMsg(int fd, struct VYRHeader* hdr, char** body);
