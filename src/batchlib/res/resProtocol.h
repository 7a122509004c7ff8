#pragma once

// The client side of the remote execution server's protocol: initialisation,
// one TCP connection per host opened with the connect request, request
// serials, replies read until the expected one arrives, reply codes turned
// into error numbers, and asynchronous requests held until their replies come.
// The library's state here is process-wide and used by one thread at a time.

#include <rpc/xdr.h>

#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"

struct lockedQueue;
struct vyrAuth;

// Request codes of the remote execution server.
enum {
    RES_CONNECT = 1,
    RES_EXECUTE = 3,
    RES_SETENV = 4,
    RES_INITTTY = 5,
    RES_RKILL = 6,
    RES_CHDIR = 8,
    RES_GETPID = 9,
    RES_RUSAGE = 10,
    RES_TASKMSG = 11,
    RES_SETENV_ASYNC = 14,
    RES_INITTTY_ASYNC = 15,
    RES_EXECUTE2 = 104,
    RES_MKDIR = 106,
};

// One asynchronous request awaiting its reply.
typedef struct pendingReq pendingReq;
typedef int (*pendingReqHandler_)(pendingReq* req);
typedef int (*pendingReqCallback_)(pendingReq* req, void* userData);
struct pendingReq {
    int taskId;
    int serial;
    int sock;
    int replyCode;
    int replyVersion;
    int received;
    void* dest;
    char* body;
    int bodyLength;
    pendingReqHandler_ handler;
    pendingReqCallback_ callback;
    void* userData;
};

// Options bit 1 keeps the root identity after reserving sockets. The number
// of reserved sockets (root without VYR_AUTH), else count; -1 on failure.
int vy_initRemoteExec(int count, int options);
int vy_openResConn(const char* host);
// Options bit 4 skips the mesub step; the word travels in the connect record.
int openResConn_(const char* host, int options);
// As openResConn_ with options 0, the caller record made on the first call of
// the process only; later connect records carry no external data.
int openResConnCached_(const char* host);
int sendResRequest_(int sock, int code, void* body, char* buffer, int size, vyXdrFunc_ coder,
                    struct vyrAuth* auth);
int writeRequest_(int sock, int code, int length, void* body, char* buffer, int size,
                  vyXdrFunc_ coder, vyIoFunc_ writeFunc, struct vyrAuth* auth);
int expectReturnCode_(int sock, int serial, struct VYRHeader* hdr);
int ackReturnCode_(int sock);
int resReplyToErrno_(int code);
int readReply_(int sock, char* buffer, int size, struct VYRHeader* hdr, void* body,
               vyXdrFunc_ coder, vyIoFunc_ readFunc);
int ensureResAck_(const char* host);
void dropResConn_(const char* host);
int vy_resNoop(void);

pendingReq* newPendingReq_(int taskId, int serial, int sock, void* dest, pendingReqHandler_ handler,
                           pendingReqCallback_ callback, void* userData);
// Appends the request to the pending queue; 0, or -1 (the entry is the caller's).
int pendingReqQueue_(pendingReq* req);
int pendingReqDone_(const pendingReq* req);
int waitPendingReq_(pendingReq* req);
int completePendingReq_(int sock, struct VYRHeader* hdr);
void freePendingReq_(pendingReq* req);
int vyReqCmp_(const void* serial, const void* entry, int option);

// The serial the next request takes (and takes it): 0 to 65534 once, then
// 10 to 65534 over and over.
int resTakeSerial_(void);
// Serial of the last request sent, and the version byte of the last reply.
int resCurrentSerial_(void);
int resReplyVersion_(void);
// The server port initialisation chose.
int resServerPort_(void);
// Whether the opening acknowledgement of the descriptor's connection was read.
int resConnAcked_(int sock);
// Marks the connection's opening acknowledgement as taken care of.
void resMarkAcked_(int sock);

// Task messages (code 11) met while reading replies go to their task's queue
// (remoteTasks.h).
int queueTaskMsg_(int sock, int taskId, struct VYRHeader* hdr);

// Forgets every connection, serial and pending request (tests).
void resetRemoteExec_(void);
