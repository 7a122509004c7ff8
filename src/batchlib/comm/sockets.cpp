#include "batchlib/comm/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/confServices.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/sockAddr.h"

namespace {

// The counter of bindPrivPort and its lock.
pthread_mutex_t g_privLock;
vyOnce_ g_privOnce = VY_ONCE_INIT;
bool g_privLockReady = false;
uint16_t g_privPort = 1023;

// The counter of CreateSockEauth_ and whether it last ran privileged.
uint16_t g_eauthPort = 0;
bool g_eauthPrivileged = false;

char g_somaxconnPath[256] = "/proc/sys/net/core/somaxconn";

void makePrivLock() {
    g_privLockReady = pthread_mutex_init(&g_privLock, nullptr) == 0;
}

bool keepAliveWanted() {
    const char* value = genParams_[GP_VYR_PYD_TCP_KEEPALIVE].paramValue;
    return value == nullptr || strcasecmp(value, "n") != 0;
}

bool authUnset() {
    return genParams_[GP_VYR_AUTH].paramValue == nullptr;
}

void debugLog(const char* format, const char* name, const char* text) {
    if (logclass & LC_COMM) {
        vy_syslog(LOG_DEBUG, format, name, text);
    }
}

// The wildcard address of the family with port 0.
socklen_t wildcard(int family, struct sockaddr_storage* addr) {
    memset(addr, 0, sizeof *addr);
    addr->ss_family = static_cast<sa_family_t>(family);
    addrSetSpecial_(reinterpret_cast<struct sockaddr*>(addr), VY_ADDR_WILDCARD);
    return static_cast<socklen_t>(addrLength_(reinterpret_cast<struct sockaddr*>(addr)));
}

void setPort(struct sockaddr* addr, int port) {
    addrSetPort_(addr, htons(static_cast<uint16_t>(port)));
}

// Binds a new socket of each address in turn; the first that binds, or -1
// (*result -2 when some bind failed).
int bindFirst(struct addrinfo* list, bool reuse, int* result) {
    for (struct addrinfo* at = list; at != nullptr; at = at->ai_next) {
        int sock = SocketDefault_(at->ai_family, at->ai_socktype, 0);
        if (sock < 0) {
            vyerrno = 7;
            continue;
        }
        int on = 1;
        if (reuse && setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
            vy_syslog(LOG_ERR, "%s: cannot set socket options: %s", "bindFirst", strerror(errno));
        }
        if (bind(sock, at->ai_addr, at->ai_addrlen) == 0) {
            return sock;
        }
        close(sock);
        vyerrno = 7;
        *result = -2;
    }
    return -1;
}

}  // namespace

int Socket_(int family, int type, int protocol) {
    if (!isIPv6Supported_()) {
        family = AF_INET;
    }
    int sock = socket(family, type | SOCK_CLOEXEC, protocol);
    if (sock < 0) {
        return -1;
    }
    if (type == SOCK_STREAM && keepAliveWanted()) {
        int on = 1;
        (void)setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    }
    if (sock <= 2) {
        int high = fdAboveStdio_(sock);
        if (high < 0) {
            close(sock);
            return -1;
        }
        sock = high;
    }
    return sock;
}

int SocketDefault_(int family, int type, int protocol) {
    return Socket_(family, type, protocol);
}

int socketHigh_(int family, int type, int protocol) {
    int low[3];
    int lows = 0;
    int sock = socket(family, type | SOCK_CLOEXEC, protocol);
    while (sock >= 0 && sock <= 2 && lows < 3) {
        low[lows++] = sock;
        sock = socket(family, type | SOCK_CLOEXEC, protocol);
    }
    for (int i = 0; i < lows; ++i) {
        close(low[i]);
    }
    if (sock >= 0 && sock <= 2) {
        close(sock);
        return -1;
    }
    return sock;
}

int fdAboveStdio_(int fd) {
    if (fd > 2) {
        return fd;
    }
    // One duplicate at 3 or above; the low descriptor is let go only when
    // the duplicate exists.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (high < 0) {
        return -1;
    }
    close(fd);
    return high;
}

int io_nonblock_(int fd) {
    return fcntl(fd, F_SETFL, O_NONBLOCK);
}

int io_block_(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return -1;
    }
    return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int bindPrivPort(int sock, struct sockaddr* addr, socklen_t length) {
    if (sock < 0 || addr == nullptr || static_cast<int>(length) <= 0) {
        vyerrno = 3;
        return -1;
    }
    runOnceLocked_(&g_privOnce, makePrivLock);
    if (!g_privLockReady) {
        return -1;
    }
    pthread_mutex_lock(&g_privLock);
    int lastError = 0;
    for (int tries = 0; tries < 512; ++tries) {
        if (g_privPort < 512) {
            g_privPort = 1023;
        }
        setPort(addr, g_privPort);
        if (bind(sock, addr, length) == 0) {
            --g_privPort;
            pthread_mutex_unlock(&g_privLock);
            return 0;
        }
        lastError = errno;
        if (errno != EADDRINUSE && errno != EADDRNOTAVAIL) {
            vy_syslog(LOG_ERR, "%s: bind failed, errno=%d, %s", "bindPrivPort", lastError,
                      strerror(lastError));
            vyerrno = 7;
            pthread_mutex_unlock(&g_privLock);
            return -1;
        }
        --g_privPort;
    }
    pthread_mutex_unlock(&g_privLock);
    vy_syslog(LOG_WARNING, "%s: privilege port between %d and %d can not be used. errno=%d %s",
              "bindPrivPort", 512, 1023, lastError, strerror(lastError));
    vyerrno = 7;
    return -1;
}

int CreateSock_(int family, int type, int options) {
    if (family != AF_INET && family != AF_INET6) {
        vyerrno = 3;
        return -1;
    }
    bool privileged = geteuid() == 0 && (authUnset() || (options & VY_SOCK_PRIV_ANYWAY));
    int sock = Socket_(family, type, 0);
    if (sock < 0) {
        debugLog("%s: Socket_ failed, %s", "CreateSock_", strerror(errno));
        vyerrno = 7;
        return -1;
    }
    struct sockaddr_storage addr;
    int sockFamily = isIPv6Supported_() ? family : AF_INET;
    socklen_t length = wildcard(sockFamily, &addr);
    int bound = privileged ? bindPrivPort(sock, reinterpret_cast<struct sockaddr*>(&addr), length)
                           : bind(sock, reinterpret_cast<struct sockaddr*>(&addr), length);
    if (bound < 0) {
        close(sock);
        vyerrno = 7;
        return -1;
    }
    return sock;
}

int CreateSockDefault_(int family, int type) {
    return CreateSock_(family, type, 0);
}

int CreateSockEauth_(int family, int type, int) {
    if (family != AF_INET && family != AF_INET6) {
        vyerrno = 3;
        return -1;
    }
    bool privileged = geteuid() == 0 && !nonPrivilegedPorts() && authUnset();
    if (privileged && !g_eauthPrivileged) {
        g_eauthPort = 1023;
    } else if (!privileged) {
        g_eauthPort = 0;
    }
    g_eauthPrivileged = privileged;
    if (privileged && g_eauthPort < 512) {
        g_eauthPort = 1023;
    }
    int sock = Socket_(family, type, 0);
    if (sock < 0) {
        debugLog("%s: Socket_ failed, %s", "CreateSockEauth_", strerror(errno));
        vyerrno = 7;
        return -1;
    }
    struct sockaddr_storage addr;
    socklen_t length = wildcard(isIPv6Supported_() ? family : AF_INET, &addr);
    for (int attempts = 0; attempts < 512;) {
        setPort(reinterpret_cast<struct sockaddr*>(&addr), g_eauthPort);
        if (privileged) {
            --g_eauthPort;
        }
        if (bind(sock, reinterpret_cast<struct sockaddr*>(&addr), length) == 0) {
            return sock;
        }
        if (!privileged) {
            close(sock);
            vyerrno = 7;
            return -1;
        }
        if (errno != EADDRINUSE && errno != EADDRNOTAVAIL) {
            debugLog("%s: bind failed, %s", "CreateSockEauth_", strerror(errno));
            close(sock);
            vyerrno = 7;
            return -1;
        }
        if (g_eauthPort < 512) {
            g_eauthPort = 1023;
        }
        ++attempts;
    }
    debugLog("%s: went through all , %s", "CreateSockEauth_", strerror(errno));
    close(sock);
    vyerrno = 7;
    return -1;
}

int CreateSockEauthDefault_(int family, int type) {
    return CreateSockEauth_(family, type, 0);
}

int TcpCreate_(int family, int server, int port) {
    if ((family != 0 && family != AF_INET && family != AF_INET6) || (family == 0 && !server)) {
        vyerrno = 3;
        return -1;
    }
    if (!server) {
        int sock = SocketDefault_(family, SOCK_STREAM, 0);
        if (sock < 0) {
            vyerrno = 7;
        }
        return sock;
    }
    struct addrinfo* list = nullptr;
    int rc = makeAddr_(nullptr, port, AI_PASSIVE, family, SOCK_STREAM, &list);
    if (rc != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "TcpCreate_", "getaddrinfo", gai_strerror(rc));
        return -1;
    }
    int result = -1;
    int sock = bindFirst(list, true, &result);
    freeAddrinfo_(list);
    if (sock < 0) {
        vyerrno = 7;
        return result;
    }
    if (listen(sock, 1024) < 0) {
        close(sock);
        vyerrno = 7;
        return -3;
    }
    return sock;
}

int createSock2PortRange(int family, int first, int last) {
    if (family != 0 && family != AF_INET && family != AF_INET6) {
        vyerrno = 3;
        return -1;
    }
    if (last < first || (first == 0 && last == 0)) {
        return TcpCreate_(family, 1, 0);
    }
    for (int port = first; port <= last; ++port) {
        struct addrinfo* list = nullptr;
        int rc = makeAddr_(nullptr, port, AI_PASSIVE, family, SOCK_STREAM, &list);
        if (rc != 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "createSock2PortRange", "getaddrinfo",
                      gai_strerror(rc));
            continue;
        }
        int ignored = 0;
        int sock = bindFirst(list, true, &ignored);
        freeAddrinfo_(list);
        if (sock < 0) {
            vyerrno = 7;
            continue;
        }
        if (listen(sock, 1024) == 0) {
            return sock;
        }
        close(sock);
        vyerrno = 7;
    }
    vy_syslog(LOG_ERR,
              "%s: All ports in the range <%d-%d> are in use. Set a different port range with "
              "VYR_NIOS_PORT_RANGE in vyr.conf.",
              "createSock2PortRange", first, last);
    return -1;
}

svrsock* svrsockCreate_(int port, int backlog, const struct sockaddr* addr, int value) {
    auto* server = static_cast<svrsock*>(calloc(1, sizeof(svrsock)));
    auto* buffer = static_cast<struct sockaddr*>(calloc(1, 128));
    if (server == nullptr || buffer == nullptr) {
        free(server);
        free(buffer);
        vyerrno = 23;
        return nullptr;
    }
    auto fail = [&](int sock) -> svrsock* {
        if (sock >= 0) {
            close(sock);
        }
        free(buffer);
        free(server);
        return nullptr;
    };
    int sock = -1;
    if (addr != nullptr) {
        int length = addrLength_(addr);
        sock = length < 0 ? -1 : SocketDefault_(addr->sa_family, SOCK_STREAM, 0);
        if (sock < 0 || bind(sock, addr, static_cast<socklen_t>(length)) < 0) {
            vyerrno = 7;
            return fail(sock);
        }
        port = ntohs(static_cast<uint16_t>(addrGetPort_(addr)));
    } else {
        struct addrinfo* list = nullptr;
        int family = hasUsableIPv6Addr_() == 1 ? AF_INET6 : AF_INET;
        int rc = makeAddr_(nullptr, port, AI_PASSIVE, family, SOCK_STREAM, &list);
        if (rc != 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "svrsockCreate_", "getaddrinfo",
                      gai_strerror(rc));
            return fail(-1);
        }
        int ignored = 0;
        sock = bindFirst(list, false, &ignored);
        freeAddrinfo_(list);
        if (sock < 0) {
            vyerrno = 7;
            return fail(-1);
        }
    }
    if (backlog <= 0) {
        backlog = 1024;
    }
    if (listen(sock, backlog) < 0) {
        vyerrno = 7;
        return fail(sock);
    }
    if (port == 0) {
        socklen_t length = 128;
        if (getsockname(sock, buffer, &length) < 0) {
            vyerrno = 7;
            return fail(sock);
        }
        port = ntohs(static_cast<uint16_t>(addrGetPort_(buffer)));
    }
    server->sock = sock;
    server->port = port;
    server->addr = buffer;
    server->backlog = backlog;
    server->value = value;
    return server;
}

int svrsockAccept_(svrsock* server) {
    if (server == nullptr) {
        vyerrno = 3;
        return -1;
    }
    struct sockaddr_storage from;
    socklen_t length = sizeof from;
    int fd =
        accept4(server->sock, reinterpret_cast<struct sockaddr*>(&from), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        int saved = errno;
        vyerrno = 8;
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "svrsockAccept_", "jma accept");
        vy_syslog(LOG_ERR, "svrsockAccept_ failed, errno=%d", saved);
        return -1;
    }
    return fd;
}

char* svrsockHostPort_(svrsock* server) {
    if (server == nullptr) {
        vyerrno = 3;
        return nullptr;
    }
    const char* host = vy_getmyhostname2();
    if (host == nullptr) {
        return nullptr;
    }
    size_t size = strlen(host) + 16;
    char* text = static_cast<char*>(malloc(size));
    if (text == nullptr) {
        vyerrno = 23;
        return nullptr;
    }
    snprintf(text, size, "%s:%u", host, static_cast<unsigned>(server->port));
    return text;
}

void svrsockDestroy_(svrsock* server) {
    if (server == nullptr) {
        return;
    }
    if (server->sock >= 0) {
        close(server->sock);
    }
    free(server->addr);
    free(server);
}

int tcpConnectHost_(const char* host, int port, struct timeval* limit) {
    struct addrinfo* chain = ns_getAddrinfoByName_(host);
    if (chain == nullptr) {
        vyerrno = 46;
        return -1;
    }
    struct sockaddr_storage peer;
    memset(&peer, 0, sizeof peer);
    memcpy(&peer, chain->ai_addr, chain->ai_addrlen);
    socklen_t length = chain->ai_addrlen;
    setPort(reinterpret_cast<struct sockaddr*>(&peer), port);
    int sock = socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto fail = [&](int number) {
        vyerrno = number;
        if (sock >= 0) {
            close(sock);
        }
        freeAddrChain_(chain);
        return -1;
    };
    if (sock < 0) {
        return fail(7);
    }
    if (io_nonblock_(sock) < 0) {
        return fail(86);
    }
    if (connect(sock, reinterpret_cast<struct sockaddr*>(&peer), length) < 0 &&
        errno != EINPROGRESS) {
        return fail(70);
    }
    int bits = VY_SELECT_WRITE;
    int ms = -1;
    if (limit != nullptr) {
        long long total = static_cast<long long>(limit->tv_sec) * 1000 + limit->tv_usec / 1000;
        ms = total > 2147483647 ? 2147483647 : static_cast<int>(total < 0 ? 0 : total);
    }
    if (waitReadyMs_(sock, &bits, ms) < 0) {
        return fail(vyerrno);
    }
    freeAddrChain_(chain);
    return sock;
}

char* readMsgBody_(int fd, int* length) {
    *length = -1;
    VYRHeader hdr{};
    int rc = readHdrOnly_(fd, b_read_fix, &hdr);
    if (rc < 0) {
        vyerrno = 2;
        return nullptr;
    }
    if (hdr.length >= 0x80000000u) {
        vyerrno = 84;
        return nullptr;
    }
    *length = static_cast<int>(hdr.length);
    if (*length == 0) {
        vyerrno = 0;
        return nullptr;
    }
    char* body = static_cast<char*>(malloc(static_cast<size_t>(*length)));
    if (body == nullptr) {
        vyerrno = 23;
        return nullptr;
    }
    if (b_read_fix(fd, body, *length) != *length) {
        free(body);
        vyerrno = 2;
        return nullptr;
    }
    return body;
}

void setSomaxconnPath_(const char* path) {
    snprintf(g_somaxconnPath, sizeof g_somaxconnPath, "%s",
             path != nullptr ? path : "/proc/sys/net/core/somaxconn");
}

void adjust_osmaxbacklog(int backlog) {
    if (backlog <= 128) {
        return;
    }
    FILE* file = fopen(g_somaxconnPath, "r+e");
    if (file == nullptr) {
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG, "%s: %s(%s) failed, %m.", "adjust_osmaxbacklog", "fopen",
                      g_somaxconnPath);
        }
        return;
    }
    int current = 0;
    if (fscanf(file, "%d", &current) != 1) {
        vy_syslog(LOG_WARNING, "%s: %s() failed, %m.", "adjust_osmaxbacklog", "fscanf");
        fclose(file);
        return;
    }
    if (current >= backlog) {
        fclose(file);
        return;
    }
    rewind(file);
    if (fprintf(file, "%d", backlog) < 0) {
        vy_syslog(LOG_WARNING, "%s: %s() failed, %m.", "adjust_osmaxbacklog", "fprintf");
        fclose(file);
        return;
    }
    if (fclose(file) != 0) {
        vy_syslog(LOG_WARNING, "%s: %s() failed, %m.", "adjust_osmaxbacklog", "fclose");
        return;
    }
    vy_syslog(LOG_INFO,
              "%s: The value of /proc/sys/net/core/somaxconn was increased to %d to accommodate "
              "the backlog of listen().",
              "adjust_osmaxbacklog", backlog);
}
