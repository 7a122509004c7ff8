#include "common/WKSocketPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// An answer that does not come at once will not come.
constexpr int kDiagWaitMs = 1000;

// What a look-up finds besides an owner: the socket, whose owner cannot be
// told, or no socket at all, as for a peer on another host.
constexpr long kUntold = -1;
constexpr long kAbsent = -2;

// The kernel's state of a request that is no socket yet; user space has no
// name for it.
constexpr unsigned kNewSynRecv = 12;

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

// The connection's two ends: ours and the peer's.
bool endsOf(int fd, End& us, End& them) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
           getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
           endOf(local, us) && endOf(peer, them);
}

bool sameAddress(const End& a, const End& b) {
    return a.family == b.family && memcmp(a.words, b.words, sizeof a.words) == 0;
}

bool sameEnd(const End& a, const End& b) {
    return sameAddress(a, b) && a.port == b.port;
}

bool isAnyAddress(const End& end) {
    return end.words[0] == 0 && end.words[1] == 0 && end.words[2] == 0 && end.words[3] == 0;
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

// Whether the address is one of the loopback device's: 127.0.0.0/8, ::1, or
// such an IPv4 address in its IPv6 form.
bool isLoopback(const End& end) {
    End plain = end;
    if (end.family == AF_INET6 && !otherForm(end, plain)) {
        return end.words[0] == 0 && end.words[1] == 0 && end.words[2] == 0 &&
               end.words[3] == htonl(1);
    }
    return (ntohl(plain.words[0]) >> 24) == 127;
}

// The socket sought: its local end and its remote end, in each form it may be
// held in.
using Forms = std::vector<std::pair<End, End>>;

// The peer's socket of a connection is the one whose local end is our peer
// and whose remote end is us, in the form of its own family.
Forms peerForms(const End& us, const End& them) {
    Forms forms = {{them, us}};
    End themOther;
    End usOther;
    if (otherForm(them, themOther) && otherForm(us, usOther)) {
        forms.emplace_back(themOther, usOther);
    }
    return forms;
}

bool isSought(const Forms& forms, const End& local, const End& remote) {
    for (const auto& form : forms) {
        if (sameEnd(form.first, local) && sameEnd(form.second, remote)) {
            return true;
        }
    }
    return false;
}

// How the kernel's socket diagnostics answered a request: not at all, by
// refusing it (no diagnostics for that family or protocol, or for a single
// socket: no such socket), or in full.
enum class Answer { None, Refused, Given };

// Sends the request to the kernel's socket diagnostics and hands each socket
// of the answer, with its attributes' length, to the visitor, which returns
// false to hear no more. A dump ends with the kernel's word that it is done;
// the answer for one socket is that socket alone.
Answer askDiag(const inet_diag_req_v2& body, bool dump,
               const std::function<bool(const inet_diag_msg&, int)>& each) {
    const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) {
        return Answer::None;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    ask.header.nlmsg_seq = 1;
    ask.body = body;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    Answer answer = Answer::None;
    if (sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof ask)) {
        alignas(nlmsghdr) char buffer[32768];
        bool more = true;
        while (more) {
            pollfd p = {nl, POLLIN, 0};
            ssize_t n = poll(&p, 1, kDiagWaitMs) == 1 ? recv(nl, buffer, sizeof buffer, 0) : -1;
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            auto* h = reinterpret_cast<nlmsghdr*>(buffer);
            for (; more && NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
                if (h->nlmsg_type == NLMSG_DONE) {
                    answer = Answer::Given;
                    more = false;
                } else if (h->nlmsg_type == NLMSG_ERROR) {
                    answer = Answer::Refused;
                    more = false;
                } else if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                           h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                    const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                    const int attributes =
                        static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
                    if (!each(*msg, attributes) || !dump) {
                        answer = Answer::Given;
                        more = false;
                    }
                }
            }
        }
    }
    (void)close(nl);
    return answer;
}

// The ends of a socket of the kernel's answer.
void endsOf(const inet_diag_msg& msg, End& local, End& remote) {
    local = End{};
    remote = End{};
    local.family = remote.family = msg.idiag_family;
    local.port = msg.id.idiag_sport;
    remote.port = msg.id.idiag_dport;
    if (msg.idiag_family == AF_INET) {
        local.words[0] = msg.id.idiag_src[0];
        remote.words[0] = msg.id.idiag_dst[0];
    } else {
        memcpy(local.words, msg.id.idiag_src, sizeof local.words);
        memcpy(remote.words, msg.id.idiag_dst, sizeof remote.words);
    }
}

// The owner of the socket, asked of the kernel for that one socket: kUntold,
// or kAbsent when the kernel has no such socket or did not answer (found
// says which). The kernel finds a socket held in the other family's form
// too, and answers in the form it holds; for a connection it does not hold
// it may answer with the listener that would take one, which is not the
// socket sought.
long diagUid(const Forms& forms, bool* found = nullptr) {
    const End& from = forms.front().first;
    const End& to = forms.front().second;
    inet_diag_req_v2 body{};
    body.sdiag_family = static_cast<uint8_t>(from.family);
    body.sdiag_protocol = IPPROTO_TCP;
    body.idiag_states = ~0U;
    body.id.idiag_sport = from.port;
    body.id.idiag_dport = to.port;
    memcpy(body.id.idiag_src, from.words, sizeof from.words);
    memcpy(body.id.idiag_dst, to.words, sizeof to.words);
    body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    long uid = kAbsent;
    (void)askDiag(body, false, [&](const inet_diag_msg& msg, int) {
        End local;
        End remote;
        endsOf(msg, local, remote);
        if (isSought(forms, local, remote)) {
            uid = WKSocketPeer::toldOwner(static_cast<long>(msg.idiag_uid), msg.idiag_state,
                                          msg.idiag_inode);
            if (found != nullptr) {
                *found = true;
            }
        }
        return false;
    });
    return uid;
}

// A listening socket: its address and port, its owner, and whether it takes
// IPv6 connections only (an IPv6 listener that does not takes IPv4 ones as
// mapped addresses).
struct Listener {
    End local;
    long uid = kUntold;
    bool v6only = false;
};

// The listening sockets of the family on the port, as the kernel's
// diagnostics list them. A dump of listeners alone walks the kernel's table of
// listeners and none of its connections, however many have closed.
Answer diagListeners(int family, uint16_t port, std::vector<Listener>& found) {
    inet_diag_req_v2 body{};
    body.sdiag_family = static_cast<uint8_t>(family);
    body.sdiag_protocol = IPPROTO_TCP;
    body.idiag_states = 1U << TCP_LISTEN;
    body.id.idiag_sport = port;
    return askDiag(body, true, [&](const inet_diag_msg& msg, int attributes) {
        Listener listener;
        End remote;
        endsOf(msg, listener.local, remote);
        listener.uid = WKSocketPeer::toldOwner(static_cast<long>(msg.idiag_uid), msg.idiag_state,
                                               msg.idiag_inode);
        // The kernel adds, to every IPv6 listener, whether it is for IPv6
        // alone.
        const auto* attribute = reinterpret_cast<const rtattr*>(&msg + 1);
        for (; RTA_OK(attribute, attributes); attribute = RTA_NEXT(attribute, attributes)) {
            if (attribute->rta_type == INET_DIAG_SKV6ONLY &&
                RTA_PAYLOAD(attribute) >= sizeof(uint8_t)) {
                listener.v6only = *static_cast<const uint8_t*>(RTA_DATA(attribute)) != 0;
            }
        }
        if (listener.local.port == port) {
            found.push_back(listener);
        }
        return true;
    });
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

// The end a table's text names, in the family of the table; false when the
// text is no end of it.
bool tableEnd(std::string_view text, int family, End& end) {
    end = End{};
    end.family = family;
    const size_t words = family == AF_INET ? 1 : 4;
    if (text.size() != words * 8 + 5 || text[words * 8] != ':') {
        return false;
    }
    for (size_t i = 0; i < words; ++i) {
        end.words[i] =
            static_cast<uint32_t>(strtoul(std::string(text.substr(i * 8, 8)).c_str(), nullptr, 16));
    }
    end.port = htons(static_cast<uint16_t>(
        strtoul(std::string(text.substr(words * 8 + 1)).c_str(), nullptr, 16)));
    return true;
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

// A line of a kernel's table: the slot, the two ends, the state, the queues,
// the timer, the retransmits, the owner, the timeout and the inode.
struct TableLine {
    std::string_view local;
    std::string_view remote;
    unsigned state = 0;
    long uid = kAbsent;
};

bool readLine(std::string_view line, TableLine& read) {
    size_t at = 0;
    (void)nextWord(line, at);
    read.local = nextWord(line, at);
    read.remote = nextWord(line, at);
    const std::string state(nextWord(line, at));
    std::string_view word;
    for (int skipped = 0; skipped < 3; ++skipped) {
        word = nextWord(line, at);
    }
    const std::string uid(nextWord(line, at));
    (void)nextWord(line, at);
    const std::string inode(nextWord(line, at));
    if (word.empty() || uid.empty() || inode.empty()) {
        return false;
    }
    read.state = static_cast<unsigned>(strtoul(state.c_str(), nullptr, 16));
    read.uid = WKSocketPeer::toldOwner(strtol(uid.c_str(), nullptr, 10), read.state,
                                       strtoul(inode.c_str(), nullptr, 10));
    return true;
}

// Hands each line of a kernel's table but its heading to the reader, until
// it returns false. A table holds every connection closed in the last
// minute too, thousands on a busy host: it is read in large pieces and its
// lines taken where they lie, and reading stops where the reader does,
// since the kernel writes only the lines asked for.
void readTable(const char* path, const std::function<bool(std::string_view)>& reader) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::vector<char> buffer(64 * 1024);
    bool heading = true;
    bool more = true;
    size_t kept = 0;
    while (more) {
        const ssize_t n = read(fd, buffer.data() + kept, buffer.size() - kept);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const std::string_view text(buffer.data(), kept + static_cast<size_t>(n));
        size_t at = 0;
        for (size_t end; more && (end = text.find('\n', at)) != std::string_view::npos;
             at = end + 1) {
            if (!heading) {
                more = reader(text.substr(at, end - at));
            }
            heading = false;
        }
        // A line cut by the piece's end waits for its rest; one longer than
        // the buffer is no socket's.
        kept = text.size() - at;
        if (kept == buffer.size()) {
            kept = 0;
        }
        memmove(buffer.data(), buffer.data() + at, kept);
    }
    (void)close(fd);
}

const char* tableOf(int family) {
    return family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
}

// The owner of the socket, read from the kernel's tables: kUntold or kAbsent
// without one.
long tableUid(const Forms& forms) {
    for (const auto& form : forms) {
        const std::string localText = tableText(form.first);
        const std::string remoteText = tableText(form.second);
        long uid = kAbsent;
        readTable(tableOf(form.first.family), [&](std::string_view line) {
            TableLine read;
            if (readLine(line, read) && read.local == localText && read.remote == remoteText) {
                uid = read.uid;
                return false;
            }
            return true;
        });
        if (uid != kAbsent) {
            return uid;
        }
    }
    return kAbsent;
}

// The listening sockets on the port, read from the kernel's tables, which
// list every listener before any connection: reading stops at the first
// connection. The tables do not say which IPv6 listeners take IPv6 alone.
// False when neither table could be read.
bool tableListeners(uint16_t port, std::vector<Listener>& found) {
    bool read = false;
    for (int family : {AF_INET, AF_INET6}) {
        readTable(tableOf(family), [&](std::string_view line) {
            read = true;
            TableLine entry;
            if (!readLine(line, entry) || entry.state != TCP_LISTEN) {
                return false;
            }
            Listener listener;
            if (tableEnd(entry.local, family, listener.local) && listener.local.port == port) {
                listener.uid = entry.uid;
                found.push_back(listener);
            }
            return true;
        });
    }
    return read;
}

// How the kernel ranks a listener for a connection that reached the end (an
// IPv4 address in its IPv4 form), -1 for one that does not take it. A port
// may have several listeners: one of its very address (127.0.0.1) and one of
// every address (0.0.0.0, ::), an IPv4 one and one for IPv6 alone, and they
// need not be of one account. The first listener of the port found, or any
// of every address, could so name the daemon's account while another
// account's listener of the very address takes the connection. The one that
// counts is the one the kernel hands the connection to: it looks first among
// the listeners of that very address, then among those of every address,
// and of each kind prefers a listener of the connection's own family to an
// IPv6 one that takes IPv4 too. Listeners bound to a device keep to it and
// cannot share a port with one that is not, so they change nothing of the
// ranking.
int rankOf(const Listener& listener, const End& to) {
    const End& at = listener.local;
    if (at.port != to.port) {
        return -1;
    }
    bool exact = false;
    int ownFamily = 0;
    if (to.family == AF_INET6) {
        if (at.family != AF_INET6) {
            return -1;
        }
        exact = sameEnd(at, to);
    } else if (at.family == AF_INET) {
        exact = at.words[0] == to.words[0];
        ownFamily = 1;
    } else {
        End plain;
        if (listener.v6only) {
            return -1;
        }
        exact = !isAnyAddress(at) && otherForm(at, plain) && plain.words[0] == to.words[0];
    }
    if (exact) {
        return 2 + ownFamily;
    }
    return isAnyAddress(at) ? ownFamily : -1;
}

// The owner of the listener the kernel hands a connection to the end to:
// kUntold when none takes it, or when two of different accounts rank alike.
long deliveredTo(const End& to, const std::vector<Listener>& listeners) {
    int best = -1;
    long owner = kUntold;
    for (const Listener& listener : listeners) {
        const int rank = rankOf(listener, to);
        if (rank > best) {
            best = rank;
            owner = listener.uid;
        } else if (rank == best && rank >= 0 && listener.uid != owner) {
            owner = kUntold;
        }
    }
    return owner;
}

// The owner of the socket at the other end of the connection, or kUntold or
// kAbsent.
long lookUp(int fd) {
    End us;
    End them;
    if (!endsOf(fd, us, them)) {
        return kAbsent;
    }
    // The tables are read only when the diagnostics found nothing: what
    // they found untold, the tables tell no better, and reading them for
    // each of thousands of connections closed at once would hold a server.
    const Forms forms = peerForms(us, them);
    const long asked = diagUid(forms);
    return asked != kAbsent ? asked : tableUid(forms);
}

}  // namespace

long WKSocketPeer::toldOwner(long uid, unsigned state, unsigned long inode) {
    // The request of a connection still being made and a connection in
    // TIME_WAIT belong to no process.
    if (state == TCP_SYN_RECV || state == kNewSynRecv || state == TCP_TIME_WAIT) {
        return -1;
    }
    // A socket no process holds has no inode, and the kernel names root as
    // its owner whoever made it: a connection its listener has not taken yet
    // (on kernels that keep no owner of its own for it), or one whose owner
    // closed it, which lingers while its last bytes and its end are sent
    // (FIN_WAIT1, FIN_WAIT2, CLOSING, LAST_ACK). That is no one, never root.
    return uid == 0 && inode == 0 ? -1 : uid;
}

long WKSocketPeer::uidOf(int fd) {
    const long uid = lookUp(fd);
    return uid >= 0 ? uid : -1;
}

long WKSocketPeer::holderOf(int fd) {
    End us;
    End them;
    if (!endsOf(fd, us, them)) {
        return -1;
    }
    // The end reached, an IPv4 address in its own form whatever the
    // client's socket.
    End to = them;
    End plain;
    if (them.family == AF_INET6 && otherForm(them, plain)) {
        to = plain;
    }
    std::vector<Listener> listeners;
    bool asked = false;
    for (int family : {AF_INET, AF_INET6}) {
        if (to.family == AF_INET || family == AF_INET6) {
            asked = diagListeners(family, to.port, listeners) == Answer::Given || asked;
        }
    }
    if (asked) {
        // The connection lies on this host when a socket of this host holds
        // its other end: the process that took it, once one has; until then
        // a request or a connection waiting in its listener's queue, whose
        // owner is the listener's.
        bool found = false;
        const long taken = diagUid(peerForms(us, them), &found);
        if (!found) {
            return -1;
        }
        if (taken >= 0) {
            return taken;
        }
    } else if (!(isLoopback(them) || sameAddress(them, us)) ||
               !tableListeners(to.port, listeners)) {
        // Without the diagnostics, a connection lies on this host when it
        // reached the loopback device or this host's own address, which a
        // connection to this host leaves from; the table of connections is
        // not read, which can take a second on a busy host.
        return -1;
    }
    const long holder = deliveredTo(to, listeners);
    return holder >= 0 ? holder : -1;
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
