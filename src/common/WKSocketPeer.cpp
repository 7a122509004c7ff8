#include "common/WKSocketPeer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// An answer that does not come at once will not come.
constexpr int kDiagWaitMs = 1000;

// The owner of the TCP socket whose local end is from and whose remote end is
// to, asked of the kernel for that one socket; -1 without an answer.
long diagUid(const sockaddr_in& from, const sockaddr_in& to) {
    int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) {
        return -1;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.body.sdiag_family = AF_INET;
    ask.body.sdiag_protocol = IPPROTO_TCP;
    ask.body.idiag_states = ~0U;
    ask.body.id.idiag_sport = from.sin_port;
    ask.body.id.idiag_dport = to.sin_port;
    ask.body.id.idiag_src[0] = from.sin_addr.s_addr;
    ask.body.id.idiag_dst[0] = to.sin_addr.s_addr;
    ask.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    long uid = -1;
    if (sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof ask)) {
        alignas(nlmsghdr) char answer[8192];
        pollfd p = {nl, POLLIN, 0};
        ssize_t n = poll(&p, 1, kDiagWaitMs) == 1 ? recv(nl, answer, sizeof answer, 0) : -1;
        auto* h = reinterpret_cast<nlmsghdr*>(answer);
        for (; n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                continue;
            }
            auto* msg = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
            // Only the socket asked for answers for the connection.
            if (msg->id.idiag_sport == from.sin_port && msg->id.idiag_dport == to.sin_port &&
                msg->id.idiag_src[0] == from.sin_addr.s_addr &&
                msg->id.idiag_dst[0] == to.sin_addr.s_addr) {
                uid = static_cast<long>(msg->idiag_uid);
                break;
            }
        }
    }
    (void)close(nl);
    return uid;
}

// The same, read from the kernel's table, which writes addresses as the raw
// 32-bit value.
long tableUid(const sockaddr_in& from, const sockaddr_in& to) {
    char fromText[32];
    char toText[32];
    snprintf(fromText, sizeof fromText, "%08X:%04X", from.sin_addr.s_addr, ntohs(from.sin_port));
    snprintf(toText, sizeof toText, "%08X:%04X", to.sin_addr.s_addr, ntohs(to.sin_port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localEnd, remoteEnd, state, queues, timer, retransmits;
        long uid = -1;
        if (fields >> slot >> localEnd >> remoteEnd >> state >> queues >> timer >> retransmits >>
                uid &&
            localEnd == fromText && remoteEnd == toText) {
            return uid;
        }
    }
    return -1;
}

}  // namespace

long WKSocketPeer::uidOf(int fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        local.sin_family != AF_INET || peer.sin_family != AF_INET) {
        return -1;
    }
    // The peer's socket is the one whose local end is our peer and whose
    // remote end is us.
    const long uid = diagUid(peer, local);
    return uid >= 0 ? uid : tableUid(peer, local);
}
