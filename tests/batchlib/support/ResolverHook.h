#pragma once

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "batchlib/comm/sockAddr.h"

// A name server of the test's own, answering through the library's resolver
// hook: names to numeric addresses with a canonical name, addresses back to
// names. The name "stalled.example" never answers, as a name server that is
// down. Chains are made by the system's numeric conversion, so the library
// releases them as usual.
class ResolverHook {
  public:
    struct Host {
        std::string address;
        std::string canonical;
    };

    ResolverHook() {
        s_hosts.clear();
        s_calls.store(0);
        setResolverHook_(&ResolverHook::lookupName, &ResolverHook::lookupAddress);
    }
    ~ResolverHook() { setResolverHook_(nullptr, nullptr); }
    ResolverHook(const ResolverHook&) = delete;
    ResolverHook& operator=(const ResolverHook&) = delete;

    void add(const std::string& name, const std::string& address, const std::string& canonical) {
        s_hosts[name] = {address, canonical};
    }
    // How many name look-ups reached this name server in this process.
    int calls() const { return s_calls.load(); }

  private:
    static int lookupName(const char* host, const char* service, const struct addrinfo* hints,
                          struct addrinfo** result) {
        s_calls.fetch_add(1);
        if (host == nullptr) {
            return getaddrinfo(host, service, hints, result);
        }
        if (strcmp(host, "stalled.example") == 0) {
            for (;;) {
                pause();
            }
        }
        auto found = s_hosts.find(host);
        if (found == s_hosts.end()) {
            return EAI_NONAME;
        }
        struct addrinfo numeric {};
        if (hints != nullptr) {
            numeric = *hints;
        }
        numeric.ai_flags |= AI_NUMERICHOST;
        numeric.ai_family = AF_UNSPEC;
        int rc = getaddrinfo(found->second.address.c_str(), service, &numeric, result);
        if (rc == 0 && (numeric.ai_flags & AI_CANONNAME) != 0) {
            free((*result)->ai_canonname);
            (*result)->ai_canonname = strdup(found->second.canonical.c_str());
        }
        return rc;
    }

    static int lookupAddress(const struct sockaddr* addr, socklen_t, char* host, socklen_t hostSize,
                             char*, socklen_t, int) {
        char text[64];
        if (addrToStr_(addr, text, sizeof text, 0) == nullptr) {
            return EAI_NONAME;
        }
        for (const auto& entry : s_hosts) {
            if (entry.second.address == text) {
                snprintf(host, hostSize, "%s", entry.second.canonical.c_str());
                return 0;
            }
        }
        return EAI_NONAME;
    }

    static inline std::map<std::string, Host> s_hosts;
    static inline std::atomic<int> s_calls{0};
};
