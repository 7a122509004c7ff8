#include "common/WKSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "batchlib/comm/sockAddr.h"
#include "common/WKException.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKSocket";

// Frees a look-up answer on every way out.
class AddrInfoList final {
  public:
    explicit AddrInfoList(struct addrinfo* list) : m_list(list) {}
    ~AddrInfoList() {
        if (m_list != nullptr) {
            freeaddrinfo(m_list);
        }
    }
    AddrInfoList(const AddrInfoList&) = delete;
    AddrInfoList& operator=(const AddrInfoList&) = delete;

  private:
    struct addrinfo* m_list;
};

// Logs a failed system call as catalogue message 26015 with errno's text. The
// catalogue may read files while the text is built, so errno is kept aside.
void logCallFailure(const char* operation, int level, int severity, int line, const char* call,
                    bool withStop) {
    int saved = errno;
    WKI18NMsg msg(26015, severity);
    msg << line << call;
    std::string text = msg.getText();
    errno = saved;
    if (withStop) {
        logMessage(kSource, level, "%s: %s: %m.", operation, text.c_str());
    } else {
        logMessage(kSource, level, "%s: %s: %m", operation, text.c_str());
    }
}

void logCatalogue(const char* operation, int level, int number, int severity, int line = -1) {
    WKI18NMsg msg(number, severity);
    if (line >= 0) {
        msg << line;
    }
    logMessage(kSource, level, "%s: %s", operation, msg.getText().c_str());
}

bool isV4MappedOrCompatible(const struct in6_addr& addr) {
    if (IN6_IS_ADDR_V4MAPPED(&addr)) {
        return true;
    }
    for (int i = 0; i < 12; ++i) {
        if (addr.s6_addr[i] != 0) {
            return false;
        }
    }
    uint32_t last;
    memcpy(&last, addr.s6_addr + 12, sizeof last);
    return ntohl(last) >= 2;
}

// Only a global address proves that this host really serves IPv6.
bool isGlobalIPv6(const struct in6_addr& addr) {
    return !IN6_IS_ADDR_UNSPECIFIED(&addr) && !IN6_IS_ADDR_LOOPBACK(&addr) &&
           !IN6_IS_ADDR_MULTICAST(&addr) && !IN6_IS_ADDR_LINKLOCAL(&addr) &&
           !IN6_IS_ADDR_SITELOCAL(&addr) && !isV4MappedOrCompatible(addr);
}

void setSocketOptions(int fd, const char* operation) {
    struct linger lingerTime {};
    lingerTime.l_onoff = 1;
    lingerTime.l_linger = 60;
    (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &lingerTime, sizeof lingerTime);
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        logCallFailure(operation, 4, 4, __LINE__, "setsockopt()", true);
    }
}

std::string errorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

WKSocket::WKSocket(int port) : m_port(port) {
    // Process-wide and left on: from now on the batch library's look-ups give
    // the family asked for.
    setAddrFamilyPref_(1);
    m_family = getAddressFamily();
    if (m_family == -1) {
        logMessage(kSource, 7, "WKSocket::WKSocket(): Unable to determine socket address family.");
        throw WKCommonException(14, 3);
    }
    m_socket = createSocket(m_family, port);
    if (m_socket == -1) {
        logMessage(kSource, 7, "WKSocket::WKSocket(): Unable to create socket.");
        throw WKCommonException(14, 3);
    }
    setTimeout(5);
}

WKSocket::WKSocket(const std::string& server, int port) : m_port(port) {
    setAddrFamilyPref_(1);
    m_family = getAddressFamily();
    if (m_family == -1) {
        logMessage(kSource, 7, "WKSocket::WKSocket(): Unable to determine socket address family.");
        throw WKCommonException(14, 3);
    }
    m_socket = createClientSocket(m_family, port);
    if (m_socket == -1) {
        logMessage(kSource, 7, "WKSocket::WKSocket(): Unable to create client socket.");
        throw WKCommonException(14, 3);
    }
    setTimeout(5);
    memset(m_server, 0, sizeof m_server);
    strncpy(m_server, server.c_str(), sizeof m_server - 1);
}

WKSocket::~WKSocket() {
    if (m_socket != -1) {
        close(m_socket);
    }
}

void WKSocket::setTimeout(int seconds) {
    m_timeoutSec = seconds;
    m_timeoutUsec = 0;
}

int WKSocket::getAddressFamily() {
    // Only "not supported" counts as no; any other failure of the probe may pass.
    bool ipv4 = canUseIPv4_() != 0;
    if (m_ipv6State != 0 && m_ipv6State != 1) {
        ipv6enabled();
    }
    const char* operation = "WKSocket::getAddressFamily()";
    if (m_ipv6State == 1) {
        if (ipv4) {
            logMessage(kSource, 5,
                       "%s: This host is a dual-stack host, and supports both IPv4 and IPv6 "
                       "protocols.",
                       operation);
        } else {
            logMessage(kSource, 5, "%s: This host supports IPv6 protocol only.", operation);
        }
        return AF_INET6;
    }
    if (ipv4) {
        logMessage(kSource, 7, "%s: This host supports IPv4 protocol only.", operation);
        return AF_INET;
    }
    return -1;
}

int WKSocket::ipv6enabled() {
    const char* operation = "WKSocket::ipv6enabled()";
    char host[1025];
    memset(host, 0, sizeof host);
    (void)gethostname(host, sizeof host - 1);

    struct addrinfo hints {};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* answers = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &answers) != 0) {
        logMessage(kSource, 7, "%s: %s.", operation, "getaddrinfo() failed");
        m_ipv6State = 0;
        return m_ipv6State;
    }
    AddrInfoList release(answers);
    for (struct addrinfo* entry = answers; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET6 || entry->ai_addr == nullptr) {
            continue;
        }
        const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(entry->ai_addr);
        if (!isGlobalIPv6(in6->sin6_addr)) {
            continue;
        }
        int probe = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (probe < 0) {
            logCallFailure(operation, 4, 4, __LINE__, "socket()", true);
            continue;
        }
        if (bind(probe, entry->ai_addr, entry->ai_addrlen) == 0) {
            close(probe);
            m_ipv6State = 1;
            break;
        }
        logCallFailure(operation, 4, 4, __LINE__, "bind()", true);
        close(probe);
    }
    // Still -1 when no answer worked: not usable now, asked again next time.
    return m_ipv6State;
}

int WKSocket::createSocket(int family, int port) {
    const char* operation = "WKSocket::createSocket()";
    if (family != AF_INET && family != AF_INET6) {
        logMessage(kSource, 7, "%s: Invalid network protocol type", operation);
        return -1;
    }
    struct addrinfo* entries = nullptr;
    if (my_getaddrinfo_(nullptr, port, AI_PASSIVE, family, SOCK_STREAM, &entries) != 0) {
        logCallFailure(operation, 3, 3, __LINE__, "my_getaddrinfo_()", true);
        return -1;
    }
    AddrInfoList release(entries);
    int fd = -1;
    struct addrinfo* used = nullptr;
    for (struct addrinfo* entry = entries; entry != nullptr; entry = entry->ai_next) {
        // Close-on-exec from birth: another thread may fork at any moment.
        fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd >= 0) {
            used = entry;
            break;
        }
    }
    if (fd < 0) {
        logCallFailure(operation, 3, 3, __LINE__, "socket()", true);
        return -1;
    }
    setSocketOptions(fd, operation);
    if (used->ai_family == AF_INET6) {
        // IPv4 clients reach us through the IPv6 socket as mapped addresses;
        // make sure the host's default does not forbid it.
        int off = 0;
        (void)setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (bind(fd, used->ai_addr, used->ai_addrlen) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        logCallFailure(operation, 3, 3, __LINE__, "bind()", true);
        return -1;
    }
    // Connections wait here while the accept loop is busy; a short queue drops
    // the handshakes of a burst, and each dropped one costs its client a
    // retransmission a second later.
    if (listen(fd, SOMAXCONN) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        logCallFailure(operation, 3, 3, __LINE__, "listen()", true);
        return -1;
    }
    return fd;
}

int WKSocket::createClientSocket(int family, int /*port*/) {
    const char* operation = "WKSocket::createClientSocket()";
    if (family != AF_INET && family != AF_INET6) {
        logMessage(kSource, 7, "%s: Invalid network protocol type", operation);
        return -1;
    }
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logCallFailure(operation, 3, 3, __LINE__, "socket()", true);
        return -1;
    }
    setSocketOptions(fd, operation);
    return fd;
}

int WKSocket::accept_connection() {
    const char* operation = "WKSocket::accept_connection()";
    if (m_socket == -1) {
        logCatalogue(operation, 3, 26018, 3);
        return -1;
    }
    // poll rather than select: the listening descriptor may be numbered beyond
    // what a select set can hold in a daemon with many open files.
    struct pollfd fd {};
    fd.fd = m_socket;
    fd.events = POLLIN;
    struct timespec timeout {};
    timeout.tv_sec = m_timeoutSec > 0 ? m_timeoutSec : 0;
    timeout.tv_nsec = m_timeoutUsec > 0 ? (m_timeoutUsec % 1000000) * 1000 : 0;
    int rc = ppoll(&fd, 1, &timeout, nullptr);
    if (rc == 0) {
        return -1;
    }
    if (rc < 0) {
        if (errno == EINTR) {
            logCatalogue(operation, 5, 26019, 5);
            return -1;
        }
        logCatalogue(operation, 3, 26020, 3, __LINE__);
        throw WKCommonException(29, 3);
    }

    int connection = accept_pending();
    if (connection < 0) {
        logCallFailure(operation, 3, 3, __LINE__, "accept()", false);
        return -1;
    }
    return connection;
}

int WKSocket::accept_pending(struct sockaddr_storage* peer) {
    struct sockaddr_storage client {};
    socklen_t length = sizeof client;
    int connection =
        accept4(m_socket, reinterpret_cast<struct sockaddr*>(&client), &length, SOCK_CLOEXEC);
    if (connection < 0) {
        return -1;
    }
    if (peer != nullptr) {
        *peer = client;
    }
    // The address text costs more than the rest of an accept; it is made only
    // when the line will be written.
    if (!logLevelShown(LOG_DEBUG2)) {
        return connection;
    }
    const char* familyText = "IPv4";
    if (client.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(&client);
        if (!isV4MappedOrCompatible(in6->sin6_addr)) {
            familyText = "IPv6";
        }
    }
    char address[46];
    if (addrToStr_(reinterpret_cast<const struct sockaddr*>(&client), address, sizeof address, 0) ==
        nullptr) {
        strcpy(address, "Unknown");
    }
    logMessage(kSource, LOG_DEBUG2, "%s: Received connection from %s client %s",
               "WKSocket::accept_connection()", familyText, address);
    return connection;
}

int WKSocket::connect() {
    const char* operation = "WKSocket::connect()";
    if (m_socket == -1) {
        logCatalogue(operation, 3, 26018, 3);
        return -1;
    }
    struct sockaddr_storage server {};
    socklen_t length = 0;
    bool parsed = false;
    if (m_family == AF_INET6) {
        // An IPv6 socket reaches an IPv4 server through its mapped address.
        auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&server);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(m_port));
        length = sizeof *in6;
        struct in_addr v4 {};
        if (inet_pton(AF_INET6, m_server, &in6->sin6_addr) == 1) {
            parsed = true;
        } else if (inet_pton(AF_INET, m_server, &v4) == 1) {
            in6->sin6_addr.s6_addr[10] = 0xff;
            in6->sin6_addr.s6_addr[11] = 0xff;
            memcpy(in6->sin6_addr.s6_addr + 12, &v4, sizeof v4);
            parsed = true;
        }
    } else {
        auto* in4 = reinterpret_cast<struct sockaddr_in*>(&server);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(static_cast<uint16_t>(m_port));
        length = sizeof *in4;
        parsed = inet_pton(AF_INET, m_server, &in4->sin_addr) == 1;
    }
    // A text that is no address is refused rather than sent to whatever it
    // happens to decode to.
    int rc = parsed ? ::connect(m_socket, reinterpret_cast<struct sockaddr*>(&server), length) : -1;
    if (rc != 0) {
        int error = parsed ? errno : EINVAL;
        logMessage(kSource, 3, "Failed to connect to server %s, port %d: %s", m_server, m_port,
                   errorText(error).c_str());
        return -1;
    }
    return m_socket;
}

int WKSocket::pairsocket(int family, int type, int protocol, int pair[2]) {
    // Both ends are close-on-exec from birth, so no child started meanwhile by
    // another thread inherits a control channel.
    return socketpair(family, type | SOCK_CLOEXEC, protocol, pair);
}
