#include "batchlib/res/taskControl.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/connTable.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/krb5Loader.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/res/kvPairs.h"
#include "batchlib/res/remoteTasks.h"
#include "batchlib/res/resRecords.h"

extern char** environ;

namespace {

// The Kerberos log class (the loader's own).
constexpr int kKrbClass = 59;

int hostSock(const char* host) {
    int socks[2] = {-1, -1};
    return host != nullptr && getConnSocks_(host, socks) && socks[0] >= 0 ? socks[0] : -1;
}

int connectedSock(const char* host) {
    int sock = hostSock(host);
    return sock >= 0 ? sock : vy_openResConn(host);
}

void closeDrop(int sock, const char* host) {
    int saved = vyerrno;
    close(sock);
    dropResConn_(host);
    vyerrno = saved;
}

// The time-limited wait of the signal and usage requests: 12 or 71, and
// the connection stays.
int waitLimit(int sock, struct timeval* limit) {
    if (limit == nullptr) {
        return 0;
    }
    struct timeval copy = *limit;
    int rc = rd_select(sock, &copy);
    if (rc > 0) {
        return 0;
    }
    vyerrno = rc == 0 ? 12 : 71;
    return -1;
}

// The open connection to the host, its opening acknowledgement read within
// the limit; -1 when there is none (vyerrno 42) or the acknowledgement
// failed (a failed read of it closes and drops the connection).
int ackedSock(const char* host, struct timeval* limit) {
    int sock = hostSock(host);
    if (sock < 0) {
        vyerrno = 42;
        return -1;
    }
    if (resConnAcked_(sock)) {
        return sock;
    }
    resMarkAcked_(sock);
    if (waitLimit(sock, limit) < 0) {
        return -1;
    }
    if (ackReturnCode_(sock) < 0) {
        closeDrop(sock, host);
        return -1;
    }
    return sock;
}

int codeKill(XDR* xdrs, void* body, VYRHeader*) {
    return xdr_resRKill(xdrs, static_cast<resRKill*>(body));
}
int codeRusage(XDR* xdrs, void* body, VYRHeader*) {
    return xdr_resGetRusage(xdrs, static_cast<resGetRusage*>(body));
}
int codeGetpid(XDR* xdrs, void* body, VYRHeader* hdr) {
    return xdr_resGetpid(xdrs, static_cast<resGetpid*>(body), hdr);
}
int codeChdir(XDR* xdrs, void* body, VYRHeader* hdr) {
    return xdr_resChdir(xdrs, static_cast<char*>(body), hdr);
}
int codeSetenv(XDR* xdrs, void* body, VYRHeader*) {
    return xdr_resSetenv(xdrs, static_cast<char***>(body));
}
int codeStty(XDR* xdrs, void* body, VYRHeader*) {
    return xdr_resStty(xdrs, static_cast<resStty*>(body));
}
int codeMkdir(XDR* xdrs, void* body, VYRHeader* hdr) {
    return xdr_rcreatedir(xdrs, static_cast<char**>(body), hdr);
}

// What one pending request is: its code, body, buffer size and handler.
struct PendingKind {
    int code;
    vyXdrFunc_ coder;
    int size;
    pendingReqHandler_ handler;
};

// Sends the request on the socket (a failed send closes and drops) and
// queues its pending entry for the reply.
pendingReq* sendPending(int sock, const char* host, const PendingKind& kind, void* body, int owner,
                        void* dest, pendingReqCallback_ callback, void* userData) {
    char buffer[64];
    if (sendResRequest_(sock, kind.code, body, buffer, kind.size, kind.coder, nullptr) < 0) {
        closeDrop(sock, host);
        return nullptr;
    }
    pendingReq* req =
        newPendingReq_(owner, resCurrentSerial_(), sock, dest, kind.handler, callback, userData);
    if (req != nullptr && pendingReqQueue_(req) != 0) {
        free(req);
        return nullptr;
    }
    return req;
}

pendingReq* sendRusage(int sock, const char* host, resGetRusage* rec, int owner, taskRusage* dest,
                       pendingReqCallback_ callback, void* userData) {
    static const PendingKind kind{RES_RUSAGE, codeRusage, 36, rgetRusageCompletionHandler_};
    return sendPending(sock, host, kind, rec, owner, dest, callback, userData);
}

pendingReq* sendGetpid(int sock, const char* host, int tid, int value, int* dest) {
    static const PendingKind kind{RES_GETPID, codeGetpid, 32, rgetpidCompletionHandler_};
    resGetpid rec{tid, value};
    return sendPending(sock, host, kind, &rec, tid, dest, nullptr, nullptr);
}

// A live task's host name and socket with the acknowledgement taken.
int taskSock(int tid, char* host) {
    taskEntry* e = taskTableFind_(tid);
    if (e == nullptr) {
        return -1;
    }
    if (getSockHost_(e->sock, host) != 0) {
        vyerrno = 42;
        return -1;
    }
    return ensureResAck_(host) < 0 ? -1 : e->sock;
}

char** copyVector(char** env) {
    int n = 0;
    while (env[n] != nullptr) {
        ++n;
    }
    char** copy = static_cast<char**>(calloc(static_cast<size_t>(n) + 2, sizeof(char*)));
    if (copy == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        if ((copy[i] = strdup(env[i])) == nullptr) {
            for (int j = 0; j < i; ++j) {
                free(copy[j]);
            }
            free(copy);
            return nullptr;
        }
    }
    return copy;
}

void freeVector(char** v) {
    for (int i = 0; v != nullptr && v[i] != nullptr; ++i) {
        free(v[i]);
    }
    free(v);
}

bool g_haveSnapshot = false;
resStty g_snapshot{};

}  // namespace

void freeTaskRusage_(taskRusage* ru) {
    if (ru == nullptr) {
        return;
    }
    free(ru->usage.pidInfo);
    free(ru->usage.pgid);
    ru->usage.pidInfo = nullptr;
    ru->usage.pgid = nullptr;
    freeKVPairList_(&ru->extension);
}

int signalRemote_(const char* host, int id, int sig, int options, struct timeval* limit) {
    int sock = ackedSock(host, limit);
    if (sock < 0) {
        return -1;
    }
    if (sig > 64) {
        vyerrno = 3;
        return -1;
    }
    int kind = (options & 1) != 0 ? 1 : ((options & 2) != 0 ? 2 : 0);
    if (kind == 0) {
        vyerrno = 3;
        return -1;
    }
    resRKill rec{id, kind, sigNumToIndex_(sig)};
    char buffer[36];
    if (sendResRequest_(sock, RES_RKILL, &rec, buffer, sizeof buffer, codeKill, nullptr) < 0) {
        closeDrop(sock, host);
        return -1;
    }
    if (waitLimit(sock, limit) < 0) {
        return -1;
    }
    if (ackReturnCode_(sock) == 0) {
        return 0;
    }
    if ((options & 4) == 0) {
        closeDrop(sock, host);
    }
    return -1;
}

int signalRemoteNoWait_(const char* host, int id, int sig, int options) {
    return signalRemote_(host, id, sig, options, nullptr);
}

int vy_signalHost(const char* host, int id, int sig, int options) {
    if (options == 0) {
        options = 1;
    }
    if ((options & 3) == 0 || id < 0) {
        vyerrno = 3;
        return -1;
    }
    if (host != nullptr) {
        return signalRemoteNoWait_(host, id, sig, options);
    }
    connEntry_* list = nullptr;
    int count = getConnList_(&list);
    // The names are copied first: a failure drops its entry from the table.
    std::vector<std::string> hosts;
    for (int i = 0; i < count; ++i) {
        hosts.emplace_back(list[i].hostname);
    }
    for (const std::string& one : hosts) {
        if (signalRemoteNoWait_(one.c_str(), 0, sig, options) < 0) {
            return -1;
        }
    }
    return 0;
}

int vy_signalTask(int tid, int sig) {
    if (tid < 0) {
        vyerrno = 3;
        return -1;
    }
    if (tid == 0) {
        return vy_signalHost(nullptr, 0, sig, 1);
    }
    taskEntry* e = taskTableFind_(tid);
    char host[1024];
    if (e == nullptr) {
        return -1;
    }
    if (getSockHost_(e->sock, host) != 0) {
        vyerrno = 42;
        return -1;
    }
    return vy_signalHost(host, tid, sig, 1);
}

pendingReq* vy_getRusageAsync(const char* host, int owner, int pid, taskRusage* dest,
                              pendingReqCallback_ callback, void* userData) {
    int sock = hostSock(host);
    if (sock < 0) {
        vyerrno = 42;
        return nullptr;
    }
    if (ensureResAck_(host) < 0) {
        return nullptr;
    }
    resGetRusage rec{pid, 2, 0};
    return sendRusage(sock, host, &rec, owner, dest, callback, userData);
}

int getRusageTimed_(const char* host, int pid, taskRusage* dest, int options,
                    struct timeval* limit) {
    int sock = ackedSock(host, limit);
    if (sock < 0) {
        return -1;
    }
    resGetRusage rec{pid, 2, options & 3};
    pendingReq* req = sendRusage(sock, host, &rec, pid, dest, nullptr, nullptr);
    if (req == nullptr) {
        return -1;
    }
    if (waitLimit(sock, limit) < 0) {
        int saved = vyerrno;
        freePendingReq_(req);
        vyerrno = saved;
        return -1;
    }
    int rc = waitPendingReq_(req);
    freePendingReq_(req);
    return rc < 0 ? -1 : 0;
}

int vy_getRusage(const char* host, int pid, taskRusage* dest, int options) {
    return getRusageTimed_(host, pid, dest, options, nullptr);
}

pendingReq* vy_getTaskRusageAsync(int tid, taskRusage* dest, pendingReqCallback_ callback,
                                  void* userData, int options) {
    char host[1024];
    int sock = taskSock(tid, host);
    if (sock < 0) {
        return nullptr;
    }
    int kind = options == 0 || (options & 1) != 0 ? 1 : 2;
    resGetRusage rec{tid, kind, 0};
    return sendRusage(sock, host, &rec, tid, dest, callback, userData);
}

int vy_getTaskRusage(int tid, taskRusage* dest, int options) {
    pendingReq* req = vy_getTaskRusageAsync(tid, dest, nullptr, nullptr, options);
    if (req == nullptr) {
        return -1;
    }
    int rc = waitPendingReq_(req);
    freePendingReq_(req);
    return rc < 0 ? -1 : 0;
}

int rgetRusageCompletionHandler_(pendingReq* req) {
    if (resReplyToErrno_(req->replyCode) != 0) {
        return -1;
    }
    auto* dest = static_cast<taskRusage*>(req->dest);
    if (dest == nullptr) {
        return 0;
    }
    VYRHeader hdr{};
    hdr.version = static_cast<uint8_t>(req->replyVersion);
    XDR xdrs;
    xdrmem_create(&xdrs, req->body, static_cast<u_int>(req->bodyLength), XDR_DECODE);
    bool ok = xdr_jRusage2(&xdrs, &dest->usage, &hdr) != 0 &&
              (req->replyVersion <= 33 || xdr_KVPair(&xdrs, &dest->extension, &hdr) != 0);
    xdr_destroy(&xdrs);
    if (!ok) {
        vyerrno = 1;
        return -1;
    }
    return 0;
}

pendingReq* vy_getTaskPidAsync(int tid, int* dest) {
    char host[1024];
    int sock = taskSock(tid, host);
    if (sock < 0) {
        return nullptr;
    }
    return sendGetpid(sock, host, tid, -1, dest);
}

int vy_getTaskPid(int tid) {
    int pid = -1;
    pendingReq* req = vy_getTaskPidAsync(tid, &pid);
    if (req == nullptr) {
        return -1;
    }
    int rc = waitPendingReq_(req);
    freePendingReq_(req);
    return rc < 0 ? -1 : pid;
}

int getPidOnSock_(int sock, int tid, int value) {
    char host[1024];
    if (getSockHost_(sock, host) != 0) {
        vyerrno = 42;
        return -1;
    }
    if (ensureResAck_(host) < 0) {
        return -1;
    }
    int pid = -1;
    pendingReq* req = sendGetpid(sock, host, tid, value, &pid);
    if (req == nullptr) {
        return -1;
    }
    int rc = waitPendingReq_(req);
    freePendingReq_(req);
    return rc < 0 ? -1 : pid;
}

int rgetpidCompletionHandler_(pendingReq* req) {
    if (resReplyToErrno_(req->replyCode) != 0) {
        return -1;
    }
    if (req->bodyLength != 8) {
        vyerrno = 1;
        return -1;
    }
    resGetpid rec{};
    XDR xdrs;
    xdrmem_create(&xdrs, req->body, 8, XDR_DECODE);
    bool ok = xdr_resGetpid(&xdrs, &rec, nullptr) != 0;
    xdr_destroy(&xdrs);
    if (!ok) {
        vyerrno = 1;
        return -1;
    }
    if (req->dest != nullptr) {
        *static_cast<int*>(req->dest) = rec.pid;
    }
    return 0;
}

int vy_remoteChdir(const char* host, const char* path) {
    int sock = connectedSock(host);
    if (sock < 0 || ensureResAck_(host) < 0) {
        return -1;
    }
    bool absolute = path != nullptr && (path[0] == '/' || (path[0] != '\0' && path[1] == ':') ||
                                        (path[0] == '\\' && path[1] == '\\'));
    if (!absolute) {
        vyerrno = 3;
        return -1;
    }
    // A path the record cannot hold is refused before anything is sent, so
    // the connection stays in step and open.
    if (strlen(path) >= RES_PATH_MAX) {
        vyerrno = 1;
        return -1;
    }
    char body[RES_PATH_MAX] = {};
    snprintf(body, sizeof body, "%s", path);
    char buffer[4120];
    if (sendResRequest_(sock, RES_CHDIR, body, buffer, sizeof buffer, codeChdir, nullptr) < 0) {
        closeDrop(sock, host);
        return -1;
    }
    if (ackReturnCode_(sock) == 0) {
        return 0;
    }
    return vyerrno == 55 ? -2 : -1;
}

int rsetenv_(const char* host, char** env, int kind) {
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "rsetenv_: Entering this routine...");
    }
    if (env == nullptr) {
        return 0;
    }
    char** copy = copyVector(env);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "rsetenv_: calloc failed");
        return -1;
    }
    // Each entry takes its length word and padding besides its bytes.
    long size = 512;
    for (char** e = copy; *e != nullptr; ++e) {
        size += static_cast<long>(strlen(*e) & ~static_cast<size_t>(3)) + 8;
    }
    char* buffer =
        size < (1L << 30) ? static_cast<char*>(malloc(static_cast<size_t>(size))) : nullptr;
    int rc = -1;
    if (buffer == nullptr) {
        vyerrno = 23;
    } else {
        int sock = connectedSock(host);
        if (sock >= 0 && ensureResAck_(host) == 0) {
            int code = kind == 1 ? RES_SETENV : RES_SETENV_ASYNC;
            if (sendResRequest_(sock, code, &copy, buffer, static_cast<int>(size), codeSetenv,
                                nullptr) < 0) {
                closeDrop(sock, host);
            } else if (kind == 1 && ackReturnCode_(sock) < 0) {
                closeDrop(sock, host);
            } else {
                rc = 0;
            }
        }
    }
    freeVector(copy);
    free(buffer);
    return rc;
}

int sendTaskEnv_(const char* host, char** env) {
    return rsetenv_(host, env, 2);
}

int vy_sendEnvironment(const char* host) {
    const char* forward = vyrbaseParams_[VB_VYQ_KRB_TGT_FWD].paramValue;
    bool ticket = forward != nullptr && strcasecmp(forward, "Y") == 0;
    if (ticket) {
        (void)base_setTGTdataenv();
    }
    int rc = rsetenv_(host, environ, 1);
    if (ticket) {
        // The ticket travelled; it does not stay in this process's environment.
        unsetenv("VYR_ENCODED_TGT_DATA");
    }
    return rc;
}

int base_setTGTdataenv(void) {
    static const char fn[] = "base_setTGTdataenv";
    unsetenv("VYR_ENCODED_TGT_DATA");
    const char* failed = nullptr;
    krbTicketData ticket{0, nullptr};
    if (base_krb5Init(vyrbaseParams_[VB_VYQ_KRB_LIB_PATH].paramValue) < 0) {
        failed = "base_krb5Init";
    } else if (base_krb5_getforwardable_ticket(&ticket) != 0) {
        failed = "base_krb5_getforwardable_ticket";
    } else {
        char* encoded = vqpeekGetTGTEncoded(&ticket);
        if (encoded != nullptr) {
            setenv("VYR_ENCODED_TGT_DATA", encoded, 1);
            free(encoded);
        } else {
            failed = "vqpeekGetTGTEncoded";
        }
        free(ticket.data);
    }
    if (failed != nullptr && logclassArray[kKrbClass] != 0) {
        vy_syslog(LOG_DEBUG, "%s: %s() failed.", fn, failed);
    }
    return 0;
}

int sendTtyState_(int sock, int ttyFd, int noEcho, int noAck) {
    if (!g_haveSnapshot) {
        if (tcgetattr(ttyFd, &g_snapshot.termattr) != 0) {
            vyerrno = 7;
            return -1;
        }
        if (tcgetpgrp(ttyFd) != getpgrp()) {
            // In the background the settings read are not the user's.
            g_snapshot.termattr.c_lflag |= ICANON | ECHO;
            g_snapshot.termattr.c_cc[VEOF] = 4;
        }
        if (noEcho) {
            g_snapshot.termattr.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        }
        (void)ioctl(ttyFd, TIOCGWINSZ, &g_snapshot.ws);
        g_haveSnapshot = true;
    }
    static char buffer[16384];
    int code = noAck ? RES_INITTTY_ASYNC : RES_INITTTY;
    return sendResRequest_(sock, code, &g_snapshot, buffer, sizeof buffer, codeStty, nullptr) < 0
               ? -1
               : 0;
}

int sendTtyStateSync_(int sock, int ttyFd, int noEcho) {
    return sendTtyState_(sock, ttyFd, noEcho, 0);
}

int sendTtyMode_(const char* host, int noAck) {
    int fd;
    int noEcho;
    if (isatty(0)) {
        fd = 0;
        noEcho = isatty(1) ? 0 : 1;
    } else if (isatty(1)) {
        fd = 1;
        noEcho = 1;
    } else {
        return 0;
    }
    int sock = connectedSock(host);
    if (sock < 0 || ensureResAck_(host) < 0) {
        return -1;
    }
    if (sendTtyState_(sock, fd, noEcho, noAck) < 0 || (!noAck && ackReturnCode_(sock) < 0)) {
        closeDrop(sock, host);
        return -1;
    }
    return 0;
}

int sendTtyModeAsync_(const char* host) {
    return sendTtyMode_(host, 1);
}

int sendTtyModeSync_(const char* host) {
    return sendTtyMode_(host, 0);
}

int vy_remoteMkdir(const char* host, const char* path) {
    int sock = hostSock(host);
    bool opened = sock < 0;
    if (opened && (sock = vy_openResConn(host)) < 0) {
        return -1;
    }
    if (ensureResAck_(host) < 0) {
        return -1;
    }
    char* body = const_cast<char*>(path);
    char buffer[4120];
    int rc = sendResRequest_(sock, RES_MKDIR, &body, buffer, sizeof buffer, codeMkdir, nullptr);
    if (rc == 0) {
        rc = ackReturnCode_(sock) < 0 ? -1 : 0;
    } else if (!opened) {
        closeDrop(sock, host);
    }
    if (opened) {
        closeDrop(sock, host);
    }
    return rc;
}

void resetTtySnapshot_(void) {
    g_haveSnapshot = false;
    g_snapshot = resStty{};
}
