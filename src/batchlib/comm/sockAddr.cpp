#include "batchlib/comm/sockAddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/comm/nameService.h"

namespace {

std::atomic<int> g_familyPref{0};
std::atomic<int> g_ipv4Usable{-1};
std::atomic<int> g_ipv6Usable{-1};
std::atomic<vyGetaddrinfoFn_> g_lookupName{nullptr};
std::atomic<vyGetnameinfoFn_> g_lookupAddr{nullptr};

bool isInet(const struct sockaddr* addr) {
    return addr != nullptr && (addr->sa_family == AF_INET || addr->sa_family == AF_INET6);
}

const sockaddr_in* v4(const struct sockaddr* addr) {
    return reinterpret_cast<const sockaddr_in*>(addr);
}

const sockaddr_in6* v6(const struct sockaddr* addr) {
    return reinterpret_cast<const sockaddr_in6*>(addr);
}

bool isMapped(const struct sockaddr* addr) {
    return addr != nullptr && addr->sa_family == AF_INET6 &&
           IN6_IS_ADDR_V4MAPPED(&v6(addr)->sin6_addr);
}

const unsigned char* addrBytes(const struct sockaddr* addr, size_t* length) {
    if (addr->sa_family == AF_INET) {
        *length = 4;
        return reinterpret_cast<const unsigned char*>(&v4(addr)->sin_addr);
    }
    *length = 16;
    return reinterpret_cast<const unsigned char*>(&v6(addr)->sin6_addr);
}

}  // namespace

void setResolverHook_(vyGetaddrinfoFn_ lookupName, vyGetnameinfoFn_ lookupAddr) {
    g_lookupName.store(lookupName);
    g_lookupAddr.store(lookupAddr);
}

int sysGetaddrinfo_(const char* host, const char* service, const struct addrinfo* hints,
                    struct addrinfo** result) {
    vyGetaddrinfoFn_ hook = g_lookupName.load();
    return hook != nullptr ? hook(host, service, hints, result)
                           : getaddrinfo(host, service, hints, result);
}

int sysGetnameinfo_(const struct sockaddr* addr, socklen_t length, char* host, socklen_t hostSize,
                    char* service, socklen_t serviceSize, int flags) {
    vyGetnameinfoFn_ hook = g_lookupAddr.load();
    return hook != nullptr ? hook(addr, length, host, hostSize, service, serviceSize, flags)
                           : getnameinfo(addr, length, host, hostSize, service, serviceSize, flags);
}

void setAddrFamilyPref_(int on) {
    g_familyPref.store(on);
}

int getAddrFamilyPref_(void) {
    return g_familyPref.load();
}

int addrGetPort_(const struct sockaddr* addr) {
    if (!isInet(addr)) {
        return -1;
    }
    return addr->sa_family == AF_INET ? v4(addr)->sin_port : v6(addr)->sin6_port;
}

int addrSetPort_(struct sockaddr* addr, unsigned int port) {
    if (!isInet(addr) || (port & 0x80000000u) != 0) {
        return -1;
    }
    auto value = static_cast<in_port_t>(port);
    if (addr->sa_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(addr)->sin_port = value;
    } else {
        reinterpret_cast<sockaddr_in6*>(addr)->sin6_port = value;
    }
    return 0;
}

int addrLength_(const struct sockaddr* addr) {
    if (!isInet(addr)) {
        return -1;
    }
    return addr->sa_family == AF_INET ? static_cast<int>(sizeof(sockaddr_in))
                                      : static_cast<int>(sizeof(sockaddr_in6));
}

int addrSetSpecial_(struct sockaddr* addr, int kind) {
    if (!isInet(addr) || (kind != VY_ADDR_LOOPBACK && kind != VY_ADDR_WILDCARD)) {
        return -1;
    }
    if (addr->sa_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(addr)->sin_addr.s_addr =
            htonl(kind == VY_ADDR_WILDCARD ? INADDR_ANY : INADDR_LOOPBACK);
    } else {
        reinterpret_cast<sockaddr_in6*>(addr)->sin6_addr =
            kind == VY_ADDR_WILDCARD ? in6addr_any : in6addr_loopback;
    }
    return 0;
}

int addrIsSpecial_(const struct sockaddr* addr, int kind) {
    if (!isInet(addr)) {
        return 0;
    }
    if (addr->sa_family == AF_INET) {
        uint32_t value = ntohl(v4(addr)->sin_addr.s_addr);
        return (kind == VY_ADDR_WILDCARD && value == INADDR_ANY) ||
                       (kind == VY_ADDR_LOOPBACK && value == INADDR_LOOPBACK)
                   ? 1
                   : 0;
    }
    const in6_addr& a = v6(addr)->sin6_addr;
    if (kind == VY_ADDR_WILDCARD) {
        return IN6_IS_ADDR_UNSPECIFIED(&a) ? 1 : 0;
    }
    if (kind == VY_ADDR_LOOPBACK) {
        if (IN6_IS_ADDR_LOOPBACK(&a)) {
            return 1;
        }
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            uint32_t tail = 0;
            memcpy(&tail, &a.s6_addr[12], 4);
            return ntohl(tail) == INADDR_LOOPBACK ? 1 : 0;
        }
    }
    return 0;
}

int addrEqual_(const struct sockaddr* a, const struct sockaddr* b) {
    if (!isInet(a) || !isInet(b) || a->sa_family != b->sa_family) {
        return -1;
    }
    size_t length = 0;
    const unsigned char* x = addrBytes(a, &length);
    const unsigned char* y = addrBytes(b, &length);
    for (size_t i = 0; i < length; ++i) {
        if (x[i] != y[i]) {
            return x[i] > y[i] ? 1 : -1;
        }
    }
    return 0;
}

int addrEqualMapped_(const struct sockaddr* a, const struct sockaddr* b) {
    if (a == nullptr || b == nullptr) {
        return -1;
    }
    struct sockaddr_storage left {};
    struct sockaddr_storage right {};
    memcpy(&left, a, static_cast<size_t>(addrLength_(a) > 0 ? addrLength_(a) : 0));
    memcpy(&right, b, static_cast<size_t>(addrLength_(b) > 0 ? addrLength_(b) : 0));
    const auto* l = reinterpret_cast<const struct sockaddr*>(&left);
    const auto* r = reinterpret_cast<const struct sockaddr*>(&right);
    if (isMapped(l) && r->sa_family == AF_INET) {
        memcpy(&left, addrUnmapV4_(l), sizeof(sockaddr_in));
    } else if (isMapped(r) && l->sa_family == AF_INET) {
        memcpy(&right, addrUnmapV4_(r), sizeof(sockaddr_in));
    }
    return addrEqual_(l, r);
}

int addrSamePort_(const struct sockaddr* a, const struct sockaddr* b) {
    if (!isInet(a) || !isInet(b) || a->sa_family != b->sa_family) {
        return -1;
    }
    return addrGetPort_(a) == addrGetPort_(b) ? 0 : 1;
}

struct sockaddr* addrUnmapV4_(const struct sockaddr* addr) {
    thread_local sockaddr_in unmapped;
    if (addr == nullptr || addr->sa_family != AF_INET6) {
        return nullptr;
    }
    memset(&unmapped, 0, sizeof unmapped);
    unmapped.sin_family = AF_INET;
    unmapped.sin_port = v6(addr)->sin6_port;
    memcpy(&unmapped.sin_addr, &v6(addr)->sin6_addr.s6_addr[12], 4);
    return reinterpret_cast<struct sockaddr*>(&unmapped);
}

int addrMapV4_(const struct sockaddr* addr, struct sockaddr_storage* target) {
    if (addr == nullptr || target == nullptr || addr->sa_family != AF_INET) {
        return -1;
    }
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = v4(addr)->sin_port;
    mapped.sin6_addr.s6_addr[10] = 0xff;
    mapped.sin6_addr.s6_addr[11] = 0xff;
    memcpy(&mapped.sin6_addr.s6_addr[12], &v4(addr)->sin_addr, 4);
    memset(target, 0, sizeof *target);
    memcpy(target, &mapped, sizeof mapped);
    return 0;
}

struct sockaddr* addrMapV4Static_(const struct sockaddr* addr) {
    thread_local struct sockaddr_storage mapped;
    return addrMapV4_(addr, &mapped) == 0 ? reinterpret_cast<struct sockaddr*>(&mapped) : nullptr;
}

char* addrToStr_(const struct sockaddr* addr, char* buffer, int size, int withPort) {
    if (!isInet(addr) || buffer == nullptr || size <= 0) {
        return nullptr;
    }
    const void* raw = addr->sa_family == AF_INET ? static_cast<const void*>(&v4(addr)->sin_addr)
                                                 : static_cast<const void*>(&v6(addr)->sin6_addr);
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(addr->sa_family, raw, text, sizeof text) == nullptr ||
        strlen(text) + 1 > static_cast<size_t>(size)) {
        return nullptr;
    }
    strcpy(buffer, text);
    int port = addrGetPort_(addr);
    if (withPort == 1 && port != 0) {
        char suffix[16];
        snprintf(suffix, sizeof suffix, ":%d", ntohs(static_cast<uint16_t>(port)));
        if (strlen(buffer) + strlen(suffix) < static_cast<size_t>(size)) {
            strcat(buffer, suffix);
        }
    }
    return buffer;
}

int isIPv4Text_(const char* text) {
    in_addr a{};
    return text != nullptr && inet_pton(AF_INET, text, &a) == 1 ? 1 : 0;
}

int isIPv6Text_(const char* text) {
    in6_addr a{};
    return text != nullptr && inet_pton(AF_INET6, text, &a) == 1 ? 1 : 0;
}

int sockaddr_pton(struct sockaddr_storage* addr, const char* text) {
    if (addr == nullptr || text == nullptr) {
        return -1;
    }
    if (isIPv4Text_(text)) {
        auto* a = reinterpret_cast<sockaddr_in*>(addr);
        inet_pton(AF_INET, text, &a->sin_addr);
        a->sin_family = AF_INET;
        return 0;
    }
    if (g_familyPref.load() != 0 && isIPv6Text_(text)) {
        auto* a = reinterpret_cast<sockaddr_in6*>(addr);
        inet_pton(AF_INET6, text, &a->sin6_addr);
        a->sin6_family = AF_INET6;
        return 0;
    }
    return -1;
}

int makeAddr_(const char* host, int port, int flags, int family, int socketType,
              struct addrinfo** result) {
    int useFamily = g_familyPref.load() != 0 ? family : AF_INET;
    if (host == nullptr && port >= 0 && (flags & AI_PASSIVE) != 0 &&
        (useFamily == AF_INET || useFamily == AF_INET6)) {
        // The wildcard address of the family, made without any look-up. It is
        // allocated as one block so that freeaddrinfo releases it.
        size_t addrLen =
            useFamily == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
        auto* block = static_cast<char*>(calloc(1, sizeof(struct addrinfo) + addrLen));
        if (block != nullptr) {
            auto* entry = reinterpret_cast<struct addrinfo*>(block);
            auto* sa = reinterpret_cast<struct sockaddr*>(block + sizeof(struct addrinfo));
            sa->sa_family = static_cast<sa_family_t>(useFamily);
            addrSetSpecial_(sa, VY_ADDR_WILDCARD);
            addrSetPort_(sa, htons(static_cast<uint16_t>(port)));
            entry->ai_flags = flags;
            entry->ai_family = useFamily;
            entry->ai_socktype = socketType;
            entry->ai_protocol = 0;
            entry->ai_addrlen = static_cast<socklen_t>(addrLen);
            entry->ai_addr = sa;
            *result = entry;
            return 0;
        }
    }
    struct addrinfo hints {};
    hints.ai_flags = flags;
    hints.ai_family = useFamily;
    hints.ai_socktype = socketType;
    if (port < 0) {
        return sysGetaddrinfo_(host, nullptr, &hints, result);
    }
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    return sysGetaddrinfo_(host, service, &hints, result);
}

int canUseIPv4_(void) {
    int known = g_ipv4Usable.load();
    if (known != -1) {
        return known;
    }
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        close(s);
        g_ipv4Usable.store(1);
        return 1;
    }
    if (errno == EAFNOSUPPORT) {
        g_ipv4Usable.store(0);
        return 0;
    }
    return -1;
}

int hasUsableIPv6Addr_(void) {
    if (g_familyPref.load() == 0) {
        return 0;
    }
    int known = g_ipv6Usable.load();
    if (known == 0 || known == 1) {
        return known;
    }
    char name[1026] = {};
    if (gethostname(name, 1025) != 0) {
        g_ipv6Usable.store(0);
        return 0;
    }
    struct addrinfo hints {};
    hints.ai_family = AF_INET6;
    struct addrinfo* chain = nullptr;
    if (sysGetaddrinfo_(name, nullptr, &hints, &chain) != 0) {
        g_ipv6Usable.store(0);
        return 0;
    }
    int result = -1;
    for (struct addrinfo* ai = chain; ai != nullptr && result != 1; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET6 || ai->ai_addr == nullptr) {
            continue;
        }
        const in6_addr& a = v6(ai->ai_addr)->sin6_addr;
        uint32_t last = 0;
        memcpy(&last, &a.s6_addr[12], 4);
        bool compatible =
            a.s6_addr32[0] == 0 && a.s6_addr32[1] == 0 && a.s6_addr32[2] == 0 && ntohl(last) > 1;
        if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_MULTICAST(&a) ||
            IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_SITELOCAL(&a) || IN6_IS_ADDR_V4MAPPED(&a) ||
            compatible) {
            continue;
        }
        int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            continue;
        }
        if (bind(s, ai->ai_addr, ai->ai_addrlen) == 0) {
            result = 1;
        }
        close(s);
    }
    freeaddrinfo(chain);
    if (result == 1) {
        g_ipv6Usable.store(1);
    }
    return result;
}

void freeAddrChain_(struct addrinfo* chain) {
    ns_lock_();
    while (chain != nullptr) {
        struct addrinfo* next = chain->ai_next;
        free(chain->ai_addr);
        free(chain->ai_canonname);
        free(chain);
        chain = next;
    }
    ns_unlock_();
}

void freeAddrinfo_(struct addrinfo* chain) {
    if (chain != nullptr) {
        freeaddrinfo(chain);
    }
}
