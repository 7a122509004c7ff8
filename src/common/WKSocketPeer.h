#pragma once

#include <string>
#include <vector>

// The account on the other end of a TCP connection on this host. The kernel
// gives peer credentials only for local sockets; for a loopback TCP
// connection the owner of the peer's socket is asked of the kernel's socket
// diagnostics, or read from its tables of TCP sockets when those do not
// answer. A server's connection names its client's account; a client's names
// the account of the listening socket that took it, so a client tells who
// holds the port it reached before it sends anything there.
class WKSocketPeer {
  public:
    // The user id that owns the socket at the other end of the connection, or
    // -1 when the peer is not on this host or cannot be told: a connection
    // still being made has no owner yet, and one its listener has not taken
    // yet is told only on kernels that keep its listener's account, never as
    // root's. IPv4 and IPv6 connections are told alike, an IPv4 client of a
    // listener on both families among them.
    static long uidOf(int fd);

    // For a client: the account of the process that took the connection,
    // waiting up to the seconds for its listener to take it; -1 when none
    // did or it cannot be told.
    static long holderOf(int fd, int seconds);

    // Whether a secret of this process may go to a peer of the account: root
    // (who reads it anyway), this process's own account, or one of the
    // accounts named. A peer that cannot be told (-1) may not.
    [[nodiscard]] static bool mayReceive(long uid, const std::vector<long>& named);

    // The name of the account of a user id, for messages that name who holds
    // a port; "user id N" when the id has no account.
    static std::string accountName(long uid);
};
