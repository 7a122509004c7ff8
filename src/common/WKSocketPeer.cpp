#include "common/WKSocketPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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

// The next white-space separated word of the text from at on, which moves
// past it; empty at the line's end.
std::string_view nextWord(std::string_view line, size_t& at) {
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    const size_t from = at;
    while (at < line.size() && line[at] != ' ') {
        ++at;
    }
    return line.substr(from, at - from);
}

// The owner of the socket of the line of a kernel's table when its local and
// remote ends are the ones sought, else kAbsent. A line is the slot, the two
// ends, the state, the queues, the timer, the retransmits, the owner, the
// timeout and the inode.
long lineUid(std::string_view line, std::string_view local, std::string_view remote) {
    size_t at = 0;
    (void)nextWord(line, at);
    if (nextWord(line, at) != local || nextWord(line, at) != remote) {
        return kAbsent;
    }
    const std::string state(nextWord(line, at));
    std::string_view word;
    for (int skipped = 0; skipped < 3; ++skipped) {
        word = nextWord(line, at);
    }
    const std::string uid(nextWord(line, at));
    (void)nextWord(line, at);
    const std::string inode(nextWord(line, at));
    if (word.empty() || uid.empty() || inode.empty()) {
        return kAbsent;
    }
    return toldOwner(strtol(uid.c_str(), nullptr, 10),
                     static_cast<unsigned>(strtoul(state.c_str(), nullptr, 16)),
                     strtoul(inode.c_str(), nullptr, 10));
}

// The same, read from the kernel's tables. A table holds every connection
// closed in the last minute too, thousands on a busy host: it is read in
// large pieces and its lines compared where they lie, and reading stops at
// the socket sought, since the kernel writes only the lines asked for.
long tableUid(const Forms& forms) {
    std::vector<char> buffer(64 * 1024);
    for (const auto& form : forms) {
        const std::string localText = tableText(form.first);
        const std::string remoteText = tableText(form.second);
        const int fd = open(form.first.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6",
                            O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        long uid = kAbsent;
        bool heading = true;
        size_t kept = 0;
        for (;;) {
            const ssize_t n = read(fd, buffer.data() + kept, buffer.size() - kept);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            const std::string_view text(buffer.data(), kept + static_cast<size_t>(n));
            size_t at = 0;
            for (size_t end; uid == kAbsent && (end = text.find('\n', at)) != std::string_view::npos;
                 at = end + 1) {
                if (!heading) {
                    uid = lineUid(text.substr(at, end - at), localText, remoteText);
                }
                heading = false;
            }
            if (uid != kAbsent) {
                break;
            }
            // A line cut by the piece's end waits for its rest; one longer
            // than the buffer is no socket's.
            kept = text.size() - at;
            if (kept == buffer.size()) {
                kept = 0;
            }
            memmove(buffer.data(), buffer.data() + at, kept);
        }
        (void)close(fd);
        if (uid != kAbsent) {
            return uid;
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
