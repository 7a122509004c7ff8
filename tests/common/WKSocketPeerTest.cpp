// A client asks the kernel who holds the port it reached, before it sends
// anything there: the account of the listening socket, whichever family the
// listener and the client use, at once. A server asks who its client is: a
// socket no process holds any more is no one's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/WKSocketPeer.h"
#include "support/AsAccount.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/PortHolder.h"
#include "support/TestAccounts.h"

namespace {

// A connected socket to the loopback address of the family, or -1.
int connectTo(int family, int port) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto& in = reinterpret_cast<sockaddr_in&>(address);
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof in;
    } else {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<uint16_t>(port));
        in6.sin6_addr = in6addr_loopback;
        length = sizeof in6;
    }
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A socket listening on an IPv4 loopback port of the kernel's choosing, or
// -1; port is the port.
int loopbackListener(int& port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) {
            close(listener);
        }
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

}  // namespace

// What was missed: a daemon of a host with IPv6 listens on both families with
// one socket, and holds an IPv4 client's connection as an IPv6 socket with a
// mapped address, which the lookup did not match: who held the port could
// not be told. Now an IPv4 listener, and one on both families reached over
// IPv4 and over IPv6, are each told as wkuser's.
TEST(WKSocketPeer, AClientTellsTheAccountOfTheListenerItReached) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "listens as another account: needs root";
    }
    WK_REQUIRE_TEST_ACCOUNTS();
    const long wkuser = static_cast<long>(getpwnam("wkuser")->pw_uid);
    const struct {
        const char* name;
        PortHolder::Family listener;
        int client;
    } cases[] = {
        {"IPv4 listener", PortHolder::Family::IPv4, AF_INET},
        {"listener on both families, IPv4 client", PortHolder::Family::Both, AF_INET},
        {"listener on both families, IPv6 client", PortHolder::Family::Both, AF_INET6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = DaemonRunner::freePort();
        PortHolder holder("wkuser", port, c.listener);
        if (!holder.listening()) {
            ASSERT_EQ(c.listener, PortHolder::Family::Both) << "no IPv4 listener";
            continue;  // a host without IPv6
        }
        const int fd = connectTo(c.client, port);
        if (fd < 0) {
            ASSERT_EQ(c.client, AF_INET6) << "no IPv4 connection";
            continue;
        }
        const long holderUid = WKSocketPeer::uidOf(fd);
        EXPECT_EQ(holderUid, wkuser);
        EXPECT_EQ(WKSocketPeer::holderOf(fd), wkuser);
        // A secret of root's goes to no other account unless it is named.
        EXPECT_FALSE(WKSocketPeer::mayReceive(holderUid, {}));
        EXPECT_TRUE(WKSocketPeer::mayReceive(holderUid, {wkuser}));
        EXPECT_FALSE(WKSocketPeer::mayReceive(-1, {wkuser}));
        EXPECT_EQ(WKSocketPeer::accountName(holderUid), "wkuser");
        close(fd);
    }
}

// What was missed: a connection that its listener had not taken yet read as
// root's, whoever listened, since the kernel names root for a socket no
// process holds (and for a connection still being made): a client would
// have sent its secret to whatever took it later. Now the connection not
// taken cannot be told, and the port's holder is the listener's owner,
// before the listener takes it as after.
TEST(WKSocketPeer, AConnectionNotTakenYetIsNobodys) {
    int port = 0;
    const int listener = loopbackListener(port);
    ASSERT_GE(listener, 0);
    const int client = connectTo(AF_INET, port);
    ASSERT_GE(client, 0);
    if (geteuid() == 0) {
        EXPECT_EQ(WKSocketPeer::uidOf(client), -1);
    }
    EXPECT_EQ(WKSocketPeer::holderOf(client), static_cast<long>(geteuid()));
    const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(taken, 0);
    EXPECT_EQ(WKSocketPeer::holderOf(client), static_cast<long>(geteuid()));
    close(taken);
    close(client);
    close(listener);
}

// What the issue saw: a client tool waited a second before each request,
// for the daemon's listener defers its accept until a request's first bytes
// arrive, and until then the kernel names no owner of the connection's other
// end. Now the holder is the owner of the port's listener, told at once,
// whether the connection waits in the listener's queue or is still a
// request of one being made: wkuser's listener is wkuser's, and may not have
// a secret.
TEST(WKSocketPeer, TheHolderOfAPortIsToldBeforeItsListenerTakesTheConnection) {
    WK_REQUIRE_ROOT_AND_OTHER_ACCOUNTS();
    const long wkuser = static_cast<long>(getpwnam("wkuser")->pw_uid);
    const struct {
        const char* name;
        PortHolder::Taking taking;
    } cases[] = {
        {"waiting in the queue", PortHolder::Taking::Never},
        {"deferred accept", PortHolder::Taking::OnFirstBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = DaemonRunner::freePort();
        PortHolder holder("wkuser", port, PortHolder::Family::IPv4, "", c.taking);
        ASSERT_TRUE(holder.listening());
        const int fd = connectTo(AF_INET, port);
        ASSERT_GE(fd, 0);
        const long told = WKSocketPeer::holderOf(fd);
        EXPECT_EQ(told, wkuser);
        EXPECT_FALSE(WKSocketPeer::mayReceive(told, {}));
        close(fd);
        EXPECT_EQ(holder.stop().bytes, "");
    }
}

// Two listeners of one port, of two accounts, one for IPv4 on the loopback
// address and one for IPv6 alone: the holder is the owner of the one the
// kernel hands the connection to, never one that takes no connection of the
// client's family.
TEST(WKSocketPeer, TheHolderIsTheListenerTheKernelHandsTheConnectionTo) {
    WK_REQUIRE_ROOT_AND_OTHER_ACCOUNTS();
    const long wkuser = static_cast<long>(getpwnam("wkuser")->pw_uid);
    // Root's listener: IPv4 on the loopback address, or IPv6 alone.
    auto bound = [](int family, int port) {
        const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto& in = reinterpret_cast<sockaddr_in&>(address);
            in.sin_family = AF_INET;
            in.sin_port = htons(static_cast<uint16_t>(port));
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof in;
        } else {
            (void)setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(static_cast<uint16_t>(port));
            in6.sin6_addr = in6addr_any;
            length = sizeof in6;
        }
        if (fd >= 0 &&
            (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0)) {
            close(fd);
            return -1;
        }
        return fd;
    };
    const struct {
        const char* name;
        int rootFamily;
        PortHolder::Family wkuserListens;
        int client;
        long expected;
    } cases[] = {
        {"IPv4 client, root's IPv4 listener", AF_INET, PortHolder::Family::IPv6Only, AF_INET, 0},
        {"IPv6 client, wkuser's IPv6 listener", AF_INET, PortHolder::Family::IPv6Only, AF_INET6,
         wkuser},
        {"IPv4 client, wkuser's IPv4 listener", AF_INET6, PortHolder::Family::Loopback, AF_INET,
         wkuser},
        {"IPv6 client, root's IPv6 listener", AF_INET6, PortHolder::Family::Loopback, AF_INET6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = DaemonRunner::freePort();
        const int root = bound(c.rootFamily, port);
        PortHolder holder("wkuser", port, c.wkuserListens, "", PortHolder::Taking::Never);
        if (root < 0 || !holder.listening()) {
            if (root >= 0) {
                close(root);
            }
            continue;  // a host without IPv6
        }
        const int fd = connectTo(c.client, port);
        ASSERT_GE(fd, 0) << strerror(errno);
        EXPECT_EQ(WKSocketPeer::holderOf(fd), c.expected);
        close(fd);
        close(root);
    }
}

// What the issue saw: a client of nobody's that sent its message and closed
// before the server took the connection read as root's, for the kernel names
// root as the owner of every socket no process holds, and such a socket
// lingers while its end is sent. Now it is no one; a client that only ends
// its sending, or keeps the connection, is told as itself.
TEST(WKSocketPeer, AClientThatClosedBeforeItsConnectionWasTakenIsNoOne) {
    WK_REQUIRE_ROOT_AND_OTHER_ACCOUNTS();
    const passwd* nobody = getpwnam("nobody");
    enum class After { Closes, EndsSending, StaysOpen };
    const struct {
        const char* name;
        After after;
        long expected;
    } cases[] = {
        {"closed at once", After::Closes, -1},
        {"sending ended", After::EndsSending, static_cast<long>(nobody->pw_uid)},
        {"kept open", After::StaysOpen, static_cast<long>(nobody->pw_uid)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int port = 0;
        const int listener = loopbackListener(port);
        ASSERT_GE(listener, 0);
        AccountProcess client("nobody", [&](AccountProcess::Channel& channel) {
            const int fd = connectTo(AF_INET, port);
            const bool sent = fd >= 0 && write(fd, "m", 1) == 1;
            if (sent && c.after == After::Closes) {
                close(fd);
            } else if (sent && c.after == After::EndsSending) {
                (void)shutdown(fd, SHUT_WR);
            }
            channel.report(sent ? "sent" : "failed");
            channel.awaitGo();
        });
        ASSERT_TRUE(client.started());
        ASSERT_EQ(client.nextReport(), "sent");
        const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(taken, 0);
        if (c.after == After::Closes) {
            // The kernel may still name its maker while the end is on its
            // way; once sent, the socket lingers as no process's. Never is
            // it root's.
            long told = 0;
            EXPECT_TRUE(eventually([&] {
                told = WKSocketPeer::uidOf(taken);
                EXPECT_NE(told, 0);
                return told == -1;
            })) << told;
        } else {
            EXPECT_EQ(WKSocketPeer::uidOf(taken), c.expected);
        }
        client.go();
        EXPECT_TRUE(client.finish());
        close(taken);
        close(listener);
    }
}

// The owner the kernel reports for a socket in each state: one that no
// process holds (no inode) and that the kernel calls root's is no one in
// every state; a request and a connection in TIME_WAIT belong to no
// process; any other owner is the socket's.
TEST(WKSocketPeer, TheKernelsOwnerOfASocketIsNoOneWhenNoProcessHoldsIt) {
    constexpr unsigned kNewSynRecv = 12;
    const unsigned held[] = {TCP_ESTABLISHED, TCP_FIN_WAIT1, TCP_FIN_WAIT2, TCP_CLOSE,
                             TCP_CLOSE_WAIT,  TCP_LAST_ACK,  TCP_LISTEN,    TCP_CLOSING};
    for (unsigned state : held) {
        SCOPED_TRACE(state);
        EXPECT_EQ(WKSocketPeer::toldOwner(0, state, 0), -1);
        EXPECT_EQ(WKSocketPeer::toldOwner(0, state, 4711), 0);
        EXPECT_EQ(WKSocketPeer::toldOwner(65534, state, 4711), 65534);
        // A kernel that keeps the owner of a socket no process holds.
        EXPECT_EQ(WKSocketPeer::toldOwner(65534, state, 0), 65534);
    }
    for (unsigned state : {static_cast<unsigned>(TCP_SYN_SENT), static_cast<unsigned>(TCP_SYN_RECV),
                           kNewSynRecv, static_cast<unsigned>(TCP_TIME_WAIT)}) {
        SCOPED_TRACE(state);
        EXPECT_EQ(WKSocketPeer::toldOwner(0, state, 0), -1);
    }
    EXPECT_EQ(WKSocketPeer::toldOwner(65534, TCP_SYN_SENT, 4711), 65534);
    EXPECT_EQ(WKSocketPeer::toldOwner(65534, TCP_SYN_RECV, 0), -1);
    EXPECT_EQ(WKSocketPeer::toldOwner(65534, TCP_TIME_WAIT, 0), -1);
}

// The kernel's table holds every connection closed in the last minute, and
// a lookup reads through thousands of lines on a busy host: a connection
// made after a thousand closed ones is told by its owner, wherever its line
// falls among the pieces the table is read in.
TEST(WKSocketPeer, AConnectionAmongManyClosedOnesIsTold) {
    int port = 0;
    const int listener = loopbackListener(port);
    ASSERT_GE(listener, 0);
    // The client closes first: its end waits in TIME_WAIT.
    for (int i = 0; i < 1000; ++i) {
        const int client = connectTo(AF_INET, port);
        ASSERT_GE(client, 0);
        const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(taken, 0);
        close(client);
        close(taken);
    }
    const int client = connectTo(AF_INET, port);
    ASSERT_GE(client, 0);
    const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(taken, 0);
    EXPECT_EQ(WKSocketPeer::holderOf(client), static_cast<long>(geteuid()));
    EXPECT_EQ(WKSocketPeer::uidOf(taken), static_cast<long>(geteuid()));
    close(taken);
    close(client);
    close(listener);
}
