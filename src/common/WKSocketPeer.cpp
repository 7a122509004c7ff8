#include "common/WKSocketPeer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// An answer that does not come at once will not come.
constexpr int kDiagWaitMs = 1000;

// What a look-up finds besides an owner: the socket, whose owner cannot be
// told (yet), or no socket at all, as for a peer on another host.
constexpr long kUntold = -1;
constexpr long kAbsent = -2;

// The owner the kernel names for a socket in the state (TCP_ESTABLISHED ...)
// with the inode, or kUntold when that tells nothing. The request of a
// connection still being made and a connection in TIME_WAIT keep no owner,
// and are named root's. So is, by kernels that keep no owner of its own for
// it, a connection its listener has not taken yet (no inode, still open both
// ways), where the owner is the listener's; root's is what it is not.
long toldOwner(long uid, unsigned state, unsigned long inode) {
    // The kernel's state of a request that is no socket yet; user space has
    // no name for it.
    constexpr unsigned kNewSynRecv = 12;
    if (state == TCP_SYN_RECV || state == kNewSynRecv || state == TCP_TIME_WAIT) {
        return kUntold;
    }
    const bool open = state == TCP_ESTABLISHED || state == TCP_CLOSE_WAIT;
    return uid == 0 && inode == 0 && open ? kUntold : uid;
}

// One end of a connection as the kernel's socket tables hold it: the family,
// the address as four 32-bit words in network order (an IPv4 address in the
// first) and the port in network order.
struct End {
    int family = 0;
    uint32_t words[4] = {0, 0, 0, 0};
    uint16_t port = 0;
};

bool endOf(const sockaddr_storage& address, End& end) {
    end = End{};
    end.family = address.ss_family;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        end.words[0] = in.sin_addr.s_addr;
        end.port = in.sin_port;
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        memcpy(end.words, &in6.sin6_addr, sizeof end.words);
        end.port = in6.sin6_port;
        return true;
    }
    return false;
}

bool sameEnd(const End& a, const End& b) {
    return a.family == b.family && a.port == b.port &&
           memcmp(a.words, b.words, sizeof a.words) == 0;
}

// The end as a socket of the other family holds it: a listener on both
// families holds its IPv4 connections as IPv6 sockets with mapped addresses
// (::ffff:a.b.c.d). False when the end has no such form.
bool otherForm(const End& end, End& other) {
    other = End{};
    other.port = end.port;
    if (end.family == AF_INET) {
        other.family = AF_INET6;
        other.words[2] = htonl(0xffff);
        other.words[3] = end.words[0];
        return true;
    }
    if (end.words[0] == 0 && end.words[1] == 0 && end.words[2] == htonl(0xffff)) {
        other.family = AF_INET;
        other.words[0] = end.words[3];
        return true;
    }
    return false;
}

// The socket sought: its local end and its remote end, in each form it may be
// held in.
using Forms = std::vector<std::pair<End, End>>;

bool isSought(const Forms& forms, const End& local, const End& remote) {
    for (const auto& form : forms) {
        if (sameEnd(form.first, local) && sameEnd(form.second, remote)) {
            return true;
        }
    }
    return false;
}

// The owner of the socket, asked of the kernel for that one socket: kUntold
// or kAbsent without one. The kernel finds a socket held in the other
// family's form too, and answers in the form it holds.
long diagUid(const Forms& forms) {
    const End& from = forms.front().first;
    const End& to = forms.front().second;
    int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) {
        return kAbsent;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.body.sdiag_family = static_cast<uint8_t>(from.family);
    ask.body.sdiag_protocol = IPPROTO_TCP;
    ask.body.idiag_states = ~0U;
    ask.body.id.idiag_sport = from.port;
    ask.body.id.idiag_dport = to.port;
    memcpy(ask.body.id.idiag_src, from.words, sizeof from.words);
    memcpy(ask.body.id.idiag_dst, to.words, sizeof to.words);
    ask.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    long uid = kAbsent;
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
            End local;
            End remote;
            local.family = remote.family = msg->idiag_family;
            local.port = msg->id.idiag_sport;
            remote.port = msg->id.idiag_dport;
            if (msg->idiag_family == AF_INET) {
                local.words[0] = msg->id.idiag_src[0];
                remote.words[0] = msg->id.idiag_dst[0];
            } else {
                memcpy(local.words, msg->id.idiag_src, sizeof local.words);
                memcpy(remote.words, msg->id.idiag_dst, sizeof remote.words);
            }
            // Only the socket asked for answers for the connection.
            if (isSought(forms, local, remote)) {
                uid = toldOwner(static_cast<long>(msg->idiag_uid), msg->idiag_state,
                                msg->idiag_inode);
                break;
            }
        }
    }
    (void)close(nl);
    return uid;
}

// An end as the kernel's table of its family writes it: each 32-bit word of
// the address as its raw value, then the port.
std::string tableText(const End& end) {
    char text[64];
    if (end.family == AF_INET) {
        snprintf(text, sizeof text, "%08X:%04X", end.words[0], ntohs(end.port));
    } else {
        snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", end.words[0], end.words[1],
                 end.words[2], end.words[3], ntohs(end.port));
    }
    return text;
}

// The same, read from the kernel's tables.
long tableUid(const Forms& forms) {
    for (const auto& form : forms) {
        const std::string localText = tableText(form.first);
        const std::string remoteText = tableText(form.second);
        std::ifstream table(form.first.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, localEnd, remoteEnd, state, queues, timer, retransmits;
            long uid = -1;
            long timeout = 0;
            unsigned long inode = 0;
            if (fields >> slot >> localEnd >> remoteEnd >> state >> queues >> timer >>
                    retransmits >> uid >> timeout >> inode &&
                localEnd == localText && remoteEnd == remoteText) {
                return toldOwner(uid, static_cast<unsigned>(strtoul(state.c_str(), nullptr, 16)),
                                 inode);
            }
        }
    }
    return kAbsent;
}

// The owner of the socket at the other end of the connection, or kUntold or
// kAbsent.
long lookUp(int fd) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    End us;
    End them;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        !endOf(local, us) || !endOf(peer, them)) {
        return kAbsent;
    }
    // The peer's socket is the one whose local end is our peer and whose
    // remote end is us, in the form of its own family.
    Forms forms = {{them, us}};
    End themOther;
    End usOther;
    if (otherForm(them, themOther) && otherForm(us, usOther)) {
        forms.emplace_back(themOther, usOther);
    }
    const long asked = diagUid(forms);
    if (asked >= 0) {
        return asked;
    }
    const long read = tableUid(forms);
    if (read >= 0) {
        return read;
    }
    return asked == kUntold || read == kUntold ? kUntold : kAbsent;
}

}  // namespace

long WKSocketPeer::uidOf(int fd) {
    const long uid = lookUp(fd);
    return uid >= 0 ? uid : -1;
}

long WKSocketPeer::holderOf(int fd, int seconds) {
    // Only a socket found waits: a peer on another host is not found at all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const long uid = lookUp(fd);
        if (uid != kUntold || std::chrono::steady_clock::now() >= deadline) {
            return uid >= 0 ? uid : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool WKSocketPeer::mayReceive(long uid, const std::vector<long>& named) {
    if (uid < 0) {
        return false;
    }
    if (uid == 0 || uid == static_cast<long>(geteuid())) {
        return true;
    }
    for (long account : named) {
        if (account == uid) {
            return true;
        }
    }
    return false;
}

std::string WKSocketPeer::accountName(long uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (uid >= 0 &&
        getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        return found->pw_name;
    }
    return "user id " + std::to_string(uid);
}
