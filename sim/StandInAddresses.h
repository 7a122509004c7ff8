// The addresses a stand-in daemon listens on: loopback and this host's own
// IPv4 addresses, never the wildcard, so that nothing off the host reaches it
// unless the host itself is named.
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>
#include <vector>

namespace standin {

inline std::vector<std::string> localAddresses() {
    std::vector<std::string> out{"127.0.0.1"};
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (struct ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) {
                continue;
            }
            auto* sin = reinterpret_cast<struct sockaddr_in*>(i->ifa_addr);
            char text[INET_ADDRSTRLEN];
            if (sin->sin_addr.s_addr == htonl(INADDR_ANY) ||
                inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) == nullptr) {
                continue;
            }
            if (std::find(out.begin(), out.end(), text) == out.end()) {
                out.emplace_back(text);
            }
        }
        freeifaddrs(list);
    }
    return out;
}

}  // namespace standin
