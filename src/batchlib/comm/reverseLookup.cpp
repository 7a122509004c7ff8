// Reverse look-ups of the name service: the official name of an address.
#include <arpa/inet.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/hostFiles.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/nsState.h"
#include "batchlib/comm/sockAddr.h"

namespace {

constexpr int kName = 1025;

std::string textWithPort(const struct sockaddr* address, const char* fallback) {
    char text[64];
    return addrToStr_(address, text, sizeof text, 1) != nullptr ? text : fallback;
}

// Stores what the reverse look-up found (or that it found nothing).
void storeReverse(const struct sockaddr* address, const char* name, int source, hEnt* entry,
                  bool isNew) {
    NsState& s = nsState_();
    bool named = name != nullptr;
    int lifetime = named ? s.posTtl : s.negTtl;
    if (entry == nullptr) {
        return;
    }
    if (lifetime <= 0) {
        h_removeEnt_(&s.addrs, entry);
        return;
    }
    if (isNew || entry->hData == nullptr) {
        auto* value = static_cast<AddrCacheEntry*>(calloc(1, sizeof(AddrCacheEntry)));
        if (value == nullptr) {
            h_removeEnt_(&s.addrs, entry);
            ns_log_(LOG_ERR, "%s: %s() failed, %s", "getNi", "calloc", strerror(errno));
            return;
        }
        value->source = source;
        entry->hData = value;
    }
    auto* value = static_cast<AddrCacheEntry*>(entry->hData);
    snprintf(value->name, sizeof value->name, "%s", named ? name : "");
    value->error = ns_getErrno_();
    time_t now = time(nullptr);
    value->added = now;
    nsAskStatus_(named ? name : nullptr, &value->status, &value->statusTime, now);
    if (!named || !s.tablesMade) {
        return;
    }
    int length = addrLength_(address);
    auto* record = static_cast<struct addrinfo*>(calloc(1, sizeof(struct addrinfo)));
    auto* copy = record != nullptr
                     ? static_cast<struct sockaddr*>(calloc(1, static_cast<size_t>(length)))
                     : nullptr;
    char* canonical = copy != nullptr ? strdup(name) : nullptr;
    if (canonical == nullptr) {
        ns_log_(LOG_ERR, "%s: %s() failed, %s", "getNi", copy == nullptr ? "calloc" : "strdup",
                strerror(errno));
        free(copy);
        free(record);
        return;
    }
    memcpy(copy, address, static_cast<size_t>(length));
    record->ai_family = address->sa_family;
    record->ai_addrlen = static_cast<socklen_t>(length);
    record->ai_addr = copy;
    record->ai_canonname = canonical;
    putAiInNameCache(name, record, nullptr, 0, source);
    freeAddrChain_(record);
}

}  // namespace

char* ns_getHostNameBySockaddrEx_(const struct sockaddr* address, char* buffer, int size,
                                  int options) {
    static const char kFn[] = "ns_getHostNameBySockaddrEx_";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering...for %s", kFn,
                textWithPort(address, "<unknown>").c_str());
    }
    ns_lock_();
    ns_setErrno_(0);
    if (addrLength_(address) < 0 || buffer == nullptr || size <= 0) {
        ns_unlock_();
        return nullptr;
    }
    NsState& s = nsState_();
    nsMakeTables_();
    const bool refresh = (options & NS_REFRESH) != 0;
    char found[kName] = "";
    bool haveName = false;
    bool negative = false;
    int source = NS_SRC_DNS;
    bool storeIt = true;
    if (addrIsSpecial_(address, VY_ADDR_LOOPBACK)) {
        const char* local = vy_getmyhostname2();
        if (local == nullptr) {
            ns_unlock_();
            return nullptr;
        }
        snprintf(found, sizeof found, "%s", local);
        haveName = true;
        storeIt = false;
    }
    if (!haveName && s.regFloatHosts) {
        loadRegHostsCacheFile(getRegHostsCacheFilePath());
        if (getNiFromRegHostsCacheFileBySockaddr(address, found, sizeof found) == 0) {
            char* unified = unifyOfficialName(found);
            if (unified != nullptr) {
                snprintf(found, sizeof found, "%s", unified);
                free(unified);
            }
            haveName = true;
            storeIt = false;
        }
    }
    std::string key = nsAddrKeyOf_(address);
    int isNew = 0;
    hEnt* entry = nullptr;
    int error = -1;
    bool skipHostsFile = false;
    std::string dhcpFallback;
    if (!haveName) {
        entry = h_addEnt_(&s.addrs, key.c_str(), &isNew);
        if (entry == nullptr) {
            ns_log_(LOG_ERR, "%s: h_addEnt_() failed", "getNi");
        }
        auto* value = entry != nullptr ? static_cast<AddrCacheEntry*>(entry->hData) : nullptr;
        if (!isNew && value != nullptr && !refresh) {
            if ((s.regHostCache || s.regFloatHosts) &&
                (value->source == NS_SRC_REG_HOSTS || value->name[0] == '\0') &&
                loadRegHostsCacheFile(getRegHostsCacheFilePath()) == 1) {
                skipHostsFile = true;
            } else {
                int positive = s.posTtl;
                int negativeTtl = s.negTtl;
                if (s.dhcp && (value->status & 0x1) == 0 && (value->status & 0x8) == 0) {
                    positive = 0;
                    negativeTtl = 0;
                    if (value->name[0] != '\0') {
                        dhcpFallback = value->name;
                    }
                }
                time_t now = time(nullptr);
                if (value->name[0] != '\0' && now < value->added + positive) {
                    snprintf(found, sizeof found, "%s", value->name);
                    ns_setErrno_(value->error);
                    haveName = true;
                    storeIt = false;
                } else if (value->name[0] == '\0' && now < value->added + negativeTtl) {
                    ns_setErrno_(value->error);
                    negative = true;
                }
            }
        }
    }
    if (!haveName && !negative) {
        if (!skipHostsFile && getNiFromVYRHostFileBySockaddr(address, found, sizeof found) == 0) {
            error = 0;
            source = NS_SRC_HOSTS_FILE;
        }
        if (error != 0 && s.regFloatHosts) {
            loadRegHostsCacheFile(getRegHostsCacheFilePath());
            if (getNiFromRegHostsCacheFileBySockaddr(address, found, sizeof found) == 0) {
                error = 0;
                source = NS_SRC_REG_HOSTS;
            }
        }
        if (error != 0) {
            error = nb_getnameinfo(address, static_cast<socklen_t>(addrLength_(address)), found,
                                   sizeof found, nullptr, 0, NI_NAMEREQD);
            source = NS_SRC_DNS;
        }
        if (error != 0 && address->sa_family == AF_INET6 &&
            IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)) {
            struct sockaddr_storage v4 {};
            memcpy(&v4, addrUnmapV4_(address), sizeof(sockaddr_in));
            error = nb_getnameinfo(reinterpret_cast<struct sockaddr*>(&v4), sizeof(sockaddr_in),
                                   found, sizeof found, nullptr, 0, NI_NAMEREQD);
        }
        if (error != 0 && s.regHostCache &&
            getNiFromRegHostsCacheFileBySockaddr(address, found, sizeof found) == 0) {
            error = 0;
            source = NS_SRC_REG_HOSTS;
        }
        ns_setErrno_(error);
        if (error != 0 && !dhcpFallback.empty()) {
            if (nsTrace_(LC_COMM)) {
                ns_log_(LOG_DEBUG,
                        "%s: getnameinfo() failed for address <%s>, using cached entry for DHCP "
                        "enviroment",
                        "getNi", textWithPort(address, "<unknown>").c_str());
            }
            snprintf(found, sizeof found, "%s", dhcpFallback.c_str());
            haveName = true;
            storeIt = false;
        } else if (error == 0) {
            char* unified = unifyOfficialName(found);
            if (unified != nullptr) {
                snprintf(found, sizeof found, "%s", unified);
                free(unified);
            }
            haveName = true;
        }
        bool hostsFileUncached = source == NS_SRC_HOSTS_FILE && s.cacheDisabled && haveName;
        if (storeIt && !hostsFileUncached && (haveName || error != 0)) {
            if (error != 0 && !haveName) {
                storeReverse(address, nullptr, source, entry, isNew != 0);
            } else if (error == 0) {
                storeReverse(address, found, source, entry, isNew != 0);
            }
        }
    }
    char* answer = nullptr;
    if (haveName) {
        struct addrinfo* chain = ns_getAddrinfoByNameEx_(found, options);
        if (chain != nullptr && chain->ai_canonname != nullptr) {
            snprintf(buffer, static_cast<size_t>(size), "%s", chain->ai_canonname);
            answer = buffer;
        }
        freeAddrChain_(chain);
    }
    ns_unlock_();
    return answer;
}

char* ns_getHostNameBySockaddr_(const struct sockaddr* address, char* buffer, int size) {
    return ns_getHostNameBySockaddrEx_(address, buffer, size, 0);
}

namespace {

struct addrinfo* addrinfoBySockaddr(const struct sockaddr* address, int options) {
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering...for %s", "ns_getAddrinfoBySockaddrEx_",
                textWithPort(address, "<unknown>").c_str());
    }
    if (addrLength_(address) < 0) {
        return nullptr;
    }
    char name[kName];
    if (ns_getHostNameBySockaddrEx_(address, name, sizeof name, options) == nullptr) {
        return nullptr;
    }
    return ns_getAddrinfoByNameEx_(name, options);
}

}  // namespace

struct addrinfo* ns_getAddrinfoBySockaddr_(const struct sockaddr* address) {
    return addrinfoBySockaddr(address, 0);
}

struct addrinfo* ns_refreshEntryBySockaddr_(const struct sockaddr* address) {
    ns_lock_();
    struct addrinfo* chain = addrinfoBySockaddr(address, NS_REFRESH);
    ns_unlock_();
    return chain;
}

struct addrinfo* ns_gethostbyport_(const struct sockaddr* address,
                                   const struct sockaddr* portRecord, int port) {
    struct addrinfo* chain = ns_getAddrinfoBySockaddr_(address);
    if (chain == nullptr) {
        ns_log_(LOG_ERR, "%s: ns_getAddrinfoBySockaddr_() failed, for address %s",
                "ns_gethostbyport_", textWithPort(address, "<unknown>").c_str());
        return nullptr;
    }
    std::string base = chain->ai_canonname != nullptr ? chain->ai_canonname : "";
    base = base.substr(0, base.find(':'));
    // Both ports are compared as stored, in network byte order.
    const struct sockaddr* source = portRecord != nullptr ? portRecord : address;
    int stored = addrGetPort_(source);
    std::string name = base;
    if (stored != port) {
        name += ":" + std::to_string(ntohs(static_cast<uint16_t>(stored)));
    }
    char* copy = strdup(name.c_str());
    if (copy != nullptr) {
        free(chain->ai_canonname);
        chain->ai_canonname = copy;
    }
    return chain;
}
