#include "batchlib/calls/serverCall.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <rpc/xdr.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/funcProfile.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/sockAddr.h"

chanBuf* sndBuf = nullptr;
time_t preConnTime = 0;
int vyq_vqm_version = -1;

namespace {

servPeerCheck_ g_peerCheck = nullptr;
void* g_peerContext = nullptr;

bool commOn() {
    return (logclass & LC_COMM) != 0;
}

// The first address of the host with the port set; false when none.
bool addressOf(const char* host, unsigned short port, struct sockaddr_storage* address,
               bool refresh) {
    struct addrinfo* chain = refresh ? ns_refreshEntryByName_(host) : ns_getAddrinfoByName_(host);
    if (chain == nullptr) {
        return false;
    }
    memset(address, 0, sizeof *address);
    memcpy(address, chain->ai_addr, static_cast<size_t>(addrLength_(chain->ai_addr)));
    freeAddrChain_(chain);
    addrSetPort_(reinterpret_cast<struct sockaddr*>(address), port);
    return true;
}

int connectChan(int chan, const struct sockaddr_storage& address, int connTimeout) {
    const auto* peer = reinterpret_cast<const struct sockaddr*>(&address);
    if (connTimeout < 0) {
        preConnTime = time(nullptr);
        return chanOpen2Ext_(chan, peer) < 0 ? -1 : 0;
    }
    return chanConnectExt_(chan, peer, connTimeout * 1000) < 0 ? -1 : 0;
}

// The system-call failures of the channel layer.
bool systemFailure(int number) {
    static const int kNumbers[] = {71, 70, 69, 2, 7, 8, 20, 48, 53, 63, 76, 77, 99, 86};
    for (int n : kNumbers) {
        if (n == number) {
            return true;
        }
    }
    return false;
}

// Whether the program's check, if it set one, lets the channel be used; the
// channel is closed when it does not.
bool peerAccepted(int chan) {
    if (g_peerCheck == nullptr) {
        return true;
    }
    const int refusal = g_peerCheck(chanSocketOf_(chan), g_peerContext);
    if (refusal == 0) {
        return true;
    }
    chanClose_(chan);
    vyqerrno = refusal;
    return false;
}

}  // namespace

void setServPeerCheck_(servPeerCheck_ check, void* context) {
    g_peerCheck = check;
    g_peerContext = check != nullptr ? context : nullptr;
}

int serv_connect(const char* host, unsigned short port, int connTimeout, int privileged) {
    if ((logclass & (LC_TRACE | LC_COMM)) != 0) {
        vy_syslog(LOG_DEBUG, "serv_connect: Entering this routine...");
    }
    struct sockaddr_storage address {};
    if (host == nullptr || !addressOf(host, port, &address, false)) {
        vyqerrno = 23;
        if ((logclass & LC_TRACE) != 0) {
            vy_syslog(LOG_DEBUG1, "serv_connect: ns_getAddrinfoByName_(%s) failed:%m",
                      host != nullptr ? host : "NULL");
        }
        return -1;
    }
    char text[46];
    const char* shown =
        addrToStr_(reinterpret_cast<struct sockaddr*>(&address), text, sizeof text, 0);
    vy_syslog(LOG_DEBUG1, "serv_connect: Server host address is <%s>, port number is <%d>",
              shown != nullptr ? shown : "<unknown>", ntohs(port));
    bool reserved = privileged != 0 && geteuid() == 0 && _vyq_nonPriviledgePort != 1;
    int chan =
        chanClientSocketExt_(address.ss_family, SOCK_STREAM, 0, reserved ? CH_OPT_PRIVILEGED : 0);
    if (chan < 0) {
        vyqerrno = 53;
        return -1;
    }
    if (commOn()) {
        vy_syslog(LOG_DEBUG1, "serv_connect: created socket <%d>", chanSocketOf_(chan));
    }
    if (connectChan(chan, address, connTimeout) == 0) {
        return peerAccepted(chan) ? chan : -1;
    }
    // The host may have moved: ask the name service afresh and try its new
    // address once.
    int savedErrno = errno;
    int savedVyerrno = vyerrno;
    struct sockaddr_storage fresh {};
    if (!addressOf(host, port, &fresh, true)) {
        vyqerrno = 23;
        vy_syslog(LOG_DEBUG1, "serv_connect: ns_refreshEntryByName_(%s) failed:%m", host);
        chanClose_(chan);
        return -1;
    }
    bool connected = false;
    if (addrEqual_(reinterpret_cast<struct sockaddr*>(&fresh),
                   reinterpret_cast<struct sockaddr*>(&address)) != 0) {
        // A socket whose connect failed is not connected again: a new one
        // takes the new address.
        chanClose_(chan);
        chan =
            chanClientSocketExt_(fresh.ss_family, SOCK_STREAM, 0, reserved ? CH_OPT_PRIVILEGED : 0);
        if (chan < 0) {
            vyqerrno = 53;
            return -1;
        }
        connected = connectChan(chan, fresh, connTimeout) == 0;
    } else {
        errno = savedErrno;
        vyerrno = savedVyerrno;
    }
    if (connected) {
        return peerAccepted(chan) ? chan : -1;
    }
    if (vyerrno == 12) {
        vyqerrno = 64;
    } else if (vyerrno == 70 && (errno == ECONNREFUSED || errno == EHOSTUNREACH)) {
        vyqerrno = 65;
    } else {
        vyqerrno = 53;
    }
    chanClose_(chan);
    return -1;
}

int handShake_(int chan, int handshake, int timeoutSeconds) {
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "handShake_: Entering this routine...");
    }
    if (handshake == 0) {
        return 0;
    }
    char buffer[24];
    VYRHeader hdr{};
    hdr.opcode = VQM_HANDSHAKE_REQUEST;
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    bool encoded = xdr_encodeMsg(&xdrs, nullptr, &hdr, nullptr, 0, nullptr) != 0;
    xdr_destroy(&xdrs);
    if (!encoded) {
        vyqerrno = 61;
        if (commOn()) {
            vy_syslog(LOG_DEBUG2, "handShake_: XDR encoding error");
        }
        return -1;
    }
    chanBuf sent{};
    sent.data = buffer;
    sent.len = vyrHeaderSize_();
    chanBuf reply{};
    if (chanRpc_(chan, &sent, &reply, &hdr, timeoutSeconds * 1000) < 0) {
        vyqerrno = 53;
        return -1;
    }
    free(reply.data);
    if (hdr.opcode == VQM_HANDSHAKE_ACCEPT) {
        return 0;
    }
    vyqerrno = hdr.opcode;
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG1, "handShake_: vqmaster returned error code <%d>", hdr.opcode);
    }
    return -1;
}

int callserver(const char* host, unsigned short port, char* request, int length, char** body,
               struct VYRHeader* hdr, int connTimeout, int recvTimeout, int* connectedChan,
               int withExtra, struct vyqExtraData* extra, int options) {
    static const char kFn[] = "call_server";
    if (commOn()) {
        vy_syslog(LOG_DEBUG1, "callserver: Entering this routine...");
    }
    if (body != nullptr) {
        *body = nullptr;
    }
    vyqerrno = 0;
    int chan = -1;
    if ((options & CALL_SERVER_USE_SOCKET) != 0) {
        if (connectedChan == nullptr) {
            vy_syslog(LOG_ERR, "%s: CALL_SERVER_USE_SOCKET defined, but %s is NULL", kFn,
                      "connectedSock");
            vyqerrno = 35;
            return -2;
        }
        chan = *connectedChan;
    } else {
        bool nonBlocking = (options & (CALL_SERVER_NONBLOCK_CONNECT | CALL_SERVER_DEFER_SEND)) != 0;
        static int site = 0;
        funcTiming_ timing;
        funcTiming_begin_(&timing, &site, 1);
        chan = serv_connect(host, port, nonBlocking ? -1 : connTimeout,
                            (options & CALL_SERVER_NON_PRIVILEGED) == 0 ? 1 : 0);
        funcTiming_end_(&timing, "call_server:server_connect");
        if (chan < 0) {
            return -2;
        }
    }
    if (commOn()) {
        vy_syslog(LOG_DEBUG1, "%s: serv_connect() get server sock <%d>", kFn, chan);
    }
    bool shaken = (options & CALL_SERVER_NO_HANDSHAKE) == 0;
    if (shaken) {
        if (handShake_(chan, 1, connTimeout) < 0) {
            chanClose_(chan);
            if (commOn()) {
                vy_syslog(LOG_DEBUG, "%s: handShake_(socket=%d, conn_timeout=%d) failed", kFn, -1,
                          connTimeout);
            }
            return -2;
        }
        if (commOn()) {
            vy_syslog(LOG_DEBUG, "%s: handShake_() succeeded", kFn);
        }
        if ((logclass & LC_PERFM) != 0) {
            vy_syslog(LOG_DEBUG, "%s: connection setup done", kFn);
        }
    }
    chanBuf extraBuf{};
    chanBuf sent{};
    sent.data = request;
    sent.len = length;
    if (withExtra != 0 && extra != nullptr) {
        extraBuf.data = extra->data;
        extraBuf.len = extra->len;
        sent.forw = &extraBuf;
    }
    if ((options & CALL_SERVER_ENQUEUE_ONLY) != 0) {
        if (commOn()) {
            vy_syslog(LOG_DEBUG2, "callserver: Enqueue only");
        }
        if (chanSetMode(chan, CH_MODE_NONBLOCK) < 0) {
            vy_syslog(LOG_ERR, vyFmtM_("%s: %s() failed. %M."), "callserver", "chanSetMode");
            chanClose_(chan);
            return -2;
        }
        int size = length + (sent.forw != nullptr ? 4 + extraBuf.len : 0);
        if (size > 0) {
            if (chanAllocBuf_(&sndBuf, size) < 0) {
                vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", kFn, "chanAllocBuf_", size);
                chanClose_(chan);
                return -2;
            }
            sndBuf->len = size;
            memcpy(sndBuf->data, request, static_cast<size_t>(length));
            if (sent.forw != nullptr) {
                uint32_t net = htonl(static_cast<uint32_t>(extraBuf.len));
                memcpy(sndBuf->data + length, &net, 4);
                memcpy(sndBuf->data + length + 4, extraBuf.data, static_cast<size_t>(extraBuf.len));
            }
            if ((options & (CALL_SERVER_NONBLOCK_CONNECT | CALL_SERVER_DEFER_SEND)) == 0 &&
                chanEnqueue_(chan, sndBuf) < 0) {
                vy_syslog(LOG_ERR, "%s: %s() failed, errno= %d.", kFn, "chanEnqueue_", cherrno);
                chanReleaseBuf_(sndBuf);
                sndBuf = nullptr;
                chanClose_(chan);
                return -2;
            }
        }
    } else {
        chanBuf reply{};
        int rc = chanRpc_(chan, (options & CALL_SERVER_NO_SEND) != 0 ? nullptr : &sent,
                          (options & CALL_SERVER_NO_REPLY) != 0 ? nullptr : &reply, hdr,
                          recvTimeout * 1000);
        if ((options & CALL_SERVER_PROXY_REPLY) != 0 &&
            (hdr->opcode == 63 || hdr->opcode == 64 || hdr->opcode == 67)) {
            vyqerrno = hdr->opcode;
        }
        if (rc < 0) {
            vyqerrno = 53;
            if ((options & CALL_SERVER_KEEP_ON_ERROR) != 0 && connectedChan != nullptr) {
                *connectedChan = chan;
            } else {
                chanClose_(chan);
            }
            return shaken ? -1 : -2;
        }
        if (body != nullptr && (options & CALL_SERVER_NO_REPLY) == 0) {
            *body = reply.data;
        } else {
            free(reply.data);
        }
    }
    if (connectedChan != nullptr) {
        *connectedChan = chan;
    } else {
        chanClose_(chan);
    }
    if ((options & CALL_SERVER_NO_REPLY) != 0) {
        return 0;
    }
    return static_cast<int>(hdr->length);
}

int getServerMsg(int fd, struct VYRHeader* hdr, char** body) {
    static const char kFn[] = "getServerMsg";
    if (body != nullptr) {
        *body = nullptr;
    }
    int rc = readHdrOnly_(fd, b_read_fix, hdr);
    if (rc < 0) {
        if (systemFailure(vyerrno)) {
            vyqerrno = 54;
            if (commOn()) {
                vy_syslog(LOG_DEBUG1,
                          "%s: readDecodeHdr_() failed for read reply header from vqmaster: %m",
                          kFn);
            }
        } else {
            vyqerrno = 61;
        }
        close(fd);
        return -1;
    }
    vyq_vqm_version = hdr->version;
    int length = static_cast<int>(hdr->length);
    if (hdr->length > static_cast<uint32_t>(VQM_MAX_REPLY)) {
        close(fd);
        vyqerrno = 60;
        if (commOn()) {
            vy_syslog(LOG_DEBUG, "%s: vqmaster's reply header length <%u> is greater than <%d>",
                      kFn, hdr->length, VQM_MAX_REPLY);
        }
        return -1;
    }
    if (length < 1) {
        return length;
    }
    char* data = static_cast<char*>(malloc(static_cast<size_t>(length)));
    if (data == nullptr) {
        close(fd);
        vyqerrno = 55;
        if ((logclass & LC_TRACE) != 0) {
            vy_syslog(LOG_DEBUG, "call_server: malloc (%d) failed:%m", length);
        }
        return -1;
    }
    if (b_read_fix(fd, data, length) != length) {
        close(fd);
        free(data);
        vyqerrno = 54;
        if (commOn()) {
            vy_syslog(LOG_DEBUG, "%s: b_read_fix() failed for read message from vqmaster: %m", kFn);
        }
        return -1;
    }
    if (body != nullptr) {
        *body = data;
    } else {
        free(data);
    }
    return length;
}
