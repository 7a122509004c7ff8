#include "batchlib/comm/sockAddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<int> g_familyPref{0};
std::atomic<int> g_ipv4Usable{-1};
}  // namespace

int addrGetPort_(const struct sockaddr* addr) {
    if (addr == nullptr) {
        return -1;
    }
    if (addr->sa_family == AF_INET) {
        return reinterpret_cast<const struct sockaddr_in*>(addr)->sin_port;
    }
    if (addr->sa_family == AF_INET6) {
        return reinterpret_cast<const struct sockaddr_in6*>(addr)->sin6_port;
    }
    return -1;
}

char* addrToStr_(const struct sockaddr* addr, char* buffer, int size, int withPort) {
    if (addr == nullptr || buffer == nullptr || size <= 0) {
        return nullptr;
    }
    char text[INET6_ADDRSTRLEN];
    const void* raw = nullptr;
    if (addr->sa_family == AF_INET) {
        raw = &reinterpret_cast<const struct sockaddr_in*>(addr)->sin_addr;
    } else if (addr->sa_family == AF_INET6) {
        raw = &reinterpret_cast<const struct sockaddr_in6*>(addr)->sin6_addr;
    } else {
        return nullptr;
    }
    if (inet_ntop(addr->sa_family, raw, text, sizeof text) == nullptr) {
        return nullptr;
    }
    if (strlen(text) + 1 > static_cast<size_t>(size)) {
        return nullptr;
    }
    strcpy(buffer, text);
    if (withPort == 1) {
        int port = addrGetPort_(addr);
        char suffix[32];
        if (port < 0) {
            snprintf(suffix, sizeof suffix, ":<unknown>");
        } else {
            snprintf(suffix, sizeof suffix, ":%d", ntohs(static_cast<uint16_t>(port)));
        }
        if (port != 0 && strlen(buffer) + strlen(suffix) + 1 <= static_cast<size_t>(size)) {
            strcat(buffer, suffix);
        }
    }
    return buffer;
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

void setAddrFamilyPref_(int on) {
    g_familyPref.store(on);
}

int getAddrFamilyPref_(void) {
    return g_familyPref.load();
}

int my_getaddrinfo_(const char* host, int port, int flags, int family, int socketType,
                    struct addrinfo** result) {
    int useFamily = g_familyPref.load() != 0 ? family : AF_INET;
    if (host == nullptr && port >= 0 && (flags & AI_PASSIVE) != 0 &&
        (useFamily == AF_INET || useFamily == AF_INET6)) {
        // The wildcard address of the family, made without any look-up. It is
        // allocated as one block so that freeaddrinfo releases it.
        size_t addrLen =
            useFamily == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
        auto* block = static_cast<char*>(calloc(1, sizeof(struct addrinfo) + addrLen));
        if (block == nullptr) {
            return EAI_MEMORY;
        }
        auto* entry = reinterpret_cast<struct addrinfo*>(block);
        auto* sa = reinterpret_cast<struct sockaddr*>(block + sizeof(struct addrinfo));
        if (useFamily == AF_INET6) {
            auto* in6 = reinterpret_cast<struct sockaddr_in6*>(sa);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_any;
            in6->sin6_port = htons(static_cast<uint16_t>(port));
        } else {
            auto* in4 = reinterpret_cast<struct sockaddr_in*>(sa);
            in4->sin_family = AF_INET;
            in4->sin_addr.s_addr = htonl(INADDR_ANY);
            in4->sin_port = htons(static_cast<uint16_t>(port));
        }
        entry->ai_flags = flags;
        entry->ai_family = useFamily;
        entry->ai_socktype = socketType;
        entry->ai_protocol = 0;
        entry->ai_addrlen = static_cast<socklen_t>(addrLen);
        entry->ai_addr = sa;
        entry->ai_canonname = nullptr;
        entry->ai_next = nullptr;
        *result = entry;
        return 0;
    }
    struct addrinfo hints {};
    hints.ai_flags = flags;
    hints.ai_family = useFamily;
    hints.ai_socktype = socketType;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    return getaddrinfo(host, service, &hints, result);
}
