// A client asks the kernel who holds the port it reached, before it sends
// anything there: the account of the listening socket, whichever family the
// listener and the client use.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/WKSocketPeer.h"
#include "support/DaemonRunner.h"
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
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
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
// have sent its secret to whatever took it later. Now it cannot be told
// until a process holds it, and then it is that process's account.
TEST(WKSocketPeer, AConnectionNotTakenYetIsNobodys) {
    int port = 0;
    const int listener = loopbackListener(port);
    ASSERT_GE(listener, 0);
    const int client = connectTo(AF_INET, port);
    ASSERT_GE(client, 0);
    if (geteuid() == 0) {
        EXPECT_EQ(WKSocketPeer::uidOf(client), -1);
        EXPECT_EQ(WKSocketPeer::holderOf(client, 0), -1);
    }
    const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(taken, 0);
    EXPECT_EQ(WKSocketPeer::holderOf(client, 30), static_cast<long>(geteuid()));
    close(taken);
    close(client);
    close(listener);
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
    EXPECT_EQ(WKSocketPeer::holderOf(client, 5), static_cast<long>(geteuid()));
    EXPECT_EQ(WKSocketPeer::uidOf(taken), static_cast<long>(geteuid()));
    close(taken);
    close(client);
    close(listener);
}
