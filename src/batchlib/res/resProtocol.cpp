#include "batchlib/res/resProtocol.h"

#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/bitSet.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/connTable.h"
#include "batchlib/comm/eauthClient.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/comm/siteProgs.h"
#include "batchlib/comm/sockAddr.h"
#include "batchlib/comm/sockets.h"
#include "batchlib/res/lockedQueue.h"
#include "batchlib/res/remoteTasks.h"
#include "batchlib/res/resRecords.h"

namespace {

constexpr int kDebugPort = 36002;
constexpr int kDefaultTimeout = 120;
constexpr int kFirstReservedSock = 20;

struct ResState {
    sockaddr_storage addr{};
    socklen_t addrLength = 0;
    int port = 0;
    int requestSN = 0;
    int currentSN = 0;
    lockedQueue* requestQ = nullptr;
    vyBitSet_* connectionOk = nullptr;
    int replyVersion = 0;
};

ResState& state() {
    static ResState s;
    return s;
}

bool authConfigured() {
    return genParams_[GP_VYR_AUTH].paramValue != nullptr;
}

// Gives up root for the real ids: the group first, while the process may
// still change it, then the user; either failing is a failure of the caller.
int dropRoot() {
    if (setgid(getgid()) != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vy_initRemoteExec", "setgid");
        return -1;
    }
    if (setuid(getuid()) != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vy_initRemoteExec", "setuid");
        return -1;
    }
    return 0;
}

// The port of the server: VYR_RES_PORT, the debug port, or the services entry.
int resPort() {
    const char* configured = genParams_[GP_VYR_RES_PORT].paramValue;
    if (configured != nullptr) {
        char* end = nullptr;
        long port = strtol(configured, &end, 10);
        if (end == configured || port <= 0 || port > 65535) {
            return -1;
        }
        return static_cast<int>(port);
    }
    if (genParams_[GP_VYR_RES_DEBUG].paramValue != nullptr) {
        return kDebugPort;
    }
    struct servent* service = getservbyname("res", "tcp");
    return service != nullptr ? ntohs(static_cast<uint16_t>(service->s_port)) : -1;
}

int resTimeout() {
    const char* text = genParams_[GP_VYR_RES_TIMEOUT].paramValue;
    if (text == nullptr) {
        return kDefaultTimeout;
    }
    long seconds = strtol(text, nullptr, 10);
    return seconds > 0 && seconds < 86400 ? static_cast<int>(seconds) : kDefaultTimeout;
}

// Puts the address into the server address, keeping the server's port.
void setServerAddress(const struct sockaddr* address, socklen_t length) {
    ResState& s = state();
    memset(&s.addr, 0, sizeof s.addr);
    memcpy(&s.addr, address, length <= sizeof s.addr ? length : sizeof s.addr);
    s.addrLength = length;
    auto port = htons(static_cast<uint16_t>(s.port));
    if (s.addr.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&s.addr)->sin_port = port;
    } else if (s.addr.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&s.addr)->sin6_port = port;
    }
}

int connectServer(int sock, int seconds) {
    ResState& s = state();
    return connectTimed_(sock, reinterpret_cast<sockaddr*>(&s.addr), s.addrLength, seconds);
}

// The reserved sockets of a root caller are shared with the library's
// descriptor checks (isLibraryFd_), hence the base layer's counters.
int newSocket(int family) {
    if (!rootuid_ || authConfigured()) {
        return CreateSockEauth_(family, SOCK_STREAM, 0);
    }
    if (currentsocket_ > totsockets_ + kFirstReservedSock - 1) {
        vyerrno = 40;
        return -1;
    }
    return currentsocket_++;
}

int codeConnectRec(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_resConnect(xdrs, static_cast<resConnect*>(record), hdr);
}

// Rounded down to a multiple of 4, as the buffer plan counts texts.
int down4(int n) {
    return n & ~3;
}

}  // namespace

int resTakeSerial_(void) {
    ResState& s = state();
    int serial;
    if (s.requestSN >= 65535) {
        serial = 10;
        s.requestSN = 11;
    } else {
        serial = s.requestSN++;
    }
    s.currentSN = serial;
    return serial;
}

int resCurrentSerial_(void) {
    return state().currentSN;
}

int resServerPort_(void) {
    return state().port;
}

int resReplyVersion_(void) {
    return state().replyVersion;
}

int resConnAcked_(int sock) {
    return bitSetTest_(state().connectionOk, sock) != 0 ? 1 : 0;
}

void resMarkAcked_(int sock) {
    bitSetAdd_(state().connectionOk, sock);
}

int vy_initRemoteExec(int count, int options) {
    ResState& s = state();
    if (geteuid() == 0) {
        rootuid_ = 1;
    }
    auto fail = [&]() {
        if (rootuid_ && (options & 1) == 0) {
            (void)dropRoot();
        }
        return -1;
    };
    if (initenv_(vyrbaseParams_, nullptr) < 0) {
        return fail();
    }
    clearHostIndex_();
    if (s.requestQ == nullptr && lockedQueueCreateRaw(&s.requestQ, vyReqCmp_, nullptr) != 0) {
        vyerrno = 23;
        return -1;
    }
    memset(&s.addr, 0, sizeof s.addr);
    s.addr.ss_family = static_cast<sa_family_t>(getLimAddrFamily_());
    int port = resPort();
    if (port < 0) {
        vyerrno = 27;
        return fail();
    }
    s.port = port;
    freeConnTable_();
    bitSetFree_(s.connectionOk);
    s.connectionOk = bitSetNew_(2048);
    if (s.connectionOk == nullptr) {
        return -1;
    }
    if (rootuid_ && !authConfigured()) {
        int reserved = opensocks_(count);
        if ((options & 1) == 0 && dropRoot() != 0) {
            return -1;
        }
        return reserved;
    }
    return count;
}

int vy_openResConn(const char* host) {
    return openResConn_(host, 0);
}

namespace {

// The external data of a connect record: what mesub prints, when it runs.
void runMesubInto(resConnect* connect) {
    lenData out{0, nullptr};
    setenv("RUN_FOR_CON_RES", "yes", 1);
    if (runMEsub_(&out, genParams_[GP_VYR_SERVERDIR].paramValue) >= 0 && out.len > 0) {
        connect->eexec.len = out.len;
        connect->eexec.data = out.data;
    } else {
        free(out.data);
    }
    setenv("RUN_FOR_CON_RES", "", 1);
}

// The caller record and the connect record's external data. The cached form
// makes the caller record (and runs mesub) once per process; later
// connections reuse it and carry no external data.
bool callerRecord(const char* host, int options, bool cached, vyrAuth* auth, resConnect* connect) {
    static bool s_made = false;
    static vyrAuth s_auth{};
    if (cached && s_made) {
        *auth = s_auth;
        return true;
    }
    eauthEnv env{};
    char client[] = "user";
    char server[] = "res";
    char pass[] = "yes";
    env.client = client;
    env.server = server;
    env.auxPass = pass;
    if (!cached) {
        setExecDomainMode_(1);
    }
    int authed = runEAuth(auth, host, &env);
    if (!cached) {
        setExecDomainMode_(0);
    }
    if (authed != 0) {
        return false;
    }
    if ((options & 4) == 0) {
        runMesubInto(connect);
    }
    if (cached) {
        s_auth = *auth;
        s_made = true;
    }
    return true;
}

int openConnection(const char* host, int options, bool cached) {
    static const char kFn[] = "openResConn_";
    ResState& s = state();
    int seconds = resTimeout();
    int socks[2] = {-1, -1};
    if (host != nullptr && getConnSocks_(host, socks) && socks[0] >= 0) {
        return socks[0];
    }
    struct addrinfo* chain = host != nullptr ? ns_getAddrinfoByName_(host) : nullptr;
    if (chain == nullptr) {
        vyerrno = 46;
        return -1;
    }
    if ((cached || (rootuid_ && !authConfigured())) && chain->ai_family != getLimAddrFamily_()) {
        freeAddrChain_(chain);
        return -1;
    }
    std::string official = chain->ai_canonname != nullptr ? chain->ai_canonname : host;
    setServerAddress(chain->ai_addr, chain->ai_addrlen);
    int family = chain->ai_family;
    freeAddrChain_(chain);

    int sock = newSocket(family);
    if (sock < 0) {
        return -1;
    }
    vyrAuth auth{};
    resConnect connect{};
    if (!callerRecord(official.c_str(), options, cached, &auth, &connect)) {
        close(sock);
        return -1;
    }
    connect.options = options;
    int size = xdrsize_vyrAuth(&auth) + 88 + down4(connect.eexec.len) + 16;
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(size)));
    auto cleanup = [&]() {
        freeResConnect_(&connect);
        free(buffer);
    };
    if (buffer == nullptr) {
        vyerrno = 23;
        close(sock);
        cleanup();
        return -1;
    }
    if (connectServer(sock, seconds) < 0) {
        struct addrinfo* again = ns_getAddrinfoByNameEx_(official.c_str(), NS_REFRESH);
        bool connected = false;
        if (again != nullptr) {
            setServerAddress(again->ai_addr, again->ai_addrlen);
            freeAddrChain_(again);
            // A descriptor whose connect failed cannot be used again.
            int fresh = newSocket(family);
            if (fresh >= 0) {
                close(sock);
                sock = fresh;
                connected = connectServer(sock, seconds) == 0;
            }
        }
        if (!connected) {
            if ((logclass & LC_TRACE) != 0) {
                vy_syslog(LOG_DEBUG, "%s: %s() failed, %m.", kFn, "connect");
            }
            vyerrno = 70;
            close(sock);
            cleanup();
            return -1;
        }
    }
    if (sendResRequest_(sock, RES_CONNECT, &connect, buffer, size, codeConnectRec, &auth) < 0) {
        close(sock);
        cleanup();
        return -1;
    }
    if (setConnected_(official.c_str(), sock, -1, s.currentSN) < 0) {
        vyerrno = 23;
        close(sock);
        cleanup();
        return -1;
    }
    cleanup();
    return sock;
}

}  // namespace

int openResConn_(const char* host, int options) {
    return openConnection(host, options, false);
}

int openResConnCached_(const char* host) {
    return openConnection(host, 0, true);
}

int sendResRequest_(int sock, int code, void* body, char* buffer, int size, vyXdrFunc_ coder,
                    struct vyrAuth* auth) {
    sigset_t all;
    sigset_t old;
    blockAllSigs_(&all, &old);
    int serial = resTakeSerial_();
    char host[1024];
    if (getSockHost_(sock, host) == 0 && strcmp(host, "VYR_HOST_NULL") != 0) {
        setConnStatus_(host, serial);
    }
    int rc = writeRequest_(sock, code, 0, body, buffer, size, coder, b_write_fix, auth);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return rc == 0 ? 0 : -1;
}

int writeRequest_(int sock, int code, int length, void* body, char* buffer, int size,
                  vyXdrFunc_ coder, vyIoFunc_ writeFunc, struct vyrAuth* auth) {
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    hdr.opcode = static_cast<int16_t>(code);
    hdr.refcode = static_cast<uint16_t>(state().currentSN);
    hdr.length = static_cast<uint32_t>(length);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(size), XDR_ENCODE);
    int options = body == nullptr ? VYR_MSG_KEEP_LENGTH : 0;
    if (!xdr_encodeMsg(&xdrs, body, &hdr, coder, options, auth)) {
        xdr_destroy(&xdrs);
        vyerrno = 1;
        return -1;
    }
    int used = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    if (writeFunc(sock, buffer, used) != used) {
        vyerrno = 2;
        return -2;
    }
    return 0;
}

int expectReturnCode_(int sock, int serial, struct VYRHeader* hdr) {
    static const char kFn[] = "expectReturnCode_";
    char buffer[32];
    for (;;) {
        if ((logclass & LC_TRACE) != 0) {
            vy_syslog(LOG_DEBUG, "%s: calling readDecodeHdr_...", kFn);
        }
        XDR xdrs;
        xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_DECODE);
        int rc = readDecodeHdr__(sock, buffer, b_read_fix, &xdrs, hdr);
        xdr_destroy(&xdrs);
        if (rc < 0) {
            return rc;
        }
        if (hdr->opcode == RES_TASKMSG) {
            rc = queueTaskMsg_(sock, hdr->refcode, hdr);
        } else if (hdr->refcode == static_cast<uint16_t>(serial)) {
            return 0;
        } else {
            rc = completePendingReq_(sock, hdr);
        }
        if (rc < 0) {
            return rc;
        }
    }
}

int ackReturnCode_(int sock) {
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", "ackReturnCode_");
    }
    ResState& s = state();
    char host[1024];
    int serial = getSockHost_(sock, host) == 0 ? getConnSerial_(host) : -1;
    s.currentSN = serial;
    VYRHeader hdr{};
    int rc = expectReturnCode_(sock, serial, &hdr);
    if (rc < 0) {
        return rc;
    }
    s.replyVersion = hdr.version;
    if (resReplyToErrno_(hdr.opcode) != 0) {
        return -1;
    }
    return 0;
}

int resReplyToErrno_(int code) {
    static const struct {
        int reply;
        int error;
    } table[] = {
        {2, 28},   {3, 29},   {4, 30},   {5, 31},  {6, 33},  {7, 34},  {8, 35},
        {9, 36},   {10, 37},  {11, 37},  {12, 38}, {13, 39}, {15, 54}, {16, 43},
        {17, 44},  {18, 52},  {19, 55},  {21, 57}, {23, 88}, {24, 91}, {32, 103},
        {33, 104}, {34, 106}, {35, 105}, {36, 92}, {37, 87}, {39, 69},
    };
    int error = code + 10000;
    if (code == 0 || code == 38) {
        error = 0;
    } else {
        for (const auto& entry : table) {
            if (entry.reply == code) {
                error = entry.error;
                break;
            }
        }
    }
    vyerrno = error;
    return error;
}

int readReply_(int sock, char* buffer, int size, struct VYRHeader* hdr, void* body,
               vyXdrFunc_ coder, vyIoFunc_ readFunc) {
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(size), XDR_DECODE);
    int rc = readDecodeHdr__(sock, buffer, readFunc, &xdrs, hdr);
    if (rc < 0 || body == nullptr || hdr->length == 0) {
        xdr_destroy(&xdrs);
        return rc;
    }
    xdr_setpos(&xdrs, 0);
    // A reply the caller's buffer cannot hold is refused before it is read.
    rc = readDecodeBody_(sock, buffer, hdr, readFunc, &xdrs, body, coder, nullptr);
    xdr_destroy(&xdrs);
    return rc;
}

void dropResConn_(const char* host) {
    int sock = delConn_(host);
    if (sock >= 0) {
        bitSetClear_(state().connectionOk, sock);
    }
}

int ensureResAck_(const char* host) {
    int socks[2] = {-1, -1};
    if (!getConnSocks_(host, socks) || socks[0] < 0) {
        return -1;
    }
    int sock = socks[0];
    if (bitSetTest_(state().connectionOk, sock)) {
        return 0;
    }
    bitSetAdd_(state().connectionOk, sock);
    if (ackReturnCode_(sock) < 0) {
        int saved = vyerrno;
        close(sock);
        dropResConn_(host);
        vyerrno = saved;
        return -1;
    }
    return 0;
}

int vy_resNoop(void) {
    return 0;
}

pendingReq* newPendingReq_(int taskId, int serial, int sock, void* dest, pendingReqHandler_ handler,
                           pendingReqCallback_ callback, void* userData) {
    auto* req = static_cast<pendingReq*>(calloc(1, sizeof(pendingReq)));
    if (req == nullptr) {
        vyerrno = 23;
        return nullptr;
    }
    req->taskId = taskId;
    req->serial = serial;
    req->sock = sock;
    req->dest = dest;
    req->handler = handler;
    req->callback = callback;
    req->userData = userData;
    return req;
}

int pendingReqQueue_(pendingReq* req) {
    ResState& s = state();
    if (s.requestQ == nullptr && lockedQueueCreateRaw(&s.requestQ, vyReqCmp_, nullptr) != 0) {
        return -1;
    }
    return lockedQueueAppend(req, s.requestQ);
}

int pendingReqDone_(const pendingReq* req) {
    return req != nullptr && req->received ? 1 : 0;
}

int waitPendingReq_(pendingReq* req) {
    if (req == nullptr) {
        return -1;
    }
    if (req->received) {
        return 0;
    }
    VYRHeader hdr{};
    int rc = expectReturnCode_(req->sock, req->serial, &hdr);
    if (rc < 0) {
        return rc;
    }
    return completePendingReq_(req->sock, &hdr);
}

int completePendingReq_(int sock, struct VYRHeader* hdr) {
    ResState& s = state();
    intptr_t serial = hdr->refcode;
    lockedQueueNode* node = lockedQueueFind(0, reinterpret_cast<const void*>(serial), s.requestQ);
    if (node == nullptr) {
        vyerrno = 33;
        return -1;
    }
    lockedQueueUnlink(node);
    auto* req = static_cast<pendingReq*>(lockedQueueNodeData(node));
    lockedQueueFreeNode(node, nullptr);
    req->received = 1;
    req->replyCode = hdr->opcode;
    req->replyVersion = hdr->version;
    if (hdr->length != 0) {
        // The length decides the buffer; it is read whole or the connection
        // is out of step.
        req->body = static_cast<char*>(malloc(hdr->length));
        if (req->body == nullptr) {
            vyerrno = 23;
            return -1;
        }
        int length = static_cast<int>(hdr->length);
        if (b_read_fix(sock, req->body, length) != length) {
            free(req->body);
            req->body = nullptr;
            vyerrno = 2;
            return -1;
        }
        req->bodyLength = length;
    }
    int rc = 0;
    if (req->handler != nullptr) {
        rc = req->handler(req);
    }
    free(req->body);
    req->body = nullptr;
    req->bodyLength = 0;
    if (req->callback != nullptr) {
        rc = req->callback(req, req->userData);
    }
    return rc;
}

void freePendingReq_(pendingReq* req) {
    if (req == nullptr) {
        return;
    }
    // An entry still queued (its reply never came) leaves the queue first.
    lockedQueueNode* node = lockedQueueFind(1, req, state().requestQ);
    if (node != nullptr) {
        lockedQueueUnlink(node);
        lockedQueueFreeNode(node, nullptr);
    }
    free(req->body);
    free(req);
}

int vyReqCmp_(const void* key, const void* entry, int option) {
    const auto* req = static_cast<const pendingReq*>(entry);
    if (option == 1) {
        // By identity, for an owner taking its entry back.
        return key == entry ? 0 : 1;
    }
    auto serial = static_cast<int>(reinterpret_cast<intptr_t>(key));
    if (req->serial == serial) {
        return 0;
    }
    return req->serial < serial ? -1 : 1;
}

void resetRemoteExec_(void) {
    ResState& s = state();
    lockedQueueDestroy(s.requestQ);
    bitSetFree_(s.connectionOk);
    connEntry_* list = nullptr;
    int count = getConnList_(&list);
    for (int i = 0; i < count; ++i) {
        if (list[i].sock0 >= 0) {
            close(list[i].sock0);
        }
    }
    freeConnTable_();
    s = ResState{};
}
