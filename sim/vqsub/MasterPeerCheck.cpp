/*
 * Decides whether the batch library may go on with a connection to the master, by the account that
 * holds the port at the other end. The constructor turns the administrators' names into user ids
 * and then registers check with the library; the destructor withdraws it. Each call of check
 * answers 0 or kRefused and sets or clears m_refusal, which the submitter reads after a failed
 * submission.
 */
#include "vqsub/MasterPeerCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>

#include "batchlib/calls/serverCall.h"
#include "common/WKSocketPeer.h"

namespace {

// The address a socket is connected to, as HOST:PORT.
std::string peerAddress(int socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Kept when getpeername fails or the family is neither IPv4 nor IPv6: the result is then
    // "?:0".
    char text[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        if (peer.ss_family == AF_INET) {
            const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
            (void)inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
            port = ntohs(in.sin_port);
        } else if (peer.ss_family == AF_INET6) {
            const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
            (void)inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
            port = ntohs(in6.sin6_port);
        }
    }
    return std::string(text) + ":" + std::to_string(port);
}

}  // namespace

MasterPeerCheck::MasterPeerCheck(const std::vector<std::string>& administrators)
    : m_names(administrators) {
    for (const std::string& name : administrators) {
        // A name unknown to this host adds no user id and so admits nobody, but it stays in
        // m_names and still shows in the refusal's list.
        const passwd* entry = getpwnam(name.c_str());
        if (entry != nullptr) {
            m_administrators.push_back(static_cast<long>(entry->pw_uid));
        }
    }
    setServPeerCheck_(&MasterPeerCheck::check, this);
}

MasterPeerCheck::~MasterPeerCheck() {
    // The registration holds a bare pointer to this object, so it must end with it.
    setServPeerCheck_(nullptr, nullptr);
}

int MasterPeerCheck::check(int socket, void* context) {
    auto* self = static_cast<MasterPeerCheck*>(context);
    const long holder = WKSocketPeer::holderOf(socket);
    if (WKSocketPeer::mayReceive(holder, self->m_administrators)) {
        self->m_refusal.clear();
        return 0;
    }
    if (holder < 0) {
        self->m_refusal = "who holds the master's port " + peerAddress(socket) +
                          " cannot be told (this host's kernel knows the owners of "
                          "its own sockets only): nothing was sent";
        return kRefused;
    }
    std::string expected = "root";
    for (const std::string& name : self->m_names) {
        // root already opens the list.
        if (name != "root") {
            expected += ", " + name;
        }
    }
    self->m_refusal = "the master's port " + peerAddress(socket) + " is held by the account " +
                      WKSocketPeer::accountName(holder) +
                      ", neither yours nor a cluster administrator's (" + expected +
                      "): nothing was sent";
    return kRefused;
}
